// The recall panel's model on a small store: the 140 ms debounce, grouping hits 360 s apart,
// the selection and the peek, a missing database, and questions that race each other or are
// abandoned by a mode switch. The executor is manual, so every interleaving is spelled out.
#include "orlume/AppCore/RecallViewModel.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Capture/ScreenCastProblem.hpp"

#include "OrlumeCore/Storage/StoreError.hpp"
#include "orlume/ExecutorSteps.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlume/AppCore/AppReaderFactory.hpp"
#include "orlume/AppTestSupport.hpp"

namespace orlume::app {
namespace {

using testing::FixtureStore;
using testing::kNoon;
using testing::kSecond;
using Kind = RecallViewModel::Status::Kind;
using AskKind = RecallViewModel::AskStatus::Kind;

class FailingReader final : public DatabaseReader {
 public:
  FailingReader() : DatabaseReader("broken.sqlite") {}

 protected:
  void readImpl(const Body&) override { throw std::runtime_error("disk I/O error"); }
};

class RecallViewModelTest : public ::testing::Test {
 protected:
  RecallViewModelTest() {
    FixtureStore store(url(), std::nullopt);
    // Two screen hits 360 s apart (one moment), one 360 s + 1 ns after the second (another),
    // a spoken hit inside the first moment, and a summary that never forms a moment.
    store.moment(1, kNoon, "org.gnome.Terminal", "build");
    store.ocr(1, 1, kNoon, "invoice for Harrow Ltd", "org.gnome.Terminal", "build");
    store.moment(2, kNoon + 360 * kSecond);
    store.ocr(2, 2, kNoon + 360 * kSecond, "second invoice draft");
    store.moment(3, kNoon + 720 * kSecond + 1);
    store.ocr(3, 3, kNoon + 720 * kSecond + 1, "invoice paid");
    store.segment({.id = kNoon + 10 * kSecond, .ended = kNoon + 40 * kSecond, .filePath = "audio/a.caf"});
    store.transcript({.id = 1, .segmentId = kNoon + 10 * kSecond, .wallclock = kNoon + 20 * kSecond, .text = "send the invoice today"});
    store.exec("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, summary, coverage_ratio) "
               "VALUES ('daily', '2026-03-02', ?, ?, 0, 'A day of quarterly reports', 0.5)",
               kNoon, kNoon + 3600 * kSecond);
  }

  std::filesystem::path url() const { return folder.path() / "orlume.sqlite"; }

  std::unique_ptr<RecallViewModel> makeModel(RecallViewModel::MakeRAG makeRAG = {},
                                             RecallViewModel::NoHitsNote noHitsNote = nullptr) {
    auto model = std::make_unique<RecallViewModel>(
        [this] {
          ++opens;
          if (!std::filesystem::exists(databaseAt)) throw StoreError::databaseMissing(databaseAt);
          return std::shared_ptr<DatabaseReader>(AppReaderFactory::openWithoutKey(databaseAt));
        },
        std::move(makeRAG), executor, std::move(noHitsNote));
    model->observers().add([this] { ++changes; });
    return model;
  }

  void type(RecallViewModel& model, const std::string& text) {
    model.setQuery(text);
    model.queryChanged();
  }

  std::shared_ptr<RAGService> rag(std::shared_ptr<DatabaseReader> reader) {
    return std::make_shared<RAGService>(RAGRetriever(SearchService(reader, nullptr), reader), nullptr, OutboundRedactor(),
                                        std::chrono::seconds(45), [](std::string_view) {});
  }

  testing::TemporaryDirectory folder;
  std::filesystem::path databaseAt = url();
  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
  int opens = 0;
  int changes = 0;
};

TEST_F(RecallViewModelTest, KeystrokesInsideTheDebounceRunOneSearchForTheLastText) {
  auto model = makeModel();
  type(*model, "x");
  testing::advanceSettling(*executor, 100);
  type(*model, "xy");
  testing::advanceSettling(*executor, 100);
  type(*model, "invoice");
  testing::advanceSettling(*executor, 139);
  EXPECT_EQ(model->status(), RecallViewModel::Status::of(Kind::idle));
  EXPECT_EQ(opens, 0);
  testing::advanceSettling(*executor, 1);
  EXPECT_EQ(opens, 1);
  // Two screen hits 360 s apart share a moment; the one 360 s and 1 ns later stands alone; the
  // summary forms none.
  ASSERT_EQ(model->status(), RecallViewModel::Status::results(2));
  std::vector<size_t> sizes;
  for (const MomentGroup& m : model->moments()) sizes.push_back(m.facets.size());
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<size_t>{1, 3}));
  EXPECT_EQ(model->selection(), model->moments().front().id);

