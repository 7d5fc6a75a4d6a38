// The tray's status popover of the real app controller on a private X server, read back from
// the X server as the user sees it: a drain flag left set over a backlog that only waits for the
// speech model shows no "processing now", a daemon that stops is seen within seconds (its
// process is gone while its last report is still fresh) and pausing is no longer offered, and
// the popover's height follows its messages: a failed start gets room without squeezing the
// stat cards, and the room is given back once the daemon runs. Screenshots land in the build
// folder under artefacts/status-popover/.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "Support/TestArtefacts.hpp"
#include "Support/TerminalWindow.hpp"
#include "Support/XvfbServer.hpp"
#include "orlume/AppCore/TrustSystemServices.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/UI/AppController.hpp"
#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/QtTestApplication.hpp"
#include "orlume/UI/TrustView.hpp"

namespace orlume::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppHarness;
using testing::processEventsUntil;

// The id of a process that has ended and been reaped.
int32_t endedProcessId() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return static_cast<int32_t>(child);
}

class StatusPopoverIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<testing::XvfbServer>();
    if (!QApplication::instance()) {
      ::setenv("DISPLAY", x_->display().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    testing::qtTestApplication();
    artefacts_ = testing::artefactFolder("status-popover");
  }

  // The app's clock here: noon of a fixed day in the local time zone, moving on as the test
  // runs, so that "today" does not turn over under a test started just before midnight.
  int64_t wallclock() const {
    return noon_ + std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started_).count();
  }

  // A report just written by the daemon with this process id: every grant given, the speech
  // model missing after a failed download.
  void report(int32_t pid, std::optional<ScreenSkip> skip = std::nullopt) {
    ReadinessState state;
    state.screenSkip = skip;
    state.writtenAtNs = wallclock();
    state.daemonPid = pid;
    state.permissions = {PermissionState::granted, PermissionState::granted, microphone_};
    state.bootPermissions = state.permissions;
    state.registration = DaemonLifecycle::Status::enabled;
    for (ModelAsset asset : allModelAssets()) state.models.push_back({asset, ModelAssetState::present(), {}, {}, {}});
    state.models[0] = {ModelAsset::transcription, ModelAssetState::missing(), 0.03, "host unreachable", {}};
    state.knowsKeyboardProgram = knowsKeyboardProgram_;
    state.accessibilityBusAnswers = accessibilityBusAnswers_;
    ReadinessStateFile::write(state, ReadinessStateFile::url(harness_.directories()));
  }

  // One screen read 10 s before `now`, enriched and tagged, and `segments` sound segments
  // untranscribed: only speech is left, and it waits for its model.
  static void seedSpeechWaiting(testing::FixtureStore& store, int64_t now, int segments) {
    store.moment(1, now - 10 * testing::kSecond);
    store.ocr(1, 1, now - 10 * testing::kSecond, "quarterly numbers");
    store.exec("UPDATE ocr_observation SET enriched_at = 1");
    store.exec("UPDATE moment SET scene_classified_at = 1");
    for (int i = 0; i < segments; ++i) {
      store.segment({.id = now - (60 + i) * testing::kSecond, .filePath = "audio/" + std::to_string(i) + ".m4a",
                     .transcribed = false});
    }
  }

  // "Process backlog now" clicked long ago with the flag left set, the daemon's report just
  // written, and the app launched with its popover shown.
  void launchAndShowThePopover() {
    ControlChannel::setDraining(true, harness_.directories());
    report(static_cast<int32_t>(::getpid()));
    context_.emplace(harness_.makeContext(out_, err_));
    context_->wallclockNow = [this] { return wallclock(); };
    controller_ = std::make_unique<AppController>(*context_);
    controller_->applicationDidFinishLaunching();
    popover_ = controller_->popover();
    ASSERT_NE(popover_, nullptr);
    view_ = popover_->findChild<TrustView*>();
    ASSERT_NE(view_, nullptr);
    controller_->statusItemClicked();
    ASSERT_TRUE(processEventsUntil([&] { return popover_->isVisible(); }, 10s));
  }

  // The popover shows `headline` and has settled on it: fitted, at one height for 300 ms (a
  // layout still on its way up the window's widgets would otherwise be measured). The model is
  // asked to read every 300 ms: by itself it reads every 5 s.
  bool settlesOn(const QString& headline) {
    auto lastRead = std::chrono::steady_clock::now();
    std::optional<std::pair<int, std::chrono::steady_clock::time_point>> settling;
    return processEventsUntil(
        [&] {
          if (view_->backlogHeadline()->text() == headline) {
            if (!fitted(popover_)) {
              settling.reset();
              return false;
            }
            const auto now = std::chrono::steady_clock::now();
            if (!settling || settling->first != popover_->height()) settling.emplace(popover_->height(), now);
            return now - settling->second >= 300ms;
          }
          if (std::chrono::steady_clock::now() - lastRead > 300ms) {
            lastRead = std::chrono::steady_clock::now();
            controller_->trustVM()->refresh();
          }
          return false;
        },
        20s);
  }

  // The popover as the X server shows it.
  void screenshot(QWidget* popover, const std::string& name) {
    QCoreApplication::processEvents();
    const QPixmap shot = popover->screen()->grabWindow(popover->winId());
    shot.save(QString::fromStdString((artefacts_ / (name + ".png")).string()));
  }

  // The popover's height is what its content needs at its width, and every wrapped line of words
  // has been given the height it needs (a layout settles over a few passes).
  static bool fitted(QWidget* popover) {
    if (std::abs(popover->height() - popover->heightForWidth(popover->width())) > 1) return false;
    for (QLabel* label : popover->findChildren<QLabel*>()) {
      if (label->isVisibleTo(popover) && label->wordWrap() && !label->text().isEmpty() &&
          label->height() < label->heightForWidth(label->width())) {
        return false;
      }
    }
    return true;
  }

  // The popover's layout has every row at the height it asks for (nothing squeezed) and ends
  // where its last row ends (no empty band).
  static void expectFitted(QWidget* popover, TrustView* view, const char* when) {
    for (QLabel* value : {view->lastCaptureValue(), view->displaysValue()}) {
      EXPECT_GE(value->height(), value->sizeHint().height()) << when << ": a stat card is squeezed";
    }
    if (view->startServiceError()->isVisible()) {
      QLabel* error = view->startServiceError();
      EXPECT_GE(error->height(), error->heightForWidth(error->width())) << when << ": the message is cut";
    }
    const int needed = popover->heightForWidth(popover->width());
    EXPECT_LE(std::abs(popover->height() - needed), 1) << when << ": popover " << popover->height() << " px high for "
                                                       << needed << " px of content";
    EXPECT_LE(view->titleLabel()->mapTo(popover, QPoint(0, 0)).y(), 40) << when << ": a band above the title";
    // Every line of words shown has a place of its own, with room for all its words: a label
    // left out of the layout would be drawn at the popover's corner in a box of no chosen size.
    std::vector<std::pair<QLabel*, QRect>> shown;
    for (QLabel* label : view->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(view) || label->text().isEmpty()) continue;
      shown.push_back({label, QRect(label->mapTo(view, QPoint(0, 0)), label->size())});
      if (label->wordWrap()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << when << ": \"" << label->text().toStdString() << "\" is cut";
      }
    }
    for (size_t i = 0; i < shown.size(); ++i) {
      for (size_t j = i + 1; j < shown.size(); ++j) {
        EXPECT_FALSE(shown[i].second.intersects(shown[j].second))
            << when << ": \"" << shown[i].first->text().toStdString() << "\" drawn over \""
            << shown[j].first->text().toStdString() << "\"";
      }
    }
  }

  std::unique_ptr<testing::XvfbServer> x_;
  AppHarness harness_;
  // What the daemon's reports say of the program with the keyboard.
  std::optional<bool> knowsKeyboardProgram_;
  std::optional<bool> accessibilityBusAnswers_;
  PermissionState microphone_ = PermissionState::granted;
  std::ostringstream out_;
  std::ostringstream err_;
  fs::path artefacts_;
  // Launched by launchAndShowThePopover(); the controller goes before the context it holds.
  std::optional<app::AppCommandContext> context_;
  // 2026-03-10, 12:00 UTC: its local day's noon.
  const int64_t noon_ = app::startOfLocalDayNs(1'773'144'000'000'000'000) + 12 * 3600 * testing::kSecond;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::unique_ptr<AppController> controller_;
  QWidget* popover_ = nullptr;
  TrustView* view_ = nullptr;
};

