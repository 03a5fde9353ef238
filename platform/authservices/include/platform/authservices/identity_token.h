// The identity tokens' keys: every Apple ID credential's identity token is a
// JSON Web Token signed RS256 (RSASSA-PKCS1-v1_5 with SHA-256) with the
// device's signing key, made once per device folder and kept there
// (apple-id-signing-key.pem, mode 0600). Its public half is in the device's
// JSON Web Key Set, apple-id-keys.json, under the key id (kid) that every
// token's header names, so that a game server verifies the token from the key
// set alone, with its ordinary JWT library:
//
//   {"keys": [{"kty": "RSA", "kid": "…", "use": "sig", "alg": "RS256", "n": "…", "e": "AQAB"}]}
//
// The key id is the key's JWK thumbprint (RFC 7638). A signing key that
// cannot be read is never replaced: sign-ins fail (ASAuthorizationErrorUnknown,
// with a line in the system log) until someone removes it. A key set that
// lacks the key is written again.
//
// Threads: any thread, any process; the key is made under a lock between
// processes.
#pragma once

#include <optional>
#include <string>

#include <platform/foundation/value.h>

namespace platform {

std::string IdentityTokenSigningKeyPath();
std::string IdentityTokenKeySetPath();

// The compact JWT of the claims (a dictionary of JSON values), signed with the
// device's key, which is made first when the device has none. Nothing (with
// the reason) when the key cannot be had or the claims are not JSON.
std::optional<std::string> SignIdentityToken(const Dictionary& claims, std::string* error = nullptr);

}  // namespace platform
