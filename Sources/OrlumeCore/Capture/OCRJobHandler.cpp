#include "OrlumeCore/Capture/OCRJobHandler.hpp"

#include <algorithm>
#include <string>

#include "OrlumeCore/Capture/FrameRedactor.hpp"
#include "OrlumeCore/Capture/OCRColumnBreaks.hpp"
#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Jobs/JobPayload.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/Moment.hpp"

namespace orlume {
namespace {

constexpr size_t richMinLines = 3;
constexpr int64_t richMinCharacters = 40;
constexpr int64_t logSampleEvery = 50;
// How sure the recogniser must be of a word for it to be kept from a line under the cut. Words
// read right score above 0.9 there; the marks read into icons and borders mostly well below.
constexpr float confidentWord = 0.6f;

int64_t characterCount(const std::vector<OCRLine>& lines) {
  int64_t total = 0;
  for (const auto& line : lines) total += graphemeCount(line.text);
  return total;
}

std::string_view codeName(OCRJobHandler::OCRError::Code code) {
  switch (code) {
    case OCRJobHandler::OCRError::Code::badPayload: return "badPayload";
    case OCRJobHandler::OCRError::Code::governorPostponed: return "governorPostponed";
  }
  return "badPayload";
}

}  // namespace

OCRJobHandler::OCRError::OCRError(Code code) : std::runtime_error(std::string(codeName(code))), code_(code) {}

OCRJobHandler::OCRJobHandler(std::shared_ptr<OCREngine> engine, std::shared_ptr<FrameBuffer> buffer,
                             std::shared_ptr<DatabaseWriter> dbPool, std::shared_ptr<ResourceGovernor> governor,
                             float minConfidence, std::shared_ptr<VideoRetentionWriter> retention, Log log,
                             Clock now)
    : engine_(std::move(engine)),
      buffer_(std::move(buffer)),
      dbPool_(std::move(dbPool)),
      governor_(std::move(governor)),
      minConfidence_(minConfidence),
      retention_(std::move(retention)),
      log_(std::move(log)),
      now_(std::move(now)) {
  if (!engine_ || !buffer_ || !dbPool_ || !governor_ || !now_) {
    throw std::invalid_argument("OCRJobHandler needs an engine, a frame buffer, a database pool, a governor and a clock");
  }
}

std::optional<int64_t> OCRJobHandler::parseMomentId(const std::optional<std::string>& payload) {
  return parseRowIdPayload(payload);
}

bool OCRJobHandler::axTextIsRich(const std::vector<OCRLine>& lines) {
  return lines.size() >= richMinLines && characterCount(lines) >= richMinCharacters;
}

namespace {

// The words of `line` of at least `bar`, joined by single spaces into a line of their own whose
// words stay placed on the frame; its box is theirs. Nothing when none is left.
std::optional<OCRLine> wordsOf(const OCRLine& line, float bar) {
  OCRLine kept;
  kept.confidence = 1;
  for (const OCRWord& word : line.words) {
    if (word.confidence < bar || word.byteEnd > line.text.size() || word.byteStart >= word.byteEnd) continue;
    if (!kept.text.empty()) kept.text += ' ';
    const size_t start = kept.text.size();
    kept.text += line.text.substr(word.byteStart, word.byteEnd - word.byteStart);
    kept.words.push_back({start, kept.text.size(), word.box, word.confidence});
    kept.confidence = std::min(kept.confidence, word.confidence);
    kept.boundingBox = kept.boundingBox ? kept.boundingBox->unionWith(word.box) : word.box;
  }
  if (kept.words.empty()) return std::nullopt;
  return kept;
}

}  // namespace

std::vector<OCRLine> OCRJobHandler::keptLines(std::vector<OCRLine> lines, float minConfidence) {
  const float wordBar = std::max(minConfidence, confidentWord);
  std::vector<OCRLine> kept;
  for (auto& line : lines) {
    if (line.confidence >= minConfidence) {
      // A well-read line may hold words the recogniser gave no confidence at all: made up for
      // marks it could not read, they are left out, and the line keeps its own confidence.
      if (!line.holdsMadeUpWords()) {
        kept.push_back(std::move(line));
      } else if (std::optional<OCRLine> read = wordsOf(line, OCRWord::leastConfidence)) {
        read->confidence = line.confidence;
        kept.push_back(std::move(*read));
      }
      continue;
    }
    // A line's confidence is about the mean of its words': a few marks read into icons or a
    // border beside well-read words pull it under the cut. Its sure words are kept, as a line
    // of their own whose words stay placed on the frame.
    if (std::optional<OCRLine> sure = wordsOf(line, wordBar)) kept.push_back(std::move(*sure));
  }
  return kept;
}

void OCRJobHandler::handle(const Job& job) {
  const auto momentId = parseMomentId(job.payload);
  if (!momentId) throw OCRError(OCRError::Code::badPayload);

  // Asked before the frame is taken, so a refused attempt leaves it for the retry.
  if (governor_->permit(WorkClass::ocr).kind() == Verdict::Kind::postpone) {
    throw OCRError(OCRError::Code::governorPostponed);
  }

  std::optional<FramePixels> frame = buffer_->take(*momentId);
  if (!frame) return;
  std::optional<std::vector<OCRLine>> axLines = buffer_->takeAXText(*momentId);

  try {
    process(*momentId, *frame, axLines);
  } catch (...) {
    // Until the observation is stored the frame is the only source of this moment's text: park
    // it again, or the retry would find nothing and finish the job without any text.
    buffer_->put(*momentId, std::move(*frame));
    if (axLines) buffer_->putAXText(*momentId, std::move(*axLines));
    // Said once while readings keep failing for the same reason (a reader that cannot start fails
    // every moment alike); the retries' outcome is each job's own record.
    try {
      throw;
    } catch (const std::exception& error) {
      const std::lock_guard lock(toldMu_);
      if (log_ && toldFailure_ != error.what()) {
        log_("ocr: the text of moment " + std::to_string(*momentId) + " stays to do and is read again \u2014 " +
             error.what());
      }
      toldFailure_ = error.what();
    } catch (...) {
    }
    throw;
  }
  const std::lock_guard lock(toldMu_);
  toldFailure_.clear();
}

void OCRJobHandler::process(int64_t momentId, const FramePixels& frame,
                            const std::optional<std::vector<OCRLine>>& axLines) {
  // The moment is read before any recognition: a moment deleted (or forgotten by the user)
  // while its job waited must not be read, stored or kept in video.
  const std::optional<Moment> moment =
      dbPool_->read([&](DatabaseConnection& c) { return Moment::fetchOne(c, momentId); });
  if (!moment || moment->deletedAt) return;

  SensitiveDetection result;
  std::string source;
  size_t lineCount = 0;
  int64_t charCount = 0;
  bool recognise = true;
  if (axLines && axTextIsRich(*axLines)) {
    SensitiveDetection scanned = SensitiveContentDetector::scan(*axLines);
    if (scanned.panCount == 0) {
      result = std::move(scanned);
      source = "ax";
      lineCount = axLines->size();
      charCount = characterCount(*axLines);
      recognise = false;
    } else {
      // Card numbers read from the accessibility tree never reach storage, not even redacted.
      source = "ocr(pan-fallback)";
    }
  } else {
    source = "ocr";
  }
  // What the frame shows of card data: the regions to pixelate before video keeps it, and the
  // counts recorded for it.
  std::vector<NormalizedRect> frameRegions;
  int64_t framePanCount = 0;
  int64_t frameAdjacentCount = 0;
  bool frameChecked = true;
  if (recognise) {
    std::vector<OCRLine> kept;
    if (frame.image) {
      // The display lets an engine that remembers displays read only what changed on it.
      kept = keptLines(engine_->recognizeFrame(*frame.image, moment->displayId), minConfidence_);
    }
    lineCount = kept.size();
    charCount = characterCount(kept);
    result = SensitiveContentDetector::scan(kept);
    frameRegions = result.flaggedRegions;
    framePanCount = result.panCount;
    frameAdjacentCount = result.adjacentCount;
    // A line read across two windows or columns is stored with a column gap where they part,
    // so no name or phrase runs from one into the other. The scan above saw the lines as read;
    // a line it redacted is stored as redacted.
    if (frame.image && result.lines.size() == kept.size()) {
      for (size_t i = 0; i < kept.size(); ++i) {
        if (result.lines[i].text == kept[i].text) result.lines[i].text = OCRColumnBreaks::separated(kept[i], *frame.image);
      }
    }
  } else if (frame.image && retention_) {
    // The accessibility text covers one window, and only as far as its walk reaches: a card
    // number in another window or in a picture is on the frame all the same. So a frame kept in
    // video is still read, for its card-number regions only; the stored text stays the window's.
    try {
      // Every line counts here, however unsure the recogniser was: a number it doubted may
      // still be readable in the picture, and pixelating it costs nothing.
      const SensitiveDetection onFrame =
          SensitiveContentDetector::scan(engine_->recognizeFrame(*frame.image, moment->displayId));
      frameRegions = onFrame.flaggedRegions;
      framePanCount = onFrame.panCount;
      frameAdjacentCount = onFrame.adjacentCount;
    } catch (const std::exception& error) {
      // The text is known and card-free; only the frame is unchecked, so only the frame is lost.
      frameChecked = false;
      if (log_) {
        log_("ocr: ⚠️ card check of the frame FAILED on moment " + std::to_string(momentId) + " (" + error.what() +
             ") — frame not retained (fail closed)");
      }
    }
  }

  const std::string id = std::to_string(momentId);
  if (log_ && momentId % logSampleEvery == 0) {
    log_("ocr: moment " + id + " text via " + source + " (" + std::to_string(lineCount) + " lines, " +
         std::to_string(charCount) + " chars)");
  }

  if (framePanCount > 0) {
    try {
      const CaptureStateEvent event(now_(), CaptureStateEvent::Kind::sensitiveRedacted,
                                    "{\"moment\":" + id + ",\"pan\":" + std::to_string(framePanCount) +
                                        ",\"adjacent\":" + std::to_string(frameAdjacentCount) + "}");
      dbPool_->write([&](DatabaseConnection& c) { event.insert(c); });
    } catch (const std::exception&) {
      // The event only documents the redaction; the redaction itself already happened.
    }
    if (log_) {
      log_("ocr: sensitive content redacted on moment " + id + " — " + std::to_string(framePanCount) + " PAN, " +
           std::to_string(frameAdjacentCount) + " adjacent");
    }
  }

  if (retention_ && frameChecked) {
    const CaptureInstant capturedAt{moment->capturedWallclock, moment->capturedMonotonic, moment->tzOffset,
                                    moment->bootSession};
    if (frameRegions.empty()) {
      retention_->append(frame, moment->displayId, capturedAt);
    } else if (auto redacted = FrameRedactor::redact(frame.image, frameRegions)) {
      FramePixels redactedFrame{std::move(redacted)};
      redactedFrame.redrawn = frame.redrawn;
      retention_->append(redactedFrame, moment->displayId, capturedAt);
    } else if (log_) {
      log_("ocr: ⚠️ frame redaction FAILED on moment " + id + " — frame not retained (fail closed)");
    }
  }

  std::string text;
  for (size_t i = 0; i < result.lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += result.lines[i].text;
  }
  if (text.empty()) return;

  const CaptureInstant storedAt = now_();
  dbPool_->write([&](DatabaseConnection& c) {
    c.execute(
        "INSERT INTO ocr_observation\n"
        "  (id, moment_id, captured_monotonic, captured_wallclock, tz_offset,\n"
        "   text, app_bundle_id, window_title, display_id, frame_locator)\n"
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        storedAt.wallclockNanos, momentId, storedAt.monotonicNanos, storedAt.wallclockNanos,
        storedAt.tzOffsetSeconds, text, moment->appBundleId, moment->windowTitle, moment->displayId,
        moment->frameLocator);
  });
}

}  // namespace orlume
