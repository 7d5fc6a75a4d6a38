#include "OrlumeCore/Meetings/MeetingSynthesisJobHandler.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <functional>

#include "OrlumeCore/Meetings/MeetingSynthesisEnqueuer.hpp"
#include "OrlumeCore/Search/RAGError.hpp"
#include "Support/MeetingRows.hpp"
#include "Support/ScriptedLanguageModel.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using Code = MeetingSynthesisJobHandler::SynthesisError::Code;
using Handler = MeetingSynthesisJobHandler;
using Line = MeetingSynthesisJobHandler::TranscriptLine;
using testing::ScriptedLanguageModel;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kNow = 1'741'950'000 * kSecond;
constexpr int64_t kT0 = kNow - 3600 * kSecond;
constexpr int64_t kEnd = kT0 + 108 * kSecond;

// A model that lets the test act while the review is being written.
class ActingModel final : public LLMClient {
 public:
  std::function<void()> whileWriting = [] {};
  std::string answer = "<title>Budget</title><summary>Review</summary>";
  std::string modelName() const override { return "acting-model"; }
  std::string synthesize(const std::string&, const std::string&, std::stop_token) const override {
    whileWriting();
    return answer;
  }
};

Code codeOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Handler::SynthesisError& error) {
    return error.code();
  }
  ADD_FAILURE() << "no SynthesisError";
  return Code::badPayload;
}

struct MeetingSynthesisJobHandlerTest : ::testing::Test {
  testing::TemporaryDirectory folder;
  std::shared_ptr<DatabasePool> db = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);
  testing::MeetingRows rows{db};
  std::shared_ptr<ScriptedLanguageModel> model = std::make_shared<ScriptedLanguageModel>();
  std::vector<std::string> logged;

  Handler handler(std::shared_ptr<LLMClient> client = nullptr) {
    return Handler(db, client ? client : model, OutboundRedactor(), nullptr, [] { return kNow; },
                   [this](std::string_view line) { logged.emplace_back(line); });
  }
  static Job job(std::optional<std::string> payload) {
    Job j;
    j.payload = std::move(payload);
    return j;
  }
  static Job job(int64_t id) { return job(std::to_string(id)); }
  template <class T>
  T column(const std::string& name, int64_t id) {
    return rows.value<T>("SELECT " + name + " FROM meeting WHERE id = ?", id);
  }
  int64_t meeting(testing::MeetingRows::Row row = {}) {
    if (row.start == 0) row.start = kT0;
    if (row.end == 0) row.end = kEnd;
    return rows.meeting(row);
  }
};

