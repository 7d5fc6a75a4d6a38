// Setup's last page drawn by the Wayland platform on the headless desktops, as each reports
// itself: GNOME, whose portal shares the screen, while the wizard is the active window that
// holds it back; sway, whose portal here starts no cast (no GPU), so that no screen is ever read
// there and no word of a hold may show. The page is read in this program started again inside
// the session (the "InSession" suite, which runs only there and has no CTest entry of its own):
// its words, its check mark and chip from the first drawing, and every word of the chip within
// the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"
#include "orlume/AppCore/FakeOnboardingWorld.hpp"
#include "orlume/AppCore/SetupWizard.hpp"
#include "orlume/UI/OnboardingView.hpp"
#include "orlume/UI/QtTestApplication.hpp"
#include "orlume/UI/SetupVisuals.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::WaylandSession;

class WaylandDonePageInSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WaylandSession::isInsideSession()) GTEST_SKIP() << "runs only inside a test's Wayland session";
    ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    testing::qtTestApplication();
  }

  // The last page over `state`, reached from the service page as a user does; the view once the
  // page settled. Checks that the hero and the chip are drawn with the page's first picture.
  std::unique_ptr<ui::OnboardingView> lastPage(const ReadinessState& state, bool hasChip) {
    world.session = DesktopSession::wayland;
    world.readiness = state;
    world.service = DaemonLifecycle::Status::enabled;
    model = world.makeModel();
    wizard = app::SetupWizard::make(model, world.executor);
    auto view = std::make_unique<ui::OnboardingView>(wizard, [] {});
    view->show();
    world.executor->drain();
    const auto settled = [&] {
      return testing::waitForCondition(
          [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return !view->isTurningPage();
          },
          20s, 5ms);
    };
    EXPECT_TRUE(testing::processEventsUntil([&] { return view->windowHandle() && view->windowHandle()->isExposed(); },
                                            30s));
    wizard->go(app::SetupStep::service);
    EXPECT_TRUE(settled());
    wizard->go(app::SetupStep::done);
    EXPECT_TRUE(view->heroSlot()->hero() && view->heroSlot()->hero()->isVisible()) << "no hero on the first drawing";
    if (hasChip) {
      EXPECT_TRUE(view->chipLabel()->isVisible()) << "no chip on the first drawing";
    }
    EXPECT_TRUE(settled());
    QCoreApplication::processEvents();
    return view;
  }

  // Every word of the chip within its label and the window, and nothing over the body.
  static void expectWholeChip(ui::OnboardingView& view) {
    QLabel* chip = view.chipLabel();
    const QString words = chip->text();
    const QRect needed = chip->fontMetrics().boundingRect(QRect(0, 0, chip->width(), 10'000),
                                                         Qt::TextWordWrap | Qt::AlignLeft, words);
    EXPECT_LE(needed.width(), chip->width()) << words.toStdString();
    EXPECT_LE(needed.height(), chip->height()) << words.toStdString();
    const auto placed = [&](QWidget* w) { return QRect(w->mapTo(&view, QPoint(0, 0)), w->size()); };
    const QRect capsule = placed(chip->parentWidget());
    EXPECT_TRUE(view.rect().contains(capsule));
    EXPECT_LT(placed(view.bodyLabel()).bottom(), capsule.top()) << "the chip covers the body";
    EXPECT_LT(capsule.bottom(), placed(view.primaryButton()).top()) << "the chip meets the button";
  }

  static ReadinessState capturing(int64_t now) {
    ReadinessState state = testing::readyState(now);
    state.models[0].state = ModelAssetState::missing();
    state.permissions.microphone = PermissionState::denied;
    state.screenPausesForOwnWindows = true;
    return state;
  }

  testing::FakeOnboardingWorld world;
  std::shared_ptr<app::OnboardingModel> model;
  std::shared_ptr<app::SetupWizard> wizard;
};

// The wizard is the active window: the screen is held back, and the page says so in Wayland's
// words, never in X11's or in the words of a hold by open windows.
TEST_F(WaylandDonePageInSession, TheHeldBackScreenIsSaidInWaylandsWords) {
  ReadinessState state = capturing(world.now);
  state.screenHeldBack = OwnWindowsPause{.sinceNs = world.now, .windows = {"setup"}};
  const auto view = lastPage(state, true);
  EXPECT_EQ(view->titleLabel()->text().toStdString(), "Orlume is set up");
  const std::string body = view->bodyLabel()->text().toStdString();
  EXPECT_NE(body.find("while a window of Orlume is the active one"), std::string::npos) << body;
  for (const char* never : {"windows are open", "once they close", "has the focus", "greyed out"}) {
    EXPECT_EQ(body.find(never), std::string::npos) << never << ": " << body;
  }
  const std::string chip = view->chipLabel()->text().toStdString();
  EXPECT_TRUE(chip.starts_with("Capturing once you switch to another window")) << chip;
  EXPECT_TRUE(chip.ends_with("\u00B7 no microphone")) << chip;
  expectWholeChip(*view);
}

