// The transport's reply collection at its edges: a caller's array that fills
// up, and the request that an echoing line hands back.
#include "link/transport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/support/fake_link.h"

namespace vuvi::link {
namespace {

using testing::Bytes;
using testing::ScriptedRead;

class TransportTest : public ::testing::Test {
 protected:
  testing::Journal journal;
  testing::FakeClock clock;
  testing::RecordingSerial serial{journal, clock};
  Transport transport{serial, clock};

  void SetUp() override { ASSERT_TRUE(transport.Open("/dev/ttyS1").opened); }
  testing::RecordingPort& Port() { return *serial.last_port; }
};

TEST_F(TransportTest, BytesBeyondTheReplyArrayAreDroppedAndEndTheCollection) {
  Port().reads = {ScriptedRead{Bytes("09 00 00 00 00 00 00 00 00 09"), 1}};
  std::array<Byte, 16> storage{};
  std::fill(storage.begin(), storage.end(), 0xAA);
  const std::array<Byte, 3> request{0x02, 0x43, 0x41};
  ReplyWait wait;
  wait.expected = 20;
  const ReplyOutcome got = transport.ReceiveReply(request, std::span<Byte>(storage.data(), 4), wait);
  EXPECT_EQ(got.count, 4u);
  EXPECT_EQ(Port().reads_done, 1) << "a full array ends the collection";
  EXPECT_TRUE(std::all_of(storage.begin() + 4, storage.end(), [](Byte b) { return b == 0xAA; }));
  EXPECT_EQ(JudgeReply(std::span<const Byte>(storage.data(), got.count)).code(), kResultBadCheck);
}

TEST_F(TransportTest, WhatMayBeTheRequestComingBackIsCollectedWhole) {
  // Without an echo expected, the two bytes 02 43 could begin the request's
  // echo: collecting goes on past the expected count of 2 until they cannot.
  Port().reads = {ScriptedRead{Bytes("02 43"), 1}, ScriptedRead{Bytes("41"), 1}};
  const std::array<Byte, 3> request{0x02, 0x43, 0x41};
  std::array<Byte, 101> reply{};
  ReplyWait wait;
  wait.expected = 2;
  const ReplyOutcome got = transport.ReceiveReply(request, reply, wait);
  EXPECT_EQ(got.count, 3u);
  EXPECT_TRUE(JudgeReply(std::span<const Byte>(reply.data(), got.count), request).echo());
}

TEST_F(TransportTest, BytesThatLookedLikeTheEchoButWereNotGoToTheReply) {
  Port().reads = {ScriptedRead{Bytes("02"), 1}, ScriptedRead{Bytes("00 02"), 1}};
  const std::array<Byte, 3> request{0x02, 0x43, 0x41};
  std::array<Byte, 101> reply{};
  ReplyWait wait;
  wait.adapter_echo = true;
  const ReplyOutcome got = transport.ReceiveReply(request, reply, wait);
  EXPECT_EQ(testing::Hex(std::span<const Byte>(reply.data(), got.count)), "02 00 02");
}

}  // namespace
}  // namespace vuvi::link
