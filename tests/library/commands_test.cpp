// Each method of kwelo::Terminal and the frames it puts on the line, against
// the simulated terminal.
#include <gtest/gtest.h>

#include <functional>

#include "tests/library/library_fixture.h"

namespace kwelo::testing {
namespace {

using Frames = std::vector<std::string>;

// A picture with something in every bank, so no chunk is all zeros.
DisplayImage Stripes() {
  DisplayImage image{};
  // Each seventh byte is FF and the others hold the low byte of their index: 0 and 7 give FF, 8
  // gives 08. Index 256 wraps to 00, but its neighbours do not, so a chunk sent from the wrong
  // offset shows up in the comparison.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 0xFF : i);
  return image;
}

std::string DataFrame(const DisplayImage& image, std::size_t offset, std::size_t count) {
  // The length byte counts itself and the command letter but not the check byte, which Frame adds.
  // A full chunk of 16 bytes therefore starts with 0x12. The caller keeps offset + count within
  // the image.
  std::vector<std::uint8_t> body{static_cast<std::uint8_t>(count + 2), 'H'};
  body.insert(body.end(), image.begin() + static_cast<std::ptrdiff_t>(offset),
              image.begin() + static_cast<std::ptrdiff_t>(offset + count));
  return Frame(body);
}

Frames WholeUpload(const DisplayImage& image) {
  Frames frames;
  // 504 bytes make 31 chunks of 16 and a last one of 8, hence 32 frames, the last with length byte
  // 0x0A.
  for (std::size_t offset = 0; offset < image.size(); offset += 16)
    frames.push_back(DataFrame(image, offset, std::min<std::size_t>(16, image.size() - offset)));
  return frames;
}

ShowOptions WithoutHome() {
  // Only home differs from the defaults, so a test that uses this shows what the cursor frame
  // adds.
  ShowOptions options;
  options.home = false;
  return options;
}

using TerminalCommands = SimulatedTerminalTest;

TEST_F(TerminalCommands, EachCommandIsOneFrame) {
  // The lambda for this case captures the array by reference, so it has to outlive the table.
  const std::uint8_t graphics[] = {0xFF, 0x00, 0x81};
  struct Case {
    const char* what;
    std::function<Result(Terminal&)> call;
    std::string frame;
  };
  const Case cases[] = {
      {"reset", [](Terminal& t) { return t.Reset(); }, Frame({0x02, 'R'})},
      {"clear", [](Terminal& t) { return t.Clear(); }, Frame({0x02, 'C'})},
      {"video normal", [](Terminal& t) { return t.SetVideo(false); }, Frame({0x03, 'M', 0x00})},
      {"video inverse", [](Terminal& t) { return t.SetVideo(true); }, Frame({0x03, 'M', 0x01})},
      {"cursor off", [](Terminal& t) { return t.SetCursorStyle(CursorStyle::Off); }, Frame({0x03, 'K', 0x00})},
      {"cursor underline", [](Terminal& t) { return t.SetCursorStyle(CursorStyle::Underline); },
       Frame({0x03, 'K', 0x80})},
      {"cursor blink", [](Terminal& t) { return t.SetCursorStyle(CursorStyle::Blink); }, Frame({0x03, 'K', 0xFF})},
      {"text cursor", [](Terminal& t) { return t.SetTextCursor(78, 5); }, Frame({0x04, 'S', 78, 5})},
      {"graphics cursor", [](Terminal& t) { return t.SetGraphicsCursor(7, 3); }, Frame({0x04, 's', 7, 3})},
      {"graphics", [&](Terminal& t) { return t.WriteGraphics(graphics); }, Frame({0x05, 'H', 0xFF, 0x00, 0x81})},
      {"print", [](Terminal& t) { return t.Print("Hallo").result; }, Frame({0x07, 'P', 'H', 'a', 'l', 'l', 'o'})},
      {"keys", [](Terminal& t) { return t.ReadKeys().result; }, Frame({0x02, 'T'})},
  };
  // All cases share one terminal. Received empties the records on each pass, so a command that
  // sent a second frame would fail under its own name and not in the next case.
  for (const Case& c : cases) {
    const Result result = c.call(*terminal);
    EXPECT_TRUE(result.ok()) << c.what << ": " << result.message();
    EXPECT_EQ(Received(), Frames{c.frame}) << c.what;
  }
}

TEST_F(TerminalCommands, PrintSendsWindows1252AndSaysWhatItCouldNot) {
  const PrintReport report = terminal->Print("Grüße Ω 1234567890");
  ASSERT_TRUE(report.result.ok()) << report.result.message();
  // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
  // and the e would become part of it. The text has 18 characters and 14 fit, so the last four,
  // 7890, are cut.
  EXPECT_EQ(report.sent, "Gr\xFC\xDF" "e ? 123456");
  EXPECT_EQ(report.cut_bytes, 4u);
  EXPECT_EQ(report.replaced, (std::vector<Unencodable>{{"Ω", U'Ω'}}));
  // 14 bytes of text and the two for length and command give 16.
  std::vector<std::uint8_t> body{16, 'P'};
  body.insert(body.end(), report.sent.begin(), report.sent.end());
  EXPECT_EQ(Received(), Frames{Frame(body)});

  // FF cannot occur in UTF-8. It is still replaced by a question mark and reported, but without a
  // code point, unlike the Ω above.
  const PrintReport malformed = terminal->Print("a\xFF");
  EXPECT_EQ(malformed.sent, "a?");
  ASSERT_EQ(malformed.replaced.size(), 1u);
  EXPECT_FALSE(malformed.replaced[0].code);
}

TEST_F(TerminalCommands, ReadKeysGivesTheFiveKeyBytes) {
  // Two keys are pressed and five bytes come back: the keys in the order pressed, then zeros in
  // the unused places.
  ASSERT_TRUE(sim.PressKey(0x35));
  ASSERT_TRUE(sim.PressKey(0x1F));
  const KeysReport report = terminal->ReadKeys();
  ASSERT_TRUE(report.result.ok()) << report.result.message();
  EXPECT_EQ(report.keys, (std::array<std::uint8_t, 5>{0x35, 0x1F, 0, 0, 0}));
}

TEST_F(TerminalCommands, ShowHomesTheCursorThenSends32ChunksWithProgress) {
  const DisplayImage image = Stripes();
  std::vector<int> progress;
  ShowOptions options;
  // Progress counts picture bytes, not frames: the cursor frame causes no call, and sent is the
  // running sum after each chunk, 16, 32 and so on up to 504.
  options.progress = [&](int sent, int total) {
    EXPECT_EQ(total, 504);
    progress.push_back(sent);
    return true;
  };
  UploadReport report = terminal->Show(image, options);
  ASSERT_TRUE(report.result.ok()) << report.result.message();
  // One cursor frame and 32 chunks.
  EXPECT_EQ(report.exchanges, 33);
  EXPECT_TRUE(report.whole);
  Frames expected{Frame({0x04, 's', 0, 0})};
  for (const std::string& frame : WholeUpload(image)) expected.push_back(frame);
  EXPECT_EQ(Received(), expected);
  ASSERT_EQ(progress.size(), 32u);
  EXPECT_EQ(progress.front(), 16);
  EXPECT_EQ(progress.back(), 504);
  EXPECT_EQ(sim.Lcd().image, image);
  EXPECT_EQ(terminal->Shown(), image);

  // As vuvictl image: the chunks alone.
  report = terminal->Show(image, WithoutHome());
  // The earlier Received call emptied the records, so only this second upload is compared.
  EXPECT_EQ(report.exchanges, 32);
  EXPECT_EQ(Received(), WholeUpload(image));
}

TEST_F(TerminalCommands, AProgressThatSaysStopEndsTheUploadBetweenChunks) {
  ShowOptions options;
  // The calls come with 16, 32 and 48. The third returns false, after its chunk has already gone
  // out.
  options.progress = [](int sent, int) { return sent < 48; };
  const UploadReport report = terminal->Show(Stripes(), options);
  EXPECT_EQ(report.result.outcome(), Outcome::Stopped);
  EXPECT_EQ(report.exchanges, 4);  // the cursor and three chunks
  EXPECT_EQ(Received().size(), 4u);
  // Only 48 of the 504 bytes were replaced, so the picture on the screen no longer counts as
  // known.
  EXPECT_FALSE(terminal->Shown());
}

TEST_F(TerminalCommands, UpdateSendsOnlyWhatChangedOnceTheScreenIsKnown) {
  DisplayImage image{};
  // Unknown screen: the whole upload.
  UploadReport report = terminal->Update(image);
  EXPECT_TRUE(report.whole);
  EXPECT_EQ(report.exchanges, 33);
  // Drops the frames of the whole upload, so that the next comparison sees the update alone.
  Received();

  // A byte's index is row * 84 + column, so these are columns 40 and 41 of row 2. Being neighbours
  // they form one run: a cursor frame to (40, 2) and one data frame with both bytes.
  image[2 * 84 + 40] = 0x7E;
  image[2 * 84 + 41] = 0x42;
  std::vector<std::pair<int, int>> progress;
  ShowOptions options;
  options.progress = [&](int sent, int total) {
    progress.emplace_back(sent, total);
    return true;
  };
  report = terminal->Update(image, options);
  ASSERT_TRUE(report.result.ok()) << report.result.message();
  EXPECT_FALSE(report.whole);
  EXPECT_EQ(Received(), (Frames{Frame({0x04, 's', 40, 2}), Frame({0x04, 'H', 0x7E, 0x42})}));
  // The total is the number of changed bytes, 2 here, not the 504 of a whole upload.
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{2, 2}}));
  EXPECT_EQ(sim.Lcd().image, image);

  // The runs left the cursor away: a whole upload without home still
  // starts at the top left.
  report = terminal->Show(image, WithoutHome());
  // 33 and not 32: the cursor frame is sent although home is off, because otherwise the picture
  // would start where the run ended.
  EXPECT_EQ(report.exchanges, 33);
  EXPECT_EQ(Received().front(), Frame({0x04, 's', 0, 0}));
}

