// The wizard, settings and status views drawn offscreen over their Qt-free models with a
// manual executor: what they show and what their buttons do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QKeyEvent>
#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <chrono>

#include "Support/TemporaryDirectory.hpp"
#include "Support/TestArtefacts.hpp"
#include "Support/WaitForCondition.hpp"
#include "orlume/AppCore/AppReaderFactory.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/AppCore/SetupPages.hpp"
#include "orlume/AppCore/UpdateController.hpp"
#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/SetupVisuals.hpp"

#include "orlume/AppCore/FakeOnboardingWorld.hpp"
#include "orlume/UI/QtTestApplication.hpp"
#include "orlume/UI/OnboardingView.hpp"
#include "orlume/UI/SettingsView.hpp"
#include "orlume/UI/TrustView.hpp"

namespace orlume::testing {
namespace {

using Status = DaemonLifecycle::Status;

void ensureApplication() { qtTestApplication(); }

QString text(const std::string& s) { return QString::fromStdString(s); }

// Turns the event loop until `holds`: animations end on the GUI thread's timers.
template <class Predicate>
bool settles(Predicate&& holds) {
  return waitForCondition(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return holds();
      },
      std::chrono::seconds(10), std::chrono::milliseconds(5));
}

class OnboardingViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureApplication();
    model = world.makeModel();
    wizard = app::SetupWizard::make(model, world.executor);
    view = std::make_unique<ui::OnboardingView>(wizard, [this] { ++finished; });
    view->show();
    world.executor->drain();
  }

  FakeOnboardingWorld world;
  std::shared_ptr<app::OnboardingModel> model;
  std::shared_ptr<app::SetupWizard> wizard;
  std::unique_ptr<ui::OnboardingView> view;
  int finished = 0;
};

TEST_F(OnboardingViewTest, AFirstLaunchWalksFromWelcomeToStartingTheService) {
  EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Welcome to Orlume"));
  EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Get Started"));
  EXPECT_FALSE(view->backButton()->isVisible());

  view->primaryButton()->click();
  EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("The capture service"));
  EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Start the Service"));
  EXPECT_TRUE(view->backButton()->isVisible());

  view->primaryButton()->click();
  world.executor->drain();
  EXPECT_EQ(world.service, Status::enabled);
  EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Starting\u2026"));
  EXPECT_FALSE(view->primaryButton()->isEnabled());
}

TEST_F(OnboardingViewTest, ErrorsAndLogLinesAreShownAsPlainText) {
  world.failRegister = "<b>bus</b> & co";
  wizard->go(app::SetupStep::service);
  view->primaryButton()->click();
  world.executor->drain();
  EXPECT_EQ(view->errorLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(view->errorLabel()->text(), QStringLiteral("Couldn\u2019t register the capture service: <b>bus</b> & co"));

  world.readiness = readyState(world.now, 60);  // reported once, silent since
  world.logTail = {"<i>segfault</i>"};
  model->refresh();
  world.executor->drain();
  model->refresh();
  world.executor->drain();
  EXPECT_EQ(view->hintLabel()->textFormat(), Qt::PlainText);
  EXPECT_TRUE(view->hintLabel()->text().contains(QStringLiteral("<i>segfault</i>")));
}

TEST_F(OnboardingViewTest, TheKeyFieldSavesAndEmpties) {
  wizard->go(app::SetupStep::synthesis);
  EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Skip for Now"));
  EXPECT_FALSE(view->saveKeyButton()->isEnabled());
  view->keyField()->setText(QStringLiteral(" fw-5 "));
  Q_EMIT view->keyField()->textEdited(view->keyField()->text());
  EXPECT_TRUE(view->saveKeyButton()->isEnabled());
  view->saveKeyButton()->click();
  EXPECT_EQ(view->keyField()->text(), QString());
  world.executor->drain();
  EXPECT_EQ(world.storedKey, "fw-5");
  EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Continue"));
  EXPECT_TRUE(view->removeKeyButton()->isVisible());
  view->primaryButton()->click();
  view->primaryButton()->click();
  EXPECT_EQ(finished, 1);
}

// What a key sends is read before one is stored, on the page that holds the key field.
TEST_F(OnboardingViewTest, TheKeyPageSaysWhatAKeySendsBeforeOneIsSaved) {
  wizard->go(app::SetupStep::synthesis);
  ASSERT_TRUE(view->keyField()->isVisible());
  EXPECT_TRUE(view->bodyLabel()->isVisible());
  EXPECT_TRUE(view->bodyLabel()->text().contains(text(app::SetupPages::sentWithKeyText())))
      << view->bodyLabel()->text().toStdString();
}

TEST_F(OnboardingViewTest, AStepChangeTurnsThePageAndMovesTheDotsToTheirNewPlaces) {
  ui::StepDotsView* dots = view->dotsView();
  EXPECT_EQ(dots->opacity(), 0.0) << "no dots on the welcome page";
  view->primaryButton()->click();
  EXPECT_TRUE(view->isTurningPage());
  EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("The capture service")) << "the live page is already the new one";
  ASSERT_TRUE(settles([&] { return !view->isTurningPage() && dots->opacity() == 1.0; }));
  const std::vector<qreal> widths = dots->widths();
  ASSERT_EQ(widths.size(), 7u);
  EXPECT_EQ(widths.front(), 22.0);
  EXPECT_TRUE(std::all_of(widths.begin() + 1, widths.end(), [](qreal w) { return w == 7.0; }));
  EXPECT_EQ(view->titleLabel()->parentWidget()->graphicsEffect(), nullptr) << "the page is drawn itself again";
  const auto backgrounds = [&] { return view->findChildren<ui::CraftBackground*>().size(); };
  EXPECT_TRUE(settles([&] { return backgrounds() == 1; })) << "the welcome glow went once the service's faded in";

  // Back while the page still moves: the turn restarts from where it is and ends on welcome.
  view->backButton()->click();
  view->primaryButton()->click();
  view->backButton()->click();
  ASSERT_TRUE(settles([&] { return !view->isTurningPage() && dots->opacity() == 0.0; }));
  EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Welcome to Orlume"));
}

