// The front window on sway as the daemon records it and the blocklist judges it: sway's answer
// (its IPC tree) comes from a stand-in server on a socket of the test's own, the processes that
// draw the windows are real (copies of a shell under the names their programs give).
#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Answers every GET_TREE on `path` with `tree`, as sway does, until it is destroyed.
class StandInSway {
 public:
  StandInSway(const fs::path& path, std::string tree) : tree_(std::move(tree)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) {
      throw std::runtime_error("cannot listen at " + path.string());
    }
    server_ = std::thread([this] {
      while (true) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;  // shut down
        char request[14];
        if (::recv(client, request, sizeof request, MSG_WAITALL) == static_cast<ssize_t>(sizeof request)) {
          std::string answer = "i3-ipc";
          const uint32_t size = static_cast<uint32_t>(tree_.size()), type = 4;
          answer.append(reinterpret_cast<const char*>(&size), 4).append(reinterpret_cast<const char*>(&type), 4);
          answer += tree_;
          (void)!::write(client, answer.data(), answer.size());
        }
        ::close(client);
      }
    });
  }
  ~StandInSway() {
    ::shutdown(listener_, SHUT_RDWR);
    server_.join();
    ::close(listener_);
  }

 private:
  int listener_ = -1;
  std::string tree_;
  std::thread server_;
};

// A process whose command and file are named `name`: a copy of the shell, waiting on its input.
std::unique_ptr<testing::ChildProcess> processNamed(const testing::TemporaryDirectory& folder, const std::string& name) {
  const fs::path copy = folder / name;
  if (!fs::exists(copy)) fs::copy_file("/bin/dash", copy);
  auto process = std::make_unique<testing::ChildProcess>(
      testing::ChildProcess::Options{.arguments = {copy.string(), "-c", "echo ready; read line; true"},
                                     .environment = testing::ChildProcess::currentEnvironment(),
                                     .pipeStandardInput = true,
                                     .pipeStandardOutput = true});
  if (process->readLine(30s) != "ready") throw std::runtime_error(name + " did not start");
  return process;
}

// An Xwayland window is recorded by its class, as on X11, never by the interpreter that draws it
// (KeePass 2 runs in mono); and every name the focused window gives, its app_id, either part of
// its class or its process's name, keeps a password manager out.
TEST(WaylandContextProviderTest, OnSwayAnXwaylandWindowIsKnownByItsClassAndBlockedByAnyOfItsNames) {
  testing::TemporaryDirectory folder;
  const struct {
    const char* what;
    std::optional<std::string> appId, windowClass, instance;
    std::string process;
    std::string recordedAs;
    bool blocked;
  } cases[] = {
      {"KeePass 2 under mono", std::nullopt, "KeePass2", "keepass2", "mono", "KeePass2", true},
      {"an Xwayland window of a blocked process", std::nullopt, "Notes", "notes", "keepassxc", "Notes", true},
      {"an Xwayland window of a blocked instance", std::nullopt, "Notes", "keepass2", "mono", "Notes", true},
      {"an Xwayland program of no list", std::nullopt, "Notes", "notes", "mono", "Notes", false},
      {"a Wayland client of a blocked process", "org.example.Notes", std::nullopt, std::nullopt, "bitwarden",
       "org.example.Notes", true},
      {"a Wayland client of no list", "org.example.Notes", std::nullopt, std::nullopt, "notekeeper",
       "org.example.Notes", false},
      {"a window that names nothing", std::nullopt, std::nullopt, std::nullopt, "notekeeper", "notekeeper", false},
  };
  int served = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto process = processNamed(folder, c.process);
    nlohmann::json window = {{"type", "con"}, {"focused", true}, {"name", "Vault"}, {"pid", process->pid()}};
    window["app_id"] = c.appId ? nlohmann::json(*c.appId) : nlohmann::json();
    if (c.windowClass || c.instance) {
      window["window_properties"] = {{"class", c.windowClass.value_or("")}, {"instance", c.instance.value_or("")}};
    }
    nlohmann::json workspace = {{"type", "workspace"}, {"focused", false}};
    workspace["nodes"] = nlohmann::json::array({window});
    nlohmann::json output = {{"type", "output"}, {"focused", false}};
    output["nodes"] = nlohmann::json::array({workspace});
    nlohmann::json tree = {{"type", "root"}, {"focused", false}};
    tree["nodes"] = nlohmann::json::array({output});
    const fs::path socket = folder / ("sway-" + std::to_string(++served) + ".sock");
    StandInSway sway(socket, tree.dump());
    WaylandContextProvider provider(
        nullptr, nullptr,
        WaylandContextProvider::Options{.windowDeadline = 5s,
                                        .ownWindows = std::make_shared<OwnWindowsWatch>(folder / "runtime"),
                                        .swaySocket = socket.string()});
    const CaptureContext front = provider.currentContext();
    EXPECT_EQ(front.windowTitle, "Vault");
    EXPECT_EQ(front.appBundleId, c.recordedAs);
    EXPECT_EQ(front.appName, c.process) << "the process drawing it";
    EXPECT_EQ(PrivacyGate::exclusion(front, false, PrivacyConfig::defaults()).has_value(), c.blocked)
        << front.appBundleId.value_or("-") << " / " << front.appName.value_or("-");
    process->closeStandardInput();
    EXPECT_EQ(process->wait(), 0);
  }
}

}  // namespace
}  // namespace orlume
