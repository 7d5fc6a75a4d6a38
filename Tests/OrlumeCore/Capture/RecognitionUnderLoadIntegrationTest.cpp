// The real recogniser on a machine kept busy by other programs (three per processor, at ordinary
// priority, as a build, a video call or a game keep it): a full screen of small text takes longer
// on the wall clock, the recogniser's work stays what it was, and every line is read under the
// default bound. Runs alone: the load it makes is its own business.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/BusyPrograms.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

using testing::RenderedScreen;
using testing::TextScreenLayout;
using testing::renderTextScreen;

TEST(RecognitionUnderLoadIntegrationTest, AMachineKeptBusyByOtherProgramsMakesAReadingSlowerNeverCutOff) {
  std::vector<std::string> shown;
  for (size_t i = 0; i < 40; ++i) shown.push_back(testing::documentLine(i));
  const RenderedScreen screen =
      renderTextScreen(shown, TextScreenLayout{.fontPixels = 11, .firstBaseline = 24, .lineSpacing = 18});
  TesseractOCREngine engine;
  engine.warmUp();
  const testing::BusyPrograms busy(3 * static_cast<int>(std::thread::hardware_concurrency()));
  const std::vector<OCRLine> lines = engine.recognizeText(*screen.image);
  EXPECT_GE(lines.size(), shown.size() - 1) << "lines read under load";
  size_t found = 0;
  for (const std::string& wanted : shown) {
    const std::string lastWord = wanted.substr(wanted.rfind(' ') + 1, wanted.size() - wanted.rfind(' ') - 2);
    for (const OCRLine& line : lines) {
      if (line.text.find(lastWord) != std::string::npos) {
        ++found;
        break;
      }
    }
  }
  EXPECT_GE(found, shown.size() - 2);
}

}  // namespace
}  // namespace orlume
