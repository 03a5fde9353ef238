/*
 * Turns the parts of a person's name into one string in a chosen style. Format() first settles two
 * things, the order of given and family name and the separator, and each style then builds on
 * them. The script of the name decides the separator, while the order follows the script or,
 * failing that, the device's first language. The phonetic option only swaps in another set of
 * components before the same steps.
 */
#include <platform/foundation/person_name.h>

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cctype>
#include <string_view>
#include <vector>

#include <platform/foundation/device.h>

namespace platform {
namespace {

// Whether the text's letters are all of Chinese, Japanese or Korean script
// (blanks, marks, punctuation and shared letters do not count; a text without
// letters is not). Bytes that are not UTF-8 count as another script.
bool IsEastAsianScript(std::string_view text) {
  bool anyLetter = false;
  std::int32_t at = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  while (at < length) {
    UChar32 c;
    // Moves "at" past the whole sequence, which is what ends the loop, and sets c negative for
    // ill-formed bytes.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, length, c);
    if (c < 0) return false;
    if (!u_isalpha(c)) continue;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    if (U_FAILURE(status)) return false;
    // Letters that several scripts share (the kana length mark ー) say nothing.
    if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED) continue;
    if (script != USCRIPT_HAN && script != USCRIPT_HIRAGANA && script != USCRIPT_KATAKANA &&
        script != USCRIPT_HANGUL) {
      return false;
    }
    anyLetter = true;
  }
  return anyLetter;
}

bool Present(const std::optional<std::string>& part) { return part && !part->empty(); }

// Whether the device's first language writes the family name first.
bool LanguageWritesFamilyFirst() {
  const auto languages = Device::current().preferredLanguages();
  std::string language = languages.empty() ? "" : languages.front();
  // Keeps the language part alone: "zh-Hans-CN" becomes "zh". Without a separator find_first_of
  // gives npos, and the whole text stays.
  language = language.substr(0, language.find_first_of("-_"));
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF.
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return language == "zh" || language == "ja" || language == "ko";
}

// The first character (code point) of the text, or "" for an empty text.
std::string Initial(const std::string& text) {
  std::int32_t at = 0;
  UChar32 c;
  // Leaves "at" at the character's length in bytes, 2 for "é". For an empty text it reads the
  // string's terminating NUL, and substr still returns "".
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, static_cast<std::int32_t>(text.size()), c);
  if (c < 0) return text.substr(0, 1);
  return text.substr(0, static_cast<std::size_t>(at));
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (const auto& part : parts) {
    // Skipping empty parts avoids doubled or leading separators: "", "Ann", "", "Lee", "" joined
    // with a blank gives "Ann Lee".
    if (part.empty()) continue;
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

std::string Format(const PersonNameComponents& name, PersonNameComponentsFormatterStyle style) {
  const std::string given = name.givenName.value_or("");
  const std::string family = name.familyName.value_or("");
  // Judges both names together, so a single Latin letter in either makes the whole name count as
  // not East Asian.
  const bool eastAsian = IsEastAsianScript(given + family);
  const bool familyFirst = eastAsian || LanguageWritesFamilyFirst();
  // Depends on the script alone: with Japanese as the first language, Taro Yamada in Latin letters
  // becomes "Yamada Taro", family first but still with a blank.
  const char* blank = eastAsian ? "" : " ";

  switch (style) {
    case PersonNameComponentsFormatterStyle::Short:
      if (Present(name.nickname)) return *name.nickname;
      // Without a nickname the given name is used, and the family name only when there is no given
      // one.
      return given.empty() ? family : given;
    case PersonNameComponentsFormatterStyle::Long: {
      const std::string prefix = name.namePrefix.value_or("");
      const std::string middle = name.middleName.value_or("");
      const std::string suffix = name.nameSuffix.value_or("");
      if (familyFirst) return Join({prefix, family, given, middle, suffix}, blank);
      return Join({prefix, given, middle, family, suffix}, blank);
    }
    case PersonNameComponentsFormatterStyle::Abbreviated: {
      // The initials follow the display order: John Smith gives "JS", or "SJ" where the family
      // name comes first. A missing part simply leaves one initial.
      const std::string first = Initial(familyFirst ? family : given);
      const std::string second = Initial(familyFirst ? given : family);
      return Join({first, second}, "");
    }
    case PersonNameComponentsFormatterStyle::Default:
    case PersonNameComponentsFormatterStyle::Medium:
      break;
  }
  return familyFirst ? Join({family, given}, blank) : Join({given, family}, blank);
}

}  // namespace

std::string PersonNameComponentsFormatter::localizedStringFromPersonNameComponents(
    const PersonNameComponents& components, PersonNameComponentsFormatterStyle style, std::uint64_t options) {
  // The phonetic components go through Format() as a name of their own, so their script decides
  // order and separator anew. Without them the option has no effect.
  if ((options & PersonNameComponentsFormatterPhonetic) && components.phoneticRepresentation) {
    return Format(*components.phoneticRepresentation, style);
  }
  return Format(components, style);
}

}  // namespace platform
