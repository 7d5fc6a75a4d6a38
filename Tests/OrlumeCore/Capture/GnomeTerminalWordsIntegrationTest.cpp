// Words a terminal user shows on a real GNOME desktop are read: headless mutter, GNOME's portal
// and PipeWire, foot in its own default (dark) colours and font, tiled to the left half of the
// screen beside the empty desktop and maximised. Each screen is a page of a long listing, then
// the screen cleared and two new words shown below three empty lines, with the prompt after
// them: a mostly empty dark page. Frames come through the portal's cast as the daemon gets them
// and are read by the changed-region reader over tesseract as the daemon reads them: the first
// frame after the words were written (often caught before the terminal finished drawing), then
// the screen once it stands still; and words shown while a window covered the terminal, read
// once that window went away. Every word shown must be among the lines read (a word read
// with a space put into it counts as read, and is noted). The frames of a screen whose words were
// missed are kept as pictures among the test's artefacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/ScreenPicture.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::WaylandSession;

constexpr auto kShareDialogWithin = 150s;
constexpr int64_t kDisplay = 1;
// The pipe the terminal shows whatever is written to it from, in the report folder.
constexpr const char* kPipeName = "terminal";
// What the in-session run leaves for the test that started it: one line per word missed, and
// the count of words shown.
constexpr const char* kMissedNote = "missed";
constexpr const char* kShownNote = "shown";
constexpr const char* kSplitNote = "split";
// How the terminal is laid out, from the starting test.
constexpr const char* kLayoutNote = "layout";

// Made-up words no dictionary corrects, of the kind the user looked for, two to a screen.
const std::vector<std::string> kWords = {
    "kelbrimaxo", "dunvortel", "prasquine", "moltibrek", "fenwarosk", "glimtaver", "harpendol", "quorvelin",
    "zandrofik",  "trebolum",  "vostrapen", "ylmerond",  "cadwinsel", "brumhalt",  "ostrevane", "pelmiquar",
};

// Shown while another window covers the terminal.
const std::vector<std::string> kUncoveredWords = {"tandrovel", "quismarek"};

// A page of `ls -la` of a documentation folder, as the user had on screen before clearing it.
std::string listingPage(size_t screen) {
  std::string page = "$ ls -la /usr/share/doc | head -40\r\n";
  for (int k = 0; k < 40; ++k) {
    char line[160];
    std::snprintf(line, sizeof line, "drwxr-xr-x  2 root root  4096 Mar %2d 10:%02d lib%s-%d-doc\r\n",
                  1 + (k * 7 + static_cast<int>(screen)) % 28, (k * 13) % 60, kWords[(static_cast<size_t>(k) + screen) % kWords.size()].substr(0, 5).c_str(), k);
    page += line;
  }
  return page + "$ ";
}

// The terminal's screen after `clear; echo; echo; echo <a> <b>`.
std::string clearedScreen(const std::string& a, const std::string& b) {
  return "\033[H\033[2J\033[3J\r\n\r\n\r\n" + a + " " + b + "\r\n$ ";
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string withoutSpaces(std::string text) {
  std::erase(text, ' ');
  return text;
}

std::string joined(const std::vector<OCRLine>& lines) {
  std::string text;
  for (const OCRLine& line : lines) text += line.text + "\n";
  return text;
}

// ---- inside the session ---------------------------------------------------------------------

class GnomeTerminalWordsInSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WaylandSession::isInsideSession()) GTEST_SKIP() << "runs only inside a test's Wayland session";
  }
};

