// Helpers shared by the kit's own sources; not part of the interface.
#pragma once

#include <string>
#include <string_view>

// The kit's library version, which every report carries.
inline constexpr char kTovelAPILibraryVersion[] = "1.2.5";

// Logs a message at level 1 (error) through the facade's current logger, which
// is how every message of the kit is written.
void TovelAPILogError(const std::string& message);

// Whether a request path of the reporting protocol's form, "/api/v1/<key>"
// or "/api/v1/<key>/<code>", carries its API key as one path segment exactly
// as it is. A key that a URL would cut ("#", "?"), split ("/"), decode ("%"),
// drop (".", "..") or cannot hold at all (blanks, control and non-ASCII
// characters, and the rest outside a segment's characters) makes the URL
// invalid, so that no report goes out under another path. Paths of any other
// form are not the protocol's and pass. (With an endpoint that has no code
// the last of two segments is read as the code; the facade makes no such
// request.)
bool TovelAPIPathCarriesAPIKey(std::string_view path);
