// Helpers shared by the kit's own sources; not part of the interface.
#pragma once

#include <string>

// The kit's library version, which every report carries.
inline constexpr char kTovelAPILibraryVersion[] = "1.2.5";

// Logs a message at level 1 (error) through the facade's current logger, which
// is how every message of the kit is written.
void TovelAPILogError(const std::string& message);
