#include "commands/text_layout.h"

#include <gtest/gtest.h>

namespace vuvi::commands {
namespace {

TEST(TextLayout, WrapsWordsAtFourteenCharactersOverSixRows) {
  struct Case {
    const char* text;
    int first_row;
    std::vector<TextRow> rows;
    int cut_rows = 0;
  };
  const Case cases[] = {
      {"Hallo", 0, {{0, "Hallo"}}},
      {"Temperatur 21 Grad, Luft 40 %", 1, {{1, "Temperatur 21"}, {2, "Grad, Luft 40"}, {3, "%"}}},
      {"ABCDEFGHIJKLMN", 0, {{0, "ABCDEFGHIJKLMN"}}},
      {"ABCDEFGHIJKLMN OP", 0, {{0, "ABCDEFGHIJKLMN"}, {1, "OP"}}},
      {"Donaudampfschifffahrtsgesellschaft", 0, {{0, "Donaudampfschi"}, {1, "fffahrtsgesell"}, {2, "schaft"}}},
      {"ab Donaudampfschifffahrt", 0, {{0, "ab"}, {1, "Donaudampfschi"}, {2, "fffahrt"}}},
      // Characters count as the terminal's bytes, not as UTF-8.
      {"Größe Übergrößen", 0, {{0, "Größe"}, {1, "Übergrößen"}}},
      {"ÄÖÜäöüßÄÖÜäöüß", 5, {{5, "ÄÖÜäöüßÄÖÜäöüß"}}},
      {"A\u0308O\u0308U\u0308a\u0308o\u0308u\u0308\u00DFA\u0308O\u0308U\u0308a\u0308o\u0308u\u0308\u00DF", 0,
       {{0, "ÄÖÜäöüßÄÖÜäöüß"}}},  // composed first
      {"Ω 5 €", 0, {{0, "? 5 €"}}},
      // Spaces inside a row stay, those at a break go.
      {"  Temp   21", 0, {{0, "  Temp   21"}}},
      {"Luftfeuchte      40 %   ", 0, {{0, "Luftfeuchte"}, {1, "40 %"}}},
      {"a\tb\r", 0, {{0, "a b"}}},
      // New rows: \n as typed in the shell, or a real line feed.
      {"eins\\nzwei", 0, {{0, "eins"}, {1, "zwei"}}},
      {"eins\nzwei", 2, {{2, "eins"}, {3, "zwei"}}},
      {"C:\\\\neu", 0, {{0, "C:\\neu"}}},
      {"x\\n\\ny", 0, {{0, "x"}, {2, "y"}}},  // an empty row is skipped, but counts
      {"C:\\temp\\", 0, {{0, "C:\\temp\\"}}},
      // Cut at the last row.
      {"1\\n2\\n3\\n4", 3, {{3, "1"}, {4, "2"}, {5, "3"}}, 1},
      {"eins zwei drei vier fünf sechs sieben acht neun zehn elf zwölf dreizehn",
       0,
       {{0, "eins zwei drei"},
        {1, "vier fünf"},
        {2, "sechs sieben"},
        {3, "acht neun zehn"},
        {4, "elf zwölf"},
        {5, "dreizehn"}}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const TextPage page = LayOutText(c.text, c.first_row, /*pad=*/false);
    EXPECT_EQ(page.rows, c.rows);
    EXPECT_EQ(page.cut_rows, c.cut_rows);
  }
}

TEST(TextLayout, PaddedRowsFillTheWholeWidth) {
  const TextPage page = LayOutText("Hallo\\n\\nÜber 12345678901", 3, /*pad=*/true);
  const std::vector<TextRow> rows{{3, "Hallo         "}, {4, std::string(14, ' ')}, {5, "Über          "}};
  EXPECT_EQ(page.rows, rows);
  EXPECT_EQ(page.cut_rows, 1);

  EXPECT_EQ(LayOutText("", 0, true).rows, (std::vector<TextRow>{{0, std::string(14, ' ')}}));
}

}  // namespace
}  // namespace vuvi::commands
