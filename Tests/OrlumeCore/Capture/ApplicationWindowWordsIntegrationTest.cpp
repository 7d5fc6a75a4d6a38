// How many of an application window's words the capture road keeps: GTK 3 windows drawn under
// openbox on Xvfb, in the light and the dark theme, read both ways the daemon reads a window:
// the frame grabbed from the X server and recognised (every line the OCR job keeps), and the
// active window's accessibility text read over a private accessibility bus. The application
// window has what such windows have around their text: a header bar with a subtitle and buttons,
// tabs, a list of rows with one selected (light text on the accent colour), push buttons, one of
// them in the accent colour, and a status line. Pages of prose and of all-capital codes are read
// by recognition alongside, as the measure of plain text. The shares found are recorded as test
// properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/SystemContextProvider.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/AccessibleX11DesktopTest.hpp"
#include "Support/ApplicationWindow.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateAccessibilityBus.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/ScreenPicture.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr int64_t kDisplay = 1;
// What the daemon passes the OCR job as the lowest confidence of a line it uses.
constexpr float kMinOCRConfidence = 0.3f;

// The words a person reads, compared as search compares them: without case, and without the
// punctuation that ends a word ("Ledger," or "(3)").
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    const auto punctuation = [](unsigned char c) { return std::ispunct(c) != 0; };
    while (!word.empty() && punctuation(static_cast<unsigned char>(word.back()))) word.pop_back();
    size_t first = 0;
    while (first < word.size() && punctuation(static_cast<unsigned char>(word[first]))) ++first;
    word = word.substr(first);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

struct Share {
  double share = 0;
  std::vector<std::string> missing;
};

