// The per-user folders of the XDG base-directory convention, read from an injected environment
// so that tests never touch the real home folder. Stateless and thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orlume {

class XdgDirectories {
 public:
  using Environment = std::function<std::optional<std::string>(std::string_view name)>;

  class Error : public std::runtime_error {
   public:
    using std::runtime_error::runtime_error;
  };

  // The process's own environment.
  static Environment processEnvironment();

  explicit XdgDirectories(Environment environment = processEnvironment())
      : environment_(std::move(environment)) {}

  // $XDG_DATA_HOME, else $HOME/.local/share. Relative values are ignored, as the convention
  // says. Throws Error when neither gives an absolute folder.
  std::filesystem::path dataHome() const;
  // $XDG_STATE_HOME, else $HOME/.local/state.
  std::filesystem::path stateHome() const;
  // $XDG_CONFIG_HOME, else $HOME/.config.
  std::filesystem::path configHome() const;
  // $XDG_CACHE_HOME, else $HOME/.cache.
  std::filesystem::path cacheHome() const;
  // $XDG_RUNTIME_DIR when set and absolute; nothing otherwise.
  std::optional<std::filesystem::path> runtimeDir() const;
  // The system's temporary folder: $TMPDIR when set and absolute, else /tmp.
  std::filesystem::path temporaryDir() const;

 private:
  std::filesystem::path homeRelative(std::string_view variable, std::string_view fallback) const;
  std::optional<std::filesystem::path> absoluteVariable(std::string_view name) const;

  Environment environment_;
};

}  // namespace orlume
