// Real cursors and a real letter drawn late, on Xvfb: every frame of a blinking caret (a
// terminal's block on an empty cell and over a letter, a GTK text view's line, light and dark)
// is nothing drawn beside the others, and a terminal or GTK window that draws its line's first
// letter late has drawn something.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/FrameDifference.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "Support/ApplicationWindow.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/TerminalWindow.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;

// The distinct screens seen over `span`, read every 120 ms (a caret blinks every half second or so).
std::vector<std::shared_ptr<const PixelImage>> distinctScreens(const testing::XvfbServer& x,
                                                               std::chrono::milliseconds span) {
  ScreenCaptureFrameGrabber grabber(ScreenCaptureFrameGrabber::Options{.displayName = x.display()});
  std::vector<std::shared_ptr<const PixelImage>> seen;
  for (auto end = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < end;) {
    auto screen = grabber.grab(ContextProvider::mainDisplayID).image;
    const bool known = std::ranges::any_of(
        seen, [&](const auto& earlier) { return std::ranges::equal(earlier->bytes(), screen->bytes()); });
    if (!known) seen.push_back(std::move(screen));
    std::this_thread::sleep_for(120ms);
  }
  return seen;
}

// Every pair of the screens differs by cursors alone; at least two of them, or the caret never blinked.
void expectOnlyACaretBlinked(const std::vector<std::shared_ptr<const PixelImage>>& screens) {
  ASSERT_GE(screens.size(), 2u) << "the caret did not blink";
  for (size_t i = 0; i < screens.size(); ++i) {
    for (size_t j = i + 1; j < screens.size(); ++j) {
      EXPECT_FALSE(FrameDifference::beyondTextCursors(*screens[i], *screens[j])) << i << " against " << j;
    }
  }
}

TEST(FrameDifferenceIntegrationTest, ATerminalsBlinkingBlockIsNothingDrawn) {
  const struct {
    const char* name;
    bool dark;
    std::string text;  // what the terminal shows; the cursor stays where it ends
  } cases[] = {
      {"on an empty cell", false, "Saffron and timber orders wait for the supplier.\n$ "},
      {"over a letter, dark", true, "Quarterly notes for the harbor project\033[1;9H"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::XvfbServer x;
    testing::TerminalWindow terminal(
        x, {.dark = c.dark, .columns = 70, .rows = 10, .cursorShown = true, .cursorBlinks = true});
    terminal.write(c.text);
    std::this_thread::sleep_for(500ms);
    expectOnlyACaretBlinked(distinctScreens(x, 4s));
  }
}

TEST(FrameDifferenceIntegrationTest, AGtkTextViewsBlinkingCaretIsNothingDrawn) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    testing::PrivateSessionBus bus;
    testing::XvfbServer x;
    const nlohmann::json content = {
        {"kind", "editor"}, {"title", "notes"}, {"lines", {"Meeting notes for Tuesday", "Walnut and velvet samples"}}};
    std::vector<std::string> options = {"--width", "700", "--height", "300"};
    if (dark) options.push_back("--dark");
    // No accessibility bus here: the toolkit is told not to look for one.
    auto window = testing::showApplicationWindow(bus, x, content, options, "the editor", {{"NO_AT_BRIDGE", "1"}});
    expectOnlyACaretBlinked(distinctScreens(x, 4s));
  }
}

TEST(FrameDifferenceIntegrationTest, ALetterDrawnLateIsSomethingDrawn) {
  {
    SCOPED_TRACE("terminal");
    testing::XvfbServer x;
    testing::TerminalWindow terminal(x, {.columns = 70, .rows = 10});
    terminal.write("$ echo  ESTREL marsh");
    const auto halfDrawn = testing::settledScreen(x);
    ASSERT_TRUE(halfDrawn);
    terminal.write("\033[1;8HK");
    std::shared_ptr<const PixelImage> finished;
    ASSERT_TRUE(testing::waitForCondition(
        [&] {
          finished = testing::settledScreen(x);
          return finished && !std::ranges::equal(finished->bytes(), halfDrawn->bytes());
        },
        20s, 100ms));
    EXPECT_TRUE(FrameDifference::beyondTextCursors(*halfDrawn, *finished));
  }
  {
    SCOPED_TRACE("GTK window");
    testing::PrivateSessionBus bus;
    testing::XvfbServer x;
    const nlohmann::json content = {
        {"kind", "drawing"}, {"title", "Terminal"}, {"line", "$ echo KESTREL marsh"}, {"late", "KESTREL"}};
    // Drawn without the K until it is told to finish on its standard input.
    auto window = testing::showApplicationWindow(bus, x, content, {"--width", "700", "--height", "200"},
                                                 "the drawing window", {{"NO_AT_BRIDGE", "1"}}, true);
    const auto halfDrawn = testing::settledScreen(x);
    ASSERT_TRUE(halfDrawn);
    window->writeStandardInput("finish\n");
    ASSERT_EQ(window->readLine(30s).value_or(""), "finished");
    const auto finished = testing::settledScreen(x);
    ASSERT_TRUE(finished);
    EXPECT_TRUE(FrameDifference::beyondTextCursors(*halfDrawn, *finished));
  }
}

}  // namespace
}  // namespace orlume