  // The reader is kept: a second search opens nothing.
  type(*model, "invoice paid");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(model->status(), RecallViewModel::Status::results(1));
}

TEST_F(RecallViewModelTest, BlankAndPunctuationQueries) {
  auto model = makeModel();
  type(*model, "invoice");
  testing::advanceSettling(*executor, 140);
  ASSERT_EQ(model->status().kind, Kind::results);

  type(*model, " \t\n ");  // blank: cleared at once, nothing searched
  EXPECT_EQ(model->status(), RecallViewModel::Status::of(Kind::idle));
  EXPECT_TRUE(model->moments().empty());
  EXPECT_FALSE(model->selection().has_value());
  EXPECT_TRUE(executor->delayed.empty());
  testing::advanceSettling(*executor, 500);

  type(*model, "?!");  // not blank: searches the empty phrase, which matches nothing
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), RecallViewModel::Status::of(Kind::empty));

  type(*model, "quarterly");  // only the summary holds it
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), RecallViewModel::Status::of(Kind::empty));
}

// Spoken words are only found once transcribed: an empty result carries what the store says
// about sound that still waits; hits, and a note that cannot be read, leave the status as it was.
TEST_F(RecallViewModelTest, AnEmptyResultCarriesTheNoteAboutSoundThatWaits) {
  int asked = 0;
  bool noteFails = false;
  auto model = makeModel({}, [&](DatabaseReader& reader) -> std::optional<std::string> {
    ++asked;
    EXPECT_EQ(reader.path(), url());
    if (noteFails) throw std::runtime_error("disk I/O error");
    return "12 minutes of recorded sound wait";
  });
  type(*model, "orchid");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), (RecallViewModel::Status{Kind::empty, 0, "12 minutes of recorded sound wait"}));

  type(*model, "invoice");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), RecallViewModel::Status::results(2));
  EXPECT_EQ(asked, 1);

  noteFails = true;
  type(*model, "orchids");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), RecallViewModel::Status::of(Kind::empty));
  EXPECT_EQ(asked, 2);
}

// An empty result on a desktop whose screen the running daemon does not record says so, in the
// words readiness uses for the session kind; a daemon that stopped writing says nothing of it.
constexpr int64_t kNoteNow = 1'800'000'000 * kSecond;

TEST(RecallNoHitsNoteTest, SaysWhenTheScreenIsNotRecordedOnThisDesktop) {
  constexpr int64_t now = kNoteNow;
  const auto daemon = [](PermissionState screen, std::optional<CaptureWaiting> waiting = std::nullopt,
                         int64_t writtenAt = kNoteNow - 5 * kSecond) {
    ReadinessState state;
    state.writtenAtNs = writtenAt;
    state.permissions = {screen, PermissionState::granted, PermissionState::granted};
    state.captureWaiting = std::move(waiting);
    return std::optional<ReadinessState>(state);
  };
  const CaptureWaiting noCast{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                              .message = "the desktop offers no screen cast",
                              .sinceNs = now - 60 * kSecond};
  CaptureWaiting dialog = noCast;
  dialog.dialogOpen = true;
  const CaptureWaiting keyring{.cause = CaptureWaiting::Cause::keyringLocked, .message = "locked", .sinceNs = now};
  // sway without a GPU: the portal's reason is whole sentences, ended with their full stop.
  CaptureWaiting noScreenShared = noCast;
  noScreenShared.message = ScreenCastProblem{.kind = ScreenCastProblem::Kind::endedWithoutScreen, .backEnd = "wlr"}.reason();
  const std::string only = " Only what was heard can be found.";
  const std::string sound = "12 minutes of recorded sound wait";
  using PS = PermissionState;
  using DS = DesktopSession;
  const struct {
    const char* name;
    std::optional<std::string> soundNote;
    std::optional<ReadinessState> daemon;
    DesktopSession session;
    std::optional<std::string> expected;
  } cases[] = {
      {"no daemon ever ran", std::nullopt, std::nullopt, DS::wayland, std::nullopt},
      {"no daemon, sound waits", sound, std::nullopt, DS::wayland, sound},
      {"the screen is recorded", std::nullopt, daemon(PS::granted), DS::x11, std::nullopt},
      {"a shared screen on Wayland", sound, daemon(PS::granted), DS::wayland, sound},
      {"a daemon that stopped a while ago", std::nullopt, daemon(PS::denied, noCast, now - 600 * kSecond), DS::wayland,
       std::nullopt},
      {"a desktop without a screen cast", std::nullopt, daemon(PS::denied, noCast), DS::wayland,
       "The screen is not recorded on this desktop: not shared \u2014 the desktop offers no screen cast." + only},
      {"the same, with sound waiting", sound, daemon(PS::denied, noCast), DS::wayland,
       "The screen is not recorded on this desktop: not shared \u2014 the desktop offers no screen cast." + only +
           "\n" + sound},
      {"the share dialog is open", std::nullopt, daemon(PS::notDetermined, dialog), DS::wayland,
       "The screen is not recorded on this desktop: waiting for you to answer the desktop\u2019s share dialog." + only},
      {"a wait that is not the screen's", std::nullopt, daemon(PS::denied, keyring), DS::wayland,
       "The screen is not recorded on this desktop: not shared." + only},
      {"a portal that ended the request without a screen", std::nullopt, daemon(PS::denied, noScreenShared),
       DS::wayland, "The screen is not recorded on this desktop: not shared \u2014 " + noScreenShared.message + only},
      {"an X display that cannot be read", std::nullopt, daemon(PS::denied), DS::x11,
       "The screen is not recorded on this desktop: cannot be read." + only},
  };
  for (const auto& c : cases) {
    const auto note = RecallViewModel::noHitsNoteOf(c.soundNote, c.daemon, c.session, now);
    EXPECT_EQ(note, c.expected) << c.name;
    if (note) {
      EXPECT_EQ(note->find(".."), std::string::npos) << c.name << ": " << *note;
    }
  }
  ASSERT_TRUE(noScreenShared.message.ends_with("session.")) << noScreenShared.message;
}

