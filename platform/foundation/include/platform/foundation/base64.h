// Base64 of data (RFC 4648 standard alphabet, "=" padding).
//
// Encoding gives one line, or lines of 64 characters separated by CR LF with
// no line break after the last line. Decoding ignores CR, LF and blanks and
// fails on any other character outside the alphabet or on bad padding.
// Thread-safe: no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <platform/foundation/value.h>

namespace platform {

enum class Base64Lines { Single, Of64WithCRLF };

std::string Base64Encode(const Data& bytes, Base64Lines lines = Base64Lines::Single);
std::string Base64Encode(std::string_view bytes, Base64Lines lines = Base64Lines::Single);
std::optional<Data> Base64Decode(std::string_view text);

}  // namespace platform
