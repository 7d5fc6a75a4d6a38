#include "OrlumeCore/Audio/Linux/MicAudioSource.hpp"

#include <algorithm>
#include <cmath>

#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"

namespace orlume {

MicAudioSource::AudioError::AudioError(Code code)
    : AudioDeviceMissing("no usable audio input device (no sound server, or it offers no input)"), code_(code) {}

MicAudioSource::MicAudioSource(std::shared_ptr<PulseConnection> connection, std::filesystem::path directory,
                               int64_t stallThresholdNanos, float voicePeakThreshold, Log log, InstantClock now)
    : connection_(std::move(connection)),
      directory_(std::move(directory)),
      voicePeakThreshold_(voicePeakThreshold),
      log_(std::move(log)),
      now_(std::move(now)),
      stall_(stallThresholdNanos, startGraceNanos) {}

MicAudioSource::~MicAudioSource() {
  // The stream's handler points at this object: it has to be gone before the members are.
  std::unique_ptr<PulseRecordStream> stream;
  {
    std::lock_guard lock(mu_);
    stream = std::move(stream_);
  }
  stream.reset();
}

std::filesystem::path MicAudioSource::segmentPath(const CaptureInstant& instant) const {
  return directory_ / AudioSegmentFileName::recording(AudioSourceKind::microphone, instant.wallclockNanos);
}

void MicAudioSource::start() {
  std::lock_guard operation(operationMu_);
  std::unique_ptr<PulseRecordStream> old;
  {
    std::lock_guard lock(mu_);
    old = std::move(stream_);
  }
  old.reset();  // outside the lock: the buffer handler may be waiting for it

  std::filesystem::create_directories(directory_);
  const CaptureInstant instant = now_();
  const std::filesystem::path url = segmentPath(instant);

  const std::optional<PulseConnection::Device> device = connection_->defaultSource();
  if (!device || !device->isInput || device->sampleRate == 0 || device->channels == 0) {
    // Said once, not at every retry; again only when the reason changes.
    std::string why = !device ? "the sound server offers no input"
                      : !device->isInput
                          ? "the sound server's default source \"" + device->name +
                                "\" is the monitor of an output (what the computer plays), not an input"
                          : "the sound server's input \"" + device->name + "\" has no sound format";
    if (noInputLogged_ != why) {
      if (log_) log_("audio: no microphone \u2014 " + why + ": nothing is recorded as the microphone until an input appears");
      noInputLogged_ = std::move(why);
    }
    throw AudioError(AudioError::Code::noInputDevice);
  }

  std::unique_ptr<CafSegmentFile> closing;
  std::optional<AudioSegmentInfo> closingSegment;
  {
    std::lock_guard lock(mu_);
    closing = std::move(file_);
    closingSegment = info_;
    pendingURL_ = url;
    pendingInstant_ = instant;
  }
  closeFile(std::move(closing), closingSegment);

  const uint32_t sampleRate = device->sampleRate;
  const int channels = device->channels;
  auto stream = std::make_unique<PulseRecordStream>(
      connection_, "Orlume Microphone", device->name,
      PulseRecordStream::Format{sampleRate, device->channels, fragmentFrames, bufferFrames},
      [this, sampleRate, channels](const float* samples, int64_t frames) {
        onBuffer(samples, frames, sampleRate, channels);
      });

  {
    std::lock_guard lock(mu_);
    stream_ = std::move(stream);
    intendRunning_ = true;
    stall_.started(nowNanos());
  }
  if (noInputLogged_) {
    if (log_) log_("audio: microphone \u2014 input \"" + device->name + "\" appeared: recording it");
    noInputLogged_.reset();
  }
}

void MicAudioSource::onBuffer(const float* samples, int64_t frames, uint32_t sampleRate, int channels) {
  const int64_t now = nowNanos();
  const bool signal = peakAmplitude(samples, frames, channels) >= voicePeakThreshold_;

  std::lock_guard lock(mu_);
  stall_.delivered(now, frames, sampleRate);
  if (signal) lastSignalAt_ = now;
  if (!file_ && pendingURL_ && pendingInstant_) {
    // A file that cannot be created is tried again with the next buffer; its segment is
    // published all the same, and the engine then finds no file and writes no row.
    file_ = sealKey_ ? CafSegmentFile::createSealed(*pendingURL_, sampleRate, channels, *sealKey_)
                     : CafSegmentFile::create(*pendingURL_, sampleRate, channels);
    info_ = AudioSegmentInfo(*pendingInstant_, *pendingURL_, static_cast<double>(sampleRate), channels);
  }
  if (file_) file_->append(samples, frames);  // a failed write loses what it did not take, under a second
}

void MicAudioSource::stop() {
  std::lock_guard operation(operationMu_);
  std::unique_ptr<PulseRecordStream> stream;
  {
    std::lock_guard lock(mu_);
    stream = std::move(stream_);
  }
  stream.reset();
  std::unique_ptr<CafSegmentFile> closing;
  std::optional<AudioSegmentInfo> closingSegment;
  {
    std::lock_guard lock(mu_);
    intendRunning_ = false;
    closing = std::move(file_);
    closingSegment = info_;
    lastSignalAt_ = 0;
  }
  closeFile(std::move(closing), closingSegment);
}

bool MicAudioSource::isHealthy() {
  const int64_t now = nowNanos();
  std::lock_guard lock(mu_);
  const bool healthy = intendRunning_ && stream_ && stream_->isRecording() && !stall_.isStalled(now);
  // A stream that stopped delivering leaves its file complete up to its last buffer, not to its
  // last gathered second; a failed write loses only what it did not take, as for any append.
  if (!healthy && file_) file_->flush();
  return healthy;
}

std::optional<AudioSegmentInfo> MicAudioSource::currentSegment() const {
  std::lock_guard lock(mu_);
  return info_;
}

void MicAudioSource::sealSegmentsWith(const SymmetricKey& key) {
  std::lock_guard lock(mu_);
  sealKey_ = key;
}

void MicAudioSource::roll() {
  std::unique_ptr<CafSegmentFile> closing;
  std::optional<AudioSegmentInfo> closingSegment;
  {
    std::lock_guard lock(mu_);
    if (!intendRunning_) return;
    closing = std::move(file_);
    closingSegment = info_;
    const CaptureInstant instant = now_();
    pendingURL_ = segmentPath(instant);
    pendingInstant_ = instant;
  }
  // Closing writes the final header: done outside the lock so that buffers keep flowing.
  closeFile(std::move(closing), closingSegment);
}

void MicAudioSource::closeFile(std::unique_ptr<CafSegmentFile> file, const std::optional<AudioSegmentInfo>& segment) {
  if (!file) return;
  // What a failed write did not take is not in the file, and so not in its length either.
  file->flush();
  const int64_t frames = file->framesWritten();
  file.reset();
  // The file is published with its segment (info), so the two belong together here.
  if (!segment) return;
  std::lock_guard lock(mu_);
  closedLengths_.remember(segment->id(), frames, segment->sampleRate);
}

std::optional<int64_t> MicAudioSource::soundNanos(int64_t segmentId) const {
  std::lock_guard lock(mu_);
  return closedLengths_.nanos(segmentId);
}

int64_t MicAudioSource::lastSignalAtNanos() const {
  std::lock_guard lock(mu_);
  return lastSignalAt_;
}

bool MicAudioSource::isCapturingNow() const {
  std::lock_guard lock(mu_);
  return intendRunning_;
}

float MicAudioSource::peakAmplitude(const float* samples, int64_t frames, int channels) noexcept {
  if (samples == nullptr || frames <= 0 || channels <= 0) return 0;
  const int64_t stride = frames >= 256 ? frames / 256 : 1;
  float peak = 0;
  for (int channel = 0; channel < channels; ++channel) {
    for (int64_t frame = 0; frame < frames; frame += stride) {
      peak = std::max(peak, std::fabs(samples[frame * channels + channel]));
    }
  }
  return peak;
}

}  // namespace orlume