// A desktop whose portal shares no screen (sway without a GPU): nothing says a window holds
// anything back, since no screen is read at all.
TEST_F(WaylandDonePageInSession, NoScreenSharedSaysNoHold) {
  ReadinessState state = capturing(world.now);
  state.permissions.screenRecording = PermissionState::denied;
  state.captureWaiting = CaptureWaiting{
      .cause = CaptureWaiting::Cause::screenCastUnavailable,
      .message = "The wlroots screen-sharing portal ended the request without sharing a screen. If it asked you "
                 "which screen to share, ask again in Orlume\u2019s setup and answer it; if it never asked, it "
                 "cannot share the screen on this session.",
      .sinceNs = world.now};
  const auto view = lastPage(state, false);
  EXPECT_EQ(view->titleLabel()->text().toStdString(), "Setup isn\u2019t finished yet");
  const std::string body = view->bodyLabel()->text().toStdString();
  EXPECT_NE(body.find("Screens aren\u2019t recorded"), std::string::npos) << body;
  for (const char* never : {"active", "has the focus", "once you switch", "windows are open", "once they close"}) {
    EXPECT_EQ(body.find(never), std::string::npos) << never << ": " << body;
  }
}

// The accessibility bus off, in the desktop's own session: on sway the page credits the window
// titles to sway, which tells them whatever the bus; on GNOME it says that without the bus no
// window is known, so excluded programs are recorded. What names the windows is the app's own
// reading of its session, not the test's.
TEST_F(WaylandDonePageInSession, TheWindowTitlesAreCreditedToWhatTellsThemHere) {
  const WindowTeller teller = currentWindowTeller();
  ASSERT_NE(teller, WindowTeller::xServer);
  world.windowTellerOfThisSession = true;
  ReadinessState state = capturing(world.now);
  state.permissions.accessibility = PermissionState::denied;
  state.knowsKeyboardProgram = teller == WindowTeller::sway;
  const auto view = lastPage(state, true);
  const std::string body = view->bodyLabel()->text().toStdString();
  if (teller == WindowTeller::sway) {
    EXPECT_NE(body.find("window titles come from sway"), std::string::npos) << body;
    EXPECT_EQ(body.find("excluded programs are recorded"), std::string::npos) << body;
  } else {
    EXPECT_NE(body.find("which program and window each moment shows isn\u2019t known"), std::string::npos) << body;
    EXPECT_EQ(body.find("sway"), std::string::npos) << body;
  }
  expectWholeChip(*view);
}

// The key page, the last the user fills in, read by the keyboard on the desktop's own platform:
// once a key is typed, Tab goes from the field to Save and on to the step's button, and the
// button with the focus shows it.
TEST_F(WaylandDonePageInSession, TabReachesSaveOnTheKeyPageAndTheFocusShows) {
  world.session = DesktopSession::wayland;
  world.readiness = capturing(world.now);
  world.service = DaemonLifecycle::Status::enabled;
  model = world.makeModel();
  wizard = app::SetupWizard::make(model, world.executor);
  ui::OnboardingView view(wizard, [] {});
  view.show();
  world.executor->drain();
  ASSERT_TRUE(testing::processEventsUntil([&] { return view.windowHandle() && view.windowHandle()->isExposed(); }, 30s));
  wizard->go(app::SetupStep::synthesis);
  ASSERT_TRUE(testing::processEventsUntil([&] { return !view.isTurningPage(); }, 20s));
  view.keyField()->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(testing::processEventsUntil([&] { return view.keyField()->hasFocus(); }, 10s));
  for (const QChar c : QStringLiteral("fw-key")) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(view.keyField(), &press);
  }
  ASSERT_TRUE(view.saveKeyButton()->isEnabled()) << view.keyField()->text().size();
  const QImage saveBefore = view.saveKeyButton()->grab().toImage();
  const auto tab = [] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    QCoreApplication::processEvents();
  };
  tab();
  EXPECT_EQ(QApplication::focusWidget(), view.saveKeyButton()) << "Tab from the key field does not reach Save";
  EXPECT_NE(view.saveKeyButton()->grab().toImage(), saveBefore) << "Save does not show the focus";
  tab();
  EXPECT_EQ(QApplication::focusWidget(), view.primaryButton());
}

// GNOME shares the screen: the page held back by the wizard itself.
TEST(WaylandDonePageIntegrationTest, OnGnomeTheLastPageSaysTheHoldOfTheActiveWindowWhole) {
  const std::string missing = WaylandSession::missingPrograms(WaylandSession::Desktop::gnome);
  if (!missing.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing;
  WaylandSession session(WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome});
  EXPECT_EQ(session.runThisTestInSession("WaylandDonePageInSession.TheHeldBackScreenIsSaidInWaylandsWords:"
                                         "WaylandDonePageInSession.TheWindowTitlesAreCreditedToWhatTellsThemHere"),
            0);
}

// sway: its portal here shares no screen, and with a GPU it may; the page says what the daemon
// reports either way.
TEST(WaylandDonePageIntegrationTest, OnSwayTheLastPageSaysWhatTheDaemonReports) {
  if (!WaylandSession::isAvailable()) GTEST_SKIP() << "the headless Wayland desktop is not installed";
  WaylandSession session(WaylandSession::Options{.desktop = WaylandSession::Desktop::sway});
  EXPECT_EQ(session.runThisTestInSession("WaylandDonePageInSession.*"), 0);
}

}  // namespace
}  // namespace orlume
