// espeak-ng and sox as the corpus builder runs them.
#include "OrlumeCore/Observability/SpokenClipSynthesizer.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <fstream>

#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

TEST(SpokenClipSynthesizer, SpeaksTheTextIntoAnAIFFAndLeavesNothingElse) {
  testing::TemporaryDirectory folder;
  const fs::path clip = folder / "decision.aiff";
  std::ofstream(clip) << "an earlier file";
  synthesizeSpeech("-- Let's go with the eval harness first", clip);
  SF_INFO info{};
  SNDFILE* in = sf_open(clip.c_str(), SFM_READ, &info);
  ASSERT_NE(in, nullptr) << sf_strerror(nullptr);
  sf_close(in);
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AIFF);
  EXPECT_EQ(info.channels, 1);
  EXPECT_GT(info.frames, info.samplerate);  // over a second of speech
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(SpokenClipSynthesizer, AFailingOrMissingProgramIsNamed) {
  testing::TemporaryDirectory folder;
  const fs::path clip = folder / "budget.aiff";
  try {
    synthesizeSpeech("forty two", clip, {.speak = "espeak-ng", .convert = "false"});
    FAIL() << "a failed conversion passed";
  } catch (const EvalCLIError& error) {
    EXPECT_EQ(error.code(), EvalCLIError::Code::synthFailed);
    EXPECT_EQ(std::string(error.what()), "`false` failed for 'budget.aiff' (exit 1)");
  }
  try {
    synthesizeSpeech("forty two", clip, {.speak = "orlume-no-such-speaker", .convert = "sox"});
    FAIL() << "a missing program passed";
  } catch (const EvalCLIError& error) {
    EXPECT_EQ(error.code(), EvalCLIError::Code::launchFailed);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 0);
}

}  // namespace
}  // namespace orlume
