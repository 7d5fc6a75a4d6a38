#include "OrlumeCore/Speech/ModelPrefetch.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <system_error>

#include <openssl/evp.h>

#include "OrlumeCore/Common/ByteSizeText.hpp"
#include "OrlumeCore/OSLifecycle/ModelPresence.hpp"
#include "OrlumeCore/Search/WordNetLexicon.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoEmbedding = "the WordNet data of the text embeddings is not installed (wordnet-base package)";

// Whole megabytes, to the nearest: the published 487,614,201 bytes read "488".
std::string megabytes(int64_t bytes) { return std::to_string((bytes + 500'000) / 1'000'000); }

// One log line per tenth of a download.
class ProgressReporter {
 public:
  ProgressReporter(std::string label, ModelPrefetch::Log log) : label_(std::move(label)), log_(std::move(log)) {}

  void report(double fraction) {
    const int decile = static_cast<int>(std::floor(fraction * 10));
    {
      std::lock_guard lock(mu_);
      if (decile < 0 || decile <= lastDecile_) return;
      lastDecile_ = decile;
    }
    if (log_) log_("prefetch:   " + label_ + " " + std::to_string(decile * 10) + "%");
  }

 private:
  const std::string label_;
  const ModelPrefetch::Log log_;
  std::mutex mu_;
  int lastDecile_ = -1;  // guarded by mu_
};

// Passes a fraction on only when it moved by at least a hundredth (or completes).
class FractionThrottle {
 public:
  bool admit(double fraction) {
    std::lock_guard lock(mu_);
    if (fraction >= 1.0 || fraction >= last_ + step_) {
      last_ = fraction;
      return true;
    }
    return false;
  }

 private:
  const double step_ = 0.01;
  std::mutex mu_;
  double last_ = -1.0;  // guarded by mu_
};

std::optional<int64_t> fileSize(const fs::path& file) {
  std::error_code error;
  const auto size = fs::file_size(file, error);
  if (error) return std::nullopt;
  return static_cast<int64_t>(size);
}

void syncPath(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// An exclusive advisory lock on a folder, held for the object's life.
class FolderLock {
 public:
  explicit FolderLock(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ < 0) throw ModelDownloadError("cannot open " + folder.string());
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        throw ModelDownloadError("cannot lock " + folder.string());
      }
    }
  }
  ~FolderLock() { ::close(fd_); }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_;
};

std::optional<int64_t> statvfsFreeBytes(const fs::path& folder) {
  // The models folder may not exist yet: ask about the nearest folder that does.
  fs::path probe = folder;
  std::error_code error;
  while (!probe.empty() && !fs::exists(probe, error)) {
    if (probe == probe.parent_path()) break;
    probe = probe.parent_path();
  }
  struct statvfs info {};
  if (probe.empty() || ::statvfs(probe.c_str(), &info) != 0) return std::nullopt;
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

}  // namespace

std::string describe(const ModelAssetState& state) {
  switch (state.kind()) {
    case ModelAssetState::Kind::present: return "present";
    case ModelAssetState::Kind::missing: return "missing";
    case ModelAssetState::Kind::unknown: return "unknown(\"" + state.reason() + "\")";
  }
  return "unknown";
}

std::string sha1OfFile(const fs::path& file, std::stop_token stop) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ModelDownloadError("cannot read " + file.string() + " to check it");
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1) {
    throw ModelDownloadError("the checksum could not be computed");
  }
  std::vector<char> buffer(1 << 20);
  while (in) {
    if (stop.stop_requested()) throw ModelDownloadError("stopped");
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) throw ModelDownloadError("cannot read " + file.string() + " to check it");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += hex[digest[i] >> 4];
    text += hex[digest[i] & 0xf];
  }
  return text;
}

ModelPrefetch::ModelPrefetch(SpeechModel speechModel, Services services)
    : speechModel_(std::move(speechModel)), services_(std::move(services)) {}

