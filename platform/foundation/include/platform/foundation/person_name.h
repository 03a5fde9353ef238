// Person names (NSPersonNameComponents) and their formatter
// (NSPersonNameComponentsFormatter).
//
// The formatter writes a name in the order of the device's first preferred
// language (device.h): given name first for most languages, family name first
// for Chinese, Japanese and Korean. A name written in Chinese, Japanese or
// Korean script (Han, Hiragana, Katakana, Hangul) is always written family
// name first and without a blank between the parts, as those names are;
// other names keep one blank between their parts.
//
//   platform::PersonNameComponents name;
//   name.givenName = "Ada";
//   name.familyName = "Lovelace";
//   platform::PersonNameComponentsFormatter::localizedStringFromPersonNameComponents(
//       name, platform::PersonNameComponentsFormatterStyle::Default, 0);   // "Ada Lovelace"
//
// Styles: Default and Medium give the given and family name; Short the
// nickname, else the given name, else the family name; Long every part
// (prefix, given, middle, family, suffix); Abbreviated the initials of the
// given and family name. With the Phonetic option the name's phonetic
// representation is written instead, when it has one. A name without any of
// the parts that the style writes gives "".
//
// Threads: plain values and a formatter without state; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct PersonNameComponents {
  std::optional<std::string> namePrefix;
  std::optional<std::string> givenName;
  std::optional<std::string> middleName;
  std::optional<std::string> familyName;
  std::optional<std::string> nameSuffix;
  std::optional<std::string> nickname;
  // The same name as it sounds (for example in kana), when known.
  std::shared_ptr<const PersonNameComponents> phoneticRepresentation;
};

enum class PersonNameComponentsFormatterStyle : std::int64_t {
  Default = 0,
  Short = 1,
  Medium = 2,
  Long = 3,
  Abbreviated = 4,
};

// Options, as a bit set.
inline constexpr std::uint64_t PersonNameComponentsFormatterPhonetic = 1u << 1;

class PersonNameComponentsFormatter {
 public:
  static std::string localizedStringFromPersonNameComponents(const PersonNameComponents& components,
                                                             PersonNameComponentsFormatterStyle style,
                                                             std::uint64_t options);
};

}  // namespace platform