TEST_F(GnomeTerminalWordsInSession, WordsShownAfterClearAreRead) {
  const fs::path notes = std::getenv(WaylandSession::reportFolderVariable);
  std::string layout;
  std::getline(std::ifstream(notes / kLayoutNote), layout);
  testing::TemporaryDirectory state;
  PortalFrameGrabber::Options options;
  options.stateDirectory = state.path();
  options.portal.answerTimeout = kShareDialogWithin;
  options.retryAfter = 0ms;
  PortalFrameGrabber grabber(options);
  ASSERT_TRUE(grabber.ensureSession()) << grabber.waitingReason().value_or("");
  const uint32_t id = grabber.displays().at(0).cgDisplayID;
  const auto grab = [&] { return grabber.grab(id).image; };
  // The screen once it has stopped changing; given the screen before, once it has stopped
  // changing into something else (on a busy machine the terminal may not have drawn yet).
  const auto settled = [&](const std::shared_ptr<const PixelImage>& before = nullptr) {
    std::shared_ptr<const PixelImage> previous, still;
    testing::waitForCondition(
        [&] {
          auto current = grab();
          if (current && previous && std::ranges::equal(previous->bytes(), current->bytes()) &&
              !(before && std::ranges::equal(before->bytes(), current->bytes()))) {
            still = current;
          }
          previous = std::move(current);
          return still != nullptr;
        },
        20s, 250ms);
    return still;
  };
  const auto show = [&](const std::string& text) {
    std::ofstream pipe(notes / kPipeName, std::ios::binary);
    pipe << text;
  };

  ChangedRegionOCREngine engine(std::make_shared<TesseractOCREngine>());
  std::ofstream missed(notes / kMissedNote);
  size_t shown = 0;
  std::shared_ptr<const PixelImage> lastStill;
  for (size_t screen = 0; screen + 1 < kWords.size(); screen += 2) {
    show(listingPage(screen));
    const auto page = settled(lastStill);
    ASSERT_NE(page, nullptr) << "the screen never settled";
    engine.recognizeFrame(*page, kDisplay);

    show(clearedScreen(kWords[screen], kWords[screen + 1]));
    std::this_thread::sleep_for(30ms);
    const auto early = grab();
    std::string read = joined(engine.recognizeFrame(*early, kDisplay));
    const auto still = settled(page);
    lastStill = still;
    ASSERT_NE(still, nullptr) << "the screen never settled";
    read += joined(engine.recognizeFrame(*still, kDisplay));
    for (const std::string& word : {kWords[screen], kWords[screen + 1]}) {
      ++shown;
      if (lower(read).find(word) != std::string::npos) continue;
      // A word read with a space put into it was read, though misread: recognition of small
      // monospaced text sometimes parts two letters set wide apart. That is noted, not missed.
      if (lower(withoutSpaces(read)).find(word) != std::string::npos) {
        std::ofstream(notes / kSplitNote, std::ios::app) << word << "\n";
        continue;
      }
      missed << word << "\n";
      ADD_FAILURE() << layout << ": " << word << " not read; read:\n"
                    << read << "---- the still frame read whole:\n"
                    << joined(TesseractOCREngine().recognizeText(*still));
      // Kept where the starting test finds them, to keep among its artefacts.
      testing::saveScreenPictureTo(*early, notes / (layout + "-" + word + "-first.png"));
      testing::saveScreenPictureTo(*still, notes / (layout + "-" + word + "-still.png"));
    }
  }
  // A window covering the terminal goes away (the program in it ended): the words shown in the
  // terminal meanwhile, under it, are read from the frame that uncovers them.
  {
    ChildProcess::Options cover;
    cover.arguments = {"foot", "--maximized", "--", "sh", "-c", "printf 'covering page\\n'; exec sleep 600"};
    cover.environment = ChildProcess::currentEnvironment();
    auto covering = std::make_unique<ChildProcess>(std::move(cover));
    std::this_thread::sleep_for(2s);
    const auto covered = settled();
    ASSERT_NE(covered, nullptr) << "the screen never settled";
    engine.recognizeFrame(*covered, kDisplay);
    show(clearedScreen(kUncoveredWords[0], kUncoveredWords[1]));
    std::this_thread::sleep_for(1s);
    covering->stop();
    covering.reset();
    std::this_thread::sleep_for(1s);
    const auto uncovered = settled(covered);
    ASSERT_NE(uncovered, nullptr) << "the screen never settled";
    const std::string read = joined(engine.recognizeFrame(*uncovered, kDisplay));
    for (const std::string& word : kUncoveredWords) {
      ++shown;
      if (lower(withoutSpaces(read)).find(word) != std::string::npos) continue;
      missed << word << "\n";
      ADD_FAILURE() << layout << ": " << word << " not read once uncovered; read:\n" << read;
      testing::saveScreenPictureTo(*uncovered, notes / (layout + "-" + word + "-uncovered.png"));
    }
  }
  std::ofstream(notes / kShownNote) << shown << "\n";
}

