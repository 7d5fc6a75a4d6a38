// Text that is in a window but not on the screen is never stored: a GTK 3 window under openbox on
// Xvfb, its accessible tree on a private accessibility bus, holds words on a notebook page behind
// the first one, in a collapsed expander, in the rows of a scrolled list below what shows and
// past the window's right edge. GTK 3 tells the first three by their states and places them
// nowhere; the last one it calls showing, and only its place tells.
// The window's text is read as the daemon reads it (the active window's accessibility text) and
// handed with the grabbed frame to the OCR job, which stores what it keeps in the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/FrameBuffer.hpp"
#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/SystemContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"
#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/AccessibleX11DesktopTest.hpp"
#include "Support/ApplicationWindow.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/PrivateAccessibilityBus.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/ScreenPicture.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr float kMinOCRConfidence = 0.3f;

// The shown page's words, enough for the accessibility text to be used as it stands.
const std::vector<std::string> kShownPage = {"Harbour notes PELICAN", "The ferry timetable changes in May",
                                             "Crane budget under review"};
const std::vector<std::string> kHiddenPage = {"Ledger notes NARWHAL", "Account numbers kept apart",
                                              "Salaries for the next quarter"};

bool mentions(const std::vector<std::string>& lines, const std::string& word) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(word) != std::string::npos; });
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

void saveScreen(const PixelImage& image, const std::string& name) {
  testing::saveScreenPicture(image, "hidden-text", name);
}

nlohmann::json hiddenWindow() {
  std::vector<std::string> rows;
  for (int i = 1; i <= 14; ++i) rows.push_back("Visible row number " + std::to_string(i));
  rows.push_back("Scrolled away LOBSTER");
  return {{"kind", "hidden"},
          {"title", "Harbour"},
          {"tabs", {{{"label", "Harbour"}, {"lines", kShownPage}}, {{"label", "Ledger"}, {"lines", kHiddenPage}}}},
          {"expander", {{"label", "Details"}, {"lines", {"Collapsed section WALRUS"}}}},
          {"scrolled", rows},
          {"offEdge", {"Past the edge OTTER"}}};
}

class HiddenTextIntegrationTest : public testing::AccessibleX11DesktopTest {
 protected:
  std::unique_ptr<ChildProcess> show(const nlohmann::json& content) {
    return testing::showApplicationWindow(*bus_, *x_, content,
                                          {"--x", "0", "--y", "0", "--width", "800", "--height", "560"});
  }

  std::shared_ptr<const PixelImage> settledScreen() {
    auto settled = testing::settledScreen(*x_);
    if (!settled) throw std::runtime_error("the screen never settled");
    return settled;
  }

  // The active window's accessibility text as the daemon's context provider reads it, once it
  // holds `word` (the window's tree is complete by then).
  std::vector<std::string> accessibleHolding(const std::string& word) {
    SystemContextProvider provider(nullptr, SystemContextProvider::Options{.displayName = x_->display(),
                                                                          .textDeadline = 10s});
    std::vector<std::string> texts;
    testing::waitForCondition(
        [&] {
          texts.clear();
          for (const OCRLine& line : provider.foregroundAccessibleText()) texts.push_back(line.text);
          return mentions(texts, word);
        },
        30s, 500ms);
    return texts;
  }

  // What the OCR job stores for a moment of this screen with this accessibility text.
  std::string stored(const std::shared_ptr<const PixelImage>& screen, const std::vector<std::string>& ax) {
    testing::TemporaryDirectory dir;
    auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
    auto buffer = std::make_shared<FrameBuffer>();
    auto governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
    constexpr int64_t moment = 1'700'000'000'000'000'001;
    pool->write([&](DatabaseConnection& c) {
      Moment(CaptureInstant{moment, 1, 0, 1}, "org.example.Harbour", "Harbour", "Harbour", std::nullopt,
             FrameLocator(std::nullopt, moment).encoded())
          .insert(c);
    });
    buffer->put(moment, FramePixels{screen});
    std::vector<OCRLine> lines;
    for (const std::string& text : ax) lines.emplace_back(text, 1.0f);
    if (!lines.empty()) buffer->putAXText(moment, lines);
    OCRJobHandler handler(std::make_shared<ChangedRegionOCREngine>(std::make_shared<TesseractOCREngine>()), buffer,
                          pool, governor, kMinOCRConfidence, nullptr);
    Job job;
    job.id = 1;
    job.type = "ocr";
    job.payload = std::to_string(moment);
    handler.handle(job);
    return pool->read([](DatabaseConnection& c) {
      std::string text;
      c.forEach("SELECT text FROM ocr_observation", [&](Statement& r) { text += r.get<std::string>(0) + "\n"; });
      return text;
    });
  }
};