TEST_F(StatusPopoverIntegrationTest, SaysWhatTheBacklogWaitsForSeesAStoppedDaemonAndFitsItsMessages) {
  {
    testing::FixtureStore store(harness_.defaultDatabase(), std::nullopt);
    seedSpeechWaiting(store, wallclock(), 3);
  }
  // "Process backlog now" was clicked long ago, and the flag stayed.
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  AppController& controller = *controller_;
  QWidget* popover = popover_;
  TrustView* view = view_;

  // Only speech waits, and it waits for its model: nothing is processing, whatever the flag.
  ASSERT_TRUE(processEventsUntil(
      [&] { return view->backlogHeadline()->text() == QStringLiteral("3 items waiting for the speech model"); }, 20s))
      << view->backlogHeadline()->text().toStdString();
  EXPECT_FALSE(view->backlogHeadline()->text().contains(QStringLiteral("processing now")));
  EXPECT_TRUE(view->drainButton()->isVisible()) << "the flag that is set can be withdrawn";
  EXPECT_EQ(view->drainButton()->text(), QStringLiteral("Processing requested \u2014 return to idle"));
  EXPECT_TRUE(view->speechModelNote()->isVisible());
  EXPECT_TRUE(view->speechModelNote()->text().startsWith(QStringLiteral("Transcription waits for the speech model")))
      << view->speechModelNote()->text().toStdString();
  EXPECT_FALSE(view->setupHint()->isVisible()) << "only the model is missing: setup is finished";
  EXPECT_FALSE(controller.onboardingWindow().window() && controller.onboardingWindow().window()->isVisible())
      << "launch does not reopen setup for the model";
  EXPECT_TRUE(view->pauseButton()->isVisible());
  EXPECT_TRUE(processEventsUntil([&] { return fitted(popover); }, 5s));
  expectFitted(popover, view, "running");
  screenshot(popover, "1-draining-requested-waits-for-model");

  // The daemon stops; its last report is seconds old and would count as fresh for 45 s.
  const auto stoppedAt = std::chrono::steady_clock::now();
  report(endedProcessId());
  ASSERT_TRUE(processEventsUntil(
      [&] { return view->titleLabel()->text() == QStringLiteral("Capture service not running"); }, 30s))
      << view->titleLabel()->text().toStdString();
  const auto seenAfter = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stoppedAt);
  EXPECT_FALSE(view->pauseButton()->isVisible()) << "nothing runs that a pause could stop";
  EXPECT_EQ(view->backlogHeadline()->text(), QStringLiteral("3 items waiting for the capture service"));
  ASSERT_TRUE(view->startServiceButton()->isVisible());
  EXPECT_TRUE(processEventsUntil([&] { return fitted(popover); }, 5s));
  expectFitted(popover, view, "stopped");
  screenshot(popover, "2-daemon-stopped");
  std::cout << "a stopped daemon was seen after " << seenAfter.count() << " ms\n";

  // This copy cannot start the service: the sentence says why, and gets room of its own.
  view->startServiceButton()->click();
  ASSERT_TRUE(processEventsUntil([&] { return view->startServiceError()->isVisible(); }, 20s));
  EXPECT_TRUE(processEventsUntil([&] { return fitted(popover); }, 5s));
  expectFitted(popover, view, "after a failed start");
  screenshot(popover, "3-start-failed");

  // The daemon runs again: the messages go and so does their room.
  report(static_cast<int32_t>(::getpid()));
  ASSERT_TRUE(processEventsUntil([&] { return !view->startServiceButton()->isVisible(); }, 20s));
  EXPECT_TRUE(processEventsUntil([&] { return fitted(popover); }, 5s));
  expectFitted(popover, view, "running again");
  EXPECT_TRUE(view->pauseButton()->isVisible());
  screenshot(popover, "4-running-again");

  popover->hide();
  controller.applicationWillTerminate();
}

