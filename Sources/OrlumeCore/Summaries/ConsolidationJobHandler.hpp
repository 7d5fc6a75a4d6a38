// The handler of "consolidation" jobs: gathers what the store holds about one day or week,
// renders the message, passes it through the outbound redactor, has the language model write
// the summary and fact-check its own draft against the same redacted source, and stores the
// summary with its citations. A period with nothing to summarise gets a fixed text without a
// model call; a period already synthesized is skipped. previewDay does a day's gathering and
// draft without storing anything. Immutable after construction; one job at a time per worker.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Search/LLMClient.hpp"
#include "OrlumeCore/Search/ModelJobError.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Summaries/ConsolidationInputs.hpp"
#include "OrlumeCore/Summaries/ConsolidationPayload.hpp"
#include "OrlumeCore/Summaries/SummaryStore.hpp"

namespace orlume {

class ConsolidationJobHandler final : public JobHandler {
 public:
  using ConsolidationError = ModelJobError;

  // Everything one period's summary needs.
  struct ReducePlan {
    std::string systemPrompt;
    std::string userPrompt;  // not yet redacted
    // The message as it leaves: each stored text in it redacted whole before the prompt cut a
    // piece of it, with the number of replacements.
    std::string outboundPrompt;
    int64_t inputRedactions = 0;
    std::vector<SummaryCitation> citations;
    std::optional<double> coverageRatio;
    std::optional<std::string> gaps;
    int64_t inputCount = 0;
    bool isEmpty = false;
    std::string logDetail;
  };

  struct Preview {
    std::string prompt;  // the message as it would leave, redacted
    std::string summary;
    int64_t inputCount = 0;
  };

  using Log = std::function<void(std::string_view)>;

  // `client` must not be null; `governor` may be (always permitted). `now` stamps the summary
  // (default: the capture clock's wall clock).
  ConsolidationJobHandler(std::shared_ptr<DatabaseWriter> dbPool, std::shared_ptr<LLMClient> client,
                          OutboundRedactor redactor, std::shared_ptr<ResourceGovernor> governor, bool verifyEnabled,
                          SummaryStore::Clock now = {}, Log log = {});

  void handle(const Job& job) override;

  static ReducePlan dailyPlan(const ConsolidationPayload& payload, DatabaseReader& reader,
                              const OutboundRedactor& redactor = OutboundRedactor());
  static ReducePlan weeklyPlan(const ConsolidationPayload& payload, DatabaseReader& reader,
                               const OutboundRedactor& redactor = OutboundRedactor());

  // The day's message and the model's draft of it; nothing stored, no fact check, errors of
  // the store and of the model propagate unchanged. A day without material makes no call.
  static Preview previewDay(DatabaseReader& reader, LLMClient& client, const std::string& key, int64_t start,
                            int64_t end, int64_t tz, const OutboundRedactor& redactor);

  // One model call; an unreachable or timed-out model becomes ConsolidationError offline.
  std::string synthesize(const std::string& systemPrompt, const std::string& userPrompt) const;
  // The fact-checked text, or nothing when the reply held no tagged text (the draft stands,
  // unverified). The whole message, draft included, passes the redactor.
  std::optional<std::string> verify(const std::string& draft, const std::string& source) const;

 private:
  // The message redacted, its count logged together with `earlier` replacements made in its parts.
  std::string redacted(const std::string& message, int64_t earlier = 0) const;

  std::shared_ptr<DatabaseWriter> dbPool_;
  SummaryStore store_;
  std::shared_ptr<LLMClient> client_;
  OutboundRedactor redactor_;
  std::shared_ptr<ResourceGovernor> governor_;
  bool verifyEnabled_;
  Log log_;
};

// The gap labels of a day: the local zone's offset at each label's instant while that zone is
// the one the window was made in (same offset at its start), else the window's fixed offset.
TimeZone::OffsetAt dayLabelOffsets(int64_t start, int64_t tzOffset, const TimeZone& local = TimeZone::current());

}  // namespace orlume
