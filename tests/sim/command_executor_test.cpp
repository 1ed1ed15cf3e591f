/*
 * Drives a CommandExecutor with request frames and checks what comes out: the status and reply
 * bytes that Execute returns, and the screen, cursors, video mode and keys seen through Snapshot.
 * Request supplies a matching length and check byte; frames that need a wrong check byte or no
 * command letter are written out as raw bytes. The image is six banks of 84 columns, so column x
 * of bank b has index b * 84 + x. State builds up inside one executor, so the order of commands
 * within a test matters.
 */
#include "sim/model/command_executor.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/model/font5x7.h"
#include "sim/model/key_codes.h"
#include "tests/sim/frames.h"

namespace vuvi::sim {
namespace {

using testing::Request;
using Bytes = std::vector<Byte>;

struct StatusCase {
  const char* name;
  Bytes frame;
  Byte status;
};

Bytes Repeat(char letter, std::size_t count, Byte value) {
  Bytes body{static_cast<Byte>(letter)};
  body.insert(body.end(), count, value);
  return Request(std::span<const Byte>(body));
}

// The rows sit on both sides of the limits: x 83 and row 5 are the last cursor values accepted, 84
// and 6 the first refused. A bare 'T' could not join the table, as its accepted reply also carries
// key bytes while the loop expects a status alone. The check byte is the XOR of the bytes before
// it: 'R' needs 0x02 ^ 0x52 = 0x50, so 0x51 fails. It is judged before the arguments, as the last
// row shows.
TEST(CommandExecutor, AnswersEveryFrameWithTheRightStatus) {
  const StatusCase cases[] = {
      {"reset", Request({'R'}), kStatusAccepted},
      {"reset with an argument", Request({'R', 0}), kStatusBadArguments},
      {"clear", Request({'C'}), kStatusAccepted},
      {"clear with an argument", Request({'C', 1}), kStatusBadArguments},
      {"normal video", Request({'M', 0}), kStatusAccepted},
      {"inverse video", Request({'M', 1}), kStatusAccepted},
      {"video mode 2", Request({'M', 2}), kStatusBadArguments},
      {"video mode missing", Request({'M'}), kStatusBadArguments},
      {"video mode twice", Request({'M', 0, 0}), kStatusBadArguments},
      {"cursor off", Request({'K', 0x00}), kStatusAccepted},
      {"cursor underline", Request({'K', 0x80}), kStatusAccepted},
      {"cursor blinking", Request({'K', 0xFF}), kStatusAccepted},
      {"cursor style 01", Request({'K', 0x01}), kStatusBadArguments},
      {"cursor style missing", Request({'K'}), kStatusBadArguments},
      {"text cursor at the far corner", Request({'S', 83, 5}), kStatusAccepted},
      {"text cursor x 84", Request({'S', 84, 0}), kStatusBadArguments},
      {"text cursor row 6", Request({'S', 0, 6}), kStatusBadArguments},
      {"text cursor one argument", Request({'S', 0}), kStatusBadArguments},
      {"text cursor three arguments", Request({'S', 0, 0, 0}), kStatusBadArguments},
      {"graphics cursor at the far corner", Request({'s', 83, 5}), kStatusAccepted},
      {"graphics cursor x 84", Request({'s', 84, 0}), kStatusBadArguments},
      {"graphics cursor bank 6", Request({'s', 0, 6}), kStatusBadArguments},
      {"print nothing", Request({'P'}), kStatusAccepted},
      {"print 14 characters", Repeat('P', 14, 'x'), kStatusAccepted},
      {"print 15 characters", Repeat('P', 15, 'x'), kStatusBadArguments},
      {"graphics nothing", Request({'H'}), kStatusAccepted},
      {"graphics 16 bytes", Repeat('H', 16, 0xFF), kStatusAccepted},
      {"graphics 17 bytes", Repeat('H', 17, 0xFF), kStatusBadArguments},
      {"key buffer with an argument", Request({'T', 0}), kStatusBadArguments},
      {"unknown letter", Request({'X'}), kStatusUnknownCommand},
      {"letters are case sensitive", Request({'r'}), kStatusUnknownCommand},
      {"no command letter at all", Bytes{0x01, 0x01}, kStatusBadArguments},
      {"wrong check byte", Bytes{0x02, 'R', 0x51}, kStatusBadCheck},
      {"wrong check byte beats a bad argument", Bytes{0x03, 'M', 0x07, 0x00}, kStatusBadCheck},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandExecutor executor;
    const CommandExecutor::Outcome outcome = executor.Execute(c.frame);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.reply, BuildReply(c.status));
  }
}

// A refused frame must be dropped before any part of it acts. The setup leaves the text cursor at
// (12, 3), one image byte set and the graphics cursor at column 1, so a stray clear, reset or
// cursor move would show.
TEST(CommandExecutor, RefusedFramesChangeNothing) {
  CommandExecutor executor;
  executor.Execute(Request({'S', 12, 3}));
  executor.Execute(Request({'H', 0xAA}));
  const LcdState before = executor.Snapshot();
  for (const Bytes& frame : {Request({'S', 84, 0}), Request({'s', 0, 6}), Repeat('P', 15, 'x'), Bytes{0x02, 'C', 0x00},
                             Request({'M', 2}), Bytes{0x02, 'R', 0x00}}) {
    executor.Execute(frame);
  }
  const LcdState after = executor.Snapshot();
  EXPECT_EQ(after.image, before.image);
  EXPECT_EQ(after.text_x, 12);
  EXPECT_EQ(after.text_y, 3);
  EXPECT_EQ(after.graphics_x, 1);
  EXPECT_FALSE(after.inverse);
}

TEST(CommandExecutor, ResetRestoresEverythingAndClearOnlyScreenAndCursors) {
  CommandExecutor executor;
  auto dirty = [&] {
    executor.Execute(Request({'M', 1}));
    executor.Execute(Request({'K', 0xFF}));
    executor.Execute(Request({'S', 12, 3}));
    executor.Execute(Request({'s', 5, 2}));
    executor.Execute(Request({'H', 0x55, 0x66}));
    executor.Keys().Press('1');
  };
  dirty();
  executor.Execute(Request({'C'}));
  LcdState state = executor.Snapshot();
  EXPECT_EQ(state.image, LcdState{}.image);
  EXPECT_EQ(std::tie(state.text_x, state.text_y, state.graphics_x, state.graphics_y), std::make_tuple(0, 0, 0, 0));
  EXPECT_TRUE(state.inverse);
  EXPECT_EQ(state.cursor_style, kCursorBlinkInverse);
  EXPECT_EQ(state.keys, Bytes{'1'});

  // Clear left '1' in the key buffer, so this second call queues another one and the reset has two
  // keys to drop.
  dirty();
  executor.Execute(Request({'R'}));
  state = executor.Snapshot();
  EXPECT_EQ(state.image, LcdState{}.image);
  EXPECT_EQ(std::tie(state.text_x, state.text_y, state.graphics_x, state.graphics_y), std::make_tuple(0, 0, 0, 0));
  EXPECT_FALSE(state.inverse);
  EXPECT_EQ(state.cursor_style, kCursorOff);
  EXPECT_TRUE(state.keys.empty());
}

// The six columns of the text cell at pixel column x, bank `row`.
GlyphColumns CellGlyph(const LcdState& state, int x, int row, Byte* spacer = nullptr) {
  // Reads the five glyph columns from row * 84 + x on and, when asked, the spacer column after
  // them. For x 7 in bank 2 that is image bytes 175 to 179, with the spacer at 180. x may be at
  // most 78, or the cell would run into the next bank.
  GlyphColumns glyph{};
  for (int c = 0; c < kGlyphWidth; ++c)
    glyph[static_cast<std::size_t>(c)] = state.image[static_cast<std::size_t>(row * 84 + x + c)];
  if (spacer) *spacer = state.image[static_cast<std::size_t>(row * 84 + x + kGlyphWidth)];
  return glyph;
}

// The graphics bytes fill columns 0 to 15 of bank 2. 'A' then covers columns 1 to 6 and 0xE4
// columns 7 to 12, so the text cursor ends at 13. The spacers at 6 and 12 must read 0: a cell
// overwrites its sixth column as well as its glyph.
TEST(CommandExecutor, PrintDrawsCellsAtTheTextCursor) {
  CommandExecutor executor;
  executor.Execute(Request({'s', 0, 2}));
  executor.Execute(Repeat('H', 16, 0xFF));  // the cells must wipe what was under them
  executor.Execute(Request({'S', 1, 2}));
  executor.Execute(Request('P', "A\xE4"));
  const LcdState state = executor.Snapshot();
  Byte spacer = 0xEE;
  EXPECT_EQ(CellGlyph(state, 1, 2, &spacer), Glyph('A'));
  EXPECT_EQ(spacer, 0);
  EXPECT_EQ(CellGlyph(state, 7, 2, &spacer), Glyph(0xE4));
  EXPECT_EQ(spacer, 0);
  EXPECT_EQ(state.image[2 * 84 + 0], 0xFF) << "column 0 was left alone";
  EXPECT_EQ(state.text_x, 13);
  EXPECT_EQ(state.text_y, 2);
  EXPECT_EQ(state.graphics_x, 16) << "printing does not move the graphics cursor";
  EXPECT_TRUE(state.Pixel(1, 2 * 8 + 1)) << "left stroke of the A";
  EXPECT_FALSE(state.Pixel(1, 2 * 8 + 0)) << "the A is round on top";
}

struct WrapCase {
  const char* name;
  Byte x, row;
  std::string text;
  int first_x, first_row;  // where the first character lands
  int last_x, last_row;    // where the last one lands
  int end_x, end_row;      // the text cursor afterwards
};

// A row holds 84 / 6 = 14 cells, the last at column 78. The cursor moves on as soon as that cell
// is drawn, so 14 characters from (0, 0) leave it at (0, 1). From column 80 a cell would end at
// 85, past column 83, so it is drawn at the start of the next row instead.
TEST(CommandExecutor, PrintWrapsToTheNextRowAndFromTheLastToTheFirst) {
  const WrapCase cases[] = {
      {"a full row", 0, 0, "ABCDEFGHIJKLMN", 0, 0, 78, 0, 0, 1},
      {"the last cell of a row", 78, 1, "AB", 78, 1, 0, 2, 6, 2},
      {"a cell that would not fit", 80, 1, "A", 0, 2, 0, 2, 6, 2},
      {"the last row", 78, 5, "AB", 78, 5, 0, 0, 6, 0},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.name);
    CommandExecutor executor;
    executor.Execute(Request({'S', c.x, c.row}));
    ASSERT_EQ(executor.Execute(Request('P', c.text)).status, kStatusAccepted);
    const LcdState state = executor.Snapshot();
    EXPECT_EQ(CellGlyph(state, c.first_x, c.first_row), Glyph(static_cast<Byte>(c.text.front())));
    EXPECT_EQ(CellGlyph(state, c.last_x, c.last_row), Glyph(static_cast<Byte>(c.text.back())));
    EXPECT_EQ(state.text_x, c.end_x);
    EXPECT_EQ(state.text_y, c.end_row);
  }
}

