#include "OrlumeCore/Capture/FrameBuffer.hpp"

#include <string>

namespace orlume {

FrameBuffer::FrameBuffer(Limits limits, Log log) : limits_(limits), log_(std::move(log)) {}

void FrameBuffer::put(int64_t momentId, FramePixels frame) {
  std::lock_guard lock(mu_);
  if (auto it = frames_.find(momentId); it != frames_.end()) eraseFrameLocked(it);
  bytes_ += frame.byteSize();
  age_.push_back(momentId);
  frames_.emplace(momentId, Entry{std::move(frame), std::prev(age_.end())});
  dropOldestLocked(momentId);
}

std::optional<FramePixels> FrameBuffer::take(int64_t momentId) {
  std::lock_guard lock(mu_);
  const auto it = frames_.find(momentId);
  if (it == frames_.end()) return std::nullopt;
  FramePixels frame = it->second.frame;  // erasing needs its size, so copy the handle
  eraseFrameLocked(it);
  inDropBurst_ = false;
  return frame;
}

bool FrameBuffer::contains(int64_t momentId) const {
  std::lock_guard lock(mu_);
  return frames_.contains(momentId);
}

size_t FrameBuffer::count() const {
  std::lock_guard lock(mu_);
  return frames_.size();
}

size_t FrameBuffer::byteSize() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

void FrameBuffer::putAXText(int64_t momentId, std::vector<OCRLine> lines) {
  std::lock_guard lock(mu_);
  axText_.insert_or_assign(momentId, std::move(lines));
}

std::optional<std::vector<OCRLine>> FrameBuffer::takeAXText(int64_t momentId) {
  std::lock_guard lock(mu_);
  const auto it = axText_.find(momentId);
  if (it == axText_.end()) return std::nullopt;
  std::vector<OCRLine> lines = std::move(it->second);
  axText_.erase(it);
  return lines;
}

void FrameBuffer::discard(int64_t momentId) {
  std::lock_guard lock(mu_);
  if (auto it = frames_.find(momentId); it != frames_.end()) eraseFrameLocked(it);
  axText_.erase(momentId);
}

void FrameBuffer::eraseFrameLocked(std::unordered_map<int64_t, Entry>::iterator it) {
  bytes_ -= it->second.frame.byteSize();
  age_.erase(it->second.age);
  frames_.erase(it);
}

void FrameBuffer::dropOldestLocked(int64_t keep) {
  while ((frames_.size() > limits_.maxFrames || bytes_ > limits_.maxBytes) && age_.front() != keep) {
    const int64_t oldest = age_.front();
    if (!inDropBurst_ && log_) {
      log_("capture: frame buffer over its limit (" + std::to_string(frames_.size()) + " frames, " +
           std::to_string(bytes_) + " bytes) — dropping the oldest parked frames, starting with moment " +
           std::to_string(oldest));
    }
    inDropBurst_ = true;
    eraseFrameLocked(frames_.find(oldest));
    axText_.erase(oldest);
  }
}

}  // namespace orlume