TEST_F(RecallViewModelTest, MissingDatabaseThenCreatedSearchesNormally) {
  databaseAt = folder.path() / "not-yet.sqlite";
  auto model = makeModel();
  type(*model, "invoice");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), RecallViewModel::Status::of(Kind::noDatabase));
  EXPECT_TRUE(model->moments().empty());

  databaseAt = url();
  type(*model, "invoice ");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), RecallViewModel::Status::results(2));
  EXPECT_EQ(opens, 2);
}

TEST_F(RecallViewModelTest, SelectionClampsAndPeekFollowsIt) {
  auto model = makeModel();
  model->moveSelection(1);  // no moments: nothing
  model->openPeek(std::nullopt);
  EXPECT_FALSE(model->peek().has_value());

  type(*model, "invoice");
  testing::advanceSettling(*executor, 140);
  const auto first = model->moments()[0].id, second = model->moments()[1].id;
  model->moveSelection(-1);
  EXPECT_EQ(model->selection(), first);
  model->moveSelection(1);
  model->moveSelection(1);
  EXPECT_EQ(model->selection(), second);

  model->openPeek(std::nullopt);
  ASSERT_TRUE(model->peek().has_value());
  EXPECT_EQ(model->peek()->id, second);

  // A peek from outside the list (a citation) selects it; a selection no longer in the list
  // makes the next peek take the first moment.
  MomentGroup cited = model->moments()[0];
  cited.id = "cited";
  model->openPeek(cited);
  EXPECT_EQ(model->selection(), "cited");
  model->closePeek();
  model->openPeek(std::nullopt);
  EXPECT_EQ(model->peek()->id, first);
  EXPECT_EQ(model->selection(), first);
  // A new search keeps the peek.
  type(*model, "invoice paid");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->peek()->id, first);
}

TEST_F(RecallViewModelTest, PunctuationIsSearchedAsTextAndSwitchingToAskDropsAPendingSearch) {
  auto model = makeModel();
  type(*model, "invoice");
  testing::advanceSettling(*executor, 140);
  ASSERT_EQ(model->moments().size(), 2u);

  type(*model, "NEAR(");  // quoted as text, so the index does not reject it
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), RecallViewModel::Status::of(Kind::empty));

  // Typing then switching to ask before the debounce fires: nothing fills the results later.
  type(*model, "invoice");
  model->setMode(RecallViewModel::Mode::ask);
  testing::advanceSettling(*executor, 1000);
  EXPECT_EQ(model->status(), RecallViewModel::Status::of(Kind::idle));
  EXPECT_TRUE(model->moments().empty());
  // And in ask mode typing searches nothing.
  type(*model, "invoice paid");
  testing::advanceSettling(*executor, 1000);
  EXPECT_TRUE(model->moments().empty());
  // Back in search mode, the text typed in ask mode is searched after the debounce.
  model->setMode(RecallViewModel::Mode::search);
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), RecallViewModel::Status::results(1));
}

TEST_F(RecallViewModelTest, ASearchThatThrowsShowsItsMessage) {
  auto model = std::make_unique<RecallViewModel>([] { return std::make_shared<FailingReader>(); }, nullptr, executor);
  type(*model, "invoice");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), RecallViewModel::Status::error("disk I/O error"));
}