// A daemon that cannot tell which program has the keyboard (Wayland with the accessibility
// setting off): the popover says that password managers are recorded now and what turns the
// setting on, fitted in its room; once the daemon can tell, that a manager opened before is
// recorded until it is reopened.
TEST_F(StatusPopoverIntegrationTest, SaysPasswordManagersAreRecordedWhileTheServiceCannotTellWhoHasTheKeyboard) {
  knowsKeyboardProgram_ = false;
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  TrustView* view = view_;
  ASSERT_TRUE(processEventsUntil([&] { return view->blocklistNote()->isVisible(); }, 20s));
  EXPECT_TRUE(view->blocklistNote()->text().startsWith(QStringLiteral("Password managers are recorded like any other")))
      << view->blocklistNote()->text().toStdString();
  EXPECT_TRUE(view->blocklistNote()->text().contains(QStringLiteral("toolkit-accessibility true")));
  // Those it keeps out it keeps out only while they have the keyboard: beside, they are recorded.
  EXPECT_TRUE(view->blocklistNote()->text().contains(
      QStringLiteral("shown beside the window you work in, they are recorded with the rest of the screen")))
      << view->blocklistNote()->text().toStdString();
  EXPECT_TRUE(processEventsUntil([&] { return fitted(popover_); }, 5s));
  expectFitted(popover_, view, "with the blocklist's note");
  screenshot(popover_, "blocklist-cannot-tell");

  // Turned on: a manager opened before is recorded until it is reopened, and the note says so.
  knowsKeyboardProgram_ = true;
  report(static_cast<int32_t>(::getpid()));
  ASSERT_TRUE(processEventsUntil(
      [&] { return view->blocklistNote()->text().contains(QStringLiteral("close and reopen it")); }, 20s))
      << view->blocklistNote()->text().toStdString();
  EXPECT_TRUE(view->blocklistNote()->isVisible());
  EXPECT_FALSE(view->blocklistNote()->text().contains(QStringLiteral("like any other program")));
  EXPECT_TRUE(view->blocklistNote()->text().contains(QStringLiteral("kept out only while it has the keyboard")))
      << view->blocklistNote()->text().toStdString();
  EXPECT_TRUE(processEventsUntil([&] { return fitted(popover_); }, 5s));
  expectFitted(popover_, view, "once it is on");
  screenshot(popover_, "blocklist-turned-on");
  popover_->hide();
  controller_->applicationWillTerminate();
}

