// A screen for measuring the daemon in a headless Wayland session whose own portal cannot cast:
// the lines of a text file, drawn at 1920x1080 and sent as a PipeWire video node (a frame only
// when the text changed, as a compositor sends damaged frames), shared by a stand-in for the
// desktop portal's screen cast on the session bus. The file is read again whenever it changes;
// when it has more lines than fit, the last ones are shown, as an editor scrolls.
//
//   orlume-stand-in-screen TEXT-FILE
//
// Needs DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR (where PipeWire's "pipewire-0" socket
// lives). Prints "ready" once the portal answers; runs until SIGINT or SIGTERM.
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Support/PipeWireVideoSource.hpp"
#include "Support/StandInScreenCastPortal.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

std::vector<std::string> readLines(const std::filesystem::path& file, size_t fitting) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() > fitting) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(fitting));
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TEXT-FILE\n", argv[0]);
    return 2;
  }
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (bus == nullptr || runtime == nullptr) {
    std::fprintf(stderr, "stand-in screen: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR must be set\n");
    return 2;
  }
  std::signal(SIGINT, requestStop);
  std::signal(SIGTERM, requestStop);
  const std::filesystem::path file = argv[1];
  const orlume::testing::TextScreenLayout layout{.width = kWidth, .height = kHeight, .fontPixels = 18, .lineSpacing = 28};
  const auto fitting = static_cast<size_t>((kHeight - layout.firstBaseline) / layout.lineSpacing);
  try {
    const std::filesystem::path socket = std::filesystem::path(runtime) / "pipewire-0";
    orlume::testing::PipeWireVideoSource source(
        {.socket = socket, .width = kWidth, .height = kHeight, .framesPerSecond = 5, .onlyChanges = true});
    source.show(orlume::testing::renderTextScreen(readLines(file, fitting), layout).image);
    orlume::testing::StandInScreenCastPortal portal(
        {.busAddress = bus,
         .pipeWireSocket = socket,
         .monitors = {{.nodeId = source.nodeId(), .x = 0, .y = 0, .width = kWidth, .height = kHeight}}});
    std::printf("ready\n");
    std::fflush(stdout);
    std::filesystem::file_time_type shownTime{};
    std::uintmax_t shownSize = 0;
    while (stopRequested == 0) {
      std::error_code error;
      const auto time = std::filesystem::last_write_time(file, error);
      const auto size = error ? 0 : std::filesystem::file_size(file, error);
      if (!error && (time != shownTime || size != shownSize)) {
        shownTime = time;
        shownSize = size;
        source.show(orlume::testing::renderTextScreen(readLines(file, fitting), layout).image);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "stand-in screen: %s\n", error.what());
    return 1;
  }
  return 0;
}