TEST_F(RecallViewModelTest, AskAnswersAndOnlyTheLatestQuestionPublishes) {
  const auto reader = std::shared_ptr<DatabaseReader>(AppReaderFactory::openWithoutKey(url()));
  int made = 0;
  auto model = makeModel([&] {
    ++made;
    return rag(reader);
  });
  model->setMode(RecallViewModel::Mode::ask);
  type(*model, "   ");
  model->submitAsk();  // blank: nothing
  EXPECT_EQ(made, 0);
  EXPECT_EQ(model->askStatus(), RecallViewModel::AskStatus::of(AskKind::idle));

  type(*model, "what about the invoice");
  model->submitAsk();
  type(*model, "when was the invoice paid");
  model->submitAsk();
  EXPECT_EQ(model->askStatus(), RecallViewModel::AskStatus::of(AskKind::asking));
  ASSERT_TRUE(executor->runBackground());
  executor->runMain();  // the first question's answer arrives: dropped
  EXPECT_EQ(model->askStatus(), RecallViewModel::AskStatus::of(AskKind::asking));
  executor->drain();
  EXPECT_EQ(made, 2);
  ASSERT_EQ(model->askStatus(), RecallViewModel::AskStatus::of(AskKind::answered));
  ASSERT_TRUE(model->answer().has_value());
  EXPECT_TRUE(model->answer()->synthesizedLocally);
  EXPECT_FALSE(model->answer()->citations.empty());

  // Escape while a question runs: its answer never shows.
  model->submitAsk();
  model->dismissAnswer();
  executor->drain();
  EXPECT_EQ(model->askStatus(), RecallViewModel::AskStatus::of(AskKind::idle));
  EXPECT_FALSE(model->answer().has_value());

  // Switching to search while a question runs, and reset in ask mode, both discard it.
  model->submitAsk();
  model->setMode(RecallViewModel::Mode::search);
  executor->drain();
  EXPECT_FALSE(model->answer().has_value());
  model->setMode(RecallViewModel::Mode::ask);
  type(*model, "invoice?");
  model->submitAsk();
  model->reset();
  testing::advanceSettling(*executor, 1000);
  EXPECT_FALSE(model->answer().has_value());
  EXPECT_EQ(model->askStatus(), RecallViewModel::AskStatus::of(AskKind::idle));
  EXPECT_EQ(model->query(), "");
}

TEST_F(RecallViewModelTest, AskFailuresBecomeUnavailable) {
  auto noService = makeModel([] { return nullptr; });
  type(*noService, "anything");
  noService->submitAsk();
  EXPECT_EQ(noService->askStatus(), RecallViewModel::AskStatus::of(AskKind::asking))
      << "the store is opened off the main thread: a keyring prompt must not freeze it";
  executor->drain();
  EXPECT_EQ(noService->askStatus(), RecallViewModel::AskStatus::unavailable("Couldn't open your history."));

  auto failing = makeModel([this] { return rag(std::make_shared<FailingReader>()); });
  type(*failing, "anything");
  failing->submitAsk();
  executor->drain();
  EXPECT_EQ(failing->askStatus(), RecallViewModel::AskStatus::unavailable("The answer couldn't be generated."));
  EXPECT_FALSE(failing->answer().has_value());
}

TEST_F(RecallViewModelTest, AskAboutAndSearchEntityForceTheirModes) {
  auto model = makeModel();
  type(*model, "invoice");
  testing::advanceSettling(*executor, 140);
  model->openPeek(std::nullopt);

  model->askAbout("Mira Patel");
  EXPECT_EQ(model->mode(), RecallViewModel::Mode::ask);
  EXPECT_EQ(model->query(), "Mira Patel ");
  EXPECT_FALSE(model->peek().has_value());
  EXPECT_EQ(model->askStatus(), RecallViewModel::AskStatus::of(AskKind::idle));
  EXPECT_TRUE(model->moments().empty());

  const int before = opens;
  model->searchEntity("Harrow");
  EXPECT_EQ(model->mode(), RecallViewModel::Mode::search);
  EXPECT_EQ(model->query(), "Harrow");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(model->status(), RecallViewModel::Status::results(1));
  EXPECT_EQ(opens, before);  // one search, on the kept reader
}

TEST_F(RecallViewModelTest, AGoneModelEndsItsTasksWithoutEffect) {
  auto model = makeModel();
  type(*model, "invoice");
  testing::advanceSettling(*executor, 140 - 1);
  model.reset();
  testing::advanceSettling(*executor, 1000);
  EXPECT_EQ(opens, 0);
}

}  // namespace
}  // namespace orlume::app
