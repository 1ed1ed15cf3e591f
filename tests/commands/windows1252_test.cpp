#include "commands/windows1252.h"

#include <gtest/gtest.h>

#include "tests/support/fake_link.h"

namespace vuvi::commands {
namespace {

std::string HexOf(const std::string& s) {
  return testing::Hex(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

TEST(Windows1252, MapsGermanTextAndReplacesTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"Abc 09~", "41 62 63 20 30 39 7E"},
      {"ä ö ü Ä Ö Ü ß", "E4 20 F6 20 FC 20 C4 20 D6 20 DC 20 DF"},
      {"€ ° „“", "80 20 B0 20 84 93"},
      {"Ω", "3F"},         // Greek: no byte in the set
      {"😀x", "3F 78"},     // outside the BMP
      {"\xC3", "3F"},      // truncated sequence
      {"\xC0\xAF", "3F"},  // overlong encoding, one bad sequence
      {"\xFF"
       "a",
       "3F 61"},           // not UTF-8 at all
      {"\xC2\x81", "3F"},  // a C1 control has no Windows-1252 byte
  };
  for (auto [utf8, expected] : cases) EXPECT_EQ(HexOf(Utf8ToWindows1252(utf8)), expected) << utf8;
}

// Exactly what became '?', each once, in order; a real '?' is not among them.
TEST(Windows1252, NamesWhatBecameAQuestionMark) {
  const auto found = FindUnencodable("?Grüße 😀 Ω\xFF 😀 €\xC3");
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].utf8, "😀");
  EXPECT_EQ(found[0].code, U'\U0001F600');
  EXPECT_EQ(found[1].utf8, "Ω");
  EXPECT_EQ(found[2].utf8, "\xFF");
  EXPECT_EQ(found[2].code, std::nullopt);
  EXPECT_EQ(found[3].utf8, "\xC3");
  EXPECT_TRUE(FindUnencodable("Grüße € °").empty());
}

TEST(Windows1252, EveryDefinedByteGoesToUtf8AndBackUnchanged) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(byte)), undefined ? "?" : byte) << b;
  }
  EXPECT_EQ(Windows1252ToUtf8("Gr\xFC\xDF \x80"), "Grüß €");
}

}  // namespace
}  // namespace vuvi::commands
