// The recall panel's widgets drawn offscreen over a real model: heights and hints for each
// state, result rows and their counts, the peek, and the ask area's citation links, which open
// only the citation they name.
#include "orlume/UI/RecallView.hpp"

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTextBlock>
#include <QTextDocument>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Storage/StoreError.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlume/ExecutorSteps.hpp"
#include "orlume/UI/AudioPlayback.hpp"
#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/EntityChipView.hpp"
#include "orlume/UI/QtTestApplication.hpp"
#include "orlume/UI/RecallWidgets.hpp"

namespace orlume::ui {
namespace {

using app::Facet;
using app::MomentGroup;
using app::RecallViewModel;

void ensureApplication() { testing::qtTestApplication(); }

class SilentOutput final : public app::SoundOutput {
 public:
  struct Silent final : app::SoundPlayback {
    void pause() override {}
    void resume() override {}
  };
  std::unique_ptr<app::SoundPlayback> play(const std::filesystem::path&, double, Finished) override {
    return std::make_unique<Silent>();
  }
};

Facet facet(Facet::Kind kind, const std::string& snippet, std::optional<std::string> app = std::nullopt) {
  Facet f;
  f.id = snippet;
  f.kind = kind;
  f.snippet = Facet::attributed(snippet);
  f.appBundleId = std::move(app);
  f.audioSegmentId = kind == Facet::Kind::audio ? std::optional<int64_t>(7) : std::nullopt;
  return f;
}

MomentGroup moment(std::vector<Facet> facets) { return MomentGroup(std::move(facets), 0, 0, 0, 0); }

class RecallViewTest : public ::testing::Test {
 protected:
  RecallViewTest() { ensureApplication(); }