TEST_F(TerminalCommands, WhatTheScreenShowsIsKnownAsInASession) {
  const DisplayImage blank{};
  struct Case {
    const char* what;
    std::function<void(Terminal&)> call;
    std::optional<DisplayImage> shown;
  };
  // nullopt means the content is unknown. Commands that draw something the library does not track
  // lose the picture, while video, key and text cursor commands leave the blank from the preceding
  // Clear in place.
  const Case cases[] = {
      {"clear after print", [](Terminal& t) { t.Print("x"), t.Clear(); }, blank},
      {"reset", [](Terminal& t) { t.Reset(); }, std::nullopt},
      {"print", [](Terminal& t) { t.Print("x"); }, std::nullopt},
      {"graphics", [](Terminal& t) { t.WriteGraphics(std::vector<std::uint8_t>{1}); }, std::nullopt},
      {"text", [](Terminal& t) { t.ShowText("x"); }, std::nullopt},
      {"video", [](Terminal& t) { t.SetVideo(true); }, blank},
      {"keys", [](Terminal& t) { t.ReadKeys(); }, blank},
      {"text cursor", [](Terminal& t) { t.SetTextCursor(1, 1); }, blank},
  };
  for (const Case& c : cases) {
    // An accepted CLS leaves the screen known to be blank.
    ASSERT_TRUE(terminal->Clear().ok());
    c.call(*terminal);
    EXPECT_EQ(terminal->Shown(), c.shown) << c.what;
  }
  std::string error;
  // The number before the colon picks the exchange, counted from this SetFaults call. Only the
  // next Clear is refused, and the one after it is accepted again.
  ASSERT_TRUE(sim.SetFaults("1:status=07", &error)) << error;
  EXPECT_FALSE(terminal->Clear().ok());
  EXPECT_FALSE(terminal->Shown()) << "a refused CLS";

  // Once known, an update sends only the bytes that differ.
  ASSERT_TRUE(terminal->Clear().ok());
  Received();
  DisplayImage dot{};
  dot[0] = 0x01;
  // The picture differs from the blank screen in one byte, which takes a cursor frame and a data
  // frame.
  EXPECT_EQ(terminal->Update(dot).exchanges, 2);
  EXPECT_EQ(terminal->Shown(), dot);
}

