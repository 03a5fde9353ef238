/*
 * Checks that Base64 and UUID text convert both ways. Known pairs pin down the exact output,
 * generated bytes are sent through encoder and decoder and compared with the input, and lists of
 * malformed text must come back as nullopt. The tests share no state, so they can run in any
 * order.
 */
#include <platform/foundation/base64.h>
#include <platform/foundation/uuid.h>

#include <random>
#include <set>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Base64Test, EncodesTheStandardVectors) {
  struct Case {
    const char* plain;
    const char* encoded;
  } cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(std::string_view(c.plain)), c.encoded);
    auto decoded = Base64Decode(c.encoded);
    ASSERT_TRUE(decoded) << c.encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.plain);
  }
  // The bits regroup as 111110 111111 111111 111110, that is 62, 63, 63, 62, which covers the two
  // alphabet characters that are neither letters nor digits.
  EXPECT_EQ(Base64Encode(Data{0xfb, 0xff, 0xfe}), "+//+");
}

// 48 bytes fill one line of 64 characters exactly, so no break may follow. The 49th byte starts a
// second line: 64 + 2 for CRLF + 4 for its padded group.
TEST(Base64Test, BreaksLinesEvery64CharactersWithNoneAtTheEnd) {
  auto encoded = [](std::size_t n) { return Base64Encode(Data(n, 0x41), Base64Lines::Of64WithCRLF); };
  EXPECT_EQ(encoded(48).size(), 64u);
  EXPECT_EQ(encoded(48).find('\r'), std::string::npos);
  std::string e49 = encoded(49);
  EXPECT_EQ(e49.size(), 64u + 2 + 4);
  EXPECT_EQ(e49.substr(64, 2), "\r\n");
  std::string e96 = encoded(96);
  EXPECT_EQ(e96.size(), 64u + 2 + 64);
  EXPECT_NE(e96.substr(e96.size() - 2), "\r\n");
  EXPECT_EQ(encoded(0), "");
  EXPECT_EQ(Base64Encode(Data(49, 0x41)).find('\r'), std::string::npos);
}

TEST(Base64Test, RoundTripsAnyLengthInBothLayouts) {
  std::mt19937 rng(7);
  // Lengths 0 to 199 cover all three padding cases and, at 199 bytes, 268 characters with four
  // line breaks.
  for (std::size_t n = 0; n < 200; ++n) {
    Data bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    for (auto lines : {Base64Lines::Single, Base64Lines::Of64WithCRLF}) {
      auto decoded = Base64Decode(Base64Encode(bytes, lines));
      ASSERT_TRUE(decoded) << n;
      EXPECT_EQ(*decoded, bytes) << n;
    }
  }
}

TEST(Base64Test, DecodingSkipsLineBreaksAndBlanksAndRejectsTheRest) {
  auto decoded = Base64Decode(" Zm9v\r\nYmFy\n\t");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), "foobar");
  // Covers incomplete groups, padding too early or too long, data after padding, the URL variant's
  // '-' and '_', and bytes outside ASCII text.
  const char* bad[] = {"Zm9", "Zm9vY", "Zm=v", "Z===", "====", "Zg==Zg==", "Zg=", "Zm9v!", "Zm9-", "Zm9_",
                       "Zm\x80v", "Zg==\x01"};
  for (const char* text : bad) EXPECT_EQ(Base64Decode(text), std::nullopt) << text;
}

TEST(UUIDTest, RandomHasVersion4AndVariantBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    UUID id = UUID::random();
    // The version is the high half of byte 6, and the variant is the top two bits of byte 8,
    // binary 10. In the text, byte 6 starts at index 14, after 12 digits and two dashes.
    EXPECT_EQ(id.bytes()[6] >> 4, 4);
    EXPECT_EQ(id.bytes()[8] >> 6, 2);
    std::string text = id.UUIDString();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4');
    for (std::size_t k = 0; k < text.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23)
        EXPECT_EQ(text[k], '-');
      else
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(text[k])) || (text[k] >= 'A' && text[k] <= 'F'))
            << text;
    }
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UUIDTest, TextFormRoundTripsInEitherCase) {
  UUID::Bytes bytes{0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A, 0x93, 0xFC, 0x0C, 0x24, 0x7A, 0x3E, 0x6E, 0x5F};
  UUID id(bytes);
  EXPECT_EQ(id.UUIDString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  // fromString gives an optional, which equals id only when it holds a value, so a refused text
  // fails here too.
  EXPECT_EQ(UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), id);
  EXPECT_EQ(UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), id);
  UUID random = UUID::random();
  EXPECT_EQ(UUID::fromString(random.UUIDString()), random);
}

TEST(UUIDTest, MalformedTextIsRefused) {
  // Apart from the empty, short and long entries, each text has the full 36 characters, so a
  // length check alone would not refuse it.
  const char* bad[] = {
      "",
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5",    // short
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",  // long
      "E621E1F8C36C-495A-93FC-0C247A3E6E5F0",   // dash missing
      "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",   // dash misplaced
      "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",   // not hexadecimal
      "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ",
      "{621E1F8-C36C-495A-93FC-0C247A3E6E5}",
      "E621E1F8_C36C_495A_93FC_0C247A3E6E5F",
  };
  for (const char* text : bad) EXPECT_EQ(UUID::fromString(text), std::nullopt) << text;
}

}  // namespace
}  // namespace platform
