// A video source of a test's own on a real PipeWire server: one node of media class
// "Video/Source" that drives itself, sending the picture it was last given (BGRx, in shared
// memory) a few times a second, or only when it changed, as a compositor's screen cast does. The picture may be
// replaced at any time from any thread; its size stays the one the source was made with.
// Throws std::runtime_error when the server cannot be reached or the node does not come up.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume::testing {

class PipeWireVideoSource {
 public:
  struct Options {
    std::filesystem::path socket;  // the server's socket ("pipewire-0" in the runtime folder)
    int width = 1280;
    int height = 720;
    int framesPerSecond = 5;
    // Send a frame only when the picture changed (and once to each new listener), as a
    // compositor sends only damaged frames; otherwise every tick sends one.
    bool onlyChanges = false;
  };

  explicit PipeWireVideoSource(Options options);
  ~PipeWireVideoSource();
  PipeWireVideoSource(const PipeWireVideoSource&) = delete;
  PipeWireVideoSource& operator=(const PipeWireVideoSource&) = delete;

  // The node a consumer connects to.
  uint32_t nodeId() const noexcept { return nodeId_; }
  int width() const noexcept { return options_.width; }
  int height() const noexcept { return options_.height; }

  // What the source sends from its next frame on; a picture of another size is refused
  // (std::invalid_argument).
  void show(std::shared_ptr<const PixelImage> picture);
  // How many frames a consumer has taken so far.
  uint64_t framesSent() const;

  struct State;

 private:
  Options options_;
  std::unique_ptr<State> state_;
  uint32_t nodeId_ = 0;
};

}  // namespace orlume::testing