TEST_F(HiddenTextIntegrationTest, OnlyTheShownPageIsReadAndStoredNeverAHiddenPageACollapsedSectionOrAScrolledAwayRow) {
  const auto program = show(hiddenWindow());
  const std::vector<std::string> ax = accessibleHolding("PELICAN");
  EXPECT_TRUE(mentions(ax, "PELICAN")) << joined(ax);
  EXPECT_TRUE(mentions(ax, "Visible row number 1")) << joined(ax);
  for (const char* hidden : {"NARWHAL", "WALRUS", "LOBSTER", "OTTER"}) {
    EXPECT_FALSE(mentions(ax, hidden)) << hidden << "\n" << joined(ax);
  }

  const auto screen = settledScreen();
  saveScreen(*screen, "first-page-shown");
  const std::string text = stored(screen, ax);
  EXPECT_NE(text.find("PELICAN"), std::string::npos) << text;
  for (const char* hidden : {"NARWHAL", "WALRUS", "LOBSTER", "OTTER"}) {
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden << "\n" << text;
  }

  // The user turns to the second page with a click on its tab: now that page is what shows.
  ASSERT_EQ(x_->run({"xdotool", "search", "--sync", "--name", "^Harbour$", "windowactivate", "--sync"}), 0);
  const std::vector<std::string> turned = [&] {
    SystemContextProvider provider(nullptr, SystemContextProvider::Options{.displayName = x_->display(),
                                                                          .textDeadline = 10s});
    std::vector<std::string> texts;
    testing::waitForCondition(
        [&] {
          // The "Ledger" tab sits beside the first one at the window's top left.
          x_->run({"xdotool", "mousemove", "--sync", "120", "40", "click", "1"});
          texts.clear();
          for (const OCRLine& line : provider.foregroundAccessibleText()) texts.push_back(line.text);
          return mentions(texts, "NARWHAL");
        },
        30s, 700ms);
    return texts;
  }();
  EXPECT_TRUE(mentions(turned, "NARWHAL")) << joined(turned);
  EXPECT_FALSE(mentions(turned, "PELICAN")) << joined(turned);
}

// Places are read in the window's own frame: a window far from the screen's top-left corner has
// every line read, the last one near its bottom edge too, as the same window at the corner has.
TEST_F(HiddenTextIntegrationTest, AWindowAwayFromTheScreensOriginHasEveryShownLineRead) {
  const std::vector<std::string> lines = {"Harbour master GANNET", "Tide tables for the spring", "Pilot boats on call",
                                          "Berth seven is closed", "Last line near the edge PUFFIN"};
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{1150, 680}}) {
    SCOPED_TRACE("window at " + std::to_string(x) + "," + std::to_string(y));
    const std::string title = "Tides " + std::to_string(x);
    auto window = testing::showApplicationWindow(
        *bus_, *x_, {{"kind", "page"}, {"title", title}, {"lines", lines}},
        {"--x", std::to_string(x), "--y", std::to_string(y), "--width", "600", "--height", "240"});
    ASSERT_EQ(x_->run({"xdotool", "search", "--sync", "--name", "^" + title + "$", "windowactivate", "--sync"}), 0);
    const std::vector<std::string> read = accessibleHolding("GANNET");
    for (const std::string& line : lines) EXPECT_TRUE(mentions(read, line)) << line << "\n" << joined(read);
    window->stop();
  }
}

// The same window on a headless GNOME desktop, a Wayland client of mutter: the active window's
// text is read over the session's accessibility bus as the daemon reads it there. Runs inside
// the session (as its user), started by the test below.
class HiddenTextInSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::WaylandSession::isInsideSession()) GTEST_SKIP() << "runs only inside a test's Wayland session";
  }
};

TEST_F(HiddenTextInSession, OnlyTheShownPageIsRead) {
  testing::TemporaryDirectory folder;
  WaylandContextProvider provider(
      nullptr, nullptr,
      WaylandContextProvider::Options{.windowDeadline = 5s, .textDeadline = 10s,
                                      .ownWindows = std::make_shared<OwnWindowsWatch>(folder.path())});
  std::vector<std::string> texts;
  testing::waitForCondition(
      [&] {
        texts.clear();
        for (const OCRLine& line : provider.foregroundAccessibleText()) texts.push_back(line.text);
        return mentions(texts, "PELICAN");
      },
      60s, 500ms);
  EXPECT_TRUE(mentions(texts, "PELICAN")) << joined(texts);
  EXPECT_TRUE(mentions(texts, "Visible row number 1")) << joined(texts);
  for (const char* hidden : {"NARWHAL", "WALRUS", "LOBSTER", "OTTER"}) {
    EXPECT_FALSE(mentions(texts, hidden)) << hidden << "\n" << joined(texts);
  }
}

void onlyTheShownPageIsReadOn(testing::WaylandSession::Desktop desktop) {
  if (testing::WaylandSession::isInsideSession()) GTEST_SKIP() << "starts sessions; not inside one";
  const std::string missing = testing::WaylandSession::missingPrograms(desktop);
  if (!missing.empty()) GTEST_SKIP() << "the headless desktop is not installed, missing: " << missing;
  testing::WaylandSession session(testing::WaylandSession::Options{.desktop = desktop});
  session.start({"env", "GSETTINGS_BACKEND=memory", "GDK_BACKEND=wayland", "/usr/bin/python3",
                 testing::programBesideTests("application-window.py"), hiddenWindow().dump(), "--width", "800", "--height",
                 "560"},
                "window");
  EXPECT_EQ(session.runThisTestInSession("HiddenTextInSession.*"), 0);
}

TEST(HiddenTextWaylandIntegrationTest, OnlyTheShownPageIsReadOnGnome) {
  onlyTheShownPageIsReadOn(testing::WaylandSession::Desktop::gnome);
}

}  // namespace
}  // namespace orlume
