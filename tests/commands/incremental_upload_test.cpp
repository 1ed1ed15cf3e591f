/*
 * Tests the choice between sending a whole picture and sending just the bytes that changed, with
 * no link or terminal involved. ChangedRuns turns an old and a wanted picture into runs, Apply
 * plays them onto the old picture as the LCD would, and the result must equal the wanted one.
 * RunsCost and WholeUploadCost are the yardsticks for merged runs and for PlanUpdate's decision. A
 * run must stay inside its bank of 84 columns.
 */
#include "commands/incremental_upload.h"

#include <gtest/gtest.h>

#include <random>

namespace vuvi::commands {
namespace {

// A byte holds eight pixels of one column, the top one in bit 0: pixel (10, 20) is bit 4 of byte 2
// * 84 + 10 = 178. The other seven bits are kept, so shapes can overlap.
void SetPixel(DisplayImage& image, int x, int y, bool black = true) {
  Byte& byte = image[static_cast<std::size_t>((y / 8) * kLcdWidth + x)];
  const auto bit = static_cast<Byte>(1u << (y % 8));
  byte = black ? static_cast<Byte>(byte | bit) : static_cast<Byte>(byte & ~bit);
}

// An 8 x 8 block of pixels toggled at x, y: what changing one digit of a
// status page does at most.
DisplayImage WithBlock(DisplayImage image, int x, int y) {
  // Toggling makes each touched byte differ whatever it held. At y = 12, rows 12 to 15 fall in
  // bank 1 and 16 to 19 in bank 2, so 16 bytes change. The block must fit the page: a column past
  // 83 would land in the next bank.
  for (int dy = 0; dy < 8; ++dy)
    for (int dx = 0; dx < 8; ++dx) {
      const std::size_t i = static_cast<std::size_t>(((y + dy) / 8) * kLcdWidth + x + dx);
      image[i] ^= static_cast<Byte>(1u << ((y + dy) % 8));
    }
  return image;
}

// shown with the bytes of the runs taken from wanted: what the LCD shows
// after the runs went out.
DisplayImage Apply(DisplayImage shown, const DisplayImage& wanted, const std::vector<ImageRun>& runs) {
  for (const ImageRun& run : runs) {
    // EXPECT rather than ASSERT, because gtest's fatal checks cannot be used in a function that
    // returns a value.
    EXPECT_GE(run.column, 0);
    EXPECT_GT(run.length, 0);
    EXPECT_LE(run.column + run.length, kLcdWidth) << "a run crosses into the next bank";
    for (int c = run.column; c < run.column + run.length; ++c) {
      const std::size_t i = static_cast<std::size_t>(run.bank * kLcdWidth + c);
      shown[i] = wanted[i];
    }
  }
  return shown;
}

DisplayImage StatusPage() {
  DisplayImage page{};
  for (int x = 0; x < kLcdWidth; ++x) SetPixel(page, x, 0), SetPixel(page, x, 47);
  for (int y = 0; y < kLcdHeight; ++y) SetPixel(page, 0, y), SetPixel(page, 83, y);
  return page;
}

TEST(ChangedRuns, SmallChangesGiveTheRunsExpected) {
  const DisplayImage page = StatusPage();
  struct Case {
    const char* what;
    DisplayImage wanted;
    std::vector<ImageRun> runs;
  };
  DisplayImage two_near = page, two_far = page, bank_edge = page, whole_bank = page;
  SetPixel(two_near, 10, 20), SetPixel(two_near, 14, 20);
  SetPixel(two_far, 2, 20), SetPixel(two_far, 70, 20);
  // Bytes 83 and 84 are neighbours in the array, but one ends bank 0 and the other begins bank 1.
  // Both pixels are black in the frame, so clearing them changes both bytes.
  SetPixel(bank_edge, 83, 7, false), SetPixel(bank_edge, 0, 8, false);
  // 0x5A differs from the frame's 0xFF at both ends and from the 0x00 between, so all 84 bytes
  // change.
  for (int x = 0; x < kLcdWidth; ++x) whole_bank[static_cast<std::size_t>(3 * kLcdWidth + x)] = 0x5A;
  const Case cases[] = {
      {"nothing", page, {}},
      {"a digit inside bank 2", WithBlock(page, 40, 16), {{2, 40, 8}}},
      {"a digit across banks 1 and 2", WithBlock(page, 40, 12), {{1, 40, 8}, {2, 40, 8}}},
      {"two bytes close together share a run", two_near, {{2, 10, 5}}},
      {"two bytes far apart each get one", two_far, {{2, 2, 1}, {2, 70, 1}}},
      {"neighbours in the image's byte order stay in their banks", bank_edge, {{0, 83, 1}, {1, 0, 1}}},
      {"a whole bank is one run", whole_bank, {{3, 0, 84}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto runs = ChangedRuns(page, c.wanted);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(Apply(page, c.wanted, runs), c.wanted);
  }
}

// Whatever the change: the runs bring the LCD to the new picture, stay in
// their banks, and cost no more than one run per stretch of differing bytes.
TEST(ChangedRuns, AlwaysReachTheWantedPictureAndNeverCostMoreThanTheStretches) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 200; ++trial) {
    DisplayImage shown{}, wanted{};
    for (Byte& b : shown) b = static_cast<Byte>(random());
    wanted = shown;
    const int changes = static_cast<int>(random() % 60);
    // The XOR value is 1 to 255, so each step alters its byte, though two steps on one byte can
    // cancel out.
    for (int k = 0; k < changes; ++k) wanted[random() % kDisplayImageSize] ^= static_cast<Byte>(1 + random() % 255);

    const auto runs = ChangedRuns(shown, wanted);
    ASSERT_EQ(Apply(shown, wanted, runs), wanted) << trial;
    std::vector<ImageRun> stretches;
    for (std::size_t i = 0; i < kDisplayImageSize; ++i) {
      if (shown[i] == wanted[i]) continue;
      const int bank = static_cast<int>(i) / kLcdWidth, column = static_cast<int>(i) % kLcdWidth;
      if (!stretches.empty() && stretches.back().bank == bank &&
          stretches.back().column + stretches.back().length == column) {
        ++stretches.back().length;
      } else {
        stretches.push_back({bank, column, 1});
      }
    }
    EXPECT_LE(RunsCost(runs), RunsCost(stretches)) << trial;
  }
}

TEST(PlanUpdate, WholeUploadWhenNothingIsKnownOrTheChangeIsLarge) {
  const DisplayImage page = StatusPage();
  EXPECT_TRUE(PlanUpdate(std::nullopt, page).whole);

  DisplayImage inverted = page;
  for (Byte& b : inverted) b = static_cast<Byte>(~b);
  EXPECT_TRUE(PlanUpdate(page, inverted).whole);

  // Every other byte: hundreds of small runs, or a few long ones that are no
  // cheaper than the whole upload.
  DisplayImage every_other = page;
  for (std::size_t i = 0; i < every_other.size(); i += 2) every_other[i] ^= 0xFF;
  EXPECT_TRUE(PlanUpdate(page, every_other).whole);

  const UpdatePlan same = PlanUpdate(page, page);
  EXPECT_FALSE(same.whole);
  EXPECT_TRUE(same.runs.empty());

  // Rows 28 to 35 cross from bank 3 into bank 4, hence two runs.
  const UpdatePlan digit = PlanUpdate(page, WithBlock(page, 60, 28));
  EXPECT_FALSE(digit.whole);
  EXPECT_EQ(digit.runs.size(), 2u);
  EXPECT_LT(RunsCost(digit.runs) * 10, WholeUploadCost());
}

}  // namespace
}  // namespace vuvi::commands
