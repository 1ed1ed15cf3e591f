/*
 * Checks the arithmetic of frames on plain byte arrays, without port or clock. A frame starts with
 * its length byte and ends with the XOR of all bytes before it; the length counts itself but not
 * the check byte, so a whole frame holds length + 1 bytes. The receiver relies on this twice: to
 * know when to stop reading, and afterwards to judge what it holds and cut out the payload.
 */
#include "link/frame.h"

#include <gtest/gtest.h>

#include "tests/support/fake_link.h"

namespace vuvi::link {
namespace {

using testing::Bytes;

TEST(CheckByte, XorsTheFirstNBytes) {
  EXPECT_EQ(CheckByte(Bytes("02 52"), 2), 0x50);
  EXPECT_EQ(CheckByte(Bytes("02 43"), 2), 0x41);
  // 03 ^ 4B is 48, and 48 ^ FF is B7.
  EXPECT_EQ(CheckByte(Bytes("03 4B FF"), 3), 0xB7);
  EXPECT_EQ(CheckByte(Bytes("7F"), 1), 0x7F);
  EXPECT_EQ(CheckByte(Bytes("7F 01"), 0), 0x00);
  EXPECT_EQ(CheckByte(Bytes("01 02"), 9), 0x03) << "n past the span is clamped";
}

TEST(ReplyComplete, IsAnEqualityOnTheLengthByte) {
  const auto reply = Bytes("02 00 02 7F");
  EXPECT_FALSE(ReplyComplete(0, reply));
  EXPECT_FALSE(ReplyComplete(2, reply));
  EXPECT_TRUE(ReplyComplete(3, reply));
  EXPECT_FALSE(ReplyComplete(4, reply)) << "a read that overshoots never completes";
  // FF announces 255 + 1 = 256 bytes. Read as a signed byte it would be -1 and ask for none.
  EXPECT_TRUE(ReplyComplete(256, Bytes("FF"))) << "length byte read unsigned";
  EXPECT_TRUE(ReplyComplete(1, Bytes("00")));
}

// The count can be smaller than the number of bytes written out: lone00 holds two bytes of which
// only one was received.
struct ResultCase {
  const char* name;
  const char* bytes;  // what the receiver holds; bytes 0 and 1 pre-zeroed
  std::size_t count;
  std::int16_t expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const ResultCase& c, std::ostream* os) {
  *os << c.name;
}

class ReplyResultTest : public ::testing::TestWithParam<ResultCase> {};

// The zeros up to 101 bytes stand for the rest of the receive array, so only the count says where
// the reply ends. A fitting XOR is not enough: 07 ^ 00 ^ 1C is 1B, yet 07 announces eight bytes
// and four are held.
TEST_P(ReplyResultTest, Validates) {
  auto buffer = Bytes(GetParam().bytes);
  buffer.resize(101, 0);
  EXPECT_EQ(ReplyResult(buffer, GetParam().count), GetParam().expected);
}

// Only a whole frame gives a status: the length byte announces exactly the
// bytes held, at least three, and the last is the XOR of the others.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyResultTest,
    ::testing::Values(ResultCase{"nothing", "", 0, kResultNoReply}, ResultCase{"accepted", "02 00 02", 3, 0},
                      ResultCase{"status07", "02 07 05", 3, 7}, ResultCase{"statusFF", "02 FF FD", 3, 255},
                      ResultCase{"keys", "07 00 1F 00 00 00 00 18", 8, 0},
                      ResultCase{"lone00", "00 00", 1, kResultBadCheck},
                      ResultCase{"lone02", "02 00", 1, kResultBadCheck},
                      ResultCase{"twoEqual", "01 01", 2, kResultBadCheck},
                      ResultCase{"cutShort", "02 00", 2, kResultBadCheck},
                      ResultCase{"fourZeros", "00 00 00 00", 4, kResultBadCheck},
                      ResultCase{"twoRunTogether", "02 00 02 02 00 02", 6, kResultBadCheck},
                      ResultCase{"overlongXorStillRight", "02 00 02 00", 4, kResultBadCheck},
                      ResultCase{"overlongBad", "02 00 02 7F", 4, kResultBadCheck},
                      ResultCase{"keysCutWhereTheXorFits", "07 00 1C 1B", 4, kResultBadCheck},
                      ResultCase{"wrongCheck", "02 00 03", 3, kResultBadCheck},
                      ResultCase{"lengthByteTooSmall", "01 00 01", 3, kResultBadCheck}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyPayload, IsWhatLiesBetweenStatusAndCheckByte) {
  // Length 07 puts the check byte at index 7, so the payload is indexes 2 to 6.
  EXPECT_EQ(testing::Hex(ReplyPayload(Bytes("07 00 1F 31 32 00 00 1B"))), "1F 31 32 00 00");
  EXPECT_TRUE(ReplyPayload(Bytes("02 00 02")).empty());
  EXPECT_TRUE(ReplyPayload(Bytes("00")).empty());
  // Length 09 would promise seven payload bytes, but the span has four bytes in all, which leaves
  // only index 2.
  EXPECT_EQ(testing::Hex(ReplyPayload(Bytes("09 00 01 02"))), "01") << "never past the span's last byte but one";
}

TEST(ByteTrace, MatchesTheStatusPanelText) {
  EXPECT_EQ(ByteTrace(3, Bytes("02 52 50")), "3 Byte: 02 52 50 ");
  EXPECT_EQ(ByteTrace(0, Bytes("02 52 50")), "0 Byte: ");
  EXPECT_EQ(ByteTrace(10, Bytes("0A 01 02 03 04 05 06 07 08 09")), "10 Byte: 0A 01 02 03 04 05 06 07 08 09 ");
  // The number shown is that of the bytes printed, not the count asked for.
  EXPECT_EQ(ByteTrace(5, Bytes("ab")), "1 Byte: AB ") << "never reads past the bytes given";
}

TEST(ByteToHex, TwoUpperCaseDigits) {
  EXPECT_EQ(ByteToHex(0), "00");
  EXPECT_EQ(ByteToHex(10), "0A");
  EXPECT_EQ(ByteToHex(0xB7), "B7");
  EXPECT_EQ(ByteToHex(255), "FF");
}

}  // namespace
}  // namespace vuvi::link
