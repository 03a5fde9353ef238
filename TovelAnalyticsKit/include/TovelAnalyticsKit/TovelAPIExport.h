// The export macro of the analytics library: the library is built with hidden
// visibility, and only what carries TOVEL_API_EXPORT is part of its interface.
#pragma once

#define TOVEL_API_EXPORT __attribute__((visibility("default")))
