#include "OrlumeCore/Storage/XdgDirectories.hpp"

#include <cstdlib>

namespace orlume {

XdgDirectories::Environment XdgDirectories::processEnvironment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::filesystem::path> XdgDirectories::absoluteVariable(std::string_view name) const {
  const auto value = environment_(name);
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path path(*value);
  if (!path.is_absolute()) return std::nullopt;
  return path.lexically_normal();
}

std::filesystem::path XdgDirectories::homeRelative(std::string_view variable,
                                                   std::string_view fallback) const {
  if (auto path = absoluteVariable(variable)) return *path;
  const auto home = absoluteVariable("HOME");
  if (!home) {
    throw Error("cannot find the user's folders: neither " + std::string(variable) +
                " nor HOME is set to an absolute path");
  }
  return *home / fallback;
}

std::filesystem::path XdgDirectories::dataHome() const {
  return homeRelative("XDG_DATA_HOME", ".local/share");
}

std::filesystem::path XdgDirectories::stateHome() const {
  return homeRelative("XDG_STATE_HOME", ".local/state");
}

std::filesystem::path XdgDirectories::configHome() const {
  return homeRelative("XDG_CONFIG_HOME", ".config");
}

std::filesystem::path XdgDirectories::cacheHome() const {
  return homeRelative("XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> XdgDirectories::runtimeDir() const {
  return absoluteVariable("XDG_RUNTIME_DIR");
}

std::filesystem::path XdgDirectories::temporaryDir() const {
  return absoluteVariable("TMPDIR").value_or(std::filesystem::path("/tmp"));
}

}  // namespace orlume
