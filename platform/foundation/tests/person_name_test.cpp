/*
 * Formats PersonNameComponents and compares the text for different languages, scripts and styles.
 * The language is a fact of the process-wide Device: speak() sets it before a call to format(),
 * and TearDown() puts en-US back so that one test does not change the order of names in the next.
 */
#include <platform/foundation/person_name.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <platform/foundation/device.h>

namespace platform {
namespace {

using Style = PersonNameComponentsFormatterStyle;

// A null argument leaves that component untouched, which lets the tables describe a name with a
// missing part.
PersonNameComponents Name(const char* given, const char* family) {
  PersonNameComponents name;
  if (given) name.givenName = given;
  if (family) name.familyName = family;
  return name;
}

class PersonNameTest : public ::testing::Test {
 protected:
  void TearDown() override { Device::current().setFact("PreferredLanguages", Array{"en-US"}); }
  static void speak(const char* language) { Device::current().setFact("PreferredLanguages", Array{language}); }
  static std::string format(const PersonNameComponents& name, Style style = Style::Default,
                            std::uint64_t options = 0) {
    return PersonNameComponentsFormatter::localizedStringFromPersonNameComponents(name, style, options);
  }
};

TEST_F(PersonNameTest, TheOrderFollowsTheLanguageAndEastAsianNamesGoFamilyFirstWithoutABlank) {
  struct Case {
    const char* language;
    const char* given;
    const char* family;
    const char* expected;
  };
  // Latin names take their order from the language and keep the blank, so ja-JP gives "Appleseed
  // John". Names in Han or Hangul characters go family first and unspaced even under en-US. A part
  // that stands alone gets no blank beside it.
  const Case cases[] = {
      {"en-US", "John", "Appleseed", "John Appleseed"},
      {"de", "Jürgen", "Müller", "Jürgen Müller"},
      {"ja-JP", "John", "Appleseed", "Appleseed John"},
      {"ko", "John", "Appleseed", "Appleseed John"},
      {"en-US", "太郎", "山田", "山田太郎"},
      {"ja-JP", "太郎", "山田", "山田太郎"},
      {"en-US", "민준", "김", "김민준"},
      {"en-US", "John", nullptr, "John"},
      {"en-US", nullptr, "Appleseed", "Appleseed"},
      {"en-US", nullptr, nullptr, ""},
      // Bytes that are not UTF-8 are written as they are, given name first.
      {"en-US", "\xff\xfe", "\xe5\xb1", "\xff\xfe \xe5\xb1"},
  };
  for (const Case& c : cases) {
    speak(c.language);
    EXPECT_EQ(format(Name(c.given, c.family)), c.expected) << c.language << " " << c.expected;
  }
}

TEST_F(PersonNameTest, StylesAndThePhoneticOption) {
  PersonNameComponents name = Name("John", "Appleseed");
  name.namePrefix = "Dr.";
  name.middleName = "Q.";
  name.nameSuffix = "Jr.";
  name.nickname = "Johnny";
  // The phonetic form is a full set of components of its own and is ordered by its own script:
  // katakana goes family first without a blank, although the main name is Latin.
  auto phonetic = std::make_shared<PersonNameComponents>(Name("ジョン", "アップルシード"));
  name.phoneticRepresentation = phonetic;

  EXPECT_EQ(format(name, Style::Medium), "John Appleseed");
  // The nickname replaces the whole name in the short style only; the medium style ignores it.
  EXPECT_EQ(format(name, Style::Short), "Johnny");
  EXPECT_EQ(format(name, Style::Long), "Dr. John Q. Appleseed Jr.");
  // The initials of the given and family names; the middle name and the prefix add none.
  EXPECT_EQ(format(name, Style::Abbreviated), "JA");
  EXPECT_EQ(format(name, Style::Default, PersonNameComponentsFormatterPhonetic), "アップルシードジョン");
  // Without a phonetic form the option falls back to the ordinary name.
  EXPECT_EQ(format(Name("John", "Appleseed"), Style::Default, PersonNameComponentsFormatterPhonetic),
            "John Appleseed");
  EXPECT_EQ(format(PersonNameComponents{}, Style::Short), "");
}

}  // namespace
}  // namespace platform
