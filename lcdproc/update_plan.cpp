/*
 * Finds the cheapest way to turn the known screen into the new frame, as a shortest path over the
 * cells from first to last. From a cell the search can skip it if unchanged, or start a text or
 * graphics chain that covers it and cells after it; the winning path is walked back into chains
 * and turned into steps. Video mode and hiding the cursor come before the chains, placing and
 * showing the cursor after them. Beside the steps goes the state they lead to, which the next call
 * takes as its start. The step conditions must match the costs used in the search, or the path
 * chosen is no longer the cheapest.
 */
#include "lcdproc/update_plan.h"

#include <limits>
#include <tuple>

#include <kwelo/limits.h>

namespace vuvi::lcdproc {
namespace {

constexpr int kPrintCells = static_cast<int>(kwelo::kMaxTextBytes);       // 14
constexpr int kWriteBytes = static_cast<int>(kwelo::kMaxGraphicsBytes);   // 16
constexpr int kAddresses = kCells * kCellWidth;                           // 504
static_assert(kPrintCells >= kColumns, "a row's text goes in one print");
// Bytes on the line: a request is its payload plus length, letter and check
// byte; every reply is 3 bytes; a cursor request carries 2.
constexpr int kFrameOverhead = 3 + 3;
constexpr int kCursorBytes = 2 + kFrameOverhead;

// Graphics address of a cell's first column. The first cell of the second row, kColumns, gives 84.
int Address(int cell) { return (cell / kColumns) * kwelo::kLcdWidth + (cell % kColumns) * kCellWidth; }

// Fewest exchanges first, then fewest bytes.
struct Cost {
  int exchanges = 0;
  int bytes = 0;
  Cost operator+(const Cost& other) const { return {exchanges + other.exchanges, bytes + other.bytes}; }
  // Exchanges decide and bytes only break ties: 2 exchanges with 30 bytes beat 3 with 10.
  bool operator<(const Cost& other) const {
    return std::tie(exchanges, bytes) < std::tie(other.exchanges, other.bytes);
  }
};
// A quarter of the int range is above any real cost and leaves room for sums without overflow.
constexpr Cost kUnreached{std::numeric_limits<int>::max() / 4, 0};

Cost ChainCost(int length, int per_command, bool cursor) {
  // Rounds up. 20 columns at 16 a write make 35 / 16 = 2 commands; with a cursor that is 3
  // exchanges and 20 + 12 + 8 = 40 bytes.
  const int commands = (length + per_command - 1) / per_command;
  return {commands + (cursor ? 1 : 0), length + commands * kFrameOverhead + (cursor ? kCursorBytes : 0)};
}

// What each cell needs.
struct CellNeed {
  bool changed = false;
  bool text_ok = false;      // can be printed: a character or blank
  bool graphics_ok = false;  // can be written: pixels or blank
  CellPixels target{};       // the columns to write, where graphics_ok
  int first_changed = 0, last_changed = kCellWidth - 1;  // columns, where changed
};

CellNeed NeedOf(const Cell& shown, const Cell& target) {
  CellNeed need;
  need.changed = !target.LooksLike(shown);
  need.text_ok = target.kind == Cell::Kind::Text || target.Blank();
  need.graphics_ok = target.kind == Cell::Kind::Pixels || target.Blank();
  // Set for unchanged cells too, since a graphics chain may run across them. A blank target that
  // is not pixels keeps zero columns.
  if (target.kind == Cell::Kind::Pixels) need.target = target.pixels;
  if (need.changed && need.graphics_ok) {
    // The columns of a printed character are not known here, so over one every column counts as
    // changed.
    const bool known = shown.kind == Cell::Kind::Pixels || shown.Blank();
    CellPixels now{};
    if (shown.kind == Cell::Kind::Pixels) now = shown.pixels;
    // Starts as an empty range that the loop widens. If columns 2 and 4 differ, the range is 2 to
    // 4 and column 3 goes out again with them.
    need.first_changed = kCellWidth;
    need.last_changed = -1;
    for (int column = 0; column < kCellWidth; ++column) {
      if (!known || now[static_cast<std::size_t>(column)] != need.target[static_cast<std::size_t>(column)]) {
        need.first_changed = std::min(need.first_changed, column);
        need.last_changed = column;
      }
    }
  }
  return need;
}

// A step of the path back: how a cell boundary was reached and from where. None marks one that was
// not reached.
struct Choice {
  enum class Kind { None, Skip, Text, Graphics } kind = Kind::None;
  int from = 0;      // the cell it came from
  int state = 0;     // the state it came from
};

// The search's state: whether a text and a graphics chain were placed yet
// (only the first of each can find its cursor where the last frame left it).
constexpr int kTextPlaced = 1, kGraphicsPlaced = 2, kStates = 4;

}  // namespace

Plan PlanUpdate(const std::optional<Shown>& shown, const Frame& target) {
  Plan plan;
  Shown base;
  if (shown) {
    base = *shown;
  } else {
    plan.steps.push_back(Step::Of(Step::Kind::Clear));
    // After a clear the cells count as blank and both cursors as standing at the start. Inverse
    // and shape stay unset, which makes the plan send the video mode and the cursor style too.
    base.text_cursor = 0;
    base.graphics_cursor = 0;
  }

  std::array<CellNeed, kCells> needs;
  for (int i = 0; i < kCells; ++i) needs[static_cast<std::size_t>(i)] = NeedOf(base.cells[static_cast<std::size_t>(i)], target.At(i));
  auto need = [&](int i) -> const CellNeed& { return needs[static_cast<std::size_t>(i)]; };

  // best[c][s] is the least cost to settle cells 0 to c - 1 and end in state s, hence one row more
  // than there are cells.
  std::array<std::array<Cost, kStates>, kCells + 1> best;
  std::array<std::array<Choice, kStates>, kCells + 1> choice{};
  for (auto& row : best) row.fill(kUnreached);
  best[0][0] = {};
  auto offer = [&](int cell, int state, Cost cost, Choice how) {
    // Strictly less, so of equal offers the first one made stays.
    if (cost < best[static_cast<std::size_t>(cell)][static_cast<std::size_t>(state)]) {
      best[static_cast<std::size_t>(cell)][static_cast<std::size_t>(state)] = cost;
      choice[static_cast<std::size_t>(cell)][static_cast<std::size_t>(state)] = how;
    }
  };

  // Choices lead only to later cells, so the costs of cell i are final when the loop reaches it.
  for (int i = 0; i < kCells; ++i) {
    for (int state = 0; state < kStates; ++state) {
      const Cost here = best[static_cast<std::size_t>(i)][static_cast<std::size_t>(state)];
      if (!(here < kUnreached)) continue;
      if (!need(i).changed) offer(i + 1, state, here, {Choice::Kind::Skip, i, state});

      const bool text_cursor_here = !(state & kTextPlaced) && base.text_cursor == i;
      // An unchanged cell may start a chain where the cursor already stands. With the cursor on
      // cell 3 and only cell 5 changed, printing 3 to 5 is one exchange, while going to 5 first
      // takes two.
      if (need(i).text_ok && (need(i).changed || text_cursor_here)) {
        // Nothing says the terminal wraps text at the row's end: a text
        // chain ends with its row.
        const int row_end = (i / kColumns + 1) * kColumns;
        for (int last = i; last < row_end && need(last).text_ok; ++last) {
          // Ending on an unchanged cell would only add bytes; such cells are printed just to
          // bridge the way to a changed one.
          if (!need(last).changed) continue;
          offer(last + 1, state | kTextPlaced, here + ChainCost(last - i + 1, kPrintCells, !text_cursor_here),
                {Choice::Kind::Text, i, state});
        }
      }
      if (need(i).graphics_ok && need(i).changed) {
        // Unlike text, a graphics chain begins and ends inside a cell, at the outermost changed
        // columns.
        const int start = Address(i) + need(i).first_changed;
        const bool cursor_here = !(state & kGraphicsPlaced) && base.graphics_cursor == start;
        // No stop at the row's end: addresses run on into the next bank.
        for (int last = i; last < kCells && need(last).graphics_ok; ++last) {
          if (!need(last).changed) continue;
          const int end = Address(last) + need(last).last_changed;
          offer(last + 1, state | kGraphicsPlaced, here + ChainCost(end - start + 1, kWriteBytes, !cursor_here),
                {Choice::Kind::Graphics, i, state});
        }
      }
    }
  }

  int final_state = 0;
  for (int state = 1; state < kStates; ++state) {
    if (best[kCells][static_cast<std::size_t>(state)] < best[kCells][static_cast<std::size_t>(final_state)]) {
      final_state = state;
    }
  }

  // The chains, walked back from the end, then sent from the first cell on.
  struct Chain {
    Choice::Kind kind;
    int first, last;  // cells
  };
  std::vector<Chain> chains;
  // The choice at a boundary names the cell its chain began at, so the chain's last cell is the
  // one before the boundary. from is smaller than cell, which ends the loop.
  for (int cell = kCells, state = final_state; cell > 0;) {
    const Choice how = choice[static_cast<std::size_t>(cell)][static_cast<std::size_t>(state)];
    if (how.kind != Choice::Kind::Skip) chains.push_back({how.kind, how.from, cell - 1});
    cell = how.from;
    state = how.state;
  }

  Shown& after = plan.after;
  after = base;
  for (int i = 0; i < kCells; ++i) after.cells[static_cast<std::size_t>(i)] = target.At(i);

  const CursorState& cursor = target.cursor();
  if (!base.inverse || *base.inverse != target.inverse()) {
    Step video = Step::Of(Step::Kind::Video);
    video.inverse = target.inverse();
    plan.steps.push_back(video);
  }
  // The cursor is hidden before any print moves it; a visible shape waits until the end, when the
  // position is right.
  if (cursor.shape == CursorShape::Off && (!base.shape || *base.shape != CursorShape::Off)) {
    plan.steps.push_back(Step::Of(Step::Kind::CursorStyle));
  }

  bool text_placed = false, graphics_placed = false;
  for (auto chain = chains.rbegin(); chain != chains.rend(); ++chain) {
    if (chain->kind == Choice::Kind::Text) {
      // Only the first text chain may rely on the old cursor, as the search assumed; a later one
      // gets a cursor step.
      if (text_placed || base.text_cursor != chain->first) {
        plan.steps.push_back(Step::Cursor(Step::Kind::TextCursor, (chain->first % kColumns) * kCellWidth,
                                          chain->first / kColumns));
      }
      text_placed = true;
      // Within one row: one print.
      Step print = Step::Of(Step::Kind::Print);
      for (int i = chain->first; i <= chain->last; ++i) {
        const Cell& cell = target.At(i);
        // A blank pixel cell in a text chain goes out as a space.
        print.bytes.push_back(cell.kind == Cell::Kind::Text ? cell.text : static_cast<std::uint8_t>(' '));
      }
      plan.steps.push_back(std::move(print));
      // Past the row's last cell the text cursor stands off the LCD.
      after.text_cursor = (chain->last + 1) % kColumns == 0 ? -1 : chain->last + 1;
    } else {
      const int start = Address(chain->first) + need(chain->first).first_changed;
      const int end = Address(chain->last) + need(chain->last).last_changed;
      if (graphics_placed || base.graphics_cursor != start) {
        plan.steps.push_back(
            Step::Cursor(Step::Kind::GraphicsCursor, start % kwelo::kLcdWidth, start / kwelo::kLcdWidth));
      }
      graphics_placed = true;
      // Longer runs are cut into writes that follow on without a cursor: 20 columns go as 16 and
      // 4.
      for (int from = start; from <= end; from += kWriteBytes) {
        Step write = Step::Of(Step::Kind::Graphics);
        for (int address = from; address <= end && address < from + kWriteBytes; ++address) {
          const int bank = address / kwelo::kLcdWidth, x = address % kwelo::kLcdWidth;
          // Address turned back into a cell, as a write may cross cells and banks.
          const int cell = bank * kColumns + x / kCellWidth;
          write.bytes.push_back(need(cell).target[static_cast<std::size_t>(x % kCellWidth)]);
        }
        plan.steps.push_back(std::move(write));
      }
      // A write up to the last address, 503, leaves the cursor counted at 0 again.
      after.graphics_cursor = (end + 1) % kAddresses;
    }
  }

  if (cursor.shape != CursorShape::Off) {
    const int cell = cursor.row * kColumns + cursor.column;
    // Compared with the position after the chains, which may have left the cursor just there.
    if (after.text_cursor != cell) {
      plan.steps.push_back(Step::Cursor(Step::Kind::TextCursor, cursor.column * kCellWidth, cursor.row));
      after.text_cursor = cell;
    }
    if (!base.shape || *base.shape != cursor.shape) {
      Step style = Step::Of(Step::Kind::CursorStyle);
      style.shape = cursor.shape;
      plan.steps.push_back(style);
    }
  }
  after.inverse = target.inverse();
  after.shape = cursor.shape;
  return plan;
}

}  // namespace vuvi::lcdproc
