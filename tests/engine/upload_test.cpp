// A whole upload as the engine sends it over the recording fakes: all 32
// chunks whatever became of each (with keep_going), the progress after each,
// a stop between chunks, and what the LCD is known to show afterwards.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/line.h"
#include "tests/support/fake_link.h"

namespace vuvi::engine {
namespace {

using testing::Bytes;

// The tests share the rig's line and its recorded journal, which Writes() reads back as hex
// strings. No replies are scripted by default, so a test that wants an answer fills
// serial.initial_reads before line.Open().
class UploadTest : public ::testing::Test, protected testing::LineRig {
 protected:
  // Running totals in the order the callback got them, not chunk sizes: 16, 32 and so on up to
  // 504.
  std::vector<int> sent;
  // The callback captures this, so the options must not outlive the fixture. It returns true every
  // time, so an upload run with it is never stopped from here.
  kwelo::ShowOptions Options(bool keep_going = true) {
    return kwelo::ShowOptions{.home = false, .keep_going = keep_going, .progress = [this](int bytes, int total) {
                                EXPECT_EQ(total, 504);
                                sent.push_back(bytes);
                                return true;
                              }};
  }
};

TEST_F(UploadTest, SendsAll32ChunksEvenWhenNothingAnswers) {
  ASSERT_FALSE(line.Open());
  DisplayImage image{};
  // The bytes wrap at 256, so the last chunk, which starts at byte 31 * 16 = 496, begins with 496
  // - 256 = F0.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<Byte>(i);

  const kwelo::UploadReport report = line.Show(image, Options());
  EXPECT_EQ(report.exchanges, 32);
  EXPECT_EQ(report.failed, 32) << "every chunk unanswered";
  EXPECT_EQ(report.result, kwelo::Result::NoReply());

  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 32u) << "no cursor command without home";
  // The length byte counts itself, the command byte and the data: 2 + 16 = 12 hex. The final byte
  // is the XOR of the rest: 00 to 0F cancel out, leaving 12 ^ 48 = 5A.
  EXPECT_EQ(writes[0], "12 48 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 5A");
  // 504 - 496 leaves 8 bytes, hence length 0A and check 0A ^ 48 = 42.
  EXPECT_EQ(writes[31], "0A 48 F0 F1 F2 F3 F4 F5 F6 F7 42");
  std::vector<int> expected;
  for (int k = 1; k <= 31; ++k) expected.push_back(16 * k);
  expected.push_back(504);
  EXPECT_EQ(sent, expected);
  EXPECT_FALSE(line.Shown());
}

TEST_F(UploadTest, AStopAsksBetweenChunks) {
  ASSERT_FALSE(line.Open());
  int chunks = 0;
  const kwelo::UploadReport report =
      line.Show(DisplayImage{}, kwelo::ShowOptions{.home = false, .keep_going = true, .progress = [&](int, int) {
                                                     // False on the third call, which comes after the
                                                     // third chunk has gone out, so three frames are
                                                     // written and not two.
                                                     return ++chunks < 3;
                                                   }});
  EXPECT_EQ(report.exchanges, 3);
  EXPECT_EQ(Writes().size(), 3u);
  EXPECT_EQ(report.result, kwelo::Result::NoReply()) << "the first failure wins over the stop";
}

TEST_F(UploadTest, WithoutKeepGoingTheFirstFailureEndsIt) {
  // The first reply carries status 0, the second status 7 (check 02 ^ 07 = 05). The second chunk
  // is therefore the one that ends the upload, with 16 bytes reported.
  serial.initial_reads = {testing::ScriptedRead{Bytes("02 00 02"), 1}, testing::ScriptedRead{Bytes("02 07 05"), 1}};
  ASSERT_FALSE(line.Open());
  const kwelo::UploadReport report = line.Show(DisplayImage{}, Options(false));
  EXPECT_EQ(report.exchanges, 2);
  EXPECT_EQ(report.result, kwelo::Result::Refused(7));
  EXPECT_EQ(sent, (std::vector<int>{16})) << "no progress for the refused chunk";
}

TEST_F(UploadTest, AllAcceptedTheLcdIsKnownToShowThePicture) {
  // 33 replies: one for the cursor command that the default options send first, then one for each
  // of the 32 chunks.
  serial.initial_reads.assign(33, testing::ScriptedRead{Bytes("02 00 02"), 1});
  ASSERT_FALSE(line.Open());
  DisplayImage picture{};
  // A single set byte makes the picture differ from a blank one, and shows up as the first data
  // byte of the first chunk.
  picture[0] = 0x01;
  const kwelo::UploadReport report = line.Show(picture, kwelo::ShowOptions{});
  EXPECT_TRUE(report.result.ok());
  EXPECT_EQ(report.exchanges, 33) << "homed first";
  EXPECT_EQ(Writes()[0], "04 73 00 00 77");
  EXPECT_EQ(Writes()[1].substr(0, 9), "12 48 01 ");
  EXPECT_EQ(line.Shown(), picture);
}

// An upload stopped half-way, or whose progress callback threw, leaves the
// graphics cursor in the middle: the next upload without homing places it
// first, or the picture would land shifted.
TEST_F(UploadTest, AnUploadCutShortLeavesTheCursorAwayFromTheTopLeft) {
  // Accepting replies matter here: an earlier failure would take the place of Stopped as the
  // result.
  serial.initial_reads.assign(100, testing::ScriptedRead{Bytes("02 00 02"), 1});
  ASSERT_FALSE(line.Open());
  const kwelo::ShowOptions stop_at_two{.home = true, .keep_going = true, .progress = [](int sent, int) {
                                         // True at 16 and false at 32, so the upload ends after
                                         // two of its chunks.
                                         return sent < 32;
                                       }};
  EXPECT_EQ(line.Show(DisplayImage{}, stop_at_two).result, kwelo::Result::Stopped());
  // Drops the frames recorded so far, so that Writes().front() is the first frame of the next
  // upload.
  journal.clear();
  line.Show(DisplayImage{}, kwelo::ShowOptions{.home = false, .keep_going = true, .progress = {}});
  EXPECT_EQ(Writes().front(), "04 73 00 00 77");

  const kwelo::ShowOptions throwing{.home = true, .keep_going = true, .progress = [](int, int) -> bool {
                                      throw std::runtime_error("from the progress");
                                    }};
  // The exception has to reach the caller. The picture differs in its first byte from the blank
  // one sent just before.
  EXPECT_THROW(line.Update(DisplayImage{1}, throwing), std::runtime_error);
  journal.clear();
  line.Show(DisplayImage{}, kwelo::ShowOptions{.home = false, .keep_going = true, .progress = {}});
  EXPECT_EQ(Writes().front(), "04 73 00 00 77");

  // All 32 in: no cursor command without homing, as "Print Image" sends it.
  journal.clear();
  line.Show(DisplayImage{}, kwelo::ShowOptions{.home = false, .keep_going = true, .progress = {}});
  EXPECT_EQ(Writes().size(), 32u);
  EXPECT_EQ(Writes().front().substr(0, 5), "12 48");
}

}  // namespace
}  // namespace vuvi::engine