TEST(CommandExecutor, GraphicsFillTheScreenInBankOrderAndWrapToTheStart) {
  CommandExecutor executor;
  std::array<Byte, kLcdImageBytes> image{};
  // The factor 7 is odd, so values do not repeat within 256 bytes and data put in a wrong bank or
  // column would not match.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<Byte>(i * 7 + 3);
  // The 504 bytes go out as 31 frames of 16, the most that 'H' takes, and one of 8, hence the
  // std::min. The graphics cursor starts at (0, 0) and runs on from frame to frame.
  for (std::size_t i = 0; i < image.size(); i += 16) {
    Bytes body{'H'};
    body.insert(body.end(), image.begin() + static_cast<std::ptrdiff_t>(i),
                image.begin() + static_cast<std::ptrdiff_t>(std::min(i + 16, image.size())));
    ASSERT_EQ(executor.Execute(Request(std::span<const Byte>(body))).status, kStatusAccepted);
  }
  LcdState state = executor.Snapshot();
  EXPECT_EQ(state.image, image);
  EXPECT_EQ(state.graphics_x, 0);
  EXPECT_EQ(state.graphics_y, 0);
  EXPECT_EQ(state.Pixel(0, 8), (image[84] & 1) != 0) << "row 8 is bit 0 of the second bank";
  EXPECT_EQ(state.Pixel(83, 47), (image[503] & 0x80) != 0);

  // Writing starts at index 5 * 84 + 82 = 502, so the third byte passes the end of the image and
  // lands at index 0.
  executor.Execute(Request({'s', 82, 5}));
  executor.Execute(Request({'H', 0x11, 0x22, 0x33}));
  state = executor.Snapshot();
  EXPECT_EQ(state.image[502], 0x11);
  EXPECT_EQ(state.image[503], 0x22);
  EXPECT_EQ(state.image[0], 0x33);
  EXPECT_EQ(state.graphics_x, 1);
  EXPECT_EQ(state.graphics_y, 0);

  executor.Execute(Request({'s', 83, 1}));
  executor.Execute(Request({'H', 0x44, 0x55}));
  state = executor.Snapshot();
  EXPECT_EQ(state.image[84 + 83], 0x44);
  EXPECT_EQ(state.image[2 * 84], 0x55);
}

