// The two header fields every client starts with: the user's languages and
// the app's identity.
#include <platform/net/http_client.h>

#include <memory>
#include <string>
#include <vector>

#include <unicode/translit.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <platform/foundation/bundle.h>
#include <platform/foundation/device.h>
#include <platform/foundation/format.h>

namespace platform {
namespace {

constexpr int kMaximumLanguages = 6;

bool IsASCII(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) > 0x7F) return false;
  }
  return true;
}

// The text written in ASCII, or nothing when the transform cannot be made.
std::optional<std::string> TransliteratedToASCII(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Transliterator> transliterator(icu::Transliterator::createInstance(
      icu::UnicodeString::fromUTF8("Any-Latin; Latin-ASCII; [:^ASCII:] Remove"), UTRANS_FORWARD, status));
  if (U_FAILURE(status) || !transliterator) return std::nullopt;
  icu::UnicodeString converted = icu::UnicodeString::fromUTF8(text);
  transliterator->transliterate(converted);
  std::string result;
  converted.toUTF8String(result);
  return result;
}

Value InfoValue(const char* key, const char* fallbackKey) {
  const Bundle& bundle = Bundle::main();
  Value value = bundle.objectForInfoDictionaryKey(key);
  return value.isNothing() ? bundle.objectForInfoDictionaryKey(fallbackKey) : value;
}

}  // namespace

std::string DefaultAcceptLanguage() {
  std::string header;
  const std::vector<std::string> languages = Device::current().preferredLanguages();
  for (std::size_t i = 0; i < languages.size() && i < kMaximumLanguages; ++i) {
    // Single precision on purpose: the sixth weight must come out as exactly
    // 0.5 so that the list stops there.
    const float step = static_cast<float>(i) * 0.1f;
    const float weight = 1.0f - step;
    if (i > 0) header += ", ";
    header += Format("%@;q=%0.1g", {languages[i], static_cast<double>(weight)});
    if (weight <= 0.5f) break;
  }
  return header;
}

std::string DefaultUserAgent() {
  const Device& device = Device::current();
  std::string userAgent = Format("%@/%@ (%@; iOS %@; Scale/%0.2f)",
                                 {InfoValue("CFBundleExecutable", "CFBundleIdentifier"),
                                  InfoValue("CFBundleShortVersionString", "CFBundleVersion"), device.model(),
                                  device.systemVersion(), device.screenScale()});
  if (IsASCII(userAgent)) return userAgent;
  // Servers read header fields as ASCII: write the names in Latin letters
  // rather than send bytes they may reject.
  if (auto ascii = TransliteratedToASCII(userAgent)) return *ascii;
  return userAgent;
}

}  // namespace platform
