#include "OrlumeCore/Capture/Linux/SwayFocus.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Common/FileDescriptor.hpp"

namespace orlume::sway_focus {

namespace {

using json = nlohmann::json;

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr uint32_t kGetTree = 4;
constexpr uint32_t kLargestAnswer = 64u << 20;

std::optional<std::string> text(const json& node, const char* key) {
  const auto found = node.find(key);
  if (found == node.end() || !found->is_string() || found->get_ref<const std::string&>().empty()) return std::nullopt;
  return found->get<std::string>();
}

// Depth first through tiled and floating children; the one window whose "focused" is true.
const json* findFocused(const json& node, int depth) {
  if (depth > 64 || !node.is_object()) return nullptr;
  const auto focused = node.find("focused");
  if (focused != node.end() && focused->is_boolean() && focused->get<bool>()) return &node;
  for (const char* children : {"nodes", "floating_nodes"}) {
    const auto list = node.find(children);
    if (list == node.end() || !list->is_array()) continue;
    for (const json& child : *list) {
      if (const json* found = findFocused(child, depth + 1)) return found;
    }
  }
  return nullptr;
}

// Waits for the socket until `deadline`: whether it is ready for `events`.
bool ready(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return false;
  pollfd one{fd, events, 0};
  return ::poll(&one, 1, static_cast<int>(left.count())) == 1 && (one.revents & events) != 0;
}

bool writeAll(int fd, const char* data, size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    if (!ready(fd, POLLOUT, deadline)) return false;
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool readAll(int fd, char* data, size_t size, std::chrono::steady_clock::time_point deadline) {
  while (size > 0) {
    if (!ready(fd, POLLIN, deadline)) return false;
    const ssize_t got = ::recv(fd, data, size, 0);
    if (got <= 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<std::string> socketOfEnvironment() {
  const char* path = std::getenv("SWAYSOCK");
  if (path == nullptr || *path == '\0') return std::nullopt;
  return std::string(path);
}

std::optional<FocusedWindow> focusedIn(std::string_view tree) {
  const json root = json::parse(tree, nullptr, false);
  if (root.is_discarded()) return std::nullopt;
  const json* node = findFocused(root, 0);
  // Only a window has a process: a focused output or workspace (nothing open there) is none.
  if (node == nullptr || !node->contains("pid")) return std::nullopt;
  FocusedWindow window;
  window.appId = text(*node, "app_id");
  window.title = text(*node, "name");
  if (const auto properties = node->find("window_properties"); properties != node->end() && properties->is_object()) {
    window.windowClass = text(*properties, "class");
    window.windowInstance = text(*properties, "instance");
  }
  if (const auto pid = node->find("pid"); pid->is_number_integer() && pid->get<int64_t>() > 0) {
    window.pid = static_cast<int32_t>(pid->get<int64_t>());
  }
  return window;
}

Answer ask(const std::string& socketPath, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  sockaddr_un address{};
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return {};
  const FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    return {};
  }
  char request[14];
  std::memcpy(request, kMagic, sizeof kMagic);
  const uint32_t length = 0;
  std::memcpy(request + 6, &length, 4);
  std::memcpy(request + 10, &kGetTree, 4);
  if (!writeAll(fd.get(), request, sizeof request, deadline)) return {};
  char header[14];
  if (!readAll(fd.get(), header, sizeof header, deadline) || std::memcmp(header, kMagic, sizeof kMagic) != 0) return {};
  uint32_t size = 0, type = 0;
  std::memcpy(&size, header + 6, 4);
  std::memcpy(&type, header + 10, 4);
  if (type != kGetTree || size > kLargestAnswer) return {};
  std::string tree(size, '\0');
  if (!readAll(fd.get(), tree.data(), size, deadline)) return {};
  return {.answered = true, .focused = focusedIn(tree)};
}

}  // namespace orlume::sway_focus