// Reading the keys with 'T' also removes them: the first reply pads three keys with zeros to five,
// and the second holds five zeros.
TEST(CommandExecutor, KeyBufferReplyCarriesTheKeysInOrderThenEmpties) {
  CommandExecutor executor;
  for (Byte key : {Byte{'3'}, kKeyUp, kKeyOk}) EXPECT_TRUE(executor.Keys().Press(key));
  EXPECT_EQ(executor.Execute(Request({'T'})).reply, BuildReply(kStatusAccepted, Bytes{'3', kKeyUp, kKeyOk, 0, 0}));
  EXPECT_EQ(executor.Execute(Request({'T'})).reply, BuildReply(kStatusAccepted, Bytes{0, 0, 0, 0, 0}));

  for (Byte key : {'1', '2', '3', '4', '5'}) EXPECT_TRUE(executor.Keys().Press(key));
  EXPECT_FALSE(executor.Keys().Press('6')) << "a sixth key is dropped";
  EXPECT_FALSE(executor.Keys().Press(kNoKey));
  const Bytes reply = executor.Execute(Request({'T'})).reply;
  // Length 0x07 counts the status, the five keys and the check byte, which covers the seven bytes
  // before it.
  EXPECT_EQ(reply, (Bytes{0x07, 0x00, '1', '2', '3', '4', '5', link::CheckByte(reply, 7)}));
}

// Names are matched without regard to case, and a code can also be given in hex. KeyName must
// produce text that KeyCodeFromName turns back into the same code.
TEST(KeyCodes, NamesAndCodesMatch) {
  const std::pair<const char*, Byte> named[] = {
      {"0", '0'},         {"9", '9'},         {"*", '*'},           {"#", '#'},     {"up", kKeyUp},
      {"DOWN", kKeyDown}, {"left", kKeyLeft}, {"Right", kKeyRight}, {"ok", kKeyOk}, {"0x41", 0x41}};
  for (const auto& [name, code] : named) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KeyCodeFromName(name), code);
    EXPECT_EQ(KeyCodeFromName(KeyName(code)), code);
  }
  // 0x00 is well-formed hex but still refused; a zero marks an empty slot in the key reply.
  for (const char* bad : {"", "a", "10", "0x", "0x0", "0x00", "0x1G", "0x123", "enter"}) {
    EXPECT_EQ(KeyCodeFromName(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace vuvi::sim
