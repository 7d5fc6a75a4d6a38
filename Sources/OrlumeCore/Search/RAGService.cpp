#include "OrlumeCore/Search/RAGService.hpp"

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>

#include "OrlumeCore/Common/ColumnBreak.hpp"
#include "OrlumeCore/Search/RAGPrompt.hpp"
#include "OrlumeCore/Search/TemporalParser.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

namespace {

constexpr int64_t kNanosPerMilli = 1'000'000;

std::unique_ptr<icu::Calendar> userCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status)) return nullptr;
  return calendar;
}

}  // namespace

RAGService::RAGService(RAGRetriever retriever, std::shared_ptr<const LLMClient> client, OutboundRedactor redactor,
                       std::chrono::milliseconds timeout, Log log, Clock now)
    : retriever_(std::move(retriever)),
      client_(std::move(client)),
      redactor_(redactor),
      timeout_(timeout),
      log_(log ? std::move(log) : Log([](std::string_view) {})),
      now_(now ? std::move(now) : Clock(&CaptureClock::wallclockNanosNow)) {}

std::string RAGService::today() const {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(UNICODE_STRING_SIMPLE("EEE d MMM yyyy"), icu::Locale::getDefault(), status);
  if (U_FAILURE(status)) return {};
  icu::UnicodeString text;
  format.format(static_cast<UDate>(now_() / kNanosPerMilli), text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

RAGAnswer RAGService::answer(std::string_view question, std::optional<int64_t> since, std::optional<int64_t> until,
                             int limit) const {
  std::optional<std::string> windowLabel;
  std::string retrievalQuestion(question);
  if (!since && !until) {
    if (const auto calendar = userCalendar()) {
      if (auto window = TemporalParser::window(question, now_(), *calendar)) {
        since = window->since;
        until = window->until;
        windowLabel = window->label;
        retrievalQuestion = window->stripped;
        log_("rag: temporal window " + window->label);
      }
    }
  }

  const std::vector<ContextBlock> found =
      retriever_.retrieve(retrievalQuestion, since, until, limit, SearchMode::hybrid);
  if (found.empty()) {
    return RAGAnswer{.text = "I couldn't find anything in your captured history" +
                             (windowLabel ? " in that period (" + *windowLabel + ")" : std::string(" about that")) +
                             ".",
                     .synthesizedLocally = true,
                     .note = "no matching captured context",
                     .windowLabel = windowLabel};
  }

  // Everything that could leave the machine is cleaned, the question and the note included: a
  // question may quote a key, and the note quotes the window label taken from the question.
  auto [blocks, redactions] = redactor_.redact(found);
  std::optional<std::string> note;
  if (windowLabel) {
    note = "Today is " + today() + ". The question is scoped to " + *windowLabel +
           " \u2014 the dated context below is from exactly that period; treat it as the answer.";
  }
  OutboundRedactor::Result outboundQuestion = redactor_.redact(question);
  redactions += outboundQuestion.redactionCount;
  if (note) {
    OutboundRedactor::Result outboundNote = redactor_.redact(*note);
    redactions += outboundNote.redactionCount;
    note = std::move(outboundNote.text);
  }
  if (redactions >= 1) {
    log_("rag: redacted " + std::to_string(redactions) + " secret-shaped span(s) from outbound context");
  }

  if (!client_) return fallback(blocks, "no model configured", windowLabel);

  std::vector<Citation> citations;
  std::vector<int> indices;
  for (const ContextBlock& block : blocks) {
    citations.push_back(block.citation);
    indices.push_back(block.index);
  }
  std::string userPrompt = RAGPrompt::user(outboundQuestion.text, blocks, note);
  try {
    std::function<std::string(std::stop_token)> call = [client = client_, user = std::move(userPrompt)](
                                                            std::stop_token stop) {
      return client->synthesize(std::string(RAGPrompt::system), user, stop);
    };
    std::string reply = withTimeout(timeout_, std::move(call));
    std::vector<int> cited = RAGPrompt::citedIndices(reply, indices);
    return RAGAnswer{.text = std::move(reply),
                     .citations = std::move(citations),
                     .citedIndices = std::move(cited),
                     .synthesizedLocally = false,
                     .model = client_->modelName(),
                     .windowLabel = windowLabel};
  } catch (const std::exception& error) {
    return failedOver(blocks, error.what(), windowLabel);
  } catch (...) {
    return failedOver(blocks, "unknown failure", windowLabel);
  }
}

RAGAnswer RAGService::failedOver(const std::vector<ContextBlock>& blocks, const std::string& reason,
                                 const std::optional<std::string>& windowLabel) const {
  log_("rag: cloud synthesis failed (" + reason + ") \u2192 local extractive fallback");
  return fallback(blocks, reason, windowLabel);
}

RAGAnswer RAGService::fallback(const std::vector<ContextBlock>& blocks, const std::string& reason,
                               const std::optional<std::string>& windowLabel) const {
  RAGAnswer answer{.text = "(Answered locally \u2014 couldn't use the model: " + reason +
                           ". Most relevant captured context:)",
                   .synthesizedLocally = true,
                   .note = reason,
                   .windowLabel = windowLabel};
  for (size_t i = 0; i < blocks.size(); ++i) {
    answer.citations.push_back(blocks[i].citation);
    if (i >= localAnswerBlocks) continue;
    // A column break of screen text reads as the app shows it elsewhere, never as a raw tab.
    answer.text += "\n\u2022 [" + std::to_string(blocks[i].index) + "] " + withColumnBreaksShown(blocks[i].text);
    answer.citedIndices.push_back(blocks[i].index);
  }
  return answer;
}

}  // namespace orlume
