// Text formatting with the platform's printf-style rules plus the object
// directive "%@".
//
//   Format("%@ - %@", {"a", Value()})        -> "a - (null)"
//   Format("%02lX", {255})                    -> "FF"
//   Format("%@/%@ (Scale/%0.2f)", {a, b, 2.0}) -> "a/b (Scale/2.00)"
//
// Directives: flags (-+ #0'), width, precision ("*" takes them from the
// arguments), the length modifiers hh h l ll q j z t L (accepted and ignored:
// every argument is a 64-bit Value), and the conversions
//   @        the argument's description (nothing prints "(null)")
//   d i      signed decimal;  u o x X  unsigned decimal, octal, hexadecimal
//   f F e E g G a A  doubles
//   c C      a character (code point, written as UTF-8)
//   s S      a text (nothing prints "(null)")
//   p        a pointer-like hexadecimal number ("0x...")
//   %        a percent sign
// An integer directive given a double converts it (cut toward zero), and a
// float directive given an integer converts it, so a caller cannot pass a
// wrong argument kind as it could with a C variadic call. A directive with no
// argument left prints as if given nothing (0 or "(null)"). An unknown
// conversion is copied to the output as it stands.
//
// Thread-safe: no state.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <platform/foundation/value.h>

namespace platform {

std::string Format(std::string_view format, std::initializer_list<Value> args);
std::string FormatArgs(std::string_view format, const std::vector<Value>& args);

}  // namespace platform
