#include "orlumed/MeetingCommands.hpp"

#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Common/OffsetDateText.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Meetings/MeetingStore.hpp"
#include "OrlumeCore/Meetings/MeetingSynthesisEnqueuer.hpp"
#include "OrlumeCore/Meetings/MeetingSynthesisJobHandler.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Speech/EchoSuppressor.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "orlumed/CloudLanguageModel.hpp"

namespace orlume::daemon {

namespace {

constexpr const char* kResynthUsage = "usage: orlumed meeting-resynth \"<title substring>\" [--list] [dbpath]\n";
constexpr int64_t kRefreshHorizonDays = 30;
constexpr int64_t kListLimit = 200;
constexpr int64_t kRecentLimit = 40;
constexpr const char* kNoName = "\u2014";

// The cloud model, or nothing when no key is configured; other key-store failures propagate.
// It asks for the key again before every review, so a key removed while a long drain runs stops it.
std::shared_ptr<LLMClient> modelClient(const std::string& modelName, CommandContext& context) {
  return cloudLanguageModel(modelName, context.environment, context.modelKeySource());
}

// The daemon's review worker for a command: reviews every claimable job, prints the handler's
// lines as they come and counts the reviews it wrote (failed jobs are none).
int64_t drainReviews(const std::shared_ptr<DatabasePool>& pool, const std::shared_ptr<JobQueue>& queue,
                     std::shared_ptr<LLMClient> client, const std::string& token, CommandContext& context) {
  auto handler = std::make_shared<MeetingSynthesisJobHandler>(
      pool, std::move(client), OutboundRedactor(), nullptr, MeetingSynthesisJobHandler::Clock{},
      [&context](std::string_view line) {
        context.out << "  " << line << "\n";
        context.out.flush();
      });
  JobWorker worker(queue, token,
                   std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(meetingSynthesisJobType), handler}});
  return worker.drainTallied(std::numeric_limits<int64_t>::max()).completed;
}

// A substring whose pattern would match every titled meeting: nothing but wildcards.
bool matchesEverything(const std::string& substring) {
  return substring.find_first_not_of("%_") == std::string::npos;
}

std::string resynthDate(const MeetingStore::Titled& m) {
  return formatOffsetDate(m.startWallclock, "EEE d MMM, h:mm a", m.tzOffset);
}

void show(const MeetingStore& store, const std::string& substring, CommandContext& context) {
  for (const MeetingStore::Titled& m : store.titled(substring)) {
    context.out << "\u2500\u2500\u2500\u2500 #" << m.id << "  name: " << m.label().value_or(kNoName)
                << "  (AI title: " << m.title.value_or(kNoName) << ") \u2500\u2500\u2500\u2500\n"
                << m.summary.value_or("(no summary)") << "\n\n";
  }
}

void list(const MeetingStore& store, CommandContext& context) {
  context.out << "recent meetings (id \u00B7 when \u00B7 user_title / title):\n";
  for (const MeetingStore::Titled& m : store.recent(kRecentLimit)) {
    context.out << "  #" << m.id << " \u00B7 " << resynthDate(m) << " \u00B7 " << m.label().value_or(kNoName) << "\n";
  }
}

int resynthesize(const std::shared_ptr<DatabasePool>& pool, const MeetingStore& store, const std::string& substring,
                 CommandContext& context) {
  const auto matches = store.titled(substring);
  if (matches.empty()) {
    context.out << "meeting-resynth: no meeting whose title or user_title matches \"" << substring
                << "\" \u2014 try --list\n";
    return exitSuccess;
  }
  for (const MeetingStore::Titled& m : matches) {
    context.out << "  reprocess #" << m.id << " \u2014 \"" << m.label().value_or(kNoName) << "\" (" << resynthDate(m)
                << ")\n";
  }
  const std::string modelName = cloudModelName(std::nullopt, context.environment);
  std::shared_ptr<LLMClient> client = modelClient(modelName, context);
  if (!client) {
    context.out << "meeting-resynth: no Fireworks key \u2014 set it in onboarding/settings or $FIREWORKS_API_KEY\n";
    return exitSuccess;
  }
  auto queue = std::make_shared<JobQueue>(pool);
  const MeetingSynthesisEnqueuer enqueuer(pool, queue);
  int64_t cleared = 0;
  for (const MeetingStore::Titled& m : matches) {
    // The review goes only once its replacement is queued; a worker that took the job before the
    // review was gone skipped it, so the job is queued once more after.
    if (enqueuer.enqueue(m.id).kind == JobQueue::EnqueueResult::Kind::rejectedBackpressure) continue;
    store.clearSynthesis(m.id);
    enqueuer.enqueue(m.id);
    ++cleared;
  }
  const int64_t written = drainReviews(pool, queue, std::move(client), "meeting-resynth", context);
  context.out << "meeting-resynth: " << cleared << " cleared, " << written << " re-synthesized via " << modelName
              << "\n";
  return exitSuccess;
}

