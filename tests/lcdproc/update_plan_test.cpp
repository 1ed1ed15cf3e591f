#include "lcdproc/update_plan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lcdproc/glyphs.h"
#include "lcdproc/lcdd_interface.h"

namespace vuvi::lcdproc {
namespace {

// The terminal as the steps move it, cell by cell: a print puts a character
// at the text cursor and moves it on, up to the row's end and no further
// (nothing says the text wraps: a character past it is a fault of the plan);
// a graphics byte goes to the graphics cursor's column and the cursor runs
// on into the next bank. Columns written over a character make a cell whose
// other columns nobody knows.
class TerminalModel {
 public:
  explicit TerminalModel(bool known = true) {
    if (!known) unknown_.fill(kAllColumns);
  }

  void Apply(const std::vector<Step>& steps) {
    for (const Step& step : steps) Apply(step);
  }

  void Apply(const Step& step) {
    switch (step.kind) {
      case Step::Kind::Clear:
        cells_.fill(Cell{});
        unknown_.fill(0);
        text_x_ = text_y_ = graphics_ = 0;
        break;
      case Step::Kind::Video: inverse_ = step.inverse; break;
      case Step::Kind::CursorStyle: shape_ = step.shape; break;
      case Step::Kind::TextCursor:
        ASSERT_EQ(step.x % kCellWidth, 0) << "a text cursor between two cells";
        text_x_ = step.x;
        text_y_ = step.y;
        break;
      case Step::Kind::GraphicsCursor: graphics_ = step.y * 84 + step.x; break;
      case Step::Kind::Print:
        ASSERT_GE(step.bytes.size(), 1u);
        ASSERT_LE(step.bytes.size(), 14u);
        for (std::uint8_t byte : step.bytes) {
          ASSERT_LT(text_x_, 84) << "a print that runs past the end of row " << text_y_;
          const auto cell = static_cast<std::size_t>(text_y_ * kColumns + text_x_ / kCellWidth);
          cells_[cell] = Cell::Character(byte);
          unknown_[cell] = 0;
          text_x_ += kCellWidth;
        }
        break;
      case Step::Kind::Graphics:
        ASSERT_GE(step.bytes.size(), 1u);
        ASSERT_LE(step.bytes.size(), 16u);
        for (std::uint8_t byte : step.bytes) {
          const auto index = static_cast<std::size_t>((graphics_ / 84) * kColumns + (graphics_ % 84) / kCellWidth);
          Cell& cell = cells_[index];
          if (cell.kind == Cell::Kind::Text) {
            if (!cell.Blank()) unknown_[index] = kAllColumns;
            cell = Cell::Drawn({});
          }
          cell.pixels[static_cast<std::size_t>(graphics_ % kCellWidth)] = byte;
          unknown_[index] &= static_cast<std::uint8_t>(~(1u << (graphics_ % kCellWidth)));
          graphics_ = (graphics_ + 1) % 504;
        }
        break;
    }
  }

  // Every cell shows what the frame holds, and the cursor and video too.
  void ExpectShows(const Frame& frame) const {
    for (int i = 0; i < kCells; ++i) {
      const Cell& cell = cells_[static_cast<std::size_t>(i)];
      EXPECT_TRUE(cell.LooksLike(frame.At(i)) && unknown_[static_cast<std::size_t>(i)] == 0)
          << "cell " << i % kColumns << "," << i / kColumns;
    }
    EXPECT_EQ(inverse_, frame.inverse());
    EXPECT_EQ(shape_, frame.cursor().shape);
    if (frame.cursor().shape != CursorShape::Off) {
      EXPECT_EQ(text_x_, frame.cursor().column * kCellWidth);
      EXPECT_EQ(text_y_, frame.cursor().row);
    }
  }

 private:
  static constexpr std::uint8_t kAllColumns = 0x3F;

