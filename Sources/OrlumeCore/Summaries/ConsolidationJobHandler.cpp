#include "OrlumeCore/Summaries/ConsolidationJobHandler.hpp"

#include "OrlumeCore/Common/UnicodeScalars.hpp"
#include "OrlumeCore/Summaries/ConsolidationPrompts.hpp"
#include "OrlumeCore/Summaries/CoverageReport.hpp"

namespace orlume {

namespace {

constexpr const char* kNoInputsModel = "none (no inputs)";

// The draft of a reply: the tagged text, else the whole reply trimmed.
std::string draftOf(const std::string& reply) {
  if (auto tagged = ConsolidationPrompts::parseSummary(reply)) return *tagged;
  return UnicodeScalars::trimmed(reply);
}

CoverageReport dayCoverage(const ConsolidationInputs& inputs, int64_t start, int64_t end, int64_t tz) {
  return CoverageReport::compute(inputs.momentTimes, start, end, tz, CoverageReport::dayBucketNanos,
                                 CoverageReport::dayMinGapNanos, dayLabelOffsets(start, tz));
}

}  // namespace

TimeZone::OffsetAt dayLabelOffsets(int64_t start, int64_t tzOffset, const TimeZone& local) {
  const int64_t startSeconds = start / 1'000'000'000 - (start % 1'000'000'000 < 0 ? 1 : 0);
  if (local.offsetSeconds(startSeconds) != tzOffset) return {};
  return [local](int64_t unixSeconds) { return local.offsetSeconds(unixSeconds); };
}

ConsolidationJobHandler::ConsolidationJobHandler(std::shared_ptr<DatabaseWriter> dbPool,
                                                 std::shared_ptr<LLMClient> client, OutboundRedactor redactor,
                                                 std::shared_ptr<ResourceGovernor> governor, bool verifyEnabled,
                                                 SummaryStore::Clock now, Log log)
    : dbPool_(dbPool),
      store_(dbPool, std::move(now)),
      client_(std::move(client)),
      redactor_(std::move(redactor)),
      governor_(std::move(governor)),
      verifyEnabled_(verifyEnabled),
      log_(log ? std::move(log) : Log([](std::string_view) {})) {}

ConsolidationJobHandler::ReducePlan ConsolidationJobHandler::dailyPlan(const ConsolidationPayload& payload,
                                                                       DatabaseReader& reader,
                                                                       const OutboundRedactor& redactor) {
  const ConsolidationInputs inputs = ConsolidationInputs::gather(reader, payload.start, payload.end);
  const CoverageReport coverage = dayCoverage(inputs, payload.start, payload.end, payload.tzOffset);
  ReducePlan plan;
  plan.systemPrompt = ConsolidationPrompts::dailyInstructions();
  plan.userPrompt = ConsolidationPrompts::renderPrompt(payload.key, inputs, coverage);
  plan.outboundPrompt =
      ConsolidationPrompts::renderPrompt(payload.key, inputs.redacted(redactor, plan.inputRedactions), coverage);
  plan.citations = inputs.citations();
  plan.coverageRatio = coverage.ratio;
  plan.gaps = coverage.gaps;
  plan.inputCount = inputs.count();
  plan.isEmpty = inputs.isEmpty();
  plan.logDetail = std::to_string(inputs.meetings.size()) + " meetings, " + std::to_string(inputs.scenes.size()) +
                   " scene blocks";
  return plan;
}

ConsolidationJobHandler::ReducePlan ConsolidationJobHandler::weeklyPlan(const ConsolidationPayload& payload,
                                                                        DatabaseReader& reader,
                                                                        const OutboundRedactor& redactor) {
  const std::vector<DailyRow> rows = DailyRow::inWeek(reader, payload.start, payload.end);
  const auto n = static_cast<int64_t>(rows.size());
  ReducePlan plan;
  if (n <= 6) plan.gaps = "only " + std::to_string(n) + " of 7 days captured";
  for (const DailyRow& row : rows) {
    plan.citations.emplace_back(SummaryCitation::SourceTable::summary, row.id, row.start, row.tz);
  }
  plan.systemPrompt = ConsolidationPrompts::weeklyInstructions();
  plan.userPrompt = ConsolidationPrompts::renderWeekly(payload.key, plan.gaps, rows);
  std::vector<DailyRow> outbound = rows;
  for (DailyRow& row : outbound) {
    OutboundRedactor::Result cleaned = redactor.redact(row.text);
    plan.inputRedactions += cleaned.redactionCount;
    row.text = std::move(cleaned.text);
  }
  plan.outboundPrompt = ConsolidationPrompts::renderWeekly(payload.key, plan.gaps, outbound);
  plan.coverageRatio = static_cast<double>(n) / 7.0;
  plan.inputCount = n;
  plan.isEmpty = n == 0;
  plan.logDetail = std::to_string(n) + " daily summaries";
  return plan;
}