// ---- the sessions ---------------------------------------------------------------------------

class GnomeTerminalWordsIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WaylandSession::isInsideSession()) GTEST_SKIP() << "starts sessions; not inside one";
    const std::string missing = WaylandSession::missingPrograms(WaylandSession::Desktop::gnome);
    if (!missing.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing;
  }

  // Runs the in-session reading with a foot window laid out by `arrange`, answering the share
  // dialog; how many words were shown and which were missed.
  void readWordsIn(const std::string& layout, const std::vector<std::string>& footOptions,
                   const std::function<void(WaylandSession&)>& arrange) {
    WaylandSession session(WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome});
    const fs::path pipe = session.reportFolder() / kPipeName;
    ASSERT_EQ(session.run({"mkfifo", "-m", "0600", pipe.string()}), 0);
    std::vector<std::string> foot = {"foot"};
    foot.insert(foot.end(), footOptions.begin(), footOptions.end());
    foot.insert(foot.end(), {"--", "sh", "-c", "while :; do cat \"$1\"; done", "sh", pipe.string()});
    session.start(foot, "foot");
    std::this_thread::sleep_for(2s);
    arrange(session);
    std::this_thread::sleep_for(1s);
    std::ofstream(session.reportFolder() / kLayoutNote) << layout << "\n";
    auto answered = std::async(std::launch::async, [&] { return session.answerShareDialog("Share", kShareDialogWithin); });
    EXPECT_EQ(session.runThisTestInSession("GnomeTerminalWordsInSession.*"), 0);
    EXPECT_TRUE(answered.get()) << "no share dialog was shown";
    std::ifstream shownNote(session.reportFolder() / kShownNote);
    size_t shown = 0;
    shownNote >> shown;
    std::ifstream missedNote(session.reportFolder() / kMissedNote);
    std::stringstream missed;
    missed << missedNote.rdbuf();
    for (const auto& entry : fs::directory_iterator(session.reportFolder())) {
      if (entry.path().extension() == ".png") {
        fs::copy_file(entry.path(), testing::artefactFolder("GnomeTerminalWords") / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
      }
    }
    EXPECT_EQ(shown, kWords.size() + kUncoveredWords.size()) << "the in-session reading did not finish";
    EXPECT_EQ(missed.str(), "") << layout << ": words missed";
    RecordProperty(layout + " words shown", static_cast<int>(shown));
    RecordProperty(layout + " words missed", missed.str());
    std::ifstream splitNote(session.reportFolder() / kSplitNote);
    std::stringstream split;
    split << splitNote.rdbuf();
    RecordProperty(layout + " words read with a space put in", split.str());
  }
};

TEST_F(GnomeTerminalWordsIntegrationTest, WordsShownAfterClearInAFootTiledBesideTheDesktopAreRead) {
  readWordsIn("half", {}, [](WaylandSession& session) {
    constexpr uint32_t superKey = 0xffeb, leftKey = 0xff51;
    session.press({superKey, leftKey});
  });
}

TEST_F(GnomeTerminalWordsIntegrationTest, WordsShownAfterClearInAMaximisedFootAreRead) {
  readWordsIn("maximised", {"--maximized"}, [](WaylandSession&) {});
}

}  // namespace
}  // namespace orlume