// A session with no accessibility bus at all: no password manager is kept out, GTK's neither, and
// the popover says what starts the bus, fitted in its room; once the bus answers (with its setting
// still off) it names those kept out all the same.
TEST_F(StatusPopoverIntegrationTest, SaysNoPasswordManagerIsKeptOutWithoutAnAccessibilityBus) {
  knowsKeyboardProgram_ = false;
  accessibilityBusAnswers_ = false;
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  TrustView* view = view_;
  ASSERT_TRUE(processEventsUntil([&] { return view->blocklistNote()->isVisible(); }, 20s));
  const QString note = view->blocklistNote()->text();
  EXPECT_TRUE(note.startsWith(QStringLiteral("Password managers are recorded like any other program now: no "
                                             "accessibility bus runs in this session")))
      << note.toStdString();
  EXPECT_TRUE(note.contains(QStringLiteral("at-spi2-core"))) << note.toStdString();
  EXPECT_FALSE(note.contains(QStringLiteral("GTK"))) << note.toStdString();
  EXPECT_FALSE(note.contains(QStringLiteral("Passwords and Keys"))) << note.toStdString();
  EXPECT_TRUE(processEventsUntil([&] { return fitted(popover_); }, 5s));
  expectFitted(popover_, view, "without an accessibility bus");
  screenshot(popover_, "blocklist-no-bus");

  accessibilityBusAnswers_ = true;
  report(static_cast<int32_t>(::getpid()));
  ASSERT_TRUE(processEventsUntil(
      [&] {
        return view->blocklistNote()->text().contains(
            QStringLiteral("Passwords and Keys and Secrets (built with GTK) are kept out only while"));
      },
      20s))
      << view->blocklistNote()->text().toStdString();
  EXPECT_TRUE(processEventsUntil([&] { return fitted(popover_); }, 5s));
  expectFitted(popover_, view, "with the bus answering");
  popover_->hide();
  controller_->applicationWillTerminate();
}

// The microphone goes while the popover shows (the sound server keeps answering), then the
// sound server itself, then both come back: the popover says each as the daemon reports it, in
// the words the setup's last page uses, fitted in its room.
TEST_F(StatusPopoverIntegrationTest, SaysWhatOfTheSoundIsNotRecordedAsTheDaemonReportsIt) {
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  TrustView* view = view_;
  ASSERT_TRUE(processEventsUntil([&] { return controller_->trustVM()->hasRead(); }, 20s));
  EXPECT_FALSE(view->soundNote()->isVisible()) << view->soundNote()->text().toStdString();
  const struct {
    PermissionState microphone;
    const char* says;  // nothing: the note is hidden
    const char* picture;
  } steps[] = {
      {PermissionState::denied, "What you say isn\u2019t recorded: the sound server offers no microphone", "mic-gone"},
      {PermissionState::unknown, "No sound is recorded: the sound server can\u2019t be reached", "sound-server-gone"},
      {PermissionState::granted, nullptr, "sound-back"},
  };
  for (const auto& step : steps) {
    microphone_ = step.microphone;
    report(static_cast<int32_t>(::getpid()));
    if (step.says) {
      ASSERT_TRUE(processEventsUntil(
          [&] { return view->soundNote()->isVisible() && view->soundNote()->text().startsWith(QString::fromUtf8(step.says)); },
          20s))
          << step.picture << ": " << view->soundNote()->text().toStdString();
      EXPECT_EQ(view->soundNote()->palette().color(QPalette::WindowText),
                view->blocklistNote()->palette().color(QPalette::WindowText))
          << "drawn in the colour of the popover's other notes";
      EXPECT_EQ(view->soundNote()->font(), view->blocklistNote()->font()) << "in the type of the popover's other notes";
    } else {
      ASSERT_TRUE(processEventsUntil([&] { return !view->soundNote()->isVisible(); }, 20s)) << step.picture;
    }
    EXPECT_TRUE(processEventsUntil([&] { return fitted(popover_); }, 5s));
    expectFitted(popover_, view, step.picture);
    screenshot(popover_, step.picture);
  }
  popover_->hide();
  controller_->applicationWillTerminate();
}