std::string meetingLine(const Meeting& m) {
  const char* mark = m.state == "candidate" ? "?" : m.state == "confirmed" ? "\u2713" : "\u2717";
  char confidence[32];
  std::snprintf(confidence, sizeof confidence, "%.2f", m.confidence);
  std::string line = std::string("  ") + mark + " #" + std::to_string(m.id) + "  " +
                     formatOffsetDate(m.startWallclock, "EEE d MMM HH:mm") + "  " +
                     std::to_string((m.endWallclock - m.startWallclock) / 60'000'000'000) + "m  conf=" + confidence +
                     "  mic=" + std::to_string(static_cast<int64_t>(m.micSeconds)) +
                     "s sys=" + std::to_string(static_cast<int64_t>(m.systemSeconds)) +
                     "s turns=" + std::to_string(m.turnCount);
  if (m.speakerCount >= 1) line += " speakers=" + std::to_string(m.speakerCount);
  if (m.dominantAppBundleId) line += "  [" + *m.dominantAppBundleId + "]";
  const std::string title = m.displayTitle();
  return line + "  " + (title == "Meeting" ? m.detectReason : title);
}

}  // namespace

int runMeetingsRefresh(const CommandArguments&, CommandContext& context) {
  const auto pool = openUserDatabaseWriter(userDatabaseURL(std::nullopt, context), context);
  const MeetingStore store(pool, MeetingDetector());
  const MeetingStore::RefreshResult found = store.refresh(kRefreshHorizonDays);
  context.out << "meetings-refresh: " << found.detected << " detected -> " << found.inserted << " new, "
              << found.updated << " updated, " << found.tombstoned << " tombstoned\n";
  if (const int64_t cleared = store.clearInstructionEchoTitles(); cleared > 0) {
    context.out << "meetings-refresh: cleared " << cleared << " instruction-echo title(s) for re-synthesis\n";
  }
  const EchoSuppressor::Result echo = EchoSuppressor::sweep(*pool);
  context.out << "meetings-refresh: flagged " << echo.flagged << " echo line(s) (of " << echo.scanned << " scanned)\n";
  context.out.flush();

  const std::string modelName = cloudModelName(std::nullopt, context.environment);
  std::shared_ptr<LLMClient> client = modelClient(modelName, context);
  if (!client) {
    context.out << "meetings-refresh: synthesis skipped \u2014 no Fireworks key (keyring cc.zunt.orlume/fireworks-api-key "
                   "or $FIREWORKS_API_KEY)\n";
    return exitSuccess;
  }
  auto queue = std::make_shared<JobQueue>(pool);
  const int64_t queued = MeetingSynthesisEnqueuer(pool, queue).sweep();
  const int64_t written = drainReviews(pool, queue, std::move(client), "meeting-synthesis", context);
  context.out << "meetings-refresh: " << queued << " queued, " << written << " synthesized via " << modelName << "\n";
  return exitSuccess;
}

int runMeetingResynth(const CommandArguments& arguments, CommandContext& context) {
  bool listFlag = false;
  bool showFlag = false;
  std::optional<std::string> substring;
  std::optional<std::string> databasePath;
  for (const std::string& word : arguments) {
    if (word == "--list") listFlag = true;
    if (word == "--show") showFlag = true;
    if (word.starts_with("--")) continue;
    if (!substring) {
      substring = word;
    } else if (!databasePath && word != *substring) {
      databasePath = word;
    }
  }
  if (!substring && !listFlag) {
    context.err << kResynthUsage;
    return exitUsage;
  }
  const bool resynth = !listFlag && !showFlag;
  if (resynth && matchesEverything(*substring)) {
    context.err << "meeting-resynth: \"" << *substring
                << "\" would match every meeting \u2014 give some words of the title\n"
                << kResynthUsage;
    return exitUsage;
  }
  const auto pool = openUserDatabaseWriter(userDatabaseURL(databasePath, context), context);
  const MeetingStore store(pool, MeetingDetector());
  if (showFlag && substring) {
    show(store, *substring, context);
    return exitSuccess;
  }
  if (listFlag) {
    list(store, context);
    return exitSuccess;
  }
  return resynthesize(pool, store, *substring, context);
}

int meetingsCommand(const CommandArguments& arguments, CommandContext& context) {
  bool detect = false;
  bool all = false;
  int64_t horizon = kRefreshHorizonDays;
  std::optional<std::string> databasePath;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--detect") {
      detect = true;
    } else if (word == "--all") {
      all = true;
    } else if (word == "--horizon-days") {
      horizon = kRefreshHorizonDays;
      if (i + 1 < arguments.size()) horizon = parseSignedDecimal(arguments[++i]).value_or(kRefreshHorizonDays);
    } else {
      databasePath = word;
    }
  }
  const auto pool = openUserDatabaseWriter(userDatabaseURL(databasePath, context), context);
  const MeetingStore store(pool, MeetingDetector());
  if (detect) {
    const MeetingStore::RefreshResult found = store.refresh(horizon);
    context.out << "detect: " << found.detected << " span(s) \u2192 " << found.inserted << " inserted, "
                << found.updated << " updated, " << found.tombstoned << " tombstoned (horizon " << horizon << "d)\n";
  }
  const std::vector<Meeting> meetings = store.meetings(kListLimit, all);
  if (meetings.empty()) {
    context.out << "no meetings detected" << (detect ? "" : " \u2014 try --detect to run a pass now") << "\n";
    return exitSuccess;
  }
  for (const Meeting& m : meetings) context.out << meetingLine(m) << "\n";
  return exitSuccess;
}

}  // namespace orlume::daemon
