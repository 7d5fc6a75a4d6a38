// What the daemon and its text reader say to each other comes through whole, and a frame that is
// damaged (cut short, of another kind, counting more than it holds, longer than it says) is an
// error, never a page read wrong or an allocation of what a length claims.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrlumeCore/Capture/Linux/RecognitionWire.hpp"

namespace orlume::recognitionwire {
namespace {

Page samplePage() {
  Page page;
  page.recognised = true;
  Line line{"Invoice 4417 approved\n", 91.5f, PixelBox{10, 20, 300, 44}, {}};
  line.words.push_back(Word{"Invoice", 95.25f, PixelBox{10, 20, 120, 44}, {{"I", PixelBox{10, 20, 14, 44}}, {"n", std::nullopt}}});
  line.words.push_back(Word{"4417", 0.0f, std::nullopt, {}});
  line.words.push_back(Word{"", 12.0f, PixelBox{-1, 0, 0, 1}, {{"", std::nullopt}}});
  page.lines.push_back(line);
  page.lines.push_back(Line{"naïve 日本語", 40.0f, std::nullopt, {}});
  return page;
}

TEST(RecognitionWireTest, EveryKindOfFrameComesThroughWhole) {
  const Request request{11, 192, true, 3, 2, {0, 1, 2, 253, 254, 255}};
  EXPECT_EQ(decodeRequest(encode(request)), request);
  const Request plain{3, 96, false, 1, 1, {128}};
  EXPECT_EQ(decodeRequest(encode(plain)), plain);
  EXPECT_EQ(decodePage(encode(samplePage())), samplePage());
  EXPECT_EQ(decodePage(encode(Page{})), Page{});
  EXPECT_EQ(decodePage(encode(Page{false, {}})).recognised, false);
  EXPECT_EQ(decodeReady(encode(Ready{true, {}})), (Ready{true, {}}));
  EXPECT_EQ(decodeReady(encode(Ready{false, "text recognition model \"eng\" could not be loaded"})),
            (Ready{false, "text recognition model \"eng\" could not be loaded"}));
}

TEST(RecognitionWireTest, AFramesLengthIsKnownOnceItsHeaderHasCome) {
  const std::vector<uint8_t> frame = encode(samplePage());
  for (size_t n = 0; n < headerBytes; ++n) {
    EXPECT_FALSE(frameLength(std::span(frame).first(n))) << n << " bytes";
  }
  EXPECT_EQ(frameLength(std::span(frame).first(headerBytes)), frame.size());
  EXPECT_EQ(frameLength(frame), frame.size());
  std::vector<uint8_t> huge = frame;
  huge[4] = huge[5] = huge[6] = 0;
  huge[7] = 0x40;  // 1 GiB: the largest a frame may say
  EXPECT_EQ(frameLength(huge), headerBytes + maxFrameBytes);
  huge[4] = 1;
  EXPECT_THROW(frameLength(huge), WireError);
}

TEST(RecognitionWireTest, ADamagedFrameIsAnErrorNeverAPage) {
  const std::vector<uint8_t> page = encode(samplePage());
  const std::vector<uint8_t> request = encode(Request{3, 96, false, 2, 2, {1, 2, 3, 4}});
  // Every cut of a whole frame.
  for (size_t n = 0; n < page.size(); ++n) {
    EXPECT_THROW(decodePage(std::span(page).first(n)), WireError) << "cut at " << n;
  }
  for (size_t n = 0; n < request.size(); ++n) {
    EXPECT_THROW(decodeRequest(std::span(request).first(n)), WireError) << "cut at " << n;
  }
  // Another kind of frame.
  EXPECT_THROW(decodePage(request), WireError);
  EXPECT_THROW(decodeRequest(page), WireError);
  EXPECT_THROW(decodeReady(page), WireError);
  // A byte past its end, its length told to match.
  std::vector<uint8_t> longer = page;
  longer.push_back(0);
  ++longer[4];
  EXPECT_THROW(decodePage(longer), WireError);
  // A count of lines past what the frame holds.
  std::vector<uint8_t> counted = encode(Page{true, {}});
  counted[headerBytes + 1] = 0xff;
  counted[headerBytes + 4] = 0x7f;
  try {
    decodePage(counted);
    FAIL() << "a count past the frame was taken";
  } catch (const WireError& error) {
    EXPECT_EQ(std::string(error.what()), "the text reader's answer counts more than it holds");
  }
  // A page of no pixels.
  EXPECT_THROW(decodeRequest(encode(Request{3, 96, false, 0, 5, {}})), WireError);
  EXPECT_THROW(decodeRequest(encode(Request{3, 96, false, 5, -1, {}})), WireError);
}

}  // namespace
}  // namespace orlume::recognitionwire