ModelPrefetch::Services ModelPrefetch::systemServices() {
  return Services{.downloader = makeModelDownloader(),
                  .freeBytes = statvfsFreeBytes,
                  .baseURL =
                      [] {
                        const char* base = std::getenv(std::string(modelBaseURLVariable).c_str());
                        return modelBaseURL(base ? std::optional<std::string>(base) : std::nullopt);
                      },
                  .embeddingDataPresent = [] { return WordNetLexicon::isPresent(WordNetLexicon::defaultDirectory()); }};
}

std::vector<std::string> ModelPrefetch::expectedRelativePaths(ModelAsset asset) const {
  if (asset == ModelAsset::transcription) return {speechModel_.relativePath()};
  return {};
}

ModelAssetState ModelPrefetch::state(ModelAsset asset, const fs::path& modelDir) const {
  switch (asset) {
    case ModelAsset::transcription: {
      // Only a whole file counts: a download is renamed into place after its check.
      const auto paths = expectedRelativePaths(asset);
      if (!ModelPresence::allPresent(paths, modelDir)) return ModelAssetState::missing();
      const auto size = fileSize(speechModel_.fileIn(modelDir));
      return size == speechModel_.sizeBytes ? ModelAssetState::present() : ModelAssetState::missing();
    }
    // The diarizer is signal processing built into the program: there is nothing to fetch.
    case ModelAsset::diarization: return ModelAssetState::present();
    case ModelAsset::embedding:
      return services_.embeddingDataPresent && services_.embeddingDataPresent() ? ModelAssetState::present()
                                                                                : ModelAssetState::unknown(kNoEmbedding);
  }
  return ModelAssetState::missing();
}

std::vector<Readiness::ModelStatus> ModelPrefetch::modelStatuses(const fs::path& modelDir) const {
  std::vector<Readiness::ModelStatus> statuses;
  for (const ModelAsset asset : allModelAssets()) statuses.push_back({asset, state(asset, modelDir)});
  return statuses;
}

void ModelPrefetch::prefetch(const fs::path& modelDir, const Log& log, const Observer& observe,
                             std::stop_token stop) const {
  const auto say = [&log](const std::string& line) {
    if (log) log(line);
  };
  const auto outcome = [&observe](ModelAsset asset, ModelAssetState state, std::optional<std::string> failure) {
    if (observe.outcome) observe.outcome(asset, std::move(state), std::move(failure));
  };
  std::error_code ignored;
  fs::create_directories(modelDir, ignored);

  std::vector<ModelAsset> missing;
  for (const auto& status : modelStatuses(modelDir)) {
    if (!status.state.isPresent()) missing.push_back(status.asset);
  }
  if (missing.empty()) {
    say("prefetch: all models already present \u2014 nothing to download");
    return;
  }

  int64_t needed = 0;
  for (const ModelAsset asset : missing) needed += approxBytes(asset).value_or(0);
  const std::optional<int64_t> free = needed > 0 && services_.freeBytes ? services_.freeBytes(modelDir) : std::nullopt;
  if (needed > 0 && free) {
    say("prefetch: " + std::to_string(missing.size()) + " model(s) missing \u2014 need ~" + megabytes(needed) +
        " MB, " + megabytes(*free) + " MB free");
    if (*free < needed + headroomBytes) {
      const std::string detail = "need ~" + megabytes(needed) + " MB + headroom, only " + megabytes(*free) + " MB free";
      say("prefetch: \u26A0\uFE0F INSUFFICIENT DISK \u2014 " + detail + ". Aborting; nothing downloaded.");
      for (const ModelAsset asset : missing) outcome(asset, state(asset, modelDir), "insufficient disk \u2014 " + detail);
      return;
    }
  }

  for (const ModelAsset asset : missing) {
    const std::string name(displayName(asset));
    say("prefetch: \u2B07\uFE0F " + name + " \u2014 starting");
    if (observe.progress) observe.progress(asset, 0.0);
    try {
      download(asset, modelDir, log, observe, stop);
      const ModelAssetState after = state(asset, modelDir);
      if (after.isPresent()) {
        say("prefetch: \u2713 " + name + " \u2014 present");
        outcome(asset, after, std::nullopt);
      } else {
        say("prefetch: \u26A0\uFE0F " + name + " \u2014 download finished but verify failed (" + describe(after) + ")");
        outcome(asset, after, "download finished but verify failed");
      }
    } catch (const std::exception& error) {
      // Only bytes that really arrived are worth a word: offline, nothing did.
      const int64_t kept = asset == ModelAsset::transcription
                               ? fileSize(speechModel_.fileIn(modelDir).string() + ".part").value_or(0)
                               : 0;
      const std::string resumes =
          kept > 0 ? " (" + byteSizeText(kept) + " of " + byteSizeText(speechModel_.sizeBytes) +
                         " kept; the next try resumes there)"
                   : std::string();
      say("prefetch: \u26A0\uFE0F " + name + " \u2014 FAILED: " + error.what() + resumes);
      outcome(asset, state(asset, modelDir), std::string(error.what()) + resumes);
    }
  }
}

