#include "OrlumeCore/Audio/Linux/SystemAudioSource.hpp"

#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Audio/SystemAudioWatchdog.hpp"

namespace orlume {

namespace {

std::string describe(SystemAudioSource::AudioError::Code code, int status) {
  const std::string st = std::to_string(status);
  switch (code) {
    case SystemAudioSource::AudioError::Code::tapFormatUnavailable: return "tap format unavailable (" + st + ")";
    case SystemAudioSource::AudioError::Code::ioProcFailed: return "IO proc create failed (" + st + ")";
    case SystemAudioSource::AudioError::Code::deviceStartFailed: return "aggregate device start failed (" + st + ")";
    case SystemAudioSource::AudioError::Code::noSoundServer: return "no sound server";
  }
  return "system audio failed (" + st + ")";
}

SystemAudioSource::AudioError translate(const PulseError& error, SystemAudioSource::AudioError::Code otherwise) {
  if (error.code() == PulseError::Code::noSoundServer) {
    return SystemAudioSource::AudioError(SystemAudioSource::AudioError::Code::noSoundServer, error.status());
  }
  return SystemAudioSource::AudioError(otherwise, error.status());
}

}  // namespace

SystemAudioSource::AudioError::AudioError(Code code, int status)
    : std::runtime_error(describe(code, status)), code_(code), status_(status) {}

SystemAudioSource::SystemAudioSource(std::shared_ptr<PulseConnection> connection, std::filesystem::path directory,
                                     int64_t stallThresholdNanos, int64_t silenceGraceNanos, int64_t signalLossNanos,
                                     PermissionProbe permissionGranted, InstantClock now)
    : connection_(std::move(connection)),
      directory_(std::move(directory)),
      stallThresholdNanos_(stallThresholdNanos),
      silenceGraceNanos_(silenceGraceNanos),
      signalLossNanos_(signalLossNanos),
      permissionGranted_(std::move(permissionGranted)),
      now_(std::move(now)),
      stall_(stallThresholdNanos, startGraceNanos) {}

SystemAudioSource::~SystemAudioSource() {
  // The stream's handler points at this object: it has to be gone before the members are.
  teardown();
}

void SystemAudioSource::teardown() {
  std::unique_ptr<PulseRecordStream> stream;
  {
    std::lock_guard lock(mu_);
    stream = std::move(stream_);
  }
  stream.reset();  // outside the lock: the buffer handler may be waiting for it
}

void SystemAudioSource::connect() {
  try {
    connection_->ensureConnected();
  } catch (const PulseError& error) {
    throw AudioError(AudioError::Code::noSoundServer, error.status());
  }
}

PulseConnection::Device SystemAudioSource::monitor() {
  std::optional<PulseConnection::Device> device;
  try {
    device = connection_->defaultSinkMonitor();
  } catch (const PulseError& error) {
    throw translate(error, AudioError::Code::tapFormatUnavailable);
  }
  if (!device || device->sampleRate == 0) throw AudioError(AudioError::Code::tapFormatUnavailable, 0);
  return *device;
}

std::unique_ptr<PulseRecordStream> SystemAudioSource::openStream(const PulseConnection::Device& device) {
  const uint32_t sampleRate = device.sampleRate;
  try {
    // Whatever the output's layout, the server mixes it down to the stereo recorded here.
    return std::make_unique<PulseRecordStream>(
        connection_, streamName, device.name, PulseRecordStream::Format{sampleRate, channels, bufferFrames},
        [this, sampleRate](const float* samples, int64_t frames) { onBuffer(samples, frames, sampleRate); });
  } catch (const PulseError& error) {
    throw translate(error, error.code() == PulseError::Code::streamCreateFailed ? AudioError::Code::ioProcFailed
                                                                               : AudioError::Code::deviceStartFailed);
  }
}

void SystemAudioSource::start() {
  std::lock_guard operation(operationMu_);
  teardown();
  connect();
  std::filesystem::create_directories(directory_);
  const CaptureInstant instant = now_();
  const std::filesystem::path url =
      directory_ / AudioSegmentFileName::recording(AudioSourceKind::system, instant.wallclockNanos);
  const PulseConnection::Device device = monitor();

  std::unique_ptr<CafSegmentFile> closing;
  std::optional<AudioSegmentInfo> closingSegment;
  {
    std::lock_guard lock(mu_);
    closing = std::move(file_);
    closingSegment = info_;
    info_.reset();
    pendingURL_ = url;
    pendingInstant_ = instant;
  }
  closeFile(std::move(closing), closingSegment);

  runStream(device, /*listening=*/false);
}

void SystemAudioSource::listen() {
  std::lock_guard operation(operationMu_);
  teardown();
  connect();
  const PulseConnection::Device device = monitor();

  std::unique_ptr<CafSegmentFile> closing;
  std::optional<AudioSegmentInfo> closingSegment;
  {
    std::lock_guard lock(mu_);
    intendRunning_ = false;
    closing = std::move(file_);
    closingSegment = info_;
    // Nothing pending: buffers only move the signal readings.
    pendingURL_.reset();
    pendingInstant_.reset();
  }
  closeFile(std::move(closing), closingSegment);

  runStream(device, /*listening=*/true);
}

void SystemAudioSource::runStream(const PulseConnection::Device& device, bool listening) {
  std::unique_ptr<PulseRecordStream> stream = openStream(device);
  const int64_t now = nowNanos();
  std::lock_guard lock(mu_);
  stream_ = std::move(stream);
  intendRunning_ = !listening;
  listening_ = listening;
  lastBufferAt_ = now;
  stall_.started(now);
  startedAt_ = now;
  everSawSignal_ = false;
  lastSignalAt_ = 0;
  monitorName_ = device.name;
}

std::optional<uint32_t> SystemAudioSource::streamsPlaying() {
  std::string monitor;
  {
    std::lock_guard lock(mu_);
    monitor = monitorName_;
  }
  if (monitor.empty()) return std::nullopt;
  try {
    return connection_->streamsPlayingInto(monitor);
  } catch (const PulseError&) {
    return std::nullopt;
  }
}

void SystemAudioSource::onBuffer(const float* samples, int64_t frames, uint32_t sampleRate) {
  const int64_t now = nowNanos();
  const bool signal = bufferHasSignal(
      std::as_bytes(std::span<const float>(samples, static_cast<size_t>(frames) * channels)));

  std::lock_guard lock(mu_);
  lastBufferAt_ = now;
  stall_.delivered(now, frames, sampleRate);
  if (signal) {
    everSawSignal_ = true;
    lastSignalAt_ = now;
  }
  ++ioProcCalls_;
  if (!file_ && pendingURL_ && pendingInstant_) {
    // A file that cannot be created is tried again with the next buffer; its segment is
    // published all the same, and the engine then finds no file and writes no row.
    file_ = sealKey_ ? CafSegmentFile::createSealed(*pendingURL_, sampleRate, channels, *sealKey_)
                     : CafSegmentFile::create(*pendingURL_, sampleRate, channels);
    info_ = AudioSegmentInfo(*pendingInstant_, *pendingURL_, static_cast<double>(sampleRate), channels);
  }
  if (file_) {
    if (auto error = file_->append(samples, frames)) {
      lastWriteError_ = std::move(*error);
      return;
    }
  }
  framesWritten_ += frames;
}

void SystemAudioSource::stop() {
  std::lock_guard operation(operationMu_);
  teardown();
  std::unique_ptr<CafSegmentFile> closing;
  std::optional<AudioSegmentInfo> closingSegment;
  {
    std::lock_guard lock(mu_);
    intendRunning_ = false;
    listening_ = false;
    closing = std::move(file_);
    closingSegment = info_;
  }
  closeFile(std::move(closing), closingSegment);
}

bool SystemAudioSource::isHealthy() {
  const int64_t now = nowNanos();
  std::lock_guard lock(mu_);
  // A stream whose output or sound server went away says so at once, without a stall's wait.
  const bool healthy = intendRunning_ && stream_ && stream_->isRecording() && !stall_.isStalled(now);
  // A stream that stopped delivering leaves its file complete up to its last buffer, not to its
  // last gathered second.
  if (!healthy && file_) {
    if (auto error = file_->flush()) lastWriteError_ = std::move(*error);
  }
  return healthy;
}

std::optional<AudioSegmentInfo> SystemAudioSource::currentSegment() const {
  std::lock_guard lock(mu_);
  return info_;
}

void SystemAudioSource::sealSegmentsWith(const SymmetricKey& key) {
  std::lock_guard lock(mu_);
  sealKey_ = key;
}

void SystemAudioSource::roll() {
  std::unique_ptr<CafSegmentFile> closing;
  std::optional<AudioSegmentInfo> closingSegment;
  {
    std::lock_guard lock(mu_);
    if (!intendRunning_) return;
    closing = std::move(file_);
    closingSegment = info_;
    const CaptureInstant instant = now_();
    pendingURL_ = directory_ / AudioSegmentFileName::recording(AudioSourceKind::system, instant.wallclockNanos);
    pendingInstant_ = instant;
  }
  // Closing writes the final header: done outside the lock so that buffers keep flowing.
  closeFile(std::move(closing), closingSegment);
}

void SystemAudioSource::closeFile(std::unique_ptr<CafSegmentFile> file,
                                  const std::optional<AudioSegmentInfo>& segment) {
  if (!file) return;
  // What a failed write did not take is not in the file, and so not in its length either.
  std::optional<std::string> error = file->flush();
  const int64_t frames = file->framesWritten();
  file.reset();
  // The file is published with its segment (info), so the two belong together here.
  std::lock_guard lock(mu_);
  if (error) lastWriteError_ = std::move(*error);
  if (segment) closedLengths_.remember(segment->id(), frames, segment->sampleRate);
}

std::optional<int64_t> SystemAudioSource::soundNanos(int64_t segmentId) const {
  std::lock_guard lock(mu_);
  return closedLengths_.nanos(segmentId);
}

int64_t SystemAudioSource::lastSignalAtNanos() const {
  std::lock_guard lock(mu_);
  return lastSignalAt_;
}

bool SystemAudioSource::isCapturingNow() const {
  std::lock_guard lock(mu_);
  return intendRunning_;
}

AudioSilenceVerdict SystemAudioSource::silenceVerdict() const {
  const bool granted = permissionGranted_ ? permissionGranted_() : true;
  const int64_t now = nowNanos();
  std::lock_guard lock(mu_);
  return SystemAudioWatchdog::verdict(intendRunning_, everSawSignal_, granted, now, lastBufferAt_, lastSignalAt_,
                                      startedAt_, stallThresholdNanos_, silenceGraceNanos_, signalLossNanos_);
}

std::optional<int64_t> SystemAudioSource::nanosSinceLastSignal() const {
  const int64_t now = nowNanos();
  std::lock_guard lock(mu_);
  if ((!intendRunning_ && !listening_) || lastSignalAt_ <= 0) return std::nullopt;
  return now - lastSignalAt_;
}

SystemAudioSource::Diag SystemAudioSource::diagnostics() const {
  std::lock_guard lock(mu_);
  return Diag{ioProcCalls_, framesWritten_, lastWriteError_};
}

bool SystemAudioSource::bufferHasSignal(std::span<const std::byte> bytes) noexcept {
  const size_t size = bytes.size();
  const size_t step = size >= 1024 ? size / 1024 : 1;
  for (size_t offset = 0; offset < size; offset += step) {
    if (bytes[offset] != std::byte{0}) return true;
  }
  return false;
}

}  // namespace orlume
