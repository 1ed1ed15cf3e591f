// Every command operation's frame as it goes on a real line, and what each
// reply makes of it.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "commands/picture.h"
#include "commands/requests.h"
#include "engine/line.h"
#include "link/posix_serial.h"
#include "tests/support/fake_link.h"
#include "tests/support/pty_peer.h"

namespace vuvi::engine {
namespace {

using commands::kCursorBlinkInverse;
using commands::kCursorOff;
using commands::kCursorUnderline;
using commands::kInverseVideo;
using commands::kNormalVideo;
using Keys = std::array<Byte, commands::kKeyCount>;

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Hex;

// These tests run a Line against a pseudo-terminal with the real serial system and the real clock,
// so each exchange takes real time. The scripted-clock tests further down use fakes instead. The
// members are built in the order they are declared: the Line needs the serial system, the clock
// and the peer's path to exist before it.
class CommandsOnPty : public ::testing::Test {
 protected:
  testing::PtyPeer peer;
  link::PosixSerialSystem serial;
  link::SystemClock clock;
  Line commands{serial, clock, peer.path(), testing::WindowOptions()};
  testing::Captions host;

  void SetUp() override {
    host.Attach(commands);
    const auto error = commands.Open();
    ASSERT_FALSE(error) << error->message;
  }

