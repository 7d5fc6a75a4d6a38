// The handler of "meeting_synthesis" jobs: re-checks that the meeting still wants a review,
// renders its diarized transcript into a prompt, passes that through the outbound redactor, has
// the language model write a title and a sectioned review, and stores both on the meeting row,
// unless the meeting was merged, split, re-detected with other bounds or reviewed by someone
// else meanwhile (the review is then dropped and a later sweep offers the meeting again). The
// log hears ids, sizes and titles, never a review. Immutable after construction; one job at a
// time per worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Search/LLMClient.hpp"
#include "OrlumeCore/Search/ModelJobError.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

inline constexpr std::string_view meetingSynthesisJobType = "meeting_synthesis";

class MeetingSynthesisJobHandler final : public JobHandler {
 public:
  using SynthesisError = ModelJobError;

  // What the prompt tells of the meeting.
  struct Target {
    int64_t start = 0;
    int64_t end = 0;
    int64_t tzOffset = 0;
    std::optional<std::string> app{};
    int64_t speakerCount = 0;
  };

  struct TranscriptLine {
    int64_t t = 0;    // captured wall clock
    std::string who;  // "You", the speaker's name, or "Them"
    std::string text;
  };

  struct Rendered {
    std::string text{};
    bool truncated = false;
    bool operator==(const Rendered&) const = default;
  };

  struct Parsed {
    std::optional<std::string> title{};
    std::optional<std::string> summary{};
    std::optional<std::string> decisions{};
    std::optional<std::string> actions{};
    // The summary, then "Decisions" and "Action items" sections, joined by blank lines.
    std::optional<std::string> composedSummary() const;
    bool operator==(const Parsed&) const = default;
  };

  using Log = std::function<void(std::string_view)>;
  using Clock = std::function<int64_t()>;

  static constexpr const char* noTranscriptModel = "none (no transcript)";

  // `client` must not be null; `governor` may be (always permitted). `now` stamps the review
  // (default: the capture clock's wall clock).
  MeetingSynthesisJobHandler(std::shared_ptr<DatabaseWriter> dbPool, std::shared_ptr<LLMClient> client,
                             OutboundRedactor redactor, std::shared_ptr<ResourceGovernor> governor, Clock now = {},
                             Log log = {});

  // Characters of rendered transcript sent at most (unless a single line is longer).
  int64_t maxTranscriptChars = 24'000;

  void handle(const Job& job) override;

  // "[m:ss] who: text" lines, the oldest dropped while the lines and their line breaks come to
  // more than `maxChars` user-perceived characters and more than one line is left.
  static Rendered renderTranscript(const std::vector<TranscriptLine>& lines, int64_t start, int64_t maxChars);
  // The lines' texts as they may leave: redacted as one text, so that a key read out or shown
  // over two utterances is known whole, before older lines are dropped to fit. `redactions`
  // grows by the number of redacted stretches each line shows.
  static std::vector<TranscriptLine> outboundLines(std::vector<TranscriptLine> lines, const OutboundRedactor& redactor,
                                                   int64_t& redactions);
  // The user message: the meeting's metadata line, then the rendered transcript.
  static std::string userPrompt(const Target& target, const Rendered& transcript);
  // The fixed instructions sent as the system message.
  static const std::string& reviewPrompt();
  static Parsed parse(std::string_view answer);

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
  std::shared_ptr<LLMClient> client_;
  OutboundRedactor redactor_;
  std::shared_ptr<ResourceGovernor> governor_;
  Clock now_;
  Log log_;
};

}  // namespace orlume
