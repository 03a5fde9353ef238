/*
 * Measures, validates and repairs UTF-8 text. One decoder sizes the sequence at a pointer and
 * answers 0 for anything ill-formed; validation, repair and the public length query all rest on
 * that answer, so they agree on what is well formed. The caller decides whether a NUL byte counts.
 */
#include <platform/foundation/utf8.h>

#include <cstdint>

namespace platform {
namespace {

// The length of the well-formed sequence at p, or 0.
std::size_t SequenceLength(const unsigned char* p, const unsigned char* end, bool allowNUL) {
  const unsigned c = *p;
  if (c == 0) return allowNUL ? 1 : 0;
  if (c < 0x80) return 1;
  std::size_t more;
  std::uint32_t cp;
  // C0 and C1 could only begin overlong two-byte forms; the range check further down does not
  // cover that length, so they must be refused here.
  if (c >= 0xC2 && c <= 0xDF) { more = 1; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { more = 2; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { more = 3; cp = c & 0x07; }
  else return 0;
  if (static_cast<std::size_t>(end - p) <= more) return 0;
  for (std::size_t i = 1; i <= more; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // E0 80 80 decodes to 0, an overlong form; ED A0 80 decodes to 0xD800, a surrogate.
  if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return more + 1;
}

}  // namespace

std::size_t UTF8SequenceLength(std::string_view bytes, std::size_t at, bool allowNUL) {
  if (at >= bytes.size()) return 0;
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  return SequenceLength(begin + at, begin + bytes.size(), allowNUL);
}

bool IsValidUTF8(std::string_view bytes, bool allowNUL) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    std::size_t n = SequenceLength(p, end, allowNUL);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::string RepairedUTF8(std::string_view bytes, bool allowNUL) {
  if (IsValidUTF8(bytes, allowNUL)) return std::string(bytes);
  std::string repaired;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    std::size_t n = SequenceLength(p, end, allowNUL);
    if (n == 0) {
      repaired += "\xEF\xBF\xBD";
      // Skipping a single byte keeps valid text right behind a bad lead: E2 41 becomes U+FFFD and
      // then "A".
      ++p;
    } else {
      repaired.append(reinterpret_cast<const char*>(p), n);
      p += n;
    }
  }
  return repaired;
}

}  // namespace platform