  // Runs one command against a peer that answers with reply; returns what
  // the peer saw on the line.
  std::string Run(const std::function<Result(Line&)>& command, const char* reply, Result* result = nullptr) {
    // The answer has to be set up before the command runs, because the command waits for its reply
    // on this same thread. Join then ends the peer's turn and yields the bytes it saw, so every
    // AnswerNextFrame needs its own Join before the next one.
    peer.AnswerNextFrame({Bytes(reply)});
    const Result r = command(commands);
    if (result) *result = r;
    return Hex(peer.Join());
  }
};

struct FrameCase {
  const char* name;
  std::function<Result(Line&)> command;
  // The whole frame in hex. The first byte counts what follows it, check byte included, and the
  // last is the XOR of all before it: for "04 53 54 05 06", four bytes follow the 04, and
  // 04^53^54^05 = 06.
  const char* frame;
};

TEST_F(CommandsOnPty, EachCommandPutsItsExactFrameOnTheLine) {
  // Longer than the 16 data bytes one graphics frame carries, so the count-20 case shows the cut:
  // its length byte is 12 hex, 18 bytes being the letter, 16 data bytes and the check.
  const std::array<Byte, 20> twenty{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  const FrameCase cases[] = {
      {"reset", [](auto& c) { return c.CmdReset(); }, "02 52 50"},
      {"clear screen", [](auto& c) { return c.CmdClearScreen(); }, "02 43 41"},
      {"normal video", [](auto& c) { return c.CmdSetDisplayMode(kNormalVideo); }, "03 4D 00 4E"},
      {"inverse video", [](auto& c) { return c.CmdSetDisplayMode(kInverseVideo); }, "03 4D 01 4F"},
      {"cursor off", [](auto& c) { return c.CmdSetCursorMode(kCursorOff); }, "03 4B 00 48"},
      {"cursor underline", [](auto& c) { return c.CmdSetCursorMode(kCursorUnderline); }, "03 4B 80 C8"},
      {"cursor blink", [](auto& c) { return c.CmdSetCursorMode(kCursorBlinkInverse); }, "03 4B FF B7"},
      {"text cursor 0,0", [](auto& c) { return c.CmdSetTextCursor(0, 0); }, "04 53 00 00 57"},
      {"graphics cursor 0,0", [](auto& c) { return c.CmdSetGraphicCursor(0, 0); }, "04 73 00 00 77"},
      {"text cursor 84,5", [](auto& c) { return c.CmdSetTextCursor(84, 5); }, "04 53 54 05 06"},
      {"empty text", [](auto& c) { return c.CmdPrintString(""); }, "02 50 52"},
      {"text of 20 cut to 14", [](auto& c) { return c.CmdPrintString("ABCDEFGHIJKLMNOPQRST"); },
       "10 50 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F"},
      {"text of exactly 14", [](auto& c) { return c.CmdPrintString("Hallo Welt 123"); },
       "10 50 48 61 6C 6C 6F 20 57 65 6C 74 20 31 32 33 1C"},
      {"umlauts as Windows-1252", [](auto& c) { return c.CmdPrintString("äöüß€°"); }, "08 50 E4 F6 FC DF 80 B0 59"},
      {"graphics count 20 sends 16", [&](auto& c) { return c.CmdWriteGraphics(twenty); },
       "12 48 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 4A"},
      {"graphics count 8", [&](auto& c) { return c.CmdWriteGraphics(std::span(twenty).first(8)); },
       "0A 48 01 02 03 04 05 06 07 08 4A"},
      {"read key buffer",
       [](auto& c) {
         Keys keys{};
         return c.CmdReadKeyBuffer(keys);
       },
       "02 54 56"},
  };
  for (const auto& c : cases) {
    Result result = Result::Busy();
    // "02 00 02" is the shortest accepted reply: length 2, status 00, check 02^00. It serves even
    // the key buffer command, which accepts a reply without payload.
    EXPECT_EQ(Run(c.command, "02 00 02", &result), c.frame) << c.name;
    EXPECT_EQ(result.command_code(), 0) << c.name;
  }
}

TEST_F(CommandsOnPty, AnythingButAnAcceptedReplyIsMinusOne) {
  Result result;
  // A well-formed refusal, since 02^07 = 05: the frame passes and the status decides. The second
  // reply below has status 00 but should end in 02, so there the frame itself fails.
  // command_code() folds both into -1; code() still tells them apart.
  Run([](auto& c) { return c.CmdReset(); }, "02 07 05", &result);
  EXPECT_EQ(result.command_code(), -1) << "status 07";
  EXPECT_EQ(result, Result::Refused(7));
  EXPECT_EQ(result.code(), 7);
  Run([](auto& c) { return c.CmdReset(); }, "02 00 03", &result);
  EXPECT_EQ(result.command_code(), -1) << "wrong check byte";
  EXPECT_EQ(result.code(), link::kResultBadCheck);
}

TEST_F(CommandsOnPty, KeyBufferGivesFiveKeysOnlyWhenAccepted) {
  // EE is a filler that neither reply contains, so keys left alone can be told from keys
  // overwritten with zeros.
  Keys keys{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  peer.AnswerNextFrame({Bytes("07 00 1F 31 32 00 00 1B")});
  EXPECT_EQ(commands.CmdReadKeyBuffer(keys).command_code(), 0);
  peer.Join();
  EXPECT_EQ(Hex(keys), "1F 31 32 00 00");

  keys.fill(0xEE);
  // The check byte is right for status 01 (07^01^1F^31^32 = 1A), so only the status keeps these
  // five plausible keys from being copied out.
  peer.AnswerNextFrame({Bytes("07 01 1F 31 32 00 00 1A")});
  EXPECT_EQ(commands.CmdReadKeyBuffer(keys).command_code(), -1);
  peer.Join();
  EXPECT_EQ(Hex(keys), "EE EE EE EE EE") << "refused: keys untouched";
}

TEST_F(CommandsOnPty, ShortKeyBufferReplyCompletesByItsLengthByte) {
  Keys keys{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // Eight bytes are expected, but the length byte 02 announces three in all, and 02^03 = 01 fits.
  // The wait ends there with a refusal of status 3.
  peer.AnswerNextFrame({Bytes("02 03 01")});
  EXPECT_EQ(commands.CmdReadKeyBuffer(keys).command_code(), -1);
  peer.Join();
  EXPECT_EQ(host.receive_caption, "3 Byte: 02 03 01 ");
  EXPECT_EQ(Hex(keys), "EE EE EE EE EE");

  // Accepted but short: no payload, so no key; the check byte is not one.
  peer.AnswerNextFrame({Bytes("02 00 02")});
  // The keys still hold EE from the refusal, so the zeros afterwards show that an accepted reply
  // clears every key it brings no byte for.
  EXPECT_EQ(commands.CmdReadKeyBuffer(keys).command_code(), 0);
  peer.Join();
  EXPECT_EQ(Hex(keys), "00 00 00 00 00");
}

// How long each command listens: the expected reply length and the limit.
class ReplyCollection : public ::testing::Test, protected testing::LineRig {
 protected:
  Line& commands = line;

  void Replies(std::vector<testing::ScriptedRead> reads) {
    // The reads are placed before Open so that the newly opened port starts with them. Each entry
    // gives the bytes and the milliseconds the read takes. Calling this again, as the loop over
    // cases does, reopens the line with a new script.
    serial.initial_reads = std::move(reads);
    ASSERT_FALSE(line.Open());
    pumps = 0;
  }
};

TEST_F(ReplyCollection, KeyBufferListensForEightBytes) {
  // The first read brings three bytes, which would satisfy a short command. Length byte 07
  // announces eight, so a second read must fetch the other five.
  Replies({{Bytes("07 00 1F"), 5}, {Bytes("31 32 00 00 1B"), 5}});
  Keys keys{};
  EXPECT_TRUE(commands.CmdReadKeyBuffer(keys).ok());
  EXPECT_EQ(Hex(keys), "1F 31 32 00 00");
}

TEST_F(ReplyCollection, ShortCommandsListenForThreeBytes) {
  Replies({{Bytes("02 00 02 00"), 5}});
  EXPECT_EQ(commands.CmdReset().command_code(), -1) << "four bytes where the length byte announces three";
  EXPECT_EQ(pumps, 1) << "three bytes in: no further read";
}

// What arrives that is not one whole reply frame is a failure, never an
// acceptance, and never a source of key bytes.
TEST_F(ReplyCollection, OnlyAWholeFrameIsAccepted) {
  struct Case {
    const char* name;
    std::vector<testing::ScriptedRead> reads;
    bool keys;             // the key buffer command, else reset
    int result;            // the command's
    int link;              // the exchange's result code
    const char* got_keys;  // after a key buffer command
  };
  // Each case arrives in a single read. The lone 00 is complete by its own count, zero bytes
  // following, yet has no status or check. In "07 00 1C 1B" the last byte equals 07^00^1C, but
  // length 07 calls for eight bytes, so a matching XOR alone is not enough. The longer reply is a
  // valid frame of ten bytes, with 39 as its check; the first five of its seven payload bytes
  // become the keys.
  const Case cases[] = {
      {"lone 00 to reset", {{Bytes("00"), 4}}, false, -1, link::kResultBadCheck, ""},
      {"lone 00 to keys", {{Bytes("00"), 4}}, true, -1, link::kResultBadCheck, "EE EE EE EE EE"},
      {"00 00 00 00", {{Bytes("00 00 00 00"), 4}}, false, -1, link::kResultBadCheck, ""},
      {"two replies run together", {{Bytes("02 00 02 02 00 02"), 4}}, false, -1, link::kResultBadCheck, ""},
      {"key reply cut short where the XOR fits", {{Bytes("07 00 1C 1B"), 4}}, true, -1, link::kResultBadCheck,
       "EE EE EE EE EE"},
      {"short accepted reply to keys", {{Bytes("02 00 02"), 4}}, true, 0, 0, "00 00 00 00 00"},
      {"whole key reply", {{Bytes("07 00 1C 1B 00 00 00 00"), 4}}, true, 0, 0, "1C 1B 00 00 00"},
      {"longer key reply in one read", {{Bytes("09 00 31 32 33 34 35 36 37 39"), 4}}, true, 0, 0, "31 32 33 34 35"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Replies(c.reads);
    Keys keys{0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const Result result = c.keys ? commands.CmdReadKeyBuffer(keys) : commands.CmdReset();
    EXPECT_EQ(result.command_code(), c.result);
    EXPECT_EQ(result.code(), c.link);
    if (c.keys) {
      EXPECT_EQ(Hex(keys), c.got_keys);
    }
  }
}

TEST_F(ReplyCollection, LoneZeroToEveryChunkFailsTheWholeUpload) {
  // One read for each exchange: the picture's 504 bytes go out as 31 chunks of 16 and one of 8.
  // With home off no cursor frame is added, and keep_going carries the upload past its first
  // failure to the end.
  std::vector<testing::ScriptedRead> reads(32, testing::ScriptedRead{Bytes("00"), 4});
  Replies(reads);
  const kwelo::UploadReport report =
      commands.Show(DisplayImage{}, kwelo::ShowOptions{.home = false, .keep_going = true, .progress = {}});
  EXPECT_EQ(report.exchanges, 32);
  EXPECT_EQ(report.failed, 32);
  EXPECT_EQ(report.result.code(), link::kResultBadCheck);
}

TEST_F(ReplyCollection, ShortKeyBufferReplyEndsByItsLengthByte) {
  Replies({{Bytes("02 03 01"), 5}});
  Keys keys{};
  EXPECT_EQ(commands.CmdReadKeyBuffer(keys).command_code(), -1);
  // One pump means one read: the wait did not go on for the five bytes still missing from the
  // expected eight.
  EXPECT_EQ(pumps, 1);
}

TEST_F(ReplyCollection, UnansweredCommandWaitsOutThe300msLimit) {
  Replies({});
  EXPECT_EQ(commands.CmdClearScreen().command_code(), -1);
  // An empty read lasts 210 ms, and the limit is looked at between reads, not during one. At 210
  // ms the 300 are not yet up, so a second read starts and runs to 420.
  EXPECT_EQ(clock.ticks, 420u) << "reads at 0 and 210 ms, the limit seen at 420";
}

}  // namespace
}  // namespace vuvi::engine
