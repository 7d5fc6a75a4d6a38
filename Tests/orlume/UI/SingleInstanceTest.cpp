#include "orlume/UI/SingleInstance.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <cstddef>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "QtTestApplication.hpp"
#include "Support/DirectoriesFrom.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A user the tests' own is not.
constexpr uid_t kOtherUser = 65534;

// A new socket of the other user, bound to nothing yet; -1 when it cannot be had. Runs in a
// forked child only (no allocation, no locks).
int otherUsersSocket() {
  if (::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 || ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
    return -1;
  }
  return ::socket(AF_UNIX, SOCK_STREAM, 0);
}

sockaddr_un abstractAddress(const std::string& name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return address;
}

// Hands `request` over from a thread of its own, as a second launch does, while this thread
// runs the event loop for the app that listens.
bool handOverWhileListening(const std::vector<QString>& paths, const std::string& request) {
  std::atomic<bool> handed = false;
  std::atomic<bool> finished = false;
  std::thread launch([&] {
    handed = SingleInstance::handOver(paths, request, 2000);
    finished = true;
  });
  testing::processEventsUntil([&] { return finished.load(); }, 30s);
  launch.join();
  return handed.load();
}

// The running app listens in its private folder while it can; where the folder cannot hold a
// socket, by name, and a later launch reaches it either way.
TEST(SingleInstanceTest, ALaterLaunchReachesTheAppInItsFolderOrByNameWhereTheFolderHoldsNoSocket) {
  testing::qtTestApplication();
  testing::TemporaryDirectory home;
  const XdgDirectories directories = testing::directoriesFrom(
      {{"HOME", home.path().string()}, {"XDG_RUNTIME_DIR", (home / "run").string()}});
  fs::create_directories(home / "run");
  const std::vector<QString> paths = SingleInstance::socketPaths(directories);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].toStdString(), (home / "run" / "orlume" / "app.socket").string());
  EXPECT_EQ(paths[1].toStdString(), "@" + OwnWindowsFlag::appSocketName(home / "run" / "orlume"));

  const struct {
    const char* what;
    std::vector<QString> listenAt;
    bool socketLeftBehind;  // by an app that ended without removing it
    std::optional<QString> listening;
    std::string logged;  // what the app's log says, in part; empty: nothing
  } cases[] = {
      {"in the folder", paths, false, paths[0], ""},
      {"in the folder, in place of a socket an ended app left", paths, true, paths[0], ""},
      {"by name, where the folder holds no socket",
       {QString::fromStdString((home / "gone" / "app.socket").string()), paths[1]}, false, paths[1],
       "a second launch finds this one by name instead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.socketLeftBehind) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, c.listenAt.front().toStdString().c_str(), sizeof address.sun_path - 1);
      ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
      ASSERT_TRUE(fs::exists(c.listenAt.front().toStdString()));
    }
    SingleInstance app;
    std::vector<std::optional<std::string>> requests;
    app.onRequest = [&](const std::optional<std::string>& request) { requests.push_back(request); };
    std::vector<std::string> log;
    EXPECT_EQ(app.listen(c.listenAt, [&](std::string_view line) { log.emplace_back(line); }), c.listening);
    if (c.logged.empty()) {
      EXPECT_TRUE(log.empty()) << log.front();
    } else {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log.front().find(c.logged), std::string::npos) << log.front();
      EXPECT_NE(log.front().find("gone"), std::string::npos) << "the reason: " << log.front();
    }
    EXPECT_TRUE(handOverWhileListening(paths, "settings"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !requests.empty(); }, 10s));
    EXPECT_EQ(requests.front(), "settings");
  }

  // Nowhere to listen: the log says that no later launch finds this app.
  SingleInstance alone;
  std::vector<std::string> log;
  EXPECT_EQ(alone.listen({QString::fromStdString((home / "gone" / "app.socket").string())},
                         [&](std::string_view line) { log.emplace_back(line); }),
            std::nullopt);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log.front().find("a second launch will not find this one"), std::string::npos) << log.front();
}

// A name in the abstract namespace has no folder whose mode keeps other users out: a request
// from another user is refused, and a launch hands its request to no other user's process that
// took the name first.
TEST(SingleInstanceTest, NeitherARequestFromAnotherUserIsTakenNorIsOneHandedToAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to act as another user";
  testing::qtTestApplication();
  testing::TemporaryDirectory home;
  const std::string name = OwnWindowsFlag::appSocketName(home / "orlume");
  {
    SingleInstance app;
    std::vector<std::optional<std::string>> requests;
    app.onRequest = [&](const std::optional<std::string>& request) { requests.push_back(request); };
    ASSERT_EQ(app.listen({"@" + QString::fromStdString(name)}), "@" + QString::fromStdString(name));

    socklen_t length = 0;
    const sockaddr_un address = abstractAddress(name, length);
    const pid_t other = ::fork();
    if (other == 0) {
      const int fd = otherUsersSocket();
      if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) ::_exit(3);
      const char request[] = "browse\n";
      ::_exit(::write(fd, request, sizeof request - 1) == sizeof request - 1 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's request was not even sent";
    // The user's own request comes after it: once this one is in, the other's was dealt with.
    EXPECT_TRUE(handOverWhileListening({"@" + QString::fromStdString(name)}, "settings"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return !requests.empty() && requests.back() == "settings"; }, 10s));
    EXPECT_EQ(requests, (std::vector<std::optional<std::string>>{"settings"}));
  }

  // Another user's process holds the name: the launch does not take it for the app.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t squatter = ::fork();
  if (squatter == 0) {
    ::close(ready[0]);
    socklen_t length = 0;
    const sockaddr_un address = abstractAddress(name, length);
    const int fd = otherUsersSocket();
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    while (true) {
      const int client = ::accept(fd, nullptr, nullptr);
      char buffer[64];
      while (client >= 0 && ::read(client, buffer, sizeof buffer) > 0) {
      }
      if (client >= 0) ::close(client);
    }
  }
  ::close(ready[1]);
  char mark = 0;
  ASSERT_EQ(::read(ready[0], &mark, 1), 1) << "the other user's process did not take the name";
  ::close(ready[0]);
  EXPECT_FALSE(SingleInstance::handOver("@" + QString::fromStdString(name), std::string("settings"), 2000));
  ::kill(squatter, SIGKILL);
  ::waitpid(squatter, nullptr, 0);
}

}  // namespace
}  // namespace orlume::ui
