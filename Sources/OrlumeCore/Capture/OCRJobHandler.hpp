// The handler of "ocr" jobs: turns the frame parked for a moment into searchable text (the
// window's accessibility text when it is rich and card-free, else recognised text), removes
// card data, hands the frame with card regions pixelated to video retention and stores one
// "ocr_observation" row. Holds only shared services, so one handler may serve several workers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/FrameBuffer.hpp"
#include "OrlumeCore/Capture/OCREngine.hpp"
#include "OrlumeCore/Capture/OCRLine.hpp"
#include "OrlumeCore/Video/VideoRetentionWriter.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

inline constexpr std::string_view ocrJobType = "ocr";
// Followed by the moment id: the key of a moment's one OCR job.
inline constexpr std::string_view ocrIdempotencyKeyPrefix = "ocr:";

class OCRJobHandler final : public JobHandler {
 public:
  // Both are ordinary failures (not postponements): the attempt is spent and the job retried
  // with back-off; what() is the bare case name, which the queue stores as the last error.
  class OCRError : public std::runtime_error {
   public:
    enum class Code { badPayload, governorPostponed };
    explicit OCRError(Code code);
    Code code() const noexcept { return code_; }

   private:
    Code code_;
  };

  using Log = std::function<void(std::string_view)>;
  using Clock = std::function<CaptureInstant()>;

  // `retention` may be null (frames are not kept); `log` may be empty. `now` stamps the
  // observation and event rows. The other services must not be null.
  OCRJobHandler(std::shared_ptr<OCREngine> engine, std::shared_ptr<FrameBuffer> buffer,
                std::shared_ptr<DatabaseWriter> dbPool, std::shared_ptr<ResourceGovernor> governor,
                float minConfidence, std::shared_ptr<VideoRetentionWriter> retention, Log log = {},
                Clock now = [] { return CaptureClock::now(); });

  // Runs one job whose payload is the moment id. Throws OCRError for a bad payload or a
  // postpone verdict, and the recogniser's or the database's error otherwise; whenever it
  // throws after taking the frame, the frame and its accessibility lines are parked again, so
  // that the retry does the work instead of finding nothing. Returns (done) when no frame is
  // parked, when the moment is gone or deleted, and after storing the observation.
  void handle(const Job& job) override;

  // More than 2 lines and at least 40 user-perceived characters in all.
  static bool axTextIsRich(const std::vector<OCRLine>& lines);

  // The recognised lines that are used, in their order: those of at least `minConfidence`
  // whole but for words given no confidence at all (those left out, the rest joined by single
  // spaces, the line's confidence kept; a line of none such is dropped), and of a line under it
  // the words the recogniser is sure of (at least 0.6 and at least `minConfidence`), joined by
  // single spaces into a line of their own with their boxes; its confidence is its least sure
  // word's. A line under the cut without such words is dropped.
  static std::vector<OCRLine> keptLines(std::vector<OCRLine> lines, float minConfidence);

  // The moment id of a payload: an optional sign and ASCII digits only, within 64 bits.
  static std::optional<int64_t> parseMomentId(const std::optional<std::string>& payload);

 private:
  void process(int64_t momentId, const FramePixels& frame, const std::optional<std::vector<OCRLine>>& axLines);

  const std::shared_ptr<OCREngine> engine_;
  const std::shared_ptr<FrameBuffer> buffer_;
  const std::shared_ptr<DatabaseWriter> dbPool_;
  const std::shared_ptr<ResourceGovernor> governor_;
  const float minConfidence_;
  const std::shared_ptr<VideoRetentionWriter> retention_;
  const Log log_;
  const Clock now_;
  std::mutex toldMu_;
  // Why the last reading that failed left its moment's text to do, as the log told it: said once
  // while readings keep failing so, again once one succeeded. Guarded by toldMu_.
  std::string toldFailure_;
};

}  // namespace orlume
