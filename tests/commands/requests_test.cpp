// The request frames as bytes, without a line: every command's frame and
// the reply length it is collected to, and the keys an accepted reply gives.
#include "commands/requests.h"

#include <gtest/gtest.h>

#include "tests/support/fake_link.h"

namespace vuvi::commands {
namespace {

using testing::Bytes;
using testing::Hex;

TEST(Requests, EachCommandsFrameAndReplyLength) {
  const std::array<Byte, 20> twenty{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  // A frame is length, command, data and check byte. The length counts everything after itself,
  // and the check byte is the XOR of all bytes before it: for the text cursor at 84,5 that is 04 ^
  // 53 ^ 54 ^ 05 = 06.
  const struct {
    const char* name;
    Request request;
    const char* frame;
    // Size of the whole reply: length, status and check byte make 3, and five keys on top make 8
    // for the key buffer.
    std::size_t expected;
  } cases[] = {
      {"reset", Reset(), "02 52 50", 3},
      {"clear screen", ClearScreen(), "02 43 41", 3},
      {"inverse video", SetDisplayMode(kInverseVideo), "03 4D 01 4F", 3},
      {"cursor blink", SetCursorMode(kCursorBlinkInverse), "03 4B FF B7", 3},
      {"text cursor 84,5", SetTextCursor(84, 5), "04 53 54 05 06", 3},
      {"graphics cursor 0,0", SetGraphicCursor(0, 0), "04 73 00 00 77", 3},
      {"empty text", PrintString(""), "02 50 52", 3},
      {"text cut to 14 bytes", PrintString("ABCDEFGHIJKLMNOPQRST"), "10 50 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F",
       3},
      {"20 graphics bytes send 16", WriteGraphics(twenty),
       "12 48 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 4A", 3},
      {"key buffer", ReadKeyBuffer(), "02 54 56", 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Hex(c.request.Frame()), c.frame) << c.name;
    EXPECT_EQ(c.request.expected, c.expected) << c.name;
  }
}

TEST(Requests, KeysComeFromThePayloadAndPositionsItDoesNotCoverReadZero) {
  EXPECT_EQ(Hex(KeysOf(Bytes("07 00 1F 31 32 00 00 1B"))), "1F 31 32 00 00");
  // Length 04 covers the status, two keys and the check byte 2A, so the last three positions read
  // zero.
  EXPECT_EQ(Hex(KeysOf(Bytes("04 00 1F 31 2A"))), "1F 31 00 00 00");
  EXPECT_EQ(Hex(KeysOf(Bytes("02 00 02"))), "00 00 00 00 00") << "the check byte is no key";
  // Seven keys arrive here, but only the first five are kept.
  EXPECT_EQ(Hex(KeysOf(Bytes("09 00 31 32 33 34 35 36 37 39"))), "31 32 33 34 35");
}

}  // namespace
}  // namespace vuvi::commands
