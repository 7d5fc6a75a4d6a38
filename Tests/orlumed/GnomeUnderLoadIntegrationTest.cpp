// The daemon program on headless GNOME (mutter, its portal, PipeWire, a keyring, the accessibility
// bus) on a machine kept busy by other programs, three per processor at ordinary priority: a page
// of words foot shows when the daemon starts and that then stands still, and words shown after
// `clear`, are every one found by the user's search. Runs alone: the load is its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/BusyPrograms.hpp"
#include "Support/MadeUpWords.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::WaylandSession;

constexpr auto kDialogWithin = 300s;
constexpr auto kFoundWithin = 600s;


std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class GnomeUnderLoadIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = WaylandSession::missingPrograms(WaylandSession::Desktop::gnome);
    if (!missing.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing;
    session_ = std::make_unique<WaylandSession>(WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome});
    keyring_ = std::make_unique<testing::PrivateKeyring>(*session_);
    folder_ = session_->userFolder("under-load");
  }

  void TearDown() override {
    if (daemon_) daemon_->stop(60s);
    daemon_.reset();
    keyring_.reset();
    session_.reset();
  }

  ChildProcess::Environment daemonEnvironment() const {
    ChildProcess::Environment environment = session_->environment();
    environment["XDG_DATA_HOME"] = (folder_ / "data").string();
    environment["XDG_STATE_HOME"] = (folder_ / "state").string();
    environment["XDG_CONFIG_HOME"] = (folder_ / "config").string();
    environment["XDG_CACHE_HOME"] = (folder_ / "cache").string();
    // The boot's model download must never leave the machine: port 9 refuses at once.
    environment["ORLUME_MODEL_BASE_URL"] = "http://127.0.0.1:9";
    return environment;
  }

  static std::string programBeside(const std::string& name) {
    return (fs::path(ChildProcess::currentExecutable()).parent_path() / name).string();
  }

  std::string log() const { return readText(folder_ / "state" / "cc.zunt.orlume" / "orlume-daemon.log"); }

  // What `orlumed search` prints for `word`, run as the session's user: the user's own road.
  std::string search(const std::string& word) const {
    ChildProcess child(ChildProcess::Options{
        .arguments = session_->asSessionUser({programBeside("orlumed"), "search", word}),
        .environment = daemonEnvironment(),
        .pipeStandardOutput = true,
        .standardErrorFile = (folder_ / "search.err").string()});
    std::string printed;
    while (auto line = child.readLine(60s)) printed += *line + "\n";
    child.wait();
    return printed;
  }

  bool searchFinds(const std::string& word) const {
    std::istringstream lines(search(word));
    std::string line;
    std::getline(lines, line);  // the heading, which names the word anyway
    while (std::getline(lines, line)) {
      std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
      if (line.find(word) != std::string::npos) return true;
    }
    return false;
  }

  // The words not yet found once all are, once `within` has passed, or once the daemon's log
  // tells of a reading that failed: on a busy machine none may, so that is the answer already.
  std::vector<std::string> notFound(std::vector<std::string> words, std::chrono::seconds within) const {
    testing::waitForCondition(
        [&] {
          std::erase_if(words, [&](const std::string& word) { return searchFinds(word); });
          return words.empty() || log().find("stays to do and is read again") != std::string::npos;
        },
        within, 2s);
    return words;
  }

  std::unique_ptr<WaylandSession> session_;
  std::unique_ptr<testing::PrivateKeyring> keyring_;
  fs::path folder_;
  std::unique_ptr<ChildProcess> daemon_;
};

TEST_F(GnomeUnderLoadIntegrationTest, OnABusyMachineAPageShownAtStartAndWordsAfterClearAreEveryOneFound) {
  const fs::path pipe = folder_ / "terminal";
  ASSERT_EQ(session_->run({"mkfifo", "-m", "0600", pipe.string()}), 0);
  session_->start({"foot", "--", "sh", "-c", "while :; do cat \"$1\"; done", "sh", pipe.string()}, "foot-terminal");
  // The terminal's shell reads the pipe once it runs: a write waits for that reader, and a
  // terminal that never comes up fails here rather than hanging the test.
  const auto show = [&](const std::string& text) {
    int fd = -1;
    ASSERT_TRUE(testing::waitForCondition(
        [&] { return (fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 60s, 100ms))
        << "the terminal never read its pipe";
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EAGAIN) {
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, -1);
        continue;
      }
      ASSERT_GT(n, 0) << std::strerror(errno);
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  };
  const std::vector<std::string> page = testing::madeUpWords(45, 1);
  std::string shown = "\033[H\033[2J";
  for (size_t i = 0; i < page.size(); ++i) shown += page[i] + ((i + 1) % 5 == 0 ? "\r\n" : " ");
  show(shown + "$ ");
  const testing::BusyPrograms busy(3 * static_cast<int>(std::thread::hardware_concurrency()));
  daemon_ = std::make_unique<ChildProcess>(
      ChildProcess::Options{.arguments = session_->asSessionUser({programBeside("orlumed")}),
                            .environment = daemonEnvironment(),
                            .standardErrorFile = (folder_ / "orlumed.err").string()});
  ASSERT_TRUE(session_->answerShareDialog("Share", kDialogWithin)) << log();
  EXPECT_EQ(notFound(page, kFoundWithin), std::vector<std::string>{}) << log();
  const std::vector<std::string> afterClear = testing::madeUpWords(2, 9);
  show("\033[H\033[2J\033[3J\r\n\r\n\r\n" + afterClear[0] + " " + afterClear[1] + "\r\n$ ");
  EXPECT_EQ(notFound(afterClear, kFoundWithin), std::vector<std::string>{}) << log();
  EXPECT_EQ(log().find("cut off"), std::string::npos) << "an ordinary screen was cut off:\n" << log();
}

}  // namespace
}  // namespace orlume
