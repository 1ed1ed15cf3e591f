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

// A letter and its combining accents are composed (NFC) first: in canonical
// order, past a mark of a lower class, never across malformed bytes; what
// stays uncomposed or composes to a letter the set lacks is a '?'.
TEST(Windows1252, ComposesBeforeItEncodes) {
  struct Case {
    const char* utf8;
    const char* bytes;
    std::vector<std::pair<std::string, char32_t>> replaced;
  };
  const Case cases[] = {
      {"Gru\u0308\u00DFe", "47 72 FC DF 65", {}},         // the macOS way
      {"A\u030A e\u0301 n\u0303 y\u0308", "C5 20 E9 20 F1 20 FF", {}},
      {"S\u030C z\u030C Y\u0308", "8A 20 9E 20 9F", {}},  // letters of 80..9F
      {"\u212B \u212A", "C5 20 4B", {}},                   // Angstrom and Kelvin signs are letters
      {"a\u0316\u0301", "E1 3F", {{"\u0316", 0x316}}},     // the acute passes the grave below
      {"a\u0301\u0316", "E1 3F", {{"\u0316", 0x316}}},     // reordered first
      {"u\u0308\u0301", "3F", {{"\u01D8", 0x1D8}}},        // composes past the set's
      {"x\u0304", "78 3F", {{"\u0304", 0x304}}},           // nothing to compose with
      {"\u0308u", "3F 75", {{"\u0308", 0x308}}},           // a mark goes with what is before it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(HexOf(Utf8ToWindows1252(c.utf8)), c.bytes);
    std::vector<std::pair<std::string, char32_t>> replaced;
    for (const Unencodable& piece : FindUnencodable(c.utf8)) replaced.emplace_back(piece.utf8, piece.code.value_or(0));
    EXPECT_EQ(replaced, c.replaced);
  }
  // Malformed bytes between a letter and its accent keep them apart.
  EXPECT_EQ(HexOf(Utf8ToWindows1252("u\xFF\u0308")), "75 3F 3F");
  const auto found = FindUnencodable("u\xFF\u0308");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].utf8, "\xFF");
  EXPECT_EQ(found[0].code, std::nullopt);
  EXPECT_EQ(found[1].code, U'\u0308');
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
