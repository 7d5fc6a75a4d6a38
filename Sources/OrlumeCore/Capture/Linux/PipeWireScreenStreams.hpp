// The video streams of a screen-cast session, read from PipeWire over the portal's descriptor:
// one stream per monitor, each holding only the newest buffer the compositor delivered (older
// ones go straight back), so a frame costs a copy only when somebody asks for it.
// Convention: construction and frame reads throw PipeWireError. Thread-safe: the streams run
// on their own PipeWire thread; latestFrame() may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/Linux/X11ImageReader.hpp"

namespace orlume {

class PipeWireError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PipeWireScreenStreams {
 public:
  // Connects over `fd` (taken: closed with the object) and opens one stream per node.
  PipeWireScreenStreams(int fd, const std::vector<uint32_t>& nodeIds);
  ~PipeWireScreenStreams();
  PipeWireScreenStreams(const PipeWireScreenStreams&) = delete;
  PipeWireScreenStreams& operator=(const PipeWireScreenStreams&) = delete;

  // A copy of the newest frame of `nodeId` as tightly packed BGRA (alpha 255), waiting up to
  // `wait` for a first frame. Throws PipeWireError when the node is not one of ours, its stream
  // failed or ended, or no frame came in time. `arrivedAt`, when given, gets the moment the
  // frame arrived from the compositor.
  BgraImage latestFrame(uint32_t nodeId, std::chrono::milliseconds wait,
                        std::chrono::steady_clock::time_point* arrivedAt = nullptr);

  // Whether any stream failed or ended (the session must be opened again).
  bool hasFailed() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace orlume