TEST_F(MeetingSynthesisJobHandlerTest, StoresTheReviewAndLogsNoneOfIt) {
  const int64_t ana = rows.speaker("Ana");
  rows.line("system", kT0, 3000, "Shall we cut the travel budget?", ana);
  rows.line("microphone", kT0 + 65'400'000'000, 2000, "Yes, by a third.", ana);
  const int64_t id = meeting({.app = "zoom", .speakers = 1});
  model->script({"<title>\u201CTravel budget cut\u201D</title>\n<summary>## Meeting Overview\nCut by a third."
                 "</summary><actions>Ana drafts it</actions>"});
  handler().handle(job(id));

  EXPECT_EQ(column<std::string>("title", id), "Travel budget cut");
  EXPECT_EQ(column<std::string>("summary", id), "## Meeting Overview\nCut by a third.\n\nAction items\nAna drafts it");
  EXPECT_EQ(column<int64_t>("synthesized_at", id), kNow);
  EXPECT_EQ(column<std::string>("synthesis_model", id), "scripted-model");
  ASSERT_EQ(model->calls.size(), 1u);
  EXPECT_EQ(model->calls[0].systemPrompt, Handler::reviewPrompt());
  const std::string& prompt = model->calls[0].userPrompt;
  EXPECT_NE(prompt.find(" \u00B7 duration 1 min \u00B7 1 distinct remote speaker(s) \u00B7 app zoom\n\n"
                        "Diarized transcript (\"You\" = the user's own microphone; offsets are minutes:seconds from "
                        "the start):\n[0:00] Ana: Shall we cut the travel budget?\n[1:05] You: Yes, by a third."),
            std::string::npos)
      << prompt;
  EXPECT_EQ(logged, (std::vector<std::string>{"DIAG125 raw answer (121 chars)",
                                              "DIAG125 parsed: title=Travel budget cut summaryChars=35",
                                              "meeting synthesis: #1 titled \"Travel budget cut\" (scripted-model)"}));
}

TEST_F(MeetingSynthesisJobHandlerTest, SecretsInTheTranscriptNeverReachTheModel) {
  rows.line("microphone", kT0, 2000, "the deploy key is sk-live4f9a8b7c6d5e4f3a2b1c for staging");
  const int64_t id = meeting();
  model->script({"<title>Deploy keys</title><summary>s</summary>"});
  handler().handle(job(id));
  ASSERT_EQ(model->calls.size(), 1u);
  EXPECT_EQ(model->calls[0].userPrompt.find("sk-live4f9a8b7c6d5e4f3a2b1c"), std::string::npos);
  EXPECT_NE(model->calls[0].userPrompt.find("\u00ABredacted\u00BB"), std::string::npos);
  EXPECT_EQ(logged.front(), "meeting synthesis: #1 redacted 1 secret-shaped string(s) before send");
}

// The transcript is redacted as one text before older lines are dropped to fit: a key read out
// over two utterances loses its rest too when the utterance with its prefix is dropped.
TEST_F(MeetingSynthesisJobHandlerTest, AKeysRestIsRedactedWhenTheLineWithItsPrefixIsDropped) {
  rows.line("microphone", kT0, 2000, "paste this: ghp_Q7xLm2Vd9KpR4tWz8NbY3cFhAb");
  rows.line("microphone", kT0 + 5 * kSecond, 2000, "then 1xZ8qW4eR7 and we are done");
  const int64_t id = meeting();
  model->script({"<title>Keys</title><summary>s</summary>"});
  Handler fitted = handler();
  fitted.maxTranscriptChars = 45;
  fitted.handle(job(id));
  ASSERT_EQ(model->calls.size(), 1u);
  const std::string& prompt = model->calls[0].userPrompt;
  EXPECT_EQ(prompt.find("paste this"), std::string::npos) << prompt;
  EXPECT_NE(prompt.find("[0:05] You: then \u00ABredacted\u00BB and we are done"), std::string::npos) << prompt;
}

TEST_F(MeetingSynthesisJobHandlerTest, SpeakerLabels) {
  const int64_t named = rows.speaker("Ana");
  const int64_t unnamed = rows.speaker(std::nullopt);
  const int64_t deleted = rows.speaker("Gone", true);
  const int64_t empty = rows.speaker("");
  rows.line("system", kT0, 1000, "a", named);
  rows.line("system", kT0 + kSecond, 1000, "b", unnamed);
  rows.line("system", kT0 + 2 * kSecond, 1000, "c", deleted);
  rows.line("system", kT0 + 3 * kSecond, 1000, "d");
  rows.line("microphone", kT0 + 4 * kSecond, 1000, "e", named);
  rows.line("system", kT0 + 5 * kSecond, 1000, "f", empty);
  model->script({"<summary>s</summary>"});
  handler().handle(job(meeting()));
  const std::string& prompt = model->calls.at(0).userPrompt;
  EXPECT_NE(prompt.find("\n[0:00] Ana: a\n[0:01] Them: b\n[0:02] Them: c\n[0:03] Them: d\n[0:04] You: e\n[0:05] : f"),
            std::string::npos)
      << prompt;
}

TEST_F(MeetingSynthesisJobHandlerTest, PayloadsAndIneligibleMeetings) {
  for (const auto& payload : std::vector<std::optional<std::string>>{"abc", " 7", "7.0", "", std::nullopt}) {
    SCOPED_TRACE(payload.value_or("(absent)"));
    EXPECT_EQ(codeOf([&] { handler().handle(job(payload)); }), Code::badPayload);
  }
  rows.line("microphone", kT0, 1000);
  const int64_t id = meeting();
  db->write([&](DatabaseConnection& c) { c.execute("UPDATE meeting SET id = 7 WHERE id = ?", id); });
  model->script({"<title>Seven</title>"});
  handler().handle(job(std::string("+7")));
  EXPECT_EQ(column<std::string>("title", 7), "Seven");

  const int64_t dismissed = meeting({.state = "dismissed"});
  const int64_t done = meeting({.title = "Old", .synthesizedAt = 1});
  logged.clear();
  for (const std::string& payload : {std::string("-3"), std::to_string(dismissed), std::to_string(done)}) {
    handler().handle(job(payload));
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"meeting synthesis: #-3 no longer eligible \u2014 skipped",
                                              "meeting synthesis: #8 no longer eligible \u2014 skipped",
                                              "meeting synthesis: #9 no longer eligible \u2014 skipped"}));
  EXPECT_EQ(column<std::optional<std::string>>("title", dismissed), std::nullopt);
  EXPECT_EQ(column<std::string>("title", done), "Old");
  EXPECT_EQ(model->calls.size(), 1u);
}