  std::array<Cell, kCells> cells_{};
  // Per cell, the columns whose pixels nobody knows.
  std::array<std::uint8_t, kCells> unknown_{};
  bool inverse_ = false;
  CursorShape shape_ = CursorShape::Off;
  int text_x_ = 0, text_y_ = 0, graphics_ = 0;
};

Frame Blank() {
  Frame frame;
  frame.Clear();
  return frame;
}

// The plan for a frame from nothing known, and the frame after it.
Shown ShownAfter(const Frame& frame) { return PlanUpdate(std::nullopt, frame).after; }

int Count(const Plan& plan, Step::Kind kind) {
  int n = 0;
  for (const Step& step : plan.steps) n += step.kind == kind;
  return n;
}

TEST(UpdatePlan, TheSameFrameAgainCostsNothing) {
  Frame frame = Blank();
  frame.String(1, 1, "LCDproc Server");
  frame.HorizontalBar(1, 3, 14, 400);
  frame.Icon(14, 1, lcdd::kIconHeartFilled);
  frame.Cursor(2, 2, lcdd::kCursorUnder);
  EXPECT_TRUE(PlanUpdate(ShownAfter(frame), frame).steps.empty());
}

TEST(UpdatePlan, NothingKnownStartsWithAClearScreen) {
  const Plan plan = PlanUpdate(std::nullopt, Blank());
  ASSERT_FALSE(plan.steps.empty());
  EXPECT_EQ(plan.steps[0].kind, Step::Kind::Clear);
  EXPECT_EQ(plan.steps.size(), 3u) << "a blank frame: clear, video and cursor style, nothing else";
  TerminalModel lcd(false);
  lcd.Apply(plan.steps);
  lcd.ExpectShows(Blank());
}

struct ChangeCase {
  const char* name;
  void (*before)(Frame&);
  void (*after)(Frame&);
  int exchanges;
};

void Nothing(Frame&) {}

// The figures that matter on a 9600-baud line: each exchange is 10 to 30 ms.
TEST(UpdatePlan, TakesTheFewestExchanges) {
  const ChangeCase cases[] = {
      {"one row of text: a cursor and a print", Nothing, [](Frame& f) { f.String(1, 3, "Load  0.52"); }, 2},
      {"two words in a row: one print bridges the gap", [](Frame& f) { f.String(1, 2, "CPU  10% idle"); },
       [](Frame& f) { f.String(1, 2, "CPU  93% busy"); }, 2},
      {"a row that ends where the next begins: a print a row, the second after a cursor", Nothing,
       [](Frame& f) {
         f.String(13, 1, "ab");
         f.String(1, 2, "cd");
       },
       3},
      {"every cell a character: a print a row, a cursor for each but the first", Nothing,
       [](Frame& f) {
         for (int y = 1; y <= 6; ++y) f.String(1, y, "0123456789ABCD");
       },
       11},
      {"every cell pixels: 32 writes from where the clear screen left the cursor", Nothing,
       [](Frame& f) {
         for (int y = 1; y <= 6; ++y) {
           for (int x = 1; x <= 14; ++x) f.Icon(x, y, lcdd::kIconBlockFilled);
         }
       },
       32},
      {"a bar one pixel longer: one byte where the last write stopped",
       [](Frame& f) { f.HorizontalBar(1, 4, 10, 500); }, [](Frame& f) { f.HorizontalBar(1, 4, 10, 517); }, 1},
      {"a bar one pixel shorter: a cursor and one byte", [](Frame& f) { f.HorizontalBar(1, 4, 10, 500); },
       [](Frame& f) { f.HorizontalBar(1, 4, 10, 484); }, 2},
      {"a bar gone: three spaces printed", [](Frame& f) { f.HorizontalBar(1, 4, 3, 1000); }, Nothing, 2},
      {"the heartbeat beating", [](Frame& f) { f.Icon(14, 1, lcdd::kIconHeartOpen); },
       [](Frame& f) { f.Icon(14, 1, lcdd::kIconHeartFilled); }, 2},
      {"video inverted", Nothing, [](Frame& f) { f.SetInverse(true); }, 1},
      {"a cursor shown", Nothing, [](Frame& f) { f.Cursor(5, 2, lcdd::kCursorBlock); }, 2},
  };
  for (const ChangeCase& c : cases) {
    Frame before = Blank();
    c.before(before);
    Frame after = Blank();
    c.after(after);
    const Shown shown = ShownAfter(before);
    const Plan plan = PlanUpdate(shown, after);
    EXPECT_EQ(static_cast<int>(plan.steps.size()), c.exchanges) << c.name;

    TerminalModel lcd(false);
    lcd.Apply(PlanUpdate(std::nullopt, before).steps);
    lcd.Apply(plan.steps);
    SCOPED_TRACE(c.name);
    lcd.ExpectShows(after);
  }
}

TEST(UpdatePlan, APrintThatCarriesOnWhereTheLastStoppedNeedsNoCursor) {
  Frame first = Blank();
  first.String(1, 1, "abc");
  Shown shown = ShownAfter(first);
  ASSERT_EQ(shown.text_cursor, 3);
  Frame second = first;
  second.String(4, 1, "d");
  const Plan plan = PlanUpdate(shown, second);
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_EQ(plan.steps[0].kind, Step::Kind::Print);
}

// After a print up to a row's last cell the cursor is not known to stand at
// the next row's start: text there gets a cursor of its own.
TEST(UpdatePlan, TextAfterARowsEndGetsACursor) {
  Frame first = Blank();
  first.String(12, 2, "xyz");
  const Shown shown = ShownAfter(first);
  EXPECT_EQ(shown.text_cursor, -1);
  Frame second = first;
  second.String(1, 3, "next");
  const Plan plan = PlanUpdate(shown, second);
  ASSERT_EQ(plan.steps.size(), 2u);
  EXPECT_EQ(plan.steps[0], Step::Cursor(Step::Kind::TextCursor, 0, 2));
  TerminalModel lcd(false);
  lcd.Apply(PlanUpdate(std::nullopt, first).steps);
  lcd.Apply(plan.steps);
  lcd.ExpectShows(second);
}

TEST(UpdatePlan, TextNeverGoesOutAsGraphicsNorPixelsAsText) {
  Frame before = Blank();
  before.String(1, 1, "xxxxxxxxxxxxxx");
  Frame after = Blank();
  after.String(1, 1, "ab");
  after.Icon(3, 1, lcdd::kIconArrowUp);
  after.String(4, 1, "cd");
  const Plan plan = PlanUpdate(ShownAfter(before), after);
  for (const Step& step : plan.steps) {
    if (step.kind == Step::Kind::Print) {
      for (std::uint8_t byte : step.bytes) EXPECT_NE(byte, 'x');
    }
  }
  EXPECT_EQ(Count(plan, Step::Kind::Graphics), 1);
  TerminalModel lcd(false);
  lcd.Apply(PlanUpdate(std::nullopt, before).steps);
  lcd.Apply(plan.steps);
  lcd.ExpectShows(after);
}

// Frames as LCDd's clients make them, one after another: each plan, sent to
// a terminal that showed the frame before, leaves it showing the new one.
TEST(UpdatePlan, EveryPlanLeavesTheTerminalShowingTheFrame) {
  std::mt19937 random(20240611);
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  const std::vector<int>& icons = IconNumbers();

  TerminalModel lcd(false);
  std::optional<Shown> shown;
  for (int round = 0; round < 400; ++round) {
    Frame frame = Blank();
    for (int widgets = pick(0, 10); widgets > 0; --widgets) {
      switch (pick(0, 5)) {
        case 0: frame.String(pick(-2, 15), pick(0, 7), std::string(static_cast<std::size_t>(pick(1, 16)),
                                                                    static_cast<char>(pick('!', '~'))).c_str()); break;
        case 1: frame.HorizontalBar(pick(0, 15), pick(1, 6), pick(0, 14), pick(0, 1000)); break;
        case 2: frame.VerticalBar(pick(1, 14), pick(1, 6), pick(0, 6), pick(0, 1000)); break;
        case 3: frame.Icon(pick(0, 15), pick(0, 7), icons[static_cast<std::size_t>(pick(0, 21))]); break;
        case 4: frame.BigNumber(pick(-1, 14), pick(0, 10)); break;
        default: frame.Cursor(pick(0, 15), pick(0, 7), pick(0, 5)); break;
      }
    }
    frame.SetInverse(pick(0, 9) == 0);
    const Plan plan = PlanUpdate(shown, frame);
    lcd.Apply(plan.steps);
    SCOPED_TRACE("round " + std::to_string(round));
    lcd.ExpectShows(frame);
    shown = plan.after;
    // A failure on the line forgets the terminal now and then.
    if (pick(0, 19) == 0) shown.reset();
  }
}

}  // namespace
}  // namespace vuvi::lcdproc
