// Random (version 4) UUIDs.
//
//   UUID id = UUID::random();
//   id.UUIDString();   // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
//
// Bytes are in their standard order: byte 0 is the one whose two hexadecimal
// digits begin the text form. Random bytes come from the operating system's
// generator. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // A new random version-4 UUID (RFC 4122: version nibble 4, variant bits 10).
  static UUID random();
  // From the 36-character text form, in either case; nothing when malformed.
  static std::optional<UUID> fromString(std::string_view text);

  explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  const Bytes& bytes() const { return bytes_; }
  // The standard 36-character text form, upper case.
  std::string UUIDString() const;

  bool operator==(const UUID&) const = default;

 private:
  Bytes bytes_{};
};

}  // namespace platform
