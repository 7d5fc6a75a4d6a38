#include "Support/FakeAudioSource.hpp"

#include <sndfile.h>

#include <stdexcept>
#include <vector>

#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"

namespace orlume::testing {

FakeAudioSource::FakeAudioSource(std::filesystem::path directory, AudioSourceKind kind, InstantClock now)
    : directory_(std::move(directory)), kind_(kind), now_(std::move(now)) {}

FakeAudioSource::~FakeAudioSource() {
  std::lock_guard lock(mu_);
  closeFileLocked();
}

void FakeAudioSource::closeFileLocked() {
  if (!file_) return;
  sf_close(file_);
  file_ = nullptr;
  if (info_) closedLengths_.remember(info_->id(), framesInFile_, info_->sampleRate);
}

std::optional<int64_t> FakeAudioSource::soundNanos(int64_t segmentId) const {
  std::lock_guard lock(mu_);
  if (!tellsSoundLength_) return std::nullopt;
  return closedLengths_.nanos(segmentId);
}

void FakeAudioSource::tellSoundLength(bool tells) {
  std::lock_guard lock(mu_);
  tellsSoundLength_ = tells;
}

void FakeAudioSource::prepareSegmentLocked() {
  closeFileLocked();
  pending_ = now_();
}

void FakeAudioSource::start() {
  ++startCalls_;
  std::lock_guard lock(mu_);
  if (failingStarts_ > 0) {
    --failingStarts_;
    if (startsFailOddly_) throw 7;
    if (startsLackDevice_) throw AudioDeviceMissing(startFailure_);
    throw std::runtime_error(startFailure_);
  }
  std::filesystem::create_directories(directory_);
  prepareSegmentLocked();
  recording_ = true;
  listening_ = false;
}

void FakeAudioSource::stop() {
  ++stopCalls_;
  std::lock_guard lock(mu_);
  closeFileLocked();
  recording_ = false;
  listening_ = false;
  lastSignalAt_ = 0;
}

bool FakeAudioSource::isHealthy() {
  ++healthChecks_;
  std::lock_guard lock(mu_);
  return recording_ && healthy_;
}

std::optional<AudioSegmentInfo> FakeAudioSource::currentSegment() const {
  std::lock_guard lock(mu_);
  return info_;
}

void FakeAudioSource::roll() {
  ++rollCalls_;
  std::lock_guard lock(mu_);
  if (!recording_ || ignoresRoll_) return;
  prepareSegmentLocked();
}

void FakeAudioSource::listen() {
  ++listenCalls_;
  std::lock_guard lock(mu_);
  if (failingListens_ > 0) {
    --failingListens_;
    throw std::runtime_error(listenFailure_);
  }
  closeFileLocked();
  pending_.reset();
  recording_ = false;
  listening_ = true;
}

int64_t FakeAudioSource::lastSignalAtNanos() const {
  std::lock_guard lock(mu_);
  return lastSignalAt_;
}

bool FakeAudioSource::isCapturingNow() const {
  std::lock_guard lock(mu_);
  return recording_;
}

bool FakeAudioSource::isListening() const {
  std::lock_guard lock(mu_);
  return listening_;
}

void FakeAudioSource::deliver(int64_t frames, float amplitude, double sampleRate, int channels) {
  std::lock_guard lock(mu_);
  if (!recording_ && !listening_) return;
  if (amplitude >= signalThreshold || -amplitude >= signalThreshold) lastSignalAt_ = now_().wallclockNanos;
  if (!recording_) return;
  if (!file_ && pending_) {
    const std::filesystem::path url = directory_ / AudioSegmentFileName::recording(kind_, pending_->wallclockNanos);
    SF_INFO format{};
    format.samplerate = static_cast<int>(sampleRate);
    format.channels = channels;
    format.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    file_ = sf_open(url.c_str(), SFM_WRITE, &format);
    info_ = AudioSegmentInfo(*pending_, url, sampleRate, channels);
    framesInFile_ = 0;
    pending_.reset();
  }
  if (!file_) return;
  const std::vector<float> samples(static_cast<size_t>(frames * channels), amplitude);
  framesInFile_ += sf_writef_float(file_, samples.data(), frames);
}

void FakeAudioSource::failStarts(int count, std::string message) {
  std::lock_guard lock(mu_);
  failingStarts_ = count;
  startsLackDevice_ = false;
  startsFailOddly_ = false;
  startFailure_ = std::move(message);
}

void FakeAudioSource::failStartsForNoDevice(int count, std::string message) {
  std::lock_guard lock(mu_);
  failingStarts_ = count;
  startsLackDevice_ = true;
  startsFailOddly_ = false;
  startFailure_ = std::move(message);
}

void FakeAudioSource::failStartsOddly(int count) {
  std::lock_guard lock(mu_);
  failingStarts_ = count;
  startsLackDevice_ = false;
  startsFailOddly_ = true;
}

void FakeAudioSource::hearDeviceNews() {
  std::lock_guard lock(mu_);
  if (!deviceNews_) deviceNews_ = 0;
}

void FakeAudioSource::announceDevice() {
  std::lock_guard lock(mu_);
  if (deviceNews_) ++*deviceNews_;
}

std::optional<uint64_t> FakeAudioSource::deviceNews() const {
  std::lock_guard lock(mu_);
  return deviceNews_;
}

void FakeAudioSource::failListens(int count, std::string message) {
  std::lock_guard lock(mu_);
  failingListens_ = count;
  listenFailure_ = std::move(message);
}

void FakeAudioSource::setHealthy(bool healthy) {
  std::lock_guard lock(mu_);
  healthy_ = healthy;
}

void FakeAudioSource::setIgnoresRoll(bool ignores) {
  std::lock_guard lock(mu_);
  ignoresRoll_ = ignores;
}

}  // namespace orlume::testing
