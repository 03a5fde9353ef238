// UTF-8 checks for texts that come from files, stores and other programs.
//
// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF, no cut-off sequence. Stores that keep texts as C
// strings also refuse NUL (allowNUL false). Thread-safe: no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The length of the well-formed sequence that begins at `at`, or 0 when none
// does (or `at` is past the end).
std::size_t UTF8SequenceLength(std::string_view bytes, std::size_t at, bool allowNUL = true);
// Whether the bytes are well-formed UTF-8.
bool IsValidUTF8(std::string_view bytes, bool allowNUL = true);
// The bytes with each byte that begins no well-formed sequence replaced by
// U+FFFD, so that whatever was read can be written back.
std::string RepairedUTF8(std::string_view bytes, bool allowNUL = true);

}  // namespace platform