TEST_F(MeetingSynthesisJobHandlerTest, AMeetingWithNothingHeardIsMarkedWithoutACall) {
  const int64_t echoed = rows.line("microphone", kT0 + kSecond, 1000);
  const int64_t deleted = rows.line("system", kT0 + 2 * kSecond, 1000);
  rows.line("system", kEnd + 1, 1000);  // just after the meeting
  db->write([&](DatabaseConnection& c) {
    c.execute("UPDATE transcript SET echo_of = 99 WHERE id = ?", echoed);
    c.execute("UPDATE transcript SET deleted_at = 1 WHERE id = ?", deleted);
  });
  const int64_t id = meeting();
  handler().handle(job(id));
  EXPECT_EQ(column<std::optional<std::string>>("title", id), std::nullopt);
  EXPECT_EQ(column<std::optional<std::string>>("summary", id), std::nullopt);
  EXPECT_EQ(column<std::string>("synthesis_model", id), "none (no transcript)");
  EXPECT_EQ(logged, (std::vector<std::string>{"meeting synthesis: #1 has no transcript lines \u2014 marked, nothing written"}));
  EXPECT_TRUE(model->calls.empty());
}

TEST_F(MeetingSynthesisJobHandlerTest, ModelFailures) {
  rows.line("microphone", kT0, 1000);
  const int64_t id = meeting();
  struct Case {
    std::string name;
    ScriptedLanguageModel::Reply reply;
    std::optional<Code> code;  // nothing: the model's own error passes through
    bool postpones;
  };
  const std::vector<Case> cases = {
      {"offline", std::make_exception_ptr(RAGError::offline()), Code::offline, true},
      {"timed out", std::make_exception_ptr(RAGError::timeout()), Code::offline, true},
      {"refused", std::make_exception_ptr(RAGError::apiError("HTTP 401: no")), std::nullopt, false},
      {"decisions alone", std::string("<decisions>d</decisions>"), Code::emptyAnswer, false},
      {"an echoed title alone", std::string("<title>3 to 8 words naming what this meeting was actually about</title>"),
       Code::emptyAnswer, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->script({c.reply});
    try {
      handler().handle(job(id));
      ADD_FAILURE() << "no error";
    } catch (const Handler::SynthesisError& error) {
      EXPECT_EQ(std::optional<Code>(error.code()), c.code);
      EXPECT_EQ(error.isPostponement(), c.postpones);
    } catch (const RAGError& error) {
      EXPECT_FALSE(c.code.has_value()) << error.what();
    }
    EXPECT_EQ(column<std::optional<int64_t>>("synthesized_at", id), std::nullopt);
  }
  EXPECT_EQ(logged.back(), "DIAG125 parsed: title=nil summaryChars=-1");
}

TEST_F(MeetingSynthesisJobHandlerTest, AReviewOfAMeetingThatChangedMeanwhileIsDroppedAndOfferedAgain) {
  struct Case {
    std::string name;
    std::string change;  // run while the model writes
    bool offeredAgain;
  };
  const std::vector<Case> cases = {
      {"merged", "UPDATE meeting SET detect_reason = detect_reason || '+manual_merge', end_wallclock = end_wallclock + 1",
       true},
      {"split", "UPDATE meeting SET detect_reason = detect_reason || '+manual_split', end_wallclock = end_wallclock - 1",
       true},
      {"extended by detection", "UPDATE meeting SET end_wallclock = end_wallclock + 60000000000", true},
      {"reviewed by another worker", "UPDATE meeting SET title = 'Other', synthesized_at = 5", false},
      {"tombstoned", "UPDATE meeting SET deleted_at = 5", false},
  };
  auto acting = std::make_shared<ActingModel>();
  auto queue = std::make_shared<JobQueue>(db);
  MeetingSynthesisEnqueuer enqueuer(db, queue, [] { return kNow; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db->write([](DatabaseConnection& conn) {
      conn.execute("DELETE FROM meeting");
      conn.execute("DELETE FROM job");
    });
    rows.line("microphone", kT0 + kSecond, 1000);
    const int64_t id = meeting();
    acting->whileWriting = [&] { db->write([&](DatabaseConnection& conn) { conn.execute(c.change); }); };
    logged.clear();
    handler(acting).handle(job(id));
    EXPECT_NE(column<std::optional<std::string>>("title", id), std::optional<std::string>("Budget"));
    EXPECT_EQ(logged.back(),
              "meeting synthesis: #" + std::to_string(id) + " changed while it was reviewed \u2014 dropped, to be "
              "synthesized again");
    EXPECT_EQ(enqueuer.sweep(), c.offeredAgain ? 1 : 0);
  }
}

TEST(MeetingSynthesisRenderTest, TranscriptOffsetsAndCut) {
  const int64_t start = kT0;
  EXPECT_EQ(Handler::renderTranscript({{start + 900'000'000, "You", "a"}, {start + 600 * kSecond, "Them", "b"},
                                       {start + 3725 * kSecond, "Ana", "c"}, {start - kSecond, "You", "early"}},
                                      start, 24'000),
            (Handler::Rendered{"[0:00] You: a\n[10:00] Them: b\n[62:05] Ana: c\n[0:00] You: early", false}));
  EXPECT_EQ(Handler::renderTranscript({{start, "You", "a"}, {start + kSecond, "Them", "b"}}, start, 10),
            (Handler::Rendered{"[0:01] Them: b", true}));
  EXPECT_EQ(Handler::renderTranscript({{start, "You", "a"}, {start + kSecond, "Them", "b"}}, start, 29),
            (Handler::Rendered{"[0:00] You: a\n[0:01] Them: b", false}));
  // Characters as a reader counts them: each "é" (e + combining accent) is one.
  EXPECT_EQ(Handler::renderTranscript({{start, "You", "e\u0301e\u0301"}, {start, "Them", "b"}}, start, 30),
            (Handler::Rendered{"[0:00] You: e\u0301e\u0301\n[0:00] Them: b", false}));
  const std::string longLine(30'000, 'x');
  const Handler::Rendered whole = Handler::renderTranscript({{start, "You", longLine}}, start, 24'000);
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.text, "[0:00] You: " + longLine);
  EXPECT_EQ(Handler::renderTranscript({}, start, 10), Handler::Rendered{});
}

TEST(MeetingSynthesisRenderTest, UserPromptMetadata) {
  const icu::Locale before = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US"), status);
  const int64_t start = 1'772'546'700 * kSecond;  // Tue 3 Mar 2026 14:05 UTC
  struct Case {
    int64_t lengthSeconds;
    int64_t tzOffset;
    std::optional<std::string> app;
    int64_t speakers;
    bool truncated;
    std::string firstLine;
  };
  const std::vector<Case> cases = {
      {30, 0, std::nullopt, 0, false,
       "Meeting metadata: started Tue 3 Mar 2026, 2:05 PM \u00B7 duration 1 min \u00B7 0 distinct remote speaker(s)"},
      {119, 3600, "zoom", 2, false,
       "Meeting metadata: started Tue 3 Mar 2026, 3:05 PM \u00B7 duration 1 min \u00B7 2 distinct remote speaker(s) "
       "\u00B7 app zoom"},
      {120, 0, std::nullopt, 1, true,
       "Meeting metadata: started Tue 3 Mar 2026, 2:05 PM \u00B7 duration 2 min \u00B7 1 distinct remote speaker(s) "
       "\u00B7 NOTE: transcript truncated, the END is complete"},
  };
  for (const Case& c : cases) {
    const std::string prompt = Handler::userPrompt(
        {.start = start, .end = start + c.lengthSeconds * kSecond, .tzOffset = c.tzOffset, .app = c.app,
         .speakerCount = c.speakers},
        {"[0:00] You: hi", c.truncated});
    EXPECT_EQ(prompt, c.firstLine +
                          "\n\nDiarized transcript (\"You\" = the user's own microphone; offsets are minutes:seconds "
                          "from the start):\n[0:00] You: hi");
  }
  icu::Locale::setDefault(before, status);
}

TEST(MeetingSynthesisRenderTest, ReviewPromptIsTheFixedText) {
  const std::string& prompt = Handler::reviewPrompt();
  EXPECT_EQ(prompt.size(), 2537u);
  EXPECT_TRUE(prompt.starts_with("You turn a diarized meeting transcript into a structured meeting review.\n\n"));
  EXPECT_TRUE(prompt.ends_with("## Important Dates & Deadlines\n- \u2026\n</summary>"));
  EXPECT_NE(prompt.find("(1\u20132 sentences"), std::string::npos);
}

TEST(MeetingSynthesisParseTest, Answers) {
  using Parsed = Handler::Parsed;
  struct Case {
    std::string answer;
    Parsed expected;
  };
  const std::string hundred(100, 'T');
  const std::vector<Case> cases = {
      {"<title>\"Quarterly plan\"</title>", {.title = "Quarterly plan"}},
      {"<title>\u201C 'Quarterly plan' \u201D</title>", {.title = "Quarterly plan"}},
      {"<title>3 to 8 words naming what this meeting was actually about</title><summary>x</summary>",
       {.summary = "x"}},
      {"<title>Hiring, NEVER GENERIC</title>", {}},
      {"<TITLE>x</TITLE>", {}},
      {"<summary>x", {}},
      {"<title>  </title><summary>\n\n</summary>", {}},
      {"<title>" + hundred + "</title>", {.title = std::string(80, 'T')}},
      {"<title>Two\nlines</title>", {.title = "Two lines"}},
      {"thinking... <title>A</title> <summary> s </summary> <title>B</title><actions>a</actions>",
       {.title = "A", .summary = "s", .actions = "a"}},
      {"<decisions>d</decisions>", {.decisions = "d"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Handler::parse(c.answer), c.expected) << c.answer;
}

TEST(MeetingSynthesisParseTest, ComposedSummary) {
  using Parsed = Handler::Parsed;
  EXPECT_EQ(Parsed{}.composedSummary(), std::nullopt);
  EXPECT_EQ((Parsed{.summary = "s", .actions = "a"}.composedSummary()), "s\n\nAction items\na");
  EXPECT_EQ((Parsed{.decisions = "d", .actions = "a"}.composedSummary()), "Decisions\nd\n\nAction items\na");
}

}  // namespace
}  // namespace orlume
