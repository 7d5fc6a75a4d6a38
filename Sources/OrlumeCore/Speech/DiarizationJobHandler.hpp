// The handler of "diarization" jobs: who said each transcript line of one transcribed audio
// segment. Microphone lines are the owner's without any analysis; system-audio lines go to the
// labels of the engine's turns, and each label's voice is recognised among the remote speakers
// (refining the stored voiceprint) or enrolled as a new one. Every way to completion marks the
// segment diarized, labelled or skipped, in the same transaction that writes its outcome, so a
// finished segment is never offered again. Holds only shared services; one handler may serve
// several workers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Speech/DiarizationEngine.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class DiarizationJobHandler final : public JobHandler {
 public:
  // what() is the bare case name, which the queue stores as the job's last error.
  // governorPostponed is a postponement (the attempt is given back); badPayload spends it.
  class DiarizationError : public std::runtime_error, public PostponableJobError {
   public:
    enum class Code { badPayload, governorPostponed };
    explicit DiarizationError(Code code);
    Code code() const noexcept { return code_; }
    bool isPostponement() const override { return code_ == Code::governorPostponed; }
    bool operator==(const DiarizationError& other) const noexcept { return code_ == other.code_; }

   private:
    Code code_;
  };

  using Clock = std::function<CaptureInstant()>;

  // `baseDirectory` is the database's folder, against which a segment's file_path resolves.
  // `ownerLabel` is written as the speaker of microphone lines; `recognitionThreshold` is the
  // cosine a stored voiceprint must reach to be the same voice. `vault` is given when media are
  // sealed. `now` stamps the speaker rows and the skip events. The others must not be null.
  DiarizationJobHandler(std::shared_ptr<DiarizationEngine> engine, std::shared_ptr<DatabaseWriter> dbPool,
                        std::shared_ptr<ResourceGovernor> governor, std::filesystem::path baseDirectory,
                        std::string ownerLabel, float recognitionThreshold, std::shared_ptr<const MediaVault> vault,
                        Clock now = [] { return CaptureClock::now(); });

  // Runs one job whose payload is the segment id in decimal. Returns (done) when the segment is
  // gone, deleted, not transcribed or already diarized, after a skip ("no transcript", "no
  // file", "no speakers") and after labelling. Throws DiarizationError for a bad payload or a
  // postpone verdict, and the vault's, the engine's and the database's errors unchanged;
  // nothing is written when it throws, and a decrypted copy never outlives the call. On the
  // job's last attempt a vault or engine error is not thrown: the segment is skipped with the
  // reason "not diarizable: <error>".
  void handle(const Job& job) override;

  // Live segments that are transcribed but not yet diarized, by ascending id; at most `limit`
  // when one is given.
  static std::vector<int64_t> undiarizedSegmentIds(DatabaseReader& pool, std::optional<int64_t> limit);

 private:
  struct Line {
    int64_t id = 0;
    std::optional<int64_t> startMs;
    std::optional<int64_t> endMs;
  };

  void labelOwner(int64_t segmentId, const std::vector<Line>& lines);
  void skip(int64_t segmentId, std::string_view reason);
  void labelSpeakers(int64_t segmentId, const std::vector<Line>& lines, const std::vector<SpeakerTurn>& turns);

  const std::shared_ptr<DiarizationEngine> engine_;
  const std::shared_ptr<DatabaseWriter> dbPool_;
  const std::shared_ptr<ResourceGovernor> governor_;
  const std::filesystem::path baseDirectory_;
  const std::string ownerLabel_;
  const float recognitionThreshold_;
  const std::shared_ptr<const MediaVault> vault_;
  const Clock now_;
};

}  // namespace orlume