TEST_F(OnboardingViewTest, TheDownloadRingMovesToTheNewShare) {
  ReadinessState state = readyState(world.now);
  state.models[0].state = ModelAssetState::missing();
  state.models[0].progress = 0.5;
  world.readiness = state;
  world.service = Status::enabled;
  model->refresh();
  world.executor->drain();
  wizard->go(app::SetupStep::models);
  ASSERT_TRUE(settles([&] { return !view->isTurningPage(); }));
  const double half = app::SetupPages::downloadFraction(state);
  EXPECT_EQ(view->ring()->targetFraction(), half);
  EXPECT_TRUE(settles([&] { return view->ring()->shownFraction() == half; }));

  state.models[0].progress = 0.9;
  world.readiness = state;
  model->refresh();
  world.executor->drain();
  const double later = app::SetupPages::downloadFraction(state);
  EXPECT_EQ(view->ring()->targetFraction(), later);
  EXPECT_TRUE(settles([&] { return view->ring()->shownFraction() == later; }));
}

// The last page and the service page as a user sees them: the screen held back by the wizard
// itself, and a service that stopped cleanly.
TEST_F(OnboardingViewTest, TheLastPageAndTheServicePageSayWhatIsTrueNow) {
  ReadinessState state = readyState(world.now);
  state.screenPausesForOwnWindows = true;
  state.screenHeldBack = OwnWindowsPause{.sinceNs = world.now, .windows = {"setup"}};
  world.readiness = state;
  world.service = Status::enabled;
  model->refresh();
  world.executor->drain();
  wizard->go(app::SetupStep::done);
  ASSERT_TRUE(settles([&] { return !view->isTurningPage(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(view->titleLabel()->text(), QStringLiteral("Orlume is set up"));
  view->grab().save(QString::fromStdString((artefactFolder("wizard") / "done-screen-held-back.png").string()));

  world.readiness->daemonPid = 999'999'999;  // its process is gone
  world.logTail = {"orlumed: capture: shutting down", "orlumed: finalized; exiting"};
  model->refresh();
  world.executor->drain();
  model->refresh();
  world.executor->drain();
  wizard->go(app::SetupStep::service);
  ASSERT_TRUE(settles([&] { return !view->isTurningPage(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Start the Service"));
  view->grab().save(QString::fromStdString((artefactFolder("wizard") / "service-stopped-cleanly.png").string()));
}

// The last page as each session kind reports it while the wizard is the app's window in front,
// capture running without a microphone and a model still to come: its picture shows the check
// mark and the chip from the first drawing on (the page turn draws it before the event loop
// turns), and the chip shows every word, "no microphone" included, within the window.
TEST_F(OnboardingViewTest, TheLastPageShowsItsCheckMarkAndItsWholeChipOnEachSession) {
  struct Case {
    const char* name;
    DesktopSession session;
    bool heldBack;  // Wayland: the wizard is the active window
    bool ownWindowSkip;
  };
  const Case cases[] = {
      {"x11", DesktopSession::x11, false, true},
      {"gnome", DesktopSession::wayland, true, false},
      {"x11-elsewhere", DesktopSession::x11, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadinessState state = readyState(world.now);
    state.models[0].state = ModelAssetState::missing();
    state.permissions.microphone = PermissionState::denied;
    state.permissions.accessibility = PermissionState::denied;
    state.screenPausesForOwnWindows = c.session == DesktopSession::wayland;
    if (c.heldBack) state.screenHeldBack = OwnWindowsPause{.sinceNs = world.now, .windows = {"setup"}};
    if (c.ownWindowSkip) state.screenSkip = ScreenSkip{.reason = ScreenSkip::Reason::ownWindow, .sinceNs = world.now};
    world.session = c.session;
    world.readiness = state;
    world.service = Status::enabled;
    model = world.makeModel();
    wizard = app::SetupWizard::make(model, world.executor);
    view = std::make_unique<ui::OnboardingView>(wizard, [this] { ++finished; });
    view->show();
    world.executor->drain();
    // From a page with a chip and a hero of its own, so that the last page makes both anew.
    wizard->go(app::SetupStep::service);
    ASSERT_TRUE(settles([&] { return !view->isTurningPage(); }));
    ASSERT_TRUE(view->chipLabel()->isVisible());

    wizard->go(app::SetupStep::done);
    // No turn of the event loop yet: what the page turn took its picture of.
    ASSERT_TRUE(view->isTurningPage());
    ASSERT_NE(view->heroSlot()->hero(), nullptr);
    EXPECT_EQ(view->heroSlot()->symbol(), "checkmark");
    EXPECT_TRUE(view->heroSlot()->hero()->isVisible()) << "the check mark is drawn with the page";
    EXPECT_TRUE(view->chipLabel()->isVisible()) << "the chip is drawn with the page";

    ASSERT_TRUE(settles([&] { return !view->isTurningPage(); }));
    QCoreApplication::processEvents();
    QLabel* chip = view->chipLabel();
    const QString words = chip->text();
    EXPECT_TRUE(words.endsWith(QStringLiteral("\u00B7 no microphone \u00B7 no accessibility bus"))) << words.toStdString();
    EXPECT_EQ(words.startsWith(QStringLiteral("Capturing once you switch to another window")),
              c.heldBack || c.ownWindowSkip)
        << words.toStdString();
    // Every word within the label, and the label within the window.
    const QRect needed = chip->fontMetrics().boundingRect(QRect(0, 0, chip->width(), 10'000),
                                                         Qt::TextWordWrap | Qt::AlignLeft, words);
    EXPECT_LE(needed.width(), chip->width()) << words.toStdString();
    EXPECT_LE(needed.height(), chip->height()) << words.toStdString();
    if (!chip->wordWrap()) {
      EXPECT_GE(chip->width(), chip->fontMetrics().horizontalAdvance(words));
    }
    const QRect inWindow(chip->mapTo(view.get(), QPoint(0, 0)), chip->size());
    EXPECT_TRUE(view->rect().contains(inWindow)) << inWindow.x() << "," << inWindow.y() << " " << inWindow.width()
                                                 << "x" << inWindow.height();
    // Nothing drawn over another: the body whole above the chip, the hero above the title, the
    // chip above the button.
    const auto placed = [&](QWidget* w) { return QRect(w->mapTo(view.get(), QPoint(0, 0)), w->size()); };
    QLabel* body = view->bodyLabel();
    EXPECT_GE(body->height(), body->heightForWidth(body->width())) << "the body is squeezed";
    const QRect capsule = placed(chip->parentWidget());  // the chip's white capsule around its words
    EXPECT_LT(placed(body).bottom(), capsule.top()) << "the chip covers the body";
    EXPECT_LE(placed(view->heroSlot()).bottom(), placed(view->titleLabel()).top());
    EXPECT_LT(capsule.bottom(), placed(view->primaryButton()).top()) << "the chip meets the button";
    view->grab().save(QString::fromStdString((artefactFolder("wizard") / ("done-" + std::string(c.name) + ".png")).string()));
  }
}

// Everything a page shows reads whole in the window: the page's items one under the other (the
// body above its chip, the chip above its note), every label as high as its words at the width
// it is shown at, and the page above the step's buttons and hint.
void expectPageReadsWhole(ui::OnboardingView& view, const std::string& where) {
  const auto placed = [&](const QWidget* w) { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); };
  QWidget* page = view.bodyLabel()->parentWidget();
  QWidget* bottom = view.primaryButton()->parentWidget();
  std::vector<QRect> items;
  for (QWidget* item : page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (item->isVisibleTo(&view) && page->layout()->indexOf(item) >= 0) items.push_back(placed(item));
  }
  std::sort(items.begin(), items.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
  for (size_t i = 1; i < items.size(); ++i) {
    EXPECT_LE(items[i - 1].bottom(), items[i].top())
        << where << ": page items " << i - 1 << " and " << i << " overlap: " << items[i - 1].top() << "+"
        << items[i - 1].height() << ", " << items[i].top() << "+" << items[i].height();
  }
  for (QLabel* label : view.findChildren<QLabel*>()) {
    if (!label->isVisibleTo(&view) || !label->wordWrap() || label->text().isEmpty()) continue;
    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
        << where << ": squeezed: " << label->text().left(60).toStdString();
  }
  if (!items.empty()) {
    EXPECT_LT(items.back().bottom(), placed(bottom).top()) << where << ": the page runs under the buttons";
  }
  EXPECT_TRUE(view.rect().contains(placed(bottom))) << where << ": the buttons leave the window";
}

// The share dialog cancelled on GNOME (the desktop's accessibility setting off): every page, shown
// once and then again (by "Review remaining steps" and by Back, as the user comes back to it),
// is laid out for its words each time, none running under its chip, its note or its buttons.
TEST_F(OnboardingViewTest, EveryPageReadsWholeEachTimeItIsShownAfterTheShareDialogWasCancelled) {
  ReadinessState state = readyState(world.now);
  state.permissions.screenRecording = PermissionState::notDetermined;
  state.permissions.accessibility = PermissionState::denied;
  state.accessibilityBusAnswers = true;
  state.knowsKeyboardProgram = false;
  state.screenPausesForOwnWindows = true;
  state.captureWaiting = CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable,
                                        "the share dialog was cancelled", world.now, 30};
  world.session = DesktopSession::wayland;
  world.readiness = state;
  world.service = Status::enabled;
  model = world.makeModel();
  wizard = app::SetupWizard::make(model, world.executor);
  view = std::make_unique<ui::OnboardingView>(wizard, [this] { ++finished; });
  view->show();
  world.executor->drain();
  const auto settled = [&] {
    EXPECT_TRUE(settles([&] { return !view->isTurningPage(); }));
    QCoreApplication::processEvents();
  };
  // Each page a first time, as the walk shows them.
  for (const app::SetupStep step : app::allSetupSteps()) {
    wizard->go(step);
    settled();
    expectPageReadsWhole(*view, "first time, step " + std::to_string(static_cast<int>(step)));
  }
  // Back from the last page to the first, each page a second time.
  ASSERT_TRUE(view->reviewButton()->isVisible());
  view->reviewButton()->click();
  settled();
  EXPECT_EQ(wizard->step(), app::SetupStep::screenRecording);
  expectPageReadsWhole(*view, "reviewed");
  view->grab().save(QString::fromStdString((artefactFolder("wizard") / "cancelled-share-reviewed.png").string()));
  for (int shown = 0; view->backButton()->isVisible() && shown < 10; ++shown) {
    view->backButton()->click();
    settled();
    expectPageReadsWhole(*view, "back to step " + std::to_string(static_cast<int>(wizard->step())));
  }
  for (const app::SetupStep step : app::allSetupSteps()) {
    wizard->go(step);
    settled();
    expectPageReadsWhole(*view, "again, step " + std::to_string(static_cast<int>(step)));
    view->grab().save(QString::fromStdString(
        (artefactFolder("wizard") / ("cancelled-share-" + std::to_string(static_cast<int>(step)) + ".png")).string()));
  }
}

// The key page read by the keyboard: Tab goes from the key field to Save once a key is typed,
// then to the step's button, and whichever button has the focus shows it.
TEST_F(OnboardingViewTest, TabReachesSaveAndTheFocusedButtonShowsIt) {
  world.readiness = readyState(world.now);
  world.service = Status::enabled;
  model->refresh();
  world.executor->drain();
  wizard->go(app::SetupStep::synthesis);
  ASSERT_TRUE(settles([&] { return !view->isTurningPage(); }));
  view->activateWindow();
  view->keyField()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(settles([&] { return view->keyField()->hasFocus(); }));
  view->keyField()->setText(QStringLiteral("fw-secret"));
  Q_EMIT view->keyField()->textEdited(view->keyField()->text());
  ASSERT_TRUE(view->saveKeyButton()->isEnabled());
  const auto tab = [&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    QCoreApplication::processEvents();
  };
  const auto looks = [](QWidget* button) { return button->grab().toImage(); };
  const QImage saveUnfocused = looks(view->saveKeyButton());
  const QImage primaryUnfocused = looks(view->primaryButton());
  tab();
  ASSERT_EQ(QApplication::focusWidget(), view->saveKeyButton()) << "Tab from the key field lands elsewhere";
  EXPECT_NE(looks(view->saveKeyButton()), saveUnfocused) << "Save does not show that it has the focus";
  tab();
  ASSERT_EQ(QApplication::focusWidget(), view->primaryButton());
  EXPECT_NE(looks(view->primaryButton()), primaryUnfocused) << "the step's button does not show its focus";
  EXPECT_EQ(looks(view->saveKeyButton()), saveUnfocused) << "Save still shows a focus it lost";
  view->grab().save(QString::fromStdString((artefactFolder("wizard") / "key-page-focus.png").string()));

  // A whole round of Tab from the key field visits the shown controls as the window reads, top
  // to bottom, and comes back to the field.
  std::vector<QWidget*> expected;
  for (QWidget* w : std::initializer_list<QWidget*>{view->saveKeyButton(), view->removeKeyButton(), view->reviewButton(),
                                                    view->primaryButton(), view->secondaryButton(), view->backButton(),
                                                    view->keyField()}) {
    if (w->isVisible() && w->isEnabled()) expected.push_back(w);
  }
  view->keyField()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(settles([&] { return view->keyField()->hasFocus(); }));
  std::vector<QWidget*> visited;
  for (size_t i = 0; i < expected.size(); ++i) {
    tab();
    visited.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(visited, expected) << "Tab does not walk the window as it reads";
  EXPECT_TRUE(view->backButton()->isVisible()) << "the key page has a way back";
}

// A failed download adds its reason and a way on under the "Retry Download" button; every model
// row stays whole above them, none clipped by the button or the window's edge.
TEST_F(OnboardingViewTest, EveryModelRowStaysWholeAboveAFailedDownloadsButtonAndReason) {
  const std::string longReason =
      "the server answered 503 Service Unavailable after the connection was reset twice while resuming at 4 MB";
  const int all = static_cast<int>(allModelAssets().size());
  const struct {
    const char* name;
    int failed;  // models whose download failed
    std::string failure;
    std::optional<std::string> retryFails;  // the retry itself fails with this
  } cases[] = {
      {"one failed", 1, "host unreachable", std::nullopt},
      {"all failed, a long reason", all, longReason, std::nullopt},
      {"all failed, and the retry too", all, longReason,
       "the capture service did not take the command: its control socket /run/user/1000/orlume/control.sock is "
       "gone (connect: No such file or directory); the service may have stopped while the download was retried, "
       "start it again from the first step"},
  };
  for (const auto& c : cases) {
    ReadinessState state = readyState(world.now);
    for (int i = 0; i < c.failed; ++i) {
      state.models[i] = {state.models[i].asset, ModelAssetState::missing(), 0.03, c.failure, {}};
    }
    world.readiness = state;
    world.service = Status::enabled;
    model->refresh();
    world.executor->drain();
    wizard->go(app::SetupStep::models);
    ASSERT_TRUE(settles([&] { return !view->isTurningPage(); })) << c.name;
    QCoreApplication::processEvents();
    ASSERT_EQ(view->primaryButton()->text(), QStringLiteral("Retry Download")) << c.name;
    if (c.retryFails) {
      world.failSend = c.retryFails;
      view->primaryButton()->click();
      world.executor->drain();
      ASSERT_TRUE(settles([&] { return view->errorLabel()->isVisible(); })) << c.name;
      QCoreApplication::processEvents();
    }
    // What stands wrong in the layout as it is now: nothing once every row is whole. Laid out
    // over several turns of the event loop (the page, then its rows, then the text under them),
    // so it is measured once it settled, within a deadline.
    const auto misplaced = [&] {
      std::vector<QWidget*> rows;
      for (QWidget* row : view->modelRows()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (row->objectName() == QLatin1String(ui::kKeptShadowName)) continue;  // a row's shadow
        if (row->isVisible()) rows.push_back(row);
      }
      std::string wrong;
      if (rows.size() != allModelAssets().size()) wrong += std::to_string(rows.size()) + " rows shown; ";
      // What lies under the rows: the error above the button when there is one, else the button.
      QWidget* below =
          view->errorLabel()->isVisible() ? static_cast<QWidget*>(view->errorLabel()) : view->primaryButton();
      const int belowTop = below->mapTo(view.get(), QPoint(0, 0)).y();
      QWidget* page = view->modelRows()->parentWidget();
      const int pageBottom = page->mapTo(view.get(), QPoint(0, page->height())).y();
      for (QWidget* row : rows) {
        const QRect placed(row->mapTo(view.get(), QPoint(0, 0)), row->size());
        const std::string at = "the row at " + std::to_string(placed.top()) + ".." + std::to_string(placed.bottom());
        if (row->height() < row->sizeHint().height()) wrong += at + " is squeezed; ";
        // A clear band under the last row: a card touching the text below reads as cut off.
        if (placed.bottom() + 8 > belowTop) {
          wrong += at + " runs into what follows it at " + std::to_string(belowTop) + "; ";
        }
        if (placed.bottom() > pageBottom) wrong += at + " is cut off by the page's end at " + std::to_string(pageBottom) + "; ";
        if (placed.top() < 0) wrong += at + " starts above the window; ";
      }
      if (view->hintLabel()->mapTo(view.get(), QPoint(0, view->hintLabel()->height())).y() > view->height()) {
        wrong += "the hint runs past the window's end; ";
      }
      return wrong;
    };
    std::string wrong;
    settles([&] { return (wrong = misplaced()).empty(); });
    EXPECT_EQ(wrong, "") << c.name;
    // The download ring gives up only the room the text under it needs: whole while nothing
    // but the button is there.
    if (!c.retryFails) {
      EXPECT_EQ(view->ring()->height(), 152) << c.name;
    }
    EXPECT_GE(view->ring()->height(), 96) << c.name;
    view->grab().save(QString::fromStdString(
        (artefactFolder("wizard") / ("models-" + std::to_string(c.failed) + "-failed" + (c.retryFails ? "-retry" : "") +
                                     ".png"))
            .string()));
  }
}

TEST(SettingsViewTest, CopiesTheSnippetsAndShowsTheFailedSwitchWithItsError) {
  ensureApplication();
  FakeOnboardingWorld world;
  auto model = world.makeModel();
  auto settings = app::SettingsModel::make(model, world.executor, "/opt/a \"b\"/orlumed", true);
  ui::SettingsView view(settings, {}, {});
  view.show();
  world.executor->drain();

  EXPECT_EQ(view.commandText()->text(), QStringLiteral(R"(claude mcp add -s user orlume '/opt/a "b"/orlumed' mcp)"));
  EXPECT_TRUE(view.jsonText()->text().contains(QStringLiteral(R"("command": "/opt/a \"b\"/orlumed",)")));
  EXPECT_FALSE(view.copiedNote()->isVisible());
  view.copyJsonButton()->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), text(settings->mcpJson()));
  EXPECT_TRUE(view.copiedNote()->isVisible());
  world.executor->advanceMs(1800);
  EXPECT_TRUE(settles([&] { return !view.copiedNote()->isVisible(); })) << "the note fades out and goes";

  world.failRegister = "no user manager";
  view.captureAtLoginSwitch()->click();
  world.executor->drain();
  EXPECT_FALSE(view.captureAtLoginSwitch()->isChecked()) << "the switch follows the real registration";
  EXPECT_TRUE(view.errorBanner()->isVisible());
  EXPECT_TRUE(view.errorBanner()->text().contains(QStringLiteral("no user manager")));
  view.hide();
  EXPECT_FALSE(model->isPolling());
}

// With no key saved, the key field has beside it what a key sends once a day, before it is saved.
TEST(SettingsViewTest, TheKeyFieldSaysWhatAKeySendsBeforeOneIsSaved) {
  ensureApplication();
  FakeOnboardingWorld world;
  auto model = world.makeModel();
  auto settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
  ui::SettingsView view(settings, {}, {});
  view.show();
  world.executor->drain();
  ASSERT_TRUE(view.keyField()->isVisible());
  EXPECT_TRUE(view.keyFormNote()->isVisible());
  EXPECT_EQ(view.keyFormNote()->text(), text(app::SetupPages::sentWithKeyText()));
  for (const char* said : {"once a day", "screen text", "people, links and action items", "daily summary",
                           "checks it"}) {
    EXPECT_TRUE(view.keyFormNote()->text().contains(QString::fromUtf8(said))) << said;
  }
}

// The setup card's head keeps no check while a row below it warns.
TEST(SettingsViewTest, TheSetupCardsHeadShowsACheckOnlyWhileEveryRowWorks) {
  ensureApplication();
  FakeOnboardingWorld world;
  world.readiness = readyState(world.now);
  world.service = Status::enabled;
  auto model = world.makeModel();
  auto settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
  ui::SettingsView view(settings, {}, {});
  view.show();
  world.executor->drain();
  ASSERT_TRUE(settles([&] { return view.setupChips().front()->text() == QStringLiteral("Running"); }));
  EXPECT_EQ(view.setupHero()->symbol(), "checkmark.shield");

  // A sound server that answers with no input: no microphone, said apart from a server out of reach.
  world.readiness->permissions.microphone = PermissionState::denied;
  model->refresh();
  world.executor->drain();
  ASSERT_TRUE(settles([&] { return view.setupChips()[2]->text() == QStringLiteral("No microphone"); }));
  EXPECT_EQ(view.setupHero()->symbol(), "exclamationmark.triangle.fill");
  view.resize(view.sizeHint().expandedTo(QSize(640, 900)));
  view.grab().save(QString::fromStdString((artefactFolder("settings") / "no-microphone.png").string()));
  world.readiness->permissions.microphone = PermissionState::unknown;
  model->refresh();
  world.executor->drain();
  ASSERT_TRUE(settles([&] { return view.setupChips()[2]->text() == QStringLiteral("Sound server unreachable"); }));
  view.hide();
}

// The error of a failed switch must be where the user looks, not below the last card of a
// scrolled sheet, at the smallest window size and wherever the sheet is scrolled.
TEST(SettingsViewTest, TheErrorBannerIsWithinTheWindowWhereverTheSheetIsScrolled) {
  ensureApplication();
  FakeOnboardingWorld world;
  auto model = world.makeModel();
  auto settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
  ui::SettingsView view(settings, {}, {});
  view.resize(view.minimumSize());
  view.show();
  world.executor->drain();
  world.failRegister = "this session has no systemd user manager to run the service.";
  view.captureAtLoginSwitch()->click();
  world.executor->drain();
  QCoreApplication::processEvents();
  auto* scroll = view.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  for (const int position : {scroll->verticalScrollBar()->minimum(), scroll->verticalScrollBar()->maximum()}) {
    scroll->verticalScrollBar()->setValue(position);
    QCoreApplication::processEvents();
    QWidget* banner = view.errorBanner();
    ASSERT_TRUE(banner->isVisible());
    const QRect shown(banner->mapTo(&view, QPoint(0, 0)), banner->size());
    EXPECT_TRUE(view.rect().contains(shown)) << "scrolled to " << position << ": banner at " << shown.y() << ".."
                                             << shown.bottom() << " of " << view.height();
  }
  view.grab().save(QString::fromStdString((artefactFolder("settings") / "error-banner.png").string()));
  view.hide();
}

// At the smallest window, a failed download's row shows its whole chip and, under it, why and
// when it is tried again, inside the sheet's visible width.
TEST(SettingsViewTest, AFailedDownloadsRowReadsWholeAtTheSmallestSize) {
  ensureApplication();
  FakeOnboardingWorld world;
  ReadinessState state = readyState(world.now);
  state.models[0] = {ModelAsset::transcription, ModelAssetState::missing(), 0.03,
                     "could not reach huggingface.co (timed out after 30 s)", world.now + 4 * 60 * kSec};
  world.readiness = state;
  world.service = Status::enabled;
  auto model = world.makeModel();
  auto settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
  ui::SettingsView view(settings, {}, {});
  view.resize(view.minimumSize());
  view.show();
  world.executor->drain();
  ASSERT_TRUE(settles([&] { return view.setupChips().back()->text() == QStringLiteral("Download failed"); }))
      << view.setupChips().back()->text().toStdString();
  QLabel* detail = view.setupDetails().back();
  ASSERT_TRUE(detail->isVisible());
  EXPECT_EQ(detail->text().toStdString(),
            "Transcription waits for the speech model. The download failed: could not reach huggingface.co (timed out "
            "after 30 s) \u2014 retrying in 4 min.");
  auto* scroll = view.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const QRect visible = scroll->viewport()->rect();
  for (QWidget* part : std::initializer_list<QWidget*>{view.setupChips().back(), detail}) {
    const QRect shown(part->mapTo(scroll->viewport(), QPoint(0, 0)), part->size());
    EXPECT_LE(shown.right(), visible.right()) << part->objectName().toStdString();
  }
  EXPECT_GE(detail->height(), detail->heightForWidth(detail->width()));
  view.grab().save(QString::fromStdString((artefactFolder("settings") / "models-download-failed.png").string()));
  view.hide();
}

// Whether a chip shows all its words: within the sheet's visible width, and its label given the
// room its words need, on one line or wrapped.
void expectChipWhole(const ui::ChipSlot* slot, const QScrollArea* scroll, const std::string& row) {
  SCOPED_TRACE(row + ": \"" + slot->text().toStdString() + "\"");
  const QRect visible = scroll->viewport()->rect();
  const QRect shown(slot->chip()->mapTo(scroll->viewport(), QPoint(0, 0)), slot->chip()->size());
  EXPECT_LE(shown.right(), visible.right());
  const QLabel* label = slot->chip()->label();
  EXPECT_LE(label->geometry().right(), slot->chip()->rect().right());
  if (label->wordWrap()) {
    EXPECT_GE(label->height(), label->heightForWidth(label->width()));
  } else {
    EXPECT_GE(label->width(), label->sizeHint().width());
  }
}

// Every chip of the setup card reads whole at the window's smallest size and at a wide one, in
// every session's words, the longest (a GNOME session with no accessibility bus) wrapped beside
// its row's title, and no chip wrapped that its row has room for.
TEST(SettingsViewTest, EveryChipReadsWholeAtTheSmallestSizeOnEachSession) {
  ensureApplication();
  const struct {
    const char* name;
    DesktopSession session;
    std::optional<WindowTeller> teller;
    bool busAnswers;
    PermissionState accessibility;
  } cases[] = {
      {"x11, no bus", DesktopSession::x11, std::nullopt, false, PermissionState::denied},
      {"sway, no bus", DesktopSession::wayland, WindowTeller::sway, false, PermissionState::denied},
      {"gnome, setting off", DesktopSession::wayland, std::nullopt, true, PermissionState::denied},
      {"gnome, no bus", DesktopSession::wayland, std::nullopt, false, PermissionState::denied},
      {"gnome, not asked yet", DesktopSession::wayland, std::nullopt, true, PermissionState::notDetermined},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOnboardingWorld world;
    ReadinessState state = readyState(world.now);
    state.permissions.accessibility = c.accessibility;
    state.permissions.microphone = PermissionState::denied;
    state.accessibilityBusAnswers = c.busAnswers;
    world.readiness = state;
    world.session = c.session;
    world.windowTeller = c.teller;
    world.service = Status::enabled;
    auto settings = app::SettingsModel::make(world.makeModel(), world.executor, "/usr/bin/orlumed", true);
    ui::SettingsView view(settings, {}, {});
    view.resize(view.minimumSize());
    view.show();
    world.executor->drain();
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const auto rows = settings->setupRows();
    ASSERT_TRUE(settles([&] {
      for (size_t i = 0; i < rows.size(); ++i) {
        if (view.setupChips()[i]->text().toStdString() != settings->setupRows()[i].chip.text) return false;
      }
      return true;
    }));
    QApplication::processEvents();
    for (size_t i = 0; i < view.setupChips().size(); ++i) {
      expectChipWhole(view.setupChips()[i], scroll, rows[i].title);
      // Apart from its row's title, never crowding it.
      const QWidget* title = view.setupTitles()[i];
      const QWidget* chip = view.setupChips()[i]->chip();
      EXPECT_GE(chip->mapTo(&view, QPoint(0, 0)).x() - title->mapTo(&view, QPoint(title->width(), 0)).x(), 12)
          << rows[i].title;
      // Each row's chip is told the room its row leaves, short words or long, so that words
      // the state gives it later wrap there too.
      const int room = chip->mapTo(&view, QPoint(chip->width(), 0)).x() -
                       title->mapTo(&view, QPoint(title->width(), 0)).x() - 12;
      EXPECT_EQ(view.setupChips()[i]->wrapWidth(), std::min(room, ui::ChipSlot::maximumChipWidth)) << rows[i].title;
    }
    view.grab().save(QString::fromStdString(
        (artefactFolder("settings") / ("chips-" + std::to_string(&c - cases) + ".png")).string()));
    view.resize(1200, 800);
    QApplication::processEvents();
    for (size_t i = 0; i < view.setupChips().size(); ++i) {
      expectChipWhole(view.setupChips()[i], scroll, rows[i].title);
      // Wrapped only where its words are wider than the room its row leaves.
      const ui::ChipSlot* slot = view.setupChips()[i];
      const int natural = ui::CraftChip(slot->text(), ui::Craft::ChipState::waiting).sizeHint().width();
      EXPECT_EQ(slot->chip()->label()->wordWrap(), natural > slot->wrapWidth()) << rows[i].title;
      // Using the room it has: as wide as its words, the page's body or the room its row leaves
      // beside the title, not as the narrower window left it.
      const QWidget* title = view.setupTitles()[i];
      const QWidget* chip = slot->chip();
      const int room = chip->mapTo(&view, QPoint(chip->width(), 0)).x() -
                       title->mapTo(&view, QPoint(title->width(), 0)).x() - 12;
      EXPECT_EQ(chip->width(), std::min({natural, ui::ChipSlot::maximumChipWidth, room})) << rows[i].title;
    }
    view.hide();
  }
}

class RecordingUpdater final : public app::SoftwareUpdater {
 public:
  bool automaticallyChecks() const override { return automatic; }
  void setAutomaticallyChecks(bool on) override { automatic = on; }
  void checkNow() override { ++checks; }
  bool automatic = false;
  int checks = 0;
};

TEST(SettingsViewTest, TheUpdatesCardShowsOnlyWithAnUpdaterAndLoadsItsSettingOnShow) {
  ensureApplication();
  FakeOnboardingWorld world;
  auto model = world.makeModel();
  auto settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
  {
    ui::SettingsView view(settings, {}, {});
    EXPECT_EQ(view.updatesCard(), nullptr);
    EXPECT_EQ(view.autoUpdateSwitch(), nullptr);
  }
  auto updater = std::make_unique<RecordingUpdater>();
  RecordingUpdater* recording = updater.get();
  app::UpdateController updates(app::SystemUpdater{std::move(updater), ""}, app::UpdateMarker(std::nullopt));
  ui::SettingsView view(settings, {}, {}, nullptr, &updates);
  ASSERT_NE(view.updatesCard(), nullptr);
  view.show();
  world.executor->drain();
  EXPECT_FALSE(view.autoUpdateSwitch()->isChecked()) << "loaded from the updater, not the default";
  view.autoUpdateSwitch()->click();
  EXPECT_TRUE(recording->automatic);
  EXPECT_TRUE(view.autoUpdateSwitch()->isChecked());
  view.hide();
}

// A popover's services that read `readiness` (as it is when read) at `now`, with no database,
// nothing paused or draining and nothing to start; a test replaces what it exercises.
app::TrustServices popoverServices(const std::optional<ReadinessState>& readiness, int64_t now,
                                   std::shared_ptr<ManualExecutor> executor) {
  return app::TrustServices{
      .openReader = []() -> std::shared_ptr<DatabaseReader> { throw std::runtime_error("no database"); },
      .isPaused = [] { return false; },
      .isDraining = [] { return false; },
      .setPaused = [](bool) {},
      .setDraining = [](bool) {},
      .readReadiness = [&readiness] { return readiness; },
      .activeDisplays = [] { return int64_t{1}; },
      .now = [now] { return now; },
      .startOfTodayNs = [] { return int64_t{0}; },
      .processAlive = {},
      .startService = {},
      .executor = std::move(executor)};
}

TEST(TrustViewTest, DrawsTheModelAndCountsTheBacklogOnlyWhileShown) {
  ensureApplication();
  auto executor = std::make_shared<ManualExecutor>();
  app::TrustViewModel::Snapshot stored;
  bool paused = false;
  auto model = app::TrustViewModel::make(app::TrustServices{
      .openReader = []() -> std::shared_ptr<DatabaseReader> { throw std::runtime_error("no database"); },
      .isPaused = [&] { return paused; },
      .isDraining = [] { return false; },
      .setPaused = [&](bool on) { paused = on; },
      .setDraining = [](bool) {},
      .readReadiness =
          [] {
            // The daemon runs and reports setup unfinished.
            ReadinessState state = readyState(0);
            state.permissions.screenRecording = PermissionState::denied;
            return std::optional<ReadinessState>(state);
          },
      .activeDisplays = [] { return int64_t{1}; },
      .now = [] { return int64_t{0}; },
      .startOfTodayNs = [] { return int64_t{0}; },
      .processAlive = {},
      .startService = {},
      .executor = executor});
  int setups = 0;
  ui::TrustViewActions actions;
  actions.onSetup = [&] { ++setups; };
  ui::TrustView view(model, actions);
  view.show();
  EXPECT_TRUE(model->backlogVisible);
  executor->drain();
  EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("No database yet"));
  EXPECT_EQ(view.subtitleLabel()->text(), QStringLiteral("the capture daemon hasn\u2019t created it"));
  EXPECT_EQ(view.lastCaptureValue()->text(), QStringLiteral("\u2014"));
  EXPECT_EQ(view.displaysValue()->text(), QStringLiteral("\u2014")) << "no read has counted the monitors";
  EXPECT_TRUE(view.backlogHeadline()->text().endsWith(QStringLiteral("Processing queue clear")));
  EXPECT_FALSE(view.drainButton()->isEnabled()) << "nothing to speed up";
  ASSERT_TRUE(view.setupHint()->isVisible());
  view.setupHint()->click();
  EXPECT_EQ(setups, 1);

  EXPECT_EQ(view.pauseButton()->text(), QStringLiteral("Pause capture"));
  view.pauseButton()->click();
  executor->drain();
  EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Paused"));
  EXPECT_EQ(view.pauseButton()->text(), QStringLiteral("Resume capture"));
  EXPECT_FALSE(view.startServiceButton()->isVisible()) << "the service runs";
  view.hide();
  EXPECT_FALSE(model->backlogVisible);
}

// With the daemon stopped the popover says so and offers to start it; a start that cannot work
// says what is missing and how to start the daemon by hand.
TEST(TrustViewTest, AStoppedServiceIsSaidAndOfferedAStart) {
  ensureApplication();
  auto executor = std::make_shared<ManualExecutor>();
  const int64_t now = 1'800'000'000 * kSec;
  std::optional<ReadinessState> readiness = readyState(now, 600);  // the daemon stopped 10 minutes ago
  std::optional<std::string> failure =
      "this session has no systemd user manager to run the service. Start the daemon by hand: run "
      "\u201C/usr/bin/orlumed\u201D in a terminal, or add it to your session\u2019s startup programs.";
  app::TrustServices services = popoverServices(readiness, now, executor);
  services.startService = [&] {
    if (failure) throw std::runtime_error(*failure);
    readiness = readyState(now, 0);
  };
  auto model = app::TrustViewModel::make(services);
  ui::TrustView view(model, {});
  view.show();
  executor->drain();
  EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Capture service not running"));
  EXPECT_FALSE(view.pauseButton()->isVisible()) << "nothing runs that a pause could stop";
  EXPECT_EQ(view.subtitleLabel()->text(), QStringLiteral("nothing is being recorded"));
  ASSERT_TRUE(view.startServiceButton()->isVisible());
  EXPECT_EQ(view.startServiceButton()->text(), QStringLiteral("Start the Service"));
  EXPECT_FALSE(view.startServiceError()->isVisible());
  EXPECT_NE(view.drainButton()->text(), QStringLiteral("Process backlog now")) << "nothing can process it now";
  EXPECT_FALSE(view.drainButton()->isEnabled());

  view.startServiceButton()->click();
  EXPECT_FALSE(view.startServiceButton()->isEnabled()) << "no second start while one runs";
  executor->drain();
  ASSERT_TRUE(view.startServiceError()->isVisible());
  EXPECT_TRUE(view.startServiceError()->text().contains(QStringLiteral("Start the daemon by hand")));
  view.adjustSize();
  view.grab().save(QString::fromStdString((artefactFolder("popover") / "service-stopped.png").string()));

  failure.reset();
  view.startServiceButton()->click();
  executor->drain();
  EXPECT_FALSE(view.startServiceButton()->isVisible());
  EXPECT_FALSE(view.startServiceError()->isVisible());
  EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("No database yet"));
  EXPECT_TRUE(view.pauseButton()->isVisible());
  view.hide();
}

// A running daemon whose screen cast waits: the popover says the screen waits and why, and offers
// to pause only what is recorded (sound), or nothing at all without a sound server.
TEST(TrustViewTest, AScreenThatWaitsIsSaidWithItsReasonAndNoPauseForWhatDoesNotRun) {
  ensureApplication();
  auto executor = std::make_shared<ManualExecutor>();
  const int64_t now = 1'800'000'000 * kSec;
  const std::string reason = "The wlroots portal (xdg-desktop-portal-wlr) ended the request without sharing a screen.";
  std::optional<ReadinessState> readiness = readyState(now, 2);
  readiness->permissions.screenRecording = PermissionState::denied;
  readiness->captureWaiting =
      CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable, reason, now - 90 * kSec, now + 20 * kSec};
  auto model = app::TrustViewModel::make(popoverServices(readiness, now, executor));
  ui::TrustView view(model, {});
  view.show();
  executor->drain();
  EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Screen capture waiting"));
  EXPECT_EQ(view.subtitleLabel()->text(), QStringLiteral("sound is still recorded"));
  ASSERT_TRUE(view.waitingNote()->isVisible());
  EXPECT_EQ(view.waitingNote()->text(), QString::fromStdString("The screen isn\u2019t recorded: " + reason));
  ASSERT_TRUE(view.pauseButton()->isVisible());
  EXPECT_EQ(view.pauseButton()->text(), QStringLiteral("Pause sound recording"));
  view.adjustSize();
  view.grab().save(QString::fromStdString((artefactFolder("popover") / "screen-waits.png").string()));

  // No microphone: what the computer plays is still recorded. No sound server: nothing is.
  readiness->permissions.microphone = PermissionState::denied;
  model->refresh();
  executor->drain();
  EXPECT_EQ(view.subtitleLabel()->text(), QStringLiteral("sound is still recorded"));
  readiness->permissions.microphone = PermissionState::unknown;
  model->refresh();
  executor->drain();
  EXPECT_EQ(view.subtitleLabel()->text(), QStringLiteral("nothing is being recorded"));
  EXPECT_FALSE(view.pauseButton()->isVisible()) << "nothing is recorded that a pause could stop";

  readiness->captureWaiting.reset();
  readiness->permissions = {PermissionState::granted, PermissionState::granted, PermissionState::granted};
  model->refresh();
  executor->drain();
  EXPECT_FALSE(view.waitingNote()->isVisible());
  EXPECT_EQ(view.pauseButton()->text(), QStringLiteral("Pause capture"));
  view.hide();
}

// While the speech model is missing, the popover shows the untranscribed backlog as waiting for
// it and promises no time left. The picture is kept among the build's artefacts ("popover").
TEST(TrustViewTest, TheBacklogWaitsForTheSpeechModelInsteadOfEstimatingTimeLeft) {
  ensureApplication();
  TemporaryDirectory folder;
  const auto url = folder.path() / "orlume.sqlite";
  FixtureStore store(url, std::nullopt);
  for (int i = 0; i < 3; ++i) {
    store.segment({.id = kNoon + i, .filePath = "audio/" + std::to_string(i) + ".m4a", .transcribed = false});
  }
  ReadinessState readiness;
  readiness.writtenAtNs = kNoon;  // the daemon runs
  readiness.models = {{ModelAsset::transcription, ModelAssetState::missing(), 0.03, "host unreachable", {}}};
  auto executor = std::make_shared<ManualExecutor>();
  auto model = app::TrustViewModel::make(app::TrustServices{
      .openReader = [url]() -> std::shared_ptr<DatabaseReader> { return app::AppReaderFactory::openWithoutKey(url); },
      .isPaused = [] { return false; },
      .isDraining = [] { return false; },
      .setPaused = [](bool) {},
      .setDraining = [](bool) {},
      .readReadiness = [readiness] { return std::optional<ReadinessState>(readiness); },
      .activeDisplays = [] { return int64_t{1}; },
      .now = [] { return kNoon; },
      .startOfTodayNs = [] { return kNoon - 12 * 3600 * kSecond; },
      .processAlive = {},
      .startService = {},
      .executor = executor});
  ui::TrustView view(model, ui::TrustViewActions{});
  view.show();
  executor->drain();
  model->refresh();
  executor->drain();
  // Said once, in the headline: no part under it repeats it, nor calls it work to transcribe.
  EXPECT_EQ(view.backlogHeadline()->text(), QStringLiteral("3 items waiting for the speech model"));
  EXPECT_TRUE(view.backlogDetail()->text().isEmpty()) << view.backlogDetail()->text().toStdString();
  // The note says what speech waits for and why, once; the trend line does not repeat it and
  // promises no time left.
  ASSERT_TRUE(view.speechModelNote()->isVisible());
  EXPECT_TRUE(view.speechModelNote()->text().startsWith(
      QStringLiteral("Transcription waits for the speech model: host unreachable")))
      << view.speechModelNote()->text().toStdString();
  EXPECT_TRUE(view.backlogTrend()->text().isEmpty()) << view.backlogTrend()->text().toStdString();
  EXPECT_FALSE(view.drainButton()->isEnabled()) << "processing now would move nothing";
  view.grab().save(QString::fromStdString((artefactFolder("popover") / "backlog-waits-for-model.png").string()));
  view.hide();
}

}  // namespace
}  // namespace orlume::testing
