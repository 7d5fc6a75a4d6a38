#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <allheaders.h>

#include "OrlumeCore/Capture/RecognitionLibraryMessages.hpp"
#include "orlumed/DaemonLog.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;

void writeBytes(const fs::path& path, uintmax_t size, char fill) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(static_cast<size_t>(size), fill);
}

char firstByte(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return static_cast<char>(in.get());
}

TEST(DaemonLogFile, RotatesOnlyALogAboveTenMillionBytesReplacingTheOlderGeneration) {
  struct Case {
    uintmax_t size;
    bool rotated;
  };
  for (const Case c : {Case{10'000'000, false}, Case{10'000'001, true}}) {
    SCOPED_TRACE(c.size);
    testing::TemporaryDirectory folder;
    const fs::path log = folder / "orlume-daemon.log";
    const fs::path older = folder / "orlume-daemon.log.1";
    writeBytes(log, c.size, 'n');
    writeBytes(older, 10, 'o');

    DaemonLogFile::prepare(log);

    EXPECT_EQ(fs::exists(log), !c.rotated);
    EXPECT_EQ(fs::file_size(older), c.rotated ? c.size : 10u);
    EXPECT_EQ(firstByte(older), c.rotated ? 'n' : 'o');
  }
}

TEST(DaemonLogFile, CreatesAMissingFolderAndLivesUnderTheStateHome) {
  testing::TemporaryDirectory folder;
  const XdgDirectories directories([&](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_STATE_HOME") return (folder / "state").string();
    if (name == "HOME") return folder.path().string();
    return std::nullopt;
  });
  const fs::path log = DaemonLogFile::location(directories);
  EXPECT_EQ(log, folder / "state" / "cc.zunt.orlume" / "orlume-daemon.log");
  EXPECT_EQ(DaemonLogFile::rotatedLocation(log), folder / "state" / "cc.zunt.orlume" / "orlume-daemon.log.1");

  DaemonLogFile::prepare(log);
  EXPECT_TRUE(fs::is_directory(log.parent_path()));
}

// Recognition and desktop libraries write their complaints to standard error without flushing;
// the daemon's own lines go to standard output. In the log both stand where they happened, and
// nothing written before the process ends (the daemon ends without running exit handlers) is
// lost or moved behind its last line.
TEST(DaemonLogFile, LibraryLinesOnStandardErrorLandInTheLogAsTheyAreWritten) {
  testing::TemporaryDirectory folder;
  const fs::path log = folder / "orlume-daemon.log";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DaemonLogFile::redirectStandardStreams(log);
    const LineSink daemonLine = standardOutputSink();
    std::fputs("Error in pixScale: pix not defined\n", stderr);
    daemonLine("capture: OCR job done\n");
    std::fprintf(stderr, "Empty page!!\n");
    daemonLine("finalized; exiting\n");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  std::ifstream in(log);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(),
            "Error in pixScale: pix not defined\n"
            "capture: OCR job done\n"
            "Empty page!!\n"
            "finalized; exiting\n");
}

// The image library under recognition wrote "Error in boxClipToRectangle: box outside rectangle"
// straight into the log, with no time and no pid. Routed, its lines are the daemon's component
// lines; unrouted again, the library writes to standard error as before.
TEST(DaemonLogFile, RecognitionLibraryLinesCarryTheDaemonsPrefix) {
  testing::TemporaryDirectory folder;
  const fs::path log = folder / "orlume-daemon.log";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DaemonLogFile::redirectStandardStreams(log);
    RecognitionLibraryMessages::routeTo(
        makeComponentLog(standardOutputSink(), [] { return int64_t{1'714'554'187'000'000'000}; }, [] { return 42; }));
    BOX* box = boxCreate(100, 100, 10, 10);
    BOX* clipped = boxClipToRectangle(box, 50, 50);  // outside: the library complains
    RecognitionLibraryMessages::routeTo({});
    BOX* again = boxClipToRectangle(box, 50, 50);
    boxDestroy(&box);
    ::_exit(clipped == nullptr && again == nullptr ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(log);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(),
            "[2024-05-01T09:03:07Z] orlumed[42] capture: recognition library: Error in boxClipToRectangle: box outside "
            "rectangle\n"
            "Error in boxClipToRectangle: box outside rectangle\n");
}

TEST(DaemonLog, LinesCarryTheUTCTimeThePidAndForComponentsTheCapturePrefix) {
  // 2024-05-01T09:03:07.9Z: fractions are cut, not rounded.
  const int64_t at = 1'714'554'187'900'000'000;
  EXPECT_EQ(iso8601UTC(at), "2024-05-01T09:03:07Z");
  EXPECT_EQ(iso8601UTC(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(iso8601UTC(-1), "1969-12-31T23:59:59Z");

  std::vector<std::string> lines;
  const LineSink sink = [&](std::string_view line) { lines.emplace_back(line); };
  int pidReads = 0;
  const Log boot = makeBootLog(sink, [&] { return at; }, 41);
  const Log component = makeComponentLog(sink, [&] { return at; }, [&] { return 42 + pidReads++; });
  boot("heartbeat");
  component("ocr: stored");
  component("again");
  component("capture: screen locked (logind)");  // a component that names itself

  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[2024-05-01T09:03:07Z] orlumed[41] heartbeat\n");
  EXPECT_EQ(lines[1], "[2024-05-01T09:03:07Z] orlumed[42] capture: ocr: stored\n");
  EXPECT_EQ(lines[2], "[2024-05-01T09:03:07Z] orlumed[43] capture: again\n");  // the pid is read per line
  EXPECT_EQ(lines[3], "[2024-05-01T09:03:07Z] orlumed[44] capture: screen locked (logind)\n");
}

}  // namespace
}  // namespace orlume::daemon