  std::shared_ptr<testing::ManualExecutor> executor = std::make_shared<testing::ManualExecutor>();
};

TEST(MomentRowTest, CountsAndTheMoreLine) {
  ensureApplication();
  struct Case {
    std::vector<Facet> facets;
    std::string counts;
    QString more;  // empty: no line
  };
  const std::vector<Case> cases = {
      {{facet(Facet::Kind::screen, "a")}, "1 screen", ""},
      {{facet(Facet::Kind::screen, "a"), facet(Facet::Kind::audio, "b"), facet(Facet::Kind::screen, "c")}, "2 screen \u00B7 1 spoken", ""},
      {{facet(Facet::Kind::audio, "a"), facet(Facet::Kind::audio, "b"), facet(Facet::Kind::audio, "c"), facet(Facet::Kind::audio, "d")},
       "4 spoken", "+1 more in this moment"},
  };
  for (const Case& c : cases) {
    const MomentGroup m = moment(c.facets);
    EXPECT_EQ(MomentRow::countLabel(m), c.counts);
    MomentRow row(m, false);
    auto* more = row.findChild<QLabel*>("moreLabel");
    EXPECT_EQ(more ? more->text() : QString(), c.more);
    EXPECT_EQ(row.findChildren<StyledTextView*>("snippet").size(),
              std::min<qsizetype>(3, static_cast<qsizetype>(c.facets.size())));
  }
  std::vector<Facet> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(facet(Facet::Kind::screen, std::to_string(i)));
  MomentRow row(moment(ten), true);
  EXPECT_EQ(row.findChild<QLabel*>("moreLabel")->text(), "+7 more in this moment");
}

TEST(MomentRowTest, SnippetsShowTheirMatchedWordsInBoldAndRowsCapThemAtTwoLines) {
  ensureApplication();
  std::string longText = "«budget» review";
  for (int i = 0; i < 40; ++i) longText += " and then some more words";
  const MomentGroup m = moment({facet(Facet::Kind::screen, "the «invoice» is due «Friday»"),
                                facet(Facet::Kind::audio, longText)});
  MomentRow row(m, false);
  row.resize(560, 400);
  row.show();
  const auto snippets = row.findChildren<StyledTextView*>("snippet");
  ASSERT_EQ(snippets.size(), 2);
  EXPECT_EQ(snippets[0]->toPlainText(), "the invoice is due Friday");
  EXPECT_EQ(snippets[0]->emphasisedRuns(), (QStringList{"invoice", "Friday"}));
  // Two lines of the long one, not forty.
  const int line = QFontMetrics(snippets[1]->document()->defaultFont()).lineSpacing();
  EXPECT_LE(snippets[1]->heightForWidth(400), 2 * line + 6);
  EXPECT_GT(snippets[1]->heightForWidth(400), line);
  // The lines in view are the first ones, where the match is, not the last.
  QCoreApplication::processEvents();
  EXPECT_EQ(snippets[1]->verticalScrollBar()->value(), 0);
  EXPECT_EQ(snippets[1]->cursorForPosition(QPoint(1, 1)).position(), 0);
  // A long lead-in before the match is cut, so the matched words stay within the two lines.
  MomentRow leadIn(moment({facet(Facet::Kind::screen,
                                 "weekly sync\nnotes: the budget, the roadmap, the hiring plan and the\n"
                                 "project / Agenda: Falcon with \u00ABPriya\u00BB \u00ABRaman\u00BB")}),
                   false);
  const auto cut = leadIn.findChildren<StyledTextView*>("snippet");
  ASSERT_EQ(cut.size(), 1);
  EXPECT_EQ(cut[0]->toPlainText(), "\u2026and the project / Agenda: Falcon with Priya Raman");

  // The peek's cards show the whole snippet, selectable, with the same emphasis.
  PeekView peek(m, PeekActions{});
  const auto cards = peek.findChildren<StyledTextView*>("snippet");
  ASSERT_EQ(cards.size(), 2);
  EXPECT_EQ(cards[1]->emphasisedRuns(), QStringList{"budget"});
  EXPECT_GT(cards[1]->heightForWidth(400), 4 * line);
  EXPECT_TRUE(cards[1]->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// A window title or program name of any length ends in "…" inside the panel's width: no row, and
// no line of the peek, asks for more width than the panel has (the list would scroll sideways),
// and the whole text stays at hand in the label.
TEST(MomentRowTest, LongTitlesAndProgramNamesFitThePanelsWidth) {
  ensureApplication();
  const std::string title(300, 'W');
  const std::string longName = "org.example." + std::string(120, 'n');
  const struct {
    const char* name;
    std::optional<std::string> app;
    std::string context;
  } cases[] = {
      {"a long window title", "org.gnome.Terminal", "Terminal \u00B7 " + title},
      {"a long program name", longName, "Notes"},
      {"both", longName, title},
  };
  const int width = RecallView::panelWidth;
  for (const auto& c : cases) {
    Facet f = facet(Facet::Kind::screen, "the \u00ABinvoice\u00BB", c.app);
    f.context = c.context;
    f.windowTitle = title;
    const MomentGroup m = moment({f, f});
    MomentRow row(m, false);
    EXPECT_LT(row.minimumSizeHint().width(), width / 2) << c.name;
    bool kept = false;
    for (const QLabel* label : row.findChildren<QLabel*>()) kept = kept || label->text() == QString::fromStdString(c.context);
    EXPECT_TRUE(kept) << c.name << ": the title is cut in the label itself";
    PeekView peek(m, PeekActions{});
    const auto* scroll = peek.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_LT(scroll->widget()->minimumSizeHint().width(), width / 2) << c.name;
  }
}

// The compact panel's hint for an empty result keeps its advice and adds why spoken words may
// be missing, in full.
TEST_F(RecallViewTest, AnEmptyResultShowsTheNoteAboutSoundThatWaits) {
  testing::TemporaryDirectory folder;
  const std::filesystem::path url = folder / "orlume.sqlite";
  OrlumeStore::openWriter(url, std::nullopt);
  const std::string note =
      "42 minutes of recorded sound wait for transcription until the speech model is downloaded; nothing said in it "
      "can be found yet.";
  auto vm = std::make_shared<RecallViewModel>(
      [url]() -> std::shared_ptr<DatabaseReader> { return OrlumeStore::openReader(url, std::nullopt); }, nullptr,
      executor, [note](DatabaseReader&) -> std::optional<std::string> { return note; });
  RecallView view(vm);
  view.show();
  view.field()->setText("orchid");
  Q_EMIT view.field()->textEdited("orchid");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(view.hintText(), QString::fromStdString("No matches. Try fewer or different words.\n" + note));
  // The panel grows for the lines the note adds, and every line lies inside it.
  EXPECT_GT(view.targetHeight(), RecallView::compactHeight);
  EXPECT_EQ(view.height(), view.targetHeight());
  QCoreApplication::processEvents();
  auto* hint = view.findChild<QLabel*>("hint");
  ASSERT_NE(hint, nullptr);
  EXPECT_LE(hint->mapTo(&view, QPoint(0, hint->heightForWidth(hint->width()))).y(), view.height());
  EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
  EXPECT_GE(hint->parentWidget()->height(), hint->y() + hint->height());  // its box does not clip it
}

// Switching between search and ask (by Tab or by the toggle, each a change of the model's mode)
// selects the words in the field, so that a question typed after a search replaces them rather
// than running on from them ("guest wifiwhat is the guest wifi key?").
TEST_F(RecallViewTest, ASwitchOfModeSelectsTheFieldsWordsSoTypingReplacesThem) {
  auto vm = std::make_shared<RecallViewModel>(
      [] () -> std::shared_ptr<DatabaseReader> { throw StoreError::databaseMissing("/nowhere/orlume.sqlite"); }, nullptr,
      executor);
  RecallView view(vm);
  view.show();
  view.field()->setFocus();
  const struct {
    RecallViewModel::Mode to;
    const char* typedBefore;
    const char* typedAfter;
  } steps[] = {
      {RecallViewModel::Mode::ask, "guest wifi", "what is the guest wifi key?"},
      {RecallViewModel::Mode::search, "what is the guest wifi key?", "router"},
  };
  view.field()->clear();
  for (const auto& step : steps) {
    if (view.field()->text().isEmpty()) view.field()->insert(QString::fromUtf8(step.typedBefore));
    Q_EMIT view.field()->textEdited(view.field()->text());
    ASSERT_FALSE(view.field()->hasSelectedText());
    vm->setMode(step.to);
    EXPECT_EQ(view.field()->selectedText(), QString::fromUtf8(step.typedBefore));
    view.field()->insert(QString::fromUtf8(step.typedAfter));
    Q_EMIT view.field()->textEdited(view.field()->text());
    EXPECT_EQ(vm->query(), step.typedAfter);
  }
  testing::advanceSettling(*executor, 140);
}

TEST_F(RecallViewTest, HeightsAndHintsFollowTheModel) {
  auto vm = std::make_shared<RecallViewModel>(
      [] () -> std::shared_ptr<DatabaseReader> { throw StoreError::databaseMissing("/nowhere/orlume.sqlite"); }, nullptr,
      executor);
  RecallView view(vm);
  std::vector<int> heights;
  view.onHeight = [&](int h) { heights.push_back(h); };
  view.show();
  EXPECT_EQ(heights, std::vector<int>{124});
  EXPECT_EQ(view.hintText(), "Type to search what you saw and heard.");

  view.field()->setText("invoice");
  Q_EMIT view.field()->textEdited("invoice");
  EXPECT_EQ(vm->query(), "invoice");
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(view.hintText(), "No memory captured yet \u2014 the capture daemon hasn\u2019t created the database.");
  EXPECT_EQ(view.targetHeight(), 124);

  // A peek is tall in either mode; closing it brings back the compact hint.
  vm->openPeek(moment({facet(Facet::Kind::screen, "«invoice» due", "org.gnome.Evolution")}));
  ASSERT_NE(view.peekView(), nullptr);
  EXPECT_EQ(heights.back(), 540);
  auto* back = view.peekView()->findChild<QPushButton*>("peekBack");
  back->click();
  EXPECT_FALSE(vm->peek().has_value());
  EXPECT_EQ(heights.back(), 124);

  // The toggle goes through the model, and the field follows the mode.
  view.findChild<CapsuleSegmented*>("modeToggle")->tap(1);
  EXPECT_EQ(vm->mode(), RecallViewModel::Mode::ask);
  EXPECT_EQ(view.field()->placeholderText(), "Ask about your past\u2026");
  EXPECT_EQ(view.askDisclosure(), "") << "nobody asked whether a key is at hand: nothing is claimed";
  vm->submitAsk();  // no service can be made
  testing::advanceSettling(*executor, 140);
  EXPECT_EQ(view.targetHeight(), 124);
}

// The ask footer says where a question's context goes as the key says: to the cloud model only
// with a language-model key, and the key is looked at again each time ask mode opens.
TEST_F(RecallViewTest, TheAskFooterNamesTheCloudModelOnlyWithAKey) {
  auto vm = std::make_shared<RecallViewModel>(nullptr, nullptr, executor);
  bool key = false;
  vm->hasCloudModel = [&] { return key; };
  RecallView view(vm);
  view.show();
  auto* disclosure = view.findChild<QLabel*>("askDisclosure");
  ASSERT_NE(disclosure, nullptr);
  vm->setMode(RecallViewModel::Mode::ask);
  executor->drain();
  EXPECT_EQ(view.askDisclosure(), "no language-model key \u2014 answers stay here");
  EXPECT_EQ(disclosure->text().indexOf(QStringLiteral("cloud")), -1) << disclosure->text().toStdString();

  key = true;  // saved in settings meanwhile
  vm->setMode(RecallViewModel::Mode::search);
  vm->setMode(RecallViewModel::Mode::ask);
  executor->drain();
  EXPECT_EQ(view.askDisclosure(), "redacted context \u2192 cloud model");
  EXPECT_TRUE(disclosure->text().contains(QStringLiteral("cloud model"))) << disclosure->text().toStdString();
}

TEST_F(RecallViewTest, APeekShowsOnlyItsOwnChipsAndSilencesItsClipWhenItGoes) {
  auto vm = std::make_shared<RecallViewModel>(nullptr, nullptr, executor);
  RecallView view(vm);
  std::vector<std::pair<int64_t, std::function<void(std::vector<app::EntityChip>)>>> loads;
  view.peekActions.loadEntities = [&](int64_t start, int64_t, std::function<void(std::vector<app::EntityChip>)> done) {
    loads.emplace_back(start, std::move(done));
  };
  view.peekActions.audio = std::make_shared<app::AudioPlayer>(app::AudioPlayer::Services{
      .resolveEnv = [] { return app::AudioPlaybackEnv{}; },
      .output = std::make_shared<SilentOutput>(),
      .executor = executor,
      .log = [](std::string_view) {},
      .loadSegment = [](const app::AudioPlaybackEnv&, int64_t) { return app::LoadedAudio("copy", 5, 1, 0, [] {}); }});
  MomentGroup first = moment({facet(Facet::Kind::audio, "first")});
  first.start = 100 * 1'000'000'000LL;
  MomentGroup second = moment({facet(Facet::Kind::screen, "second"), facet(Facet::Kind::screen, "more")});
  vm->openPeek(first);
  // The spoken hit's own button plays its clip.
  auto* play = view.peekView()->findChild<app::AudioPlayButton*>("facetPlay");
  ASSERT_NE(play, nullptr);
  play->button()->click();
  executor->drain();
  EXPECT_EQ(view.peekActions.audio->status().kind, app::AudioPlayer::Status::Kind::playing);
  vm->openPeek(second);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The first peek went away, and its clip with it.
  EXPECT_EQ(view.peekActions.audio->status().kind, app::AudioPlayer::Status::Kind::idle);
  EXPECT_EQ(view.peekView()->findChild<app::AudioPlayButton*>("facetPlay"), nullptr);
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(loads[0].first, 40 * 1'000'000'000LL);  // a minute before the moment
  loads[1].second({app::EntityChip{1, "person", "Mira Patel", 3}});
  loads[0].second({app::EntityChip{2, "place", "Lisbon", 1}});  // the first moment's late answer
  EXPECT_EQ(view.peekView()->chipNames(), std::vector<std::string>{"Mira Patel"});
}

TEST_F(RecallViewTest, PeekChipsWrapIntoRowsAndSearchForTheirName) {
  auto vm = std::make_shared<RecallViewModel>(nullptr, nullptr, executor);
  RecallView view(vm);
  std::function<void(std::vector<app::EntityChip>)> answer;
  std::vector<std::string> opened;
  view.peekActions.loadEntities = [&](int64_t, int64_t, std::function<void(std::vector<app::EntityChip>)> done) {
    answer = std::move(done);
  };
  view.peekActions.onOpenEntity = [&](const app::EntityChip& chip) { opened.push_back(chip.name); };
  vm->openPeek(moment({facet(Facet::Kind::screen, "hello")}));
  ASSERT_TRUE(answer);
  std::vector<app::EntityChip> chips;
  for (int i = 0; i < 8; ++i) chips.push_back(app::EntityChip{i, i % 2 ? "person" : "place", "Somebody Long " + std::to_string(i), 1});
  answer(chips);
  view.resize(620, 540);
  view.show();
  QApplication::processEvents();
  const auto views = view.peekView()->findChildren<EntityChipView*>();
  ASSERT_EQ(views.size(), 8);
  // Eight long names do not fit one 590-point column: later chips start further down, each
  // row at the leading edge.
  EXPECT_GT(views.back()->y(), views.front()->y());
  int leading = 0;
  for (EntityChipView* chip : views) leading += chip->x() == views.front()->x() ? 1 : 0;
  EXPECT_GE(leading, 2);
  EXPECT_EQ(views[3]->toolTip(), "Find everywhere you encountered Somebody Long 3");
  views[3]->click();
  EXPECT_EQ(opened, std::vector<std::string>{"Somebody Long 3"});
}

// Screen text is stored a moment after its frame (20:38:59 here, stored 20:39:01): the row, the
// peek, an answer's source card and the moment window (whose playhead starts at the facet's
// instant) all show the frame's time, never the storing's.
TEST_F(RecallViewTest, OneMomentShowsOneTimeInItsRowItsPeekAndItsSourceCard) {
  const int64_t frameAt = 1'772'483'939'000'000'000;  // Mon 2 Mar 2026 20:38:59 UTC
  const int64_t storedAt = frameAt + 2'000'000'000;
  const std::string locator = FrameLocator(4, frameAt, 1).encoded();
  SearchHit hit;
  hit.kind = SearchHit::Kind::screen;
  hit.capturedWallclock = storedAt;
  hit.frameLocator = locator;
  hit.displayId = 4;
  hit.snippet = "the guest \u00ABwifi\u00BB key";
  const auto groups = app::MomentGrouping::group({hit}, app::MomentGrouping::recallGapNanos);
  ASSERT_EQ(groups.size(), 1u);
  const MomentGroup& m = groups.front();
  ASSERT_EQ(m.primaryFacet().instant(), frameAt) << "the moment window's playhead";
  const QString clock = QString::fromStdString(app::RecallTime::clockLabel(frameAt, 0));

  MomentRow row(m, false);
  ASSERT_NE(row.findChild<QLabel*>("rowWhen"), nullptr);
  EXPECT_EQ(row.findChild<QLabel*>("rowWhen")->text(), QString::fromStdString(app::RecallTime::momentLabel(frameAt, frameAt, 0)));
  PeekView peek(m, PeekActions{});
  ASSERT_NE(peek.findChild<QLabel*>("peekClock"), nullptr);
  EXPECT_EQ(peek.findChild<QLabel*>("peekClock")->text(), clock);

  AskView view;
  RAGAnswer answer;
  answer.text = "[1] it is on the card";
  answer.citations.push_back(Citation{.source = Citation::Source::screen, .capturedWallclock = storedAt,
                                      .snippet = "the guest wifi key", .frameLocator = locator});
  answer.citations.push_back(Citation{.source = Citation::Source::audio, .capturedWallclock = storedAt,
                                      .snippet = "the key is on the card"});
  answer.citedIndices = {1};
  view.show("guest wifi", RecallViewModel::AskStatus::of(RecallViewModel::AskStatus::Kind::answered), answer);
  const auto clocks = view.findChildren<QLabel*>("sourceClock");
  ASSERT_EQ(clocks.size(), 2);
  EXPECT_EQ(clocks[0]->text(), clock);
  EXPECT_EQ(clocks[1]->text(), QString::fromStdString(app::RecallTime::clockLabel(storedAt, 0)))
      << "sound has no frame: its own time";
}

TEST_F(RecallViewTest, TheAnswerLinksOpenOnlyTheCitationsTheyName) {
  AskView view;
  std::vector<std::string> opened;
  view.onOpenCitation = [&](const Citation& c) { opened.push_back(c.snippet); };
  RAGAnswer answer;
  // A local answer lists its blocks; the "[0]" and "[2]" of a block's captured text are not its
  // markers and stay text.
  answer.text = "Paid on Friday:\n\u2022 [1] see [0] and [2]\n\u2022 [3] paid";
  for (const char* s : {"first", "second", "third"}) answer.citations.push_back(Citation{.snippet = s});
  answer.citedIndices = {1, 3};
  answer.synthesizedLocally = true;
  answer.note = "no model configured";
  view.show("when was it paid", RecallViewModel::AskStatus::of(RecallViewModel::AskStatus::Kind::answered), answer);
  ASSERT_NE(view.answerText(), nullptr);

  // Collect the links the text carries, in order.
  std::vector<QString> links;
  for (QTextBlock block = view.answerText()->document()->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().isAnchor()) links.push_back(it.fragment().charFormat().anchorHref());
    }
  }
  ASSERT_EQ(links, (std::vector<QString>{"orlumecite://1", "orlumecite://3"}));
  EXPECT_EQ(view.answerText()->toPlainText(),
            "\u2022 \u20091\u2009 see [0] and [2]\n\u2022 \u20093\u2009 paid");
  view.openLink(links[1]);
  view.openLink("orlumecite://0");  // names no citation: nothing
  view.openLink("orlumecite://4");
  EXPECT_EQ(opened, std::vector<std::string>{"third"});
  EXPECT_EQ(view.findChildren<QLabel*>("citedBadge").size(), 2);
  EXPECT_EQ(view.findChildren<QLabel*>("badge").size(), 1);
  EXPECT_NE(view.findChild<QFrame*>("localBanner"), nullptr);
}

TEST_F(RecallViewTest, ASourceCardShowsWholeLinesFromTheTopAndOpensItsSource) {
  AskView view;
  std::vector<std::string> opened;
  view.onOpenCitation = [&](const Citation& c) { opened.push_back(c.snippet); };
  std::string longText = "Quarterly invoice for Harrow Ltd";
  for (int i = 0; i < 12; ++i) longText += " and then some more words";
  RAGAnswer answer{.text = "Due Friday [1].", .citedIndices = {1}};
  answer.citations = {Citation{.snippet = longText}, Citation{.snippet = "short"}};
  view.show("when", RecallViewModel::AskStatus::of(RecallViewModel::AskStatus::Kind::answered), answer);
  view.resize(520, 600);
  view.QWidget::show();
  QCoreApplication::processEvents();
  const auto snippets = view.findChildren<StyledTextView*>("sourceSnippet");
  ASSERT_EQ(snippets.size(), 2);
  const int line = QFontMetrics(snippets[0]->document()->defaultFont()).lineSpacing();
  // Two whole lines of the long one, starting at its first word; one of the short one.
  EXPECT_GE(snippets[0]->height(), 2 * line - 2);
  EXPECT_LE(snippets[0]->height(), 2 * line + 6);
  EXPECT_EQ(snippets[0]->verticalScrollBar()->value(), 0);
  EXPECT_EQ(snippets[0]->cursorForPosition(QPoint(1, 1)).position(), 0);
  EXPECT_LE(snippets[1]->height(), line + 6);
  EXPECT_EQ(snippets[0]->toPlainText().toStdString(), longText);
  // A click on the snippet reaches the card beneath it.
  auto* card = view.findChild<QFrame*>("sourceRow1");
  ASSERT_NE(card, nullptr);
  const QPoint inCard = snippets[0]->mapTo(card, QPoint(5, 5));
  QMouseEvent cardRelease(QEvent::MouseButtonRelease, QPointF(inCard), card->mapToGlobal(QPointF(inCard)),
                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  EXPECT_TRUE(snippets[0]->testAttribute(Qt::WA_TransparentForMouseEvents));
  QCoreApplication::sendEvent(card, &cardRelease);
  EXPECT_EQ(opened, std::vector<std::string>{longText});
}

// A column break of screen text (a tab between two windows' words on one row) opened a wide gap
// on the card where a result row shows " | ": the card reads as the row does.
TEST_F(RecallViewTest, ASourceCardShowsItsTextAsAResultRowDoes) {
  const struct {
    const char* snippet;
    const char* shown;
  } cases[] = {
      {"invoice\tPerpetua Lindqvist", "invoice | Perpetua Lindqvist"},
      {"invoice \t\n Perpetua", "invoice | Perpetua"},
      {"first line\nsecond line", "first line second line"},
      {"\tinvoice  due\t", "invoice due"},
  };
  AskView view;
  RAGAnswer answer{.text = "Due Friday [1].", .citedIndices = {1}};
  for (const auto& c : cases) answer.citations.push_back(Citation{.snippet = c.snippet});
  view.show("when", RecallViewModel::AskStatus::of(RecallViewModel::AskStatus::Kind::answered), answer);
  const auto snippets = view.findChildren<StyledTextView*>("sourceSnippet");
  ASSERT_EQ(snippets.size(), static_cast<qsizetype>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(snippets[static_cast<qsizetype>(i)]->toPlainText().toStdString(), cases[i].shown) << cases[i].snippet;
    std::string row;
    for (const app::TextRun& run : app::Facet::aroundMatch(app::Facet::attributed(cases[i].snippet))) row += run.text;
    EXPECT_EQ(row, cases[i].shown) << "as a result row shows it";
  }
}

}  // namespace
}  // namespace orlume::ui
