// Version-4 UUIDs from the kernel's random generator.
#include <platform/foundation/uuid.h>

#include <errno.h>
#include <sys/random.h>

#include <random>

namespace platform {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

UUID UUID::random() {
  Bytes bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked for, so each pass requests only the remainder; an
  // interrupted call is simply repeated.
  while (filled < bytes.size()) {
    ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A kernel without getrandom(2): the library's device-backed source.
      std::random_device device;
      // Continues from filled, keeping bytes already delivered; each draw is cut to its low 8
      // bits.
      for (; filled < bytes.size(); ++filled) bytes[filled] = static_cast<std::uint8_t>(device());
      break;
    }
    filled += static_cast<std::size_t>(n);
  }
  // Version 4 goes in the high half of byte 6 and the variant bits 10 at the top of byte 8: two
  // 0xFF bytes become 0x4F and 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
  // 36 characters are 32 digits and 4 dashes, which keeps text[i + 1] in range and b within the 16
  // bytes.
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  std::size_t b = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (IsDashPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = HexDigit(text[i]);
    int lo = HexDigit(text[i + 1]);
    if (hi < 0 || lo < 0 || IsDashPosition(i + 1)) return std::nullopt;
    bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  return UUID(bytes);
}

// Prints uppercase digits, while fromString takes either case, so parsing and printing again
// normalizes the text.
std::string UUID::UUIDString() const {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes_[i] >> 4];
    out += kHex[bytes_[i] & 0xF];
  }
  return out;
}

}  // namespace platform
