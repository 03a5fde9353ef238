/*
 * Checks how a string table is parsed from bytes and how one is chosen from a bundle's language
 * folders. The parsing tests hand literal bytes to fromData and look up keys in the result, while
 * the damaged inputs must give no table and a non-empty error. The last test writes a small bundle
 * to a temporary folder and asks localizable for the same key under different language lists, so
 * the value returned tells which folder was used.
 */
#include <platform/widgetkit/string_table.h>

#include <gtest/gtest.h>

#include <test_support/support.h>

namespace {

using platform::widgetkit::StringTable;

TEST(StringTable, ReadsTheTextForm) {
  const std::string text =
      "/* a comment */\n"
      "\"00:00:00\" = \"--:--:--\";  // after an entry\n"
      "plain = word.2;\n"
      "\"escapes\" = \"a\\\"b\\\\c\\nd\\te\";\n"
      "\"unicode\" = \"\\U00e9\\UD83D\\UDE00\";\n"
      "\"self\";\n"
      "\"twice\" = \"first\"; \"twice\" = \"second\";\n";
  std::string error;
  auto table = StringTable::fromData(text, &error);
  ASSERT_TRUE(table) << error;
  EXPECT_EQ(table->localizedString("00:00:00"), "--:--:--");
  EXPECT_EQ(table->localizedString("plain"), "word.2");
  EXPECT_EQ(table->localizedString("escapes"), "a\"b\\c\nd\te");
  // The first escape is U+00E9, two bytes in UTF-8. The other two are a surrogate pair that must
  // be joined: D83D and DE00 make U+1F600, the four bytes F0 9F 98 80.
  EXPECT_EQ(table->localizedString("unicode"), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(table->localizedString("self"), "self");
  EXPECT_EQ(table->localizedString("twice"), "second");
  EXPECT_EQ(table->localizedString("absent"), "absent");
  // localizedString answers the key itself when there is no entry, so only lookup tells "absent"
  // from an entry like "self" whose value equals its key.
  EXPECT_FALSE(table->lookup("absent"));
}

TEST(StringTable, ReadsUTF16AndPropertyLists) {
  // "k" = "ü"; in UTF-16 little-endian with its byte-order mark.
  const std::string ascii = "\"k\" = \"";
  std::string utf16 = "\xFF\xFE";
  for (char c : ascii) utf16 += std::string{c, '\0'};
  // The length is given because a string built from the bare literal would stop at the zero byte
  // and lose the high half of U+00FC.
  utf16 += std::string("\xFC\x00", 2);
  for (char c : std::string("\";")) utf16 += std::string{c, '\0'};
  auto table = StringTable::fromData(utf16);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->localizedString("k"), "\xC3\xBC");

  auto plist = StringTable::fromData(
      R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>k</key><string>v</string></dict></plist>)");
  ASSERT_TRUE(plist);
  EXPECT_EQ(plist->localizedString("k"), "v");
}

TEST(StringTable, RefusesDamagedTablesWhole) {
  const char* const damaged[] = {
      "\"k\" = \"v\"",          // no ';'
      "\"k\" \"v\";",           // no '='
      "\"k\" = \"v;",           // unterminated text
      "/* open",                // unterminated comment
      "\"k\" = \"\\U12\";",     // short escape
      "\"k\" = \"\xff\";",      // not UTF-8
      "= \"v\";",               // no key
      R"(<plist version="1.0"><array><string>v</string></array></plist>)",
      R"(<plist version="1.0"><dict><key>k</key><integer>1</integer></dict></plist>)",
  };
  for (const char* bytes : damaged) {
    std::string error;
    EXPECT_FALSE(StringTable::fromData(bytes, &error)) << bytes;
    EXPECT_FALSE(error.empty()) << bytes;
  }
}

TEST(StringTable, PicksTheFirstLanguageTheBundleHas) {
  test_support::TempDir bundle;
  test_support::WriteFile(bundle / "Info.plist",
                          R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                          R"(<key>CFBundleDevelopmentRegion</key><string>en</string></dict></plist>)");
  test_support::WriteFile(bundle / "pt.lproj/Localizable.strings", "\"k\" = \"pt\";");
  test_support::WriteFile(bundle / "en.lproj/Localizable.strings", "\"k\" = \"en\";");
  test_support::WriteFile(bundle / "Base.lproj/Localizable.strings", "\"k\" = \"base\";");
  test_support::WriteFile(bundle / "fr.lproj/Localizable.strings", "\"k\" = \"fr");  // damaged: passed over
  const platform::Bundle folder(bundle.path());
  // Each folder stores its own name under "k", so the answer names the table picked.
  auto shown = [&](std::vector<std::string> languages) {
    return StringTable::localizable(folder, languages).localizedString("k");
  };
  EXPECT_EQ(shown({"de-DE", "pt-BR"}), "pt");  // the language alone when the whole tag is missing
  EXPECT_EQ(shown({"de"}), "en");              // the development region
  // The damaged fr table counts as missing, and the development region is taken ahead of Base,
  // which would show "base".
  EXPECT_EQ(shown({"fr"}), "en");
  EXPECT_EQ(shown({"../pt"}), "en");           // no folder outside the bundle
}

}  // namespace