// Pause pressed with the pointer, as a user does, then a line typed for another window: the
// popover closes with the press and gives the keyboard back, so the typed space presses nothing
// and capture stays paused.
TEST_F(StatusPopoverIntegrationTest, AfterPauseATypedSpaceDoesNotResumeCapture) {
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  ASSERT_FALSE(controller_->trustVM()->isPaused());
  QPushButton* pause = view_->pauseButton();
  ASSERT_TRUE(processEventsUntil([&] { return pause->isVisible(); }, 10s));
  const QPointF centre = pause->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, centre, pause->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(pause, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, pause->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(pause, &release);
  ASSERT_TRUE(processEventsUntil([&] { return controller_->trustVM()->isPaused(); }, 10s));
  EXPECT_TRUE(processEventsUntil([&] { return !popover_->isVisible(); }, 5s)) << "the popover stays open";

  // The first key of the line, where the keyboard goes now: the focused widget, else the popover
  // while it holds the keyboard.
  QWidget* keyboard = QApplication::focusWidget();
  if (!keyboard && popover_->isVisible()) keyboard = popover_;
  if (keyboard) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(keyboard, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(keyboard, &up);
  }
  EXPECT_FALSE(processEventsUntil([&] { return !controller_->trustVM()->isPaused(); }, 3s))
      << "a typed key resumed capture";
  controller_->applicationWillTerminate();
}

// On X11 the popover holds the pointer while it shows: a click anywhere outside it closes it, as
// a click beside any popup does, and so does Escape; neither reaches the window under it.
TEST_F(StatusPopoverIntegrationTest, AClickOutsideOrEscapeClosesThePopover) {
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  const testing::TerminalWindow terminal(*x_, {.x = 40, .y = 600, .title = "Elsewhere"});
  // The terminal took the focus as it mapped, which closes the popover; opened again over it.
  ASSERT_TRUE(processEventsUntil([&] { return !popover_->isVisible(); }, 10s));
  controller_->statusItemClicked();
  ASSERT_TRUE(processEventsUntil([&] { return popover_->isVisible(); }, 10s));
  const struct {
    const char* name;
    std::vector<std::string> input;
  } closings[] = {
      {"a click on the terminal", {"xdotool", "mousemove", "--sync", "100", "650", "click", "1"}},
      {"Escape", {"xdotool", "key", "Escape"}},
  };
  for (const auto& closing : closings) {
    SCOPED_TRACE(closing.name);
    // A tray click just after a press that closed the popover counts as that press: clicked
    // again until it opens.
    std::optional<std::chrono::steady_clock::time_point> clicked;
    ASSERT_TRUE(processEventsUntil(
        [&] {
          if (popover_->isVisible()) return true;
          if (!clicked || std::chrono::steady_clock::now() - *clicked > 500ms) {
            controller_->statusItemClicked();
            clicked = std::chrono::steady_clock::now();
          }
          return false;
        },
        10s));
    // Given again every half second: the pointer is taken once the popover is on the screen.
    std::optional<std::chrono::steady_clock::time_point> given;
    EXPECT_TRUE(processEventsUntil(
        [&] {
          if (!popover_->isVisible()) return true;
          if (!given || std::chrono::steady_clock::now() - *given > 500ms) {
            x_->run(closing.input);
            given = std::chrono::steady_clock::now();
          }
          return false;
        },
        10s))
        << "the popover stayed open";
  }
  controller_->applicationWillTerminate();
}

// Capture runs and today's screens came from every display: both cards say so in green. The
// daemon skips everything for a focused password field: the popover says so, and no card is
// green. Pause pressed, the popover reopened from the tray: it says "Paused", and neither the
// last capture nor today's displays are green beside it, though their values stand.
TEST_F(StatusPopoverIntegrationTest, WhilePausedOrSkippedNoCardSaysInGreenThatCaptureRuns) {
  const int64_t now = wallclock();
  {
    testing::FixtureStore store(harness_.defaultDatabase(), std::nullopt);
    store.moment(1, now - 5 * testing::kSecond);
    store.ocr(1, 1, now - 5 * testing::kSecond, "quarterly numbers");
  }
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  const QColor green = Craft::green().front();
  const auto inGreen = [&](QLabel* label) { return label->palette().color(QPalette::WindowText) == green; };
  ASSERT_TRUE(processEventsUntil([&] { return view_->displaysValue()->text() == "1 of 1"; }, 20s))
      << view_->displaysValue()->text().toStdString();
  EXPECT_EQ(view_->titleLabel()->text(), "Capturing");
  EXPECT_TRUE(inGreen(view_->displaysValue()));
  EXPECT_TRUE(inGreen(view_->lastCaptureValue()));

  report(static_cast<int32_t>(::getpid()), ScreenSkip{ScreenSkip::Reason::passwordField, now});
  ASSERT_TRUE(processEventsUntil([&] { return view_->titleLabel()->text() == "Not recording"; }, 20s))
      << view_->titleLabel()->text().toStdString();
  EXPECT_TRUE(view_->subtitleLabel()->text().endsWith("a password field has the focus"))
      << view_->subtitleLabel()->text().toStdString();
  EXPECT_FALSE(inGreen(view_->displaysValue()));
  EXPECT_FALSE(inGreen(view_->lastCaptureValue()));
  screenshot(popover_, "password-field-skipped");
  report(static_cast<int32_t>(::getpid()));
  ASSERT_TRUE(processEventsUntil([&] { return view_->titleLabel()->text() == "Capturing"; }, 20s));

  QPushButton* pause = view_->pauseButton();
  const QPointF centre = pause->rect().center();
  QMouseEvent press(QEvent::MouseButtonPress, centre, pause->mapToGlobal(centre), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(pause, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, centre, pause->mapToGlobal(centre), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(pause, &release);
  ASSERT_TRUE(processEventsUntil([&] { return !popover_->isVisible(); }, 5s));
  controller_->statusItemClicked();
  ASSERT_TRUE(processEventsUntil([&] { return popover_->isVisible() && view_->titleLabel()->text() == "Paused"; }, 10s));
  screenshot(popover_, "paused");
  EXPECT_EQ(view_->displaysValue()->text(), "1 of 1");
  EXPECT_FALSE(inGreen(view_->displaysValue())) << "the displays card says capture runs while paused";
  EXPECT_FALSE(inGreen(view_->lastCaptureValue()));
  controller_->applicationWillTerminate();
}

// On X11 the popover is a popup that keeps the keyboard while it shows: once the desktop makes
// another program's window active (a window that maps and takes the focus), what the user types
// is meant for that window, so the popover closes and lets the keyboard go. While nothing else
// becomes active it stays open.
TEST_F(StatusPopoverIntegrationTest, AnotherProgramsWindowBecomingActiveClosesThePopover) {
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  EXPECT_FALSE(processEventsUntil([&] { return !popover_->isVisible(); }, 1500ms)) << "closed with nothing else active";
  {
    const testing::TerminalWindow terminal(*x_, {.x = 40, .y = 40, .title = "Elsewhere"});
    EXPECT_TRUE(processEventsUntil([&] { return !popover_->isVisible(); }, 10s))
        << "the popover kept the keyboard while another window was active";
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    // Opened again over the window now active, it stays open: only a change closes it.
    controller_->statusItemClicked();
    ASSERT_TRUE(processEventsUntil([&] { return popover_->isVisible(); }, 10s));
    EXPECT_FALSE(processEventsUntil([&] { return !popover_->isVisible(); }, 1500ms)) << "closed with nothing new active";
  }
  controller_->applicationWillTerminate();
}

// Without a tray the popover opens at the pointer, where a new launch of the app finds it: in
// every corner of the screen it stands whole within the screen's free area and clear of its
// edges, never touching the bottom one.
TEST_F(StatusPopoverIntegrationTest, WithoutATrayThePopoverOpensClearOfTheScreensEdges) {
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  const QRect area = screen->availableGeometry();
  const int margin = AppController::popoverScreenMargin;
  const QRect clear = area.marginsRemoved(QMargins(margin, margin, margin, margin));
  const QPoint corners[] = {area.bottomLeft(), area.bottomRight(), area.topRight(), area.center(),
                            QPoint(area.center().x(), area.bottom() - 2)};
  for (const QPoint& at : corners) {
    popover_->hide();
    ASSERT_TRUE(processEventsUntil([&] { return !popover_->isVisible(); }, 10s));
    QCursor::setPos(at);  // the real pointer moves on the X server
    ASSERT_TRUE(processEventsUntil([&] { return QCursor::pos() == at; }, 10s));
    controller_->openSurface(app::LaunchSurface::status);  // a second launch of the app
    ASSERT_TRUE(processEventsUntil([&] { return popover_->isVisible() && fitted(popover_); }, 10s));
    const QRect placed = popover_->frameGeometry();
    EXPECT_TRUE(clear.contains(placed)) << "pointer at " << at.x() << "," << at.y() << ": popover at " << placed.x()
                                        << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    EXPECT_LE(placed.bottom(), area.bottom() - margin) << at.x() << "," << at.y();
  }
}

// A card of the popover ends 9 points under the last of its words: no band under them, and no
// line without words takes room in it. The drain card likewise, whatever its other words need.
void expectCardsFitTheirWords(TrustView* view, const std::string& step) {
  QWidget* card = view->backlogCard();
  int lastBottom = 0;
  for (QLabel* label : {view->backlogHeadline(), view->backlogDetail(), view->backlogTrend()}) {
    if (!label->isVisible()) continue;
    EXPECT_FALSE(label->text().isEmpty()) << step << ": a line without words takes room";
    lastBottom = std::max(lastBottom, label->mapTo(card, QPoint(0, 0)).y() + label->heightForWidth(label->width()));
  }
  EXPECT_LE(card->height() - lastBottom, 10) << step << ": a band under the backlog's words";
  EXPECT_GE(card->height() - lastBottom, 8) << step;
  QPushButton* drain = view->drainButton();
  for (QLabel* label : drain->findChildren<QLabel*>()) {
    if (label->text() != drain->text()) continue;
    const int words = std::max(label->heightForWidth(label->width()), 14);
    EXPECT_LE(drain->height(), 9 + words + 9 + 1) << step << ": a band under the drain card's words";
  }
  // The room held below the drain card is as high as its longest words need: a card taller than
  // its room would move the rows below when its words change under the pointer.
  EXPECT_LE(drain->height(), drain->parentWidget()->minimumHeight()) << step << ": the drain card outgrows its room";
}

// Speech waits for its model while other work passes through: a screen read arrives and is
// enriched, again and again. The headline counts what its lines list and names apart what moves,
// and the popover keeps its height through every flip, so that its buttons stay under the pointer.
TEST_F(StatusPopoverIntegrationTest, NamesWhatMovesApartAndKeepsItsHeightWhileWorkComesAndGoes) {
  const int64_t now = wallclock();
  testing::FixtureStore store(harness_.defaultDatabase(), std::nullopt);
  seedSpeechWaiting(store, now, 28);
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  AppController& controller = *controller_;
  QWidget* popover = popover_;
  TrustView* view = view_;

  const QString waits = QStringLiteral("28 items waiting for the speech model");
  const QString moves = QStringLiteral("29 items \u2014 processing 1 now\u2026");
  const auto shows = [&](const QString& headline) { return settlesOn(headline); };
  ASSERT_TRUE(shows(waits)) << view->backlogHeadline()->text().toStdString();
  const int height = popover->height();
  const QPoint pause = view->pauseButton()->mapTo(popover, QPoint(0, 0));
  screenshot(popover, "flip-0-waits");
  std::vector<int> heights;
  for (int flip = 1; flip <= 4; ++flip) {
    const bool moving = flip % 2 == 1;
    if (moving) {
      // A screen read comes in: one item moves while 28 still wait.
      store.moment(1 + flip, now - 5 * testing::kSecond);
      store.ocr(1 + flip, 1 + flip, now - 5 * testing::kSecond, "new words");
      store.exec("UPDATE moment SET scene_classified_at = 1");
    } else {
      store.exec("UPDATE ocr_observation SET enriched_at = 1");
    }
    ASSERT_TRUE(shows(moving ? moves : waits)) << flip << ": " << view->backlogHeadline()->text().toStdString();
    heights.push_back(popover->height());
    EXPECT_EQ(popover->height(), height) << "flip " << flip << " (" << (moving ? "moving" : "waiting") << ")";
    EXPECT_EQ(view->pauseButton()->mapTo(popover, QPoint(0, 0)), pause) << "flip " << flip;
    EXPECT_TRUE(view->drainButton()->isVisible()) << "flip " << flip;
    expectCardsFitTheirWords(view, "flip " + std::to_string(flip));
    screenshot(popover, "flip-" + std::to_string(flip) + (moving ? "-moves" : "-waits"));
  }
  std::cout << "popover height " << height << " px; through the flips:";
  for (int h : heights) std::cout << " " << h;
  std::cout << "\n";
  popover->hide();
  controller.applicationWillTerminate();
}

// A new user's popover, open while capture goes on: the queue is clear, screen reads come and
// are worked through, sound piles up behind a missing speech model. Each headline and part is
// said once, and the popover keeps its height and its buttons where they were from the moment
// it opened, however the headline wraps.
TEST_F(StatusPopoverIntegrationTest, SaysEachWaitOnceAndKeepsItsSizeFromTheMomentItOpens) {
  const int64_t now = wallclock();
  testing::FixtureStore store(harness_.defaultDatabase(), std::nullopt);
  seedSpeechWaiting(store, now, 0);
  ASSERT_NO_FATAL_FAILURE(launchAndShowThePopover());
  ControlChannel::setDraining(false, harness_.directories());
  ASSERT_TRUE(settlesOn(QStringLiteral("Processing queue clear"))) << view_->backlogHeadline()->text().toStdString();
  expectCardsFitTheirWords(view_, "the queue clear");
  // One line of words: a card one line high.
  EXPECT_LT(view_->backlogHeadline()->height(), 2 * QFontMetrics(view_->backlogHeadline()->font()).lineSpacing());
  const QSize size = popover_->size();
  const QPoint pause = view_->pauseButton()->mapTo(popover_, QPoint(0, 0));
  screenshot(popover_, "steady-0-clear");

  // A screen read that is yet to be enriched (its scene already tagged).
  const auto screenRead = [&](int64_t id) {
    store.moment(id, now - 5 * testing::kSecond);
    store.ocr(id, id, now - 5 * testing::kSecond, "new words");
    store.exec("UPDATE moment SET scene_classified_at = 1");
  };
  const auto addSegments = [&](int from, int count) {
    for (int i = from; i < from + count; ++i) {
      store.segment({.id = now - (60 + i) * testing::kSecond, .filePath = "audio/" + std::to_string(i) + ".m4a",
                     .transcribed = false});
    }
  };
  const struct {
    const char* name;
    std::function<void()> change;
    QString headline;
    QString detail;
  } steps[] = {
      {"a screen read arrives", [&] { screenRead(2); },
       QStringLiteral("1 item queued"), QStringLiteral("1 to enrich")},
      {"it is enriched", [&] { store.exec("UPDATE ocr_observation SET enriched_at = 1"); },
       QStringLiteral("Processing queue clear"), QString()},
      {"sound waits for its model", [&] { addSegments(0, 20); },
       QStringLiteral("20 items waiting for the speech model"), QString()},
      {"a screen read beside it", [&] { screenRead(3); },
       QStringLiteral("21 items queued"), QStringLiteral("20 waiting for the speech model\n1 to enrich")},
      {"enriched again", [&] { store.exec("UPDATE ocr_observation SET enriched_at = 1"); },
       QStringLiteral("20 items waiting for the speech model"), QString()},
  };
  int shot = 1;
  for (const auto& step : steps) {
    step.change();
    ASSERT_TRUE(settlesOn(step.headline)) << step.name << ": " << view_->backlogHeadline()->text().toStdString();
    EXPECT_EQ(view_->backlogDetail()->text(), step.detail) << step.name;
    // The card's count is what its lines add up to.
    int64_t listed = 0;
    for (const QString& line : view_->backlogDetail()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      listed += line.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(',')).toLongLong();
    }
    if (listed > 0) {
      EXPECT_TRUE(view_->backlogHeadline()->text().startsWith(QString::number(listed) + QStringLiteral(" item")))
          << step.name << ": " << view_->backlogHeadline()->text().toStdString();
    }
    EXPECT_TRUE(view_->backlogTrend()->text().isEmpty() ||
                !step.headline.contains(view_->backlogTrend()->text(), Qt::CaseInsensitive))
        << step.name << ": " << view_->backlogTrend()->text().toStdString();
    EXPECT_EQ(popover_->size(), size) << step.name;
    EXPECT_EQ(view_->pauseButton()->mapTo(popover_, QPoint(0, 0)), pause) << step.name;
    expectCardsFitTheirWords(view_, step.name);
    screenshot(popover_, "steady-" + std::to_string(shot++));
  }
  popover_->hide();
  controller_->applicationWillTerminate();
}

}  // namespace
}  // namespace orlume::ui