void ModelPrefetch::download(ModelAsset asset, const fs::path& modelDir, const Log& log, const Observer& observe,
                             std::stop_token stop) const {
  switch (asset) {
    case ModelAsset::transcription: downloadSpeechModel(modelDir, log, observe, stop); return;
    case ModelAsset::diarization: return;
    case ModelAsset::embedding: throw ModelDownloadError(kNoEmbedding);
  }
}

void ModelPrefetch::fetchSpeechModel(const fs::path& modelDir, const Log& log, std::stop_token stop) const {
  downloadSpeechModel(modelDir, log, Observer{}, stop);
}

void ModelPrefetch::downloadSpeechModel(const fs::path& modelDir, const Log& log, const Observer& observe,
                                        std::stop_token stop) const {
  if (!services_.downloader || !services_.baseURL) throw ModelDownloadError("no downloader");
  const std::string url = modelURL(speechModel_, services_.baseURL());
  const fs::path target = speechModel_.fileIn(modelDir);
  const fs::path part = target.string() + ".part";
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) throw ModelDownloadError("cannot create " + target.parent_path().string() + ": " + error.message());

  // One download of a model at a time, across processes too (the daemon's boot prefetch, its
  // recogniser, the prefetch-models command): two writers of one partial file would corrupt it.
  const FolderLock lock(target.parent_path());
  if (fileSize(target) == speechModel_.sizeBytes) return;  // another download just placed it

  const int64_t expected = speechModel_.sizeBytes;
  // Bytes past the published size cannot be the published file: start over.
  if (fileSize(part).value_or(0) > expected) fs::remove(part, error);

  auto reporter = std::make_shared<ProgressReporter>(std::string(displayName(ModelAsset::transcription)), log);
  auto throttle = std::make_shared<FractionThrottle>();
  const auto progress = [reporter, throttle, observe](double fraction) {
    reporter->report(fraction);
    if (throttle->admit(fraction) && observe.progress) observe.progress(ModelAsset::transcription, fraction);
  };
  if (fileSize(part).value_or(0) < expected) {
    services_.downloader->fetch(url, part, expected, progress, stop);
  }

  const int64_t got = fileSize(part).value_or(0);
  if (got < expected) {
    throw ModelDownloadError("download incomplete: " + std::to_string(got) + " of " + std::to_string(expected) +
                             " bytes arrived");
  }
  if (got > expected) {
    fs::remove(part, error);
    throw ModelDownloadError("the server sent " + std::to_string(got) + " bytes, not the published " +
                             std::to_string(expected) + "; the partial file was discarded");
  }
  const std::string sum = sha1OfFile(part, stop);
  if (sum != speechModel_.sha1) {
    // Resuming a corrupt file cannot mend it.
    fs::remove(part, error);
    throw ModelDownloadError("checksum mismatch: SHA-1 " + sum + ", published " + speechModel_.sha1 +
                             "; the partial file was discarded");
  }
  syncPath(part, O_RDONLY);
  fs::rename(part, target, error);
  if (error) throw ModelDownloadError("cannot move the model into place: " + error.message());
  syncPath(target.parent_path(), O_RDONLY | O_DIRECTORY);
}

}  // namespace orlume