// The share of the shown words found among the read ones, each read word standing for one shown
// word at most (a word shown twice must be read twice).
Share shareFound(const std::vector<std::string>& shown, const std::vector<std::string>& readLines) {
  std::map<std::string, int> read;
  for (const std::string& line : readLines) {
    for (const std::string& word : wordsOf(line)) ++read[word];
  }
  Share result;
  std::vector<std::string> words;
  for (const std::string& text : shown) {
    for (std::string& word : wordsOf(text)) words.push_back(std::move(word));
  }
  size_t found = 0;
  for (const std::string& word : words) {
    auto at = read.find(word);
    if (at != read.end() && at->second > 0) {
      --at->second;
      ++found;
    } else {
      result.missing.push_back(word);
    }
  }
  result.share = words.empty() ? 1.0 : static_cast<double>(found) / static_cast<double>(words.size());
  return result;
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

void saveScreen(const PixelImage& image, const std::string& name) {
  testing::saveScreenPicture(image, "application-window-words", name);
}

// What one window shows, and every text of it that a person reads.
struct Window {
  std::string name;
  nlohmann::json content;
  std::vector<std::string> texts;
};

Window applicationWindow() {
  Window window;
  window.name = "application";
  const std::string title = "Harbor Ledger", subtitle = "Shared with finance";
  const std::vector<std::string> headerButtons = {"Import", "Share"};
  const std::vector<std::string> tabs = {"Overview", "Invoices", "Settings"};
  const std::vector<std::string> rows = {"Quarterly budget review", "Marketing launch checklist",
                                         "Vendor contract renewal", "Office relocation timeline",
                                         "Hiring pipeline summary"};
  const std::vector<std::string> buttons = {"Cancel", "Archive", "Save changes"};
  const std::string status = "Last synced at 14:32 by Priya Raman";
  window.content = {{"kind", "application"}, {"title", title},     {"subtitle", subtitle},
                    {"headerButtons", headerButtons},              {"tabs", tabs},
                    {"rows", rows},            {"selected", 2},    {"buttons", buttons},
                    {"status", status}};
  window.texts = {title, subtitle};
  window.texts.insert(window.texts.end(), headerButtons.begin(), headerButtons.end());
  window.texts.insert(window.texts.end(), tabs.begin(), tabs.end());
  window.texts.insert(window.texts.end(), rows.begin(), rows.end());
  window.texts.insert(window.texts.end(), buttons.begin(), buttons.end());
  window.texts.push_back(status);
  return window;
}

Window pageWindow(const std::string& name, const std::string& title, const std::vector<std::string>& lines) {
  Window window;
  window.name = name;
  window.content = {{"kind", "page"}, {"title", title}, {"lines", lines}};
  window.texts = lines;
  return window;
}

Window proseWindow() {
  return pageWindow("prose", "Notes",
                    {"The committee met on Tuesday to discuss the harbour extension.",
                     "Several members asked whether the budget could cover new cranes,",
                     "and the treasurer promised a detailed answer before the summer.",
                     "Meanwhile the ferry timetable will change in the first week of May,",
                     "so passengers should check the notice boards at both terminals.",
                     "A public meeting is planned for the evening of the twelfth."});
}

Window codesWindow() {
  return pageWindow("codes", "Codes",
                    {"ORDER QX7-4410 SHIPPED", "INVOICE INV-2024-0917 PAID", "TICKET BX-4420 OPEN",
                     "BATCH LOT 88213 HELD", "ROUTE A12 GATE B7 CLOSED", "PART KR-5521-X IN STOCK"});
}

class ApplicationWindowWordsIntegrationTest : public testing::AccessibleX11DesktopTest {
 protected:
  // Starts the window and waits until it has been drawn.
  std::unique_ptr<ChildProcess> show(const Window& window, bool dark) {
    return testing::showApplicationWindow(*bus_, *x_, window.content, dark ? std::vector<std::string>{"--dark"}
                                                                           : std::vector<std::string>{},
                                          "the " + window.name + " window");
  }

  // The screen once it has stopped changing.
  std::shared_ptr<const PixelImage> settledScreen() { return testing::settledScreen(*x_); }

  // The lines the OCR job keeps of the screen: a display's first frame is read whole.
  std::vector<std::string> recognised(const std::string& name) {
    const auto screen = settledScreen();
    if (!screen) throw std::runtime_error("the screen never settled");
    saveScreen(*screen, name);
    ChangedRegionOCREngine engine(std::make_shared<TesseractOCREngine>());
    std::vector<std::string> texts;
    for (const OCRLine& line : OCRJobHandler::keptLines(engine.recognizeFrame(*screen, kDisplay), kMinOCRConfidence)) {
      texts.push_back(line.text);
    }
    return texts;
  }

  // The accessibility text of the active window, as the daemon's context provider reads it.
  std::vector<std::string> accessible() {
    SystemContextProvider provider(nullptr, SystemContextProvider::Options{.displayName = x_->display(),
                                                                          .textDeadline = 10s});
    std::vector<std::string> texts;
    testing::waitForCondition(
        [&] {
          texts.clear();
          for (const OCRLine& line : provider.foregroundAccessibleText()) texts.push_back(line.text);
          return !texts.empty();
        },
        30s, 500ms);
    return texts;
  }
};

const char* themeName(bool dark) { return dark ? "dark" : "light"; }

TEST_F(ApplicationWindowWordsIntegrationTest, AnApplicationWindowKeepsItsWordsByEitherRoadInBothThemes) {
  const Window window = applicationWindow();
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(themeName(dark));
    const auto program = show(window, dark);

    const std::vector<std::string> read = recognised(window.name + "-" + themeName(dark));
    const Share byRecognition = shareFound(window.texts, read);
    RecordProperty(std::string("recognition ") + themeName(dark), std::to_string(byRecognition.share));
    EXPECT_GE(byRecognition.share, 0.97) << "missing: " << joined(byRecognition.missing, ", ") << "\nread:\n"
                                         << joined(read, "\n");

    const std::vector<std::string> lines = accessible();
    const Share byAccessibility = shareFound(window.texts, lines);
    RecordProperty(std::string("accessibility ") + themeName(dark), std::to_string(byAccessibility.share));
    EXPECT_GE(byAccessibility.share, 0.97) << "missing: " << joined(byAccessibility.missing, ", ") << "\nread:\n"
                                           << joined(lines, "\n");
    // Each text is read once: a button's name and the label inside it are one text.
    for (const std::string& text : window.texts) {
      EXPECT_LE(std::count(lines.begin(), lines.end(), text), 1) << text;
    }
  }
}

TEST_F(ApplicationWindowWordsIntegrationTest, ProseAndCodesReadAsBeforeInBothThemes) {
  for (const Window& window : {proseWindow(), codesWindow()}) {
    for (const bool dark : {false, true}) {
      SCOPED_TRACE(window.name + " " + themeName(dark));
      const auto program = show(window, dark);
      const std::vector<std::string> read = recognised(window.name + "-" + themeName(dark));
      const Share share = shareFound(window.texts, read);
      RecordProperty("recognition " + window.name + " " + themeName(dark), std::to_string(share.share));
      EXPECT_GE(share.share, window.name == "prose" ? 0.99 : 0.97)
          << "missing: " << joined(share.missing, ", ") << "\nread:\n" << joined(read, "\n");
    }
  }
}

}  // namespace
}  // namespace orlume
