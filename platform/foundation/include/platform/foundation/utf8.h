// UTF-8 checks for texts that come from files, stores and other programs.
//
// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF, no cut-off sequence. Stores that keep texts as C
// strings also refuse NUL (allowNUL false). Thread-safe: no state.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether the bytes are well-formed UTF-8.
bool IsValidUTF8(std::string_view bytes, bool allowNUL = true);
// The bytes with each byte that begins no well-formed sequence replaced by
// U+FFFD, so that whatever was read can be written back.
std::string RepairedUTF8(std::string_view bytes, bool allowNUL = true);

}  // namespace platform