std::string ConsolidationJobHandler::redacted(const std::string& message, int64_t earlier) const {
  const OutboundRedactor::Result result = redactor_.redact(message);
  if (const int64_t count = earlier + result.redactionCount; count > 0) {
    log_("consolidation: redacted " + std::to_string(count) + " secret-shaped string(s) before send");
  }
  return result.text;
}

std::string ConsolidationJobHandler::synthesize(const std::string& systemPrompt, const std::string& userPrompt) const {
  return synthesizeForJob(*client_, systemPrompt, userPrompt);
}

std::optional<std::string> ConsolidationJobHandler::verify(const std::string& draft, const std::string& source) const {
  const std::string reply =
      synthesize(ConsolidationPrompts::factCheckInstructions(), redacted(ConsolidationPrompts::renderFactCheck(draft, source)));
  return ConsolidationPrompts::parseSummary(reply);
}

void ConsolidationJobHandler::handle(const Job& job) {
  if (!job.payload) throw ConsolidationError(ConsolidationError::Code::badPayload);
  const auto payload = ConsolidationPayload::decode(*job.payload);
  if (!payload) throw ConsolidationError(ConsolidationError::Code::badPayload);
  if (governor_ && governor_->permit(WorkClass::maintenance).kind() == Verdict::Kind::postpone) {
    throw ConsolidationError(ConsolidationError::Code::governorPostponed);
  }
  const std::string period(toString(payload->period));
  const bool done = dbPool_->read([&](DatabaseConnection& c) {
    return c.scalar<int64_t>(
                "SELECT 1 FROM summary WHERE period = ? AND period_key = ?\n"
                "  AND synthesized_at IS NOT NULL AND deleted_at IS NULL",
                period, payload->key)
        .has_value();
  });
  if (done) {
    log_("consolidation: " + period + " " + payload->key + " already synthesized \u2014 skipped");
    return;
  }
  const ReducePlan plan = payload->period == SummaryPeriod::weekly ? weeklyPlan(*payload, *dbPool_, redactor_)
                                                                   : dailyPlan(*payload, *dbPool_, redactor_);
  const std::string source = redacted(plan.outboundPrompt, plan.inputRedactions);

  std::string text;
  std::string model;
  bool verified = false;
  if (plan.isEmpty) {
    text = ConsolidationPrompts::placeholder(payload->key);
    model = kNoInputsModel;
  } else {
    const std::string draft = draftOf(synthesize(plan.systemPrompt, source));
    if (draft.empty()) throw ConsolidationError(ConsolidationError::Code::emptyAnswer);
    text = draft;
    if (verifyEnabled_) {
      // A reply without tagged text leaves the draft standing but unchecked.
      if (const auto checked = verify(draft, source)) {
        text = *checked;
        verified = true;
        if (text != draft) log_("consolidation: " + payload->key + " verify pass adjusted the summary");
      }
    }
    model = client_->modelName();
  }

  const int64_t id = store_.upsertShell(payload->period, payload->key, payload->start, payload->end,
                                        payload->tzOffset, plan.inputCount, plan.coverageRatio, plan.gaps,
                                        plan.citations);
  store_.markSynthesized(id, text, model);
  if (verified) store_.markVerified(id);

  std::string line = "consolidation: " + period + " " + payload->key + " \u2192 summary #" + std::to_string(id) +
                     " (" + plan.logDetail;
  if (plan.coverageRatio) line += ", coverage " + ConsolidationPrompts::percent(*plan.coverageRatio);
  if (plan.gaps) line += ", gaps " + *plan.gaps;
  if (verified) line += ", verified";
  log_(line + ")");
}

ConsolidationJobHandler::Preview ConsolidationJobHandler::previewDay(DatabaseReader& reader, LLMClient& client,
                                                                     const std::string& key, int64_t start,
                                                                     int64_t end, int64_t tz,
                                                                     const OutboundRedactor& redactor) {
  const ConsolidationInputs inputs = ConsolidationInputs::gather(reader, start, end);
  const CoverageReport coverage = dayCoverage(inputs, start, end, tz);
  Preview preview;
  // What is shown is what would be sent, byte for byte: the prompt as it leaves, redacted.
  int64_t redactions = 0;
  preview.prompt =
      redactor.redact(ConsolidationPrompts::renderPrompt(key, inputs.redacted(redactor, redactions), coverage)).text;
  if (inputs.isEmpty()) {
    preview.summary = ConsolidationPrompts::placeholder(key);
    return preview;
  }
  const std::string reply = client.synthesize(ConsolidationPrompts::dailyInstructions(), preview.prompt);
  preview.summary = draftOf(reply);
  preview.inputCount = inputs.count();
  return preview;
}

}  // namespace orlume