TEST_F(TerminalCommands, ShowTextSendsEachRowAsCursorAndPrint) {
  TextReport report = terminal->ShowText("Temperatur 21 Grad", 2);
  ASSERT_TRUE(report.result.ok()) << report.result.message();
  // A row holds 14 characters, so Grad moves to the next row. Without clear, each row is filled
  // with spaces to the full width, which overwrites whatever stood there before.
  EXPECT_EQ(report.layout.rows, (std::vector<TextRow>{{2, "Temperatur 21 "}, {3, "Grad          "}}));
  auto print = [](const std::string& text) {
    std::vector<std::uint8_t> body{static_cast<std::uint8_t>(text.size() + 2), 'P'};
    body.insert(body.end(), text.begin(), text.end());
    return Frame(body);
  };
  EXPECT_EQ(Received(), (Frames{Frame({0x04, 'S', 0, 2}), print("Temperatur 21 "), Frame({0x04, 'S', 0, 3}),
                                print("Grad          ")}));

  // Clear: CLS first, rows not padded; rows below the last are cut.
  report = terminal->ShowText("a\\nb\\nc", 4, true);
  // The text holds a backslash and an n, which the layout takes as a row break. Starting at row 4
  // there is room for a and b in rows 4 and 5, and c is cut.
  EXPECT_EQ(report.layout.cut_rows, 1);
  EXPECT_EQ(Received(), (Frames{Frame({0x02, 'C'}), Frame({0x04, 'S', 0, 4}), print("a"), Frame({0x04, 'S', 0, 5}),
                                print("b")}));
}

}  // namespace
}  // namespace kwelo::testing
