#include <gtest/gtest.h>

#include <QKeyEvent>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "QtTestApplication.hpp"
#include "Support/TestArtefacts.hpp"
#include "orlume/AppCore/FakeOnboardingWorld.hpp"
#include "orlume/UI/BrowseWindowController.hpp"
#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/EscapeWindow.hpp"
#include "orlume/UI/MomentWindow.hpp"
#include "orlume/UI/OnboardingWindowController.hpp"
#include "orlume/UI/RecallPanel.hpp"
#include "orlume/UI/SettingsWindowController.hpp"
#include "orlume/UI/WindowOwner.hpp"

namespace orlume::ui {
namespace {

// The event loop turned until `holds`, deferred deletions included.
bool spinUntil(const std::function<bool()>& holds) {
  return testing::processEventsUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return holds();
      },
      std::chrono::seconds(5));
}

void pressEscape(QWidget* target) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
}

bool activate(QWidget* window) {
  window->show();
  window->activateWindow();
  return spinUntil([&] { return QApplication::activeWindow() == window; });
}

TEST(EscapeWindowTest, EscapeGoesToTheOwnerUnlessAFieldHoldsText) {
  testing::qtTestApplication();
  EscapeWindow window;
  int escapes = 0;
  window.onEscape = [&] { ++escapes; };
  auto* view = new QWidget;
  auto* field = new QLineEdit(view);
  new QVBoxLayout(view);
  view->layout()->addWidget(field);
  window.setRootView(view);
  ASSERT_TRUE(activate(&window));
  field->setFocus();
  spinUntil([&] { return field->hasFocus(); });

  field->setText("meeting notes");
  pressEscape(field);
  EXPECT_EQ(escapes, 0);
  field->clear();
  pressEscape(field);
  EXPECT_EQ(escapes, 1);

  // Without an owner's handler Escape stays with the widgets.
  window.onEscape = nullptr;
  pressEscape(field);
  EXPECT_EQ(escapes, 1);
}

TEST(EscapeWindowTest, EscapeInAnotherWindowDoesNotReachABackgroundWindow) {
  testing::qtTestApplication();
  EscapeWindow background;
  int escapes = 0;
  background.onEscape = [&] { ++escapes; };
  background.show();
  QWidget front;
  ASSERT_TRUE(activate(&front));
  pressEscape(&front);
  EXPECT_EQ(escapes, 0);
}

// Where the platform tells (X11), a minimised window is restored as it was: full screen stays.
TEST(EscapeWindowTest, AMinimisedWindowIsBroughtBackAsItWas) {
  testing::qtTestApplication();
  for (const Qt::WindowStates before : {Qt::WindowStates(Qt::WindowMinimized), Qt::WindowMinimized | Qt::WindowFullScreen}) {
    QLabel window("Orlume");
    window.setWindowState(before);
    window.show();
    bringWindowToFront(window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowState() & ~Qt::WindowActive, before & ~Qt::WindowMinimized);
  }
}

// Where the active window holds the screen back (Wayland), each window says so at its top; a
// way back brings every shown window in front again. Elsewhere (X11) a window holds nothing back
// and says nothing of it.
TEST(EscapeWindowTest, WhereWindowsHoldTheScreenBackEachSaysSo) {
  testing::qtTestApplication();
  struct Reset {
    ~Reset() { setWindowsHoldScreenBack(std::nullopt); }
  } reset;
  for (const bool holds : {false, true}) {
    setWindowsHoldScreenBack(holds);
    EscapeWindow browse;
    browse.setObjectName("BrowseWindow");
    browse.setRootView(new QLabel("day"));
    MomentWindow moment;
    for (QWidget* window : {static_cast<QWidget*>(&browse), static_cast<QWidget*>(&moment)}) {
      SCOPED_TRACE(window->objectName().toStdString() + (holds ? ", held back" : ", recorded"));
      window->show();
      const auto* line = window->findChild<QLabel*>("screenHeldBackLine");
      if (!holds) {
        EXPECT_EQ(line, nullptr);
        continue;
      }
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->text(), QString::fromUtf8("The screen isn\u2019t recorded while this window is active"));
      EXPECT_TRUE(line->isVisible());
      EXPECT_EQ(window->layout()->itemAt(0)->widget(), line);  // at the top, above the content
    }
    // A window closed by the user is not brought back with the others.
    QLabel closed("closed");
    closed.setObjectName("SettingsWindow");
    bringBackWindows();
    for (QWidget* window : {static_cast<QWidget*>(&browse), static_cast<QWidget*>(&moment)}) {
      EXPECT_TRUE(window->isVisible()) << window->objectName().toStdString();
    }
    EXPECT_FALSE(closed.isVisible());

    // A window laid out for its content's size keeps that room for the content under the line.
    WindowOwner fixed({.objectName = "SettingsWindow", .title = "Settings", .size = QSize(420, 300), .fixedSize = true});
    fixed.show(new QLabel("settings"));
    EXPECT_TRUE(spinUntil([&] { return fixed.window()->rootView()->height() == 300; }))
        << fixed.window()->rootView()->height() << " of " << fixed.window()->height();
    fixed.close();
  }
}

// Where windows hold the screen back, the wizard's window says so in a line at its top. The
// models page under it keeps every row whole, also when a failed download's reason and a failed
// retry leave the page less room than the ring and the rows ask for: the ring gives way, never a
// row.
TEST(WindowControllersTest, TheWizardsModelRowsKeepTheirHeightUnderTheHeldBackLine) {
  testing::qtTestApplication();
  struct Reset {
    ~Reset() { setWindowsHoldScreenBack(std::nullopt); }
  } reset;
  setWindowsHoldScreenBack(true);
  const std::string reason =
      "the server answered 503 Service Unavailable after the connection was reset twice while resuming at 4 MB, "
      "and the mirror it fell back on refused the request with 403 Forbidden for this address";
  testing::FakeOnboardingWorld world;
  world.service = DaemonLifecycle::Status::enabled;
  world.readiness = testing::readyState(world.now);
  for (auto& m : world.readiness->models) m = {m.asset, ModelAssetState::missing(), 0.03, reason, {}};
  world.failSend =
      "the capture service did not take the command: its control socket /run/user/1000/orlume/control.sock is gone "
      "(connect: No such file or directory); the service may have stopped while the download was retried, start it "
      "again from the first step, or run systemctl --user restart cc.zunt.orlume.daemon.service in a terminal";
  const auto model = world.makeModel();
  OnboardingWindowController onboarding(world.executor);
  onboarding.show(model);
  world.executor->drain();
  OnboardingView* view = onboarding.view();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(onboarding.window()->findChild<QLabel*>("screenHeldBackLine"), nullptr);
  view->wizard().go(app::SetupStep::models);
  ASSERT_TRUE(spinUntil([&] { return view->primaryButton()->text() == QStringLiteral("Retry Download"); }));
  view->primaryButton()->click();  // the retry fails too: its sentence joins the page
  world.executor->drain();

  const auto rows = [&] {
    std::vector<QWidget*> shown;
    for (QWidget* row : view->modelRows()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (row->objectName() == QLatin1String(kKeptShadowName)) continue;  // a row's shadow
      if (row->isVisible()) shown.push_back(row);
    }
    return shown;
  };
  // Laid out: the page has turned, the error is up and every row is placed.
  ASSERT_TRUE(spinUntil([&]() -> bool {
    const auto placed = rows();
    return !view->isTurningPage() && view->errorLabel()->isVisible() && view->height() == 620 &&
           placed.size() == allModelAssets().size() &&
           std::all_of(placed.begin(), placed.end(), [](QWidget* row) { return row->height() > 0; });
  }));
  QWidget* page = view->modelRows()->parentWidget();
  const int pageBottom = page->mapTo(view, QPoint(0, page->height())).y();
  const int errorTop = view->errorLabel()->mapTo(view, QPoint(0, 0)).y();
  for (QWidget* row : rows()) {
    const QRect placed(row->mapTo(view, QPoint(0, 0)), row->size());
    EXPECT_GE(row->height(), row->sizeHint().height()) << "a row is squeezed";
    EXPECT_LE(placed.bottom(), pageBottom) << "the page cuts a row off";
    EXPECT_LE(placed.bottom(), errorTop) << "a row runs into the error under it";
  }
  EXPECT_LE(view->hintLabel()->mapTo(view, QPoint(0, view->hintLabel()->height())).y(), view->height());
  EXPECT_EQ(view->mapTo(onboarding.window(), QPoint(0, 0)).y(), kScreenHeldBackLineHeight) << "the line is above it";
  onboarding.window()->grab().save(
      QString::fromStdString((testing::artefactFolder("wizard") / "models-under-the-held-back-line.png").string()));
  onboarding.close();
}

// While the models download (rows with spinners under the ring), with and without the line at
// the window's top: every row is whole, its shadow too, inside the page.
TEST(WindowControllersTest, TheWizardsDownloadingModelRowsAreWholeWithAndWithoutTheHeldBackLine) {
  testing::qtTestApplication();
  struct Reset {
    ~Reset() { setWindowsHoldScreenBack(std::nullopt); }
  } reset;
  for (const bool line : {true, false}) {
    setWindowsHoldScreenBack(line);
    testing::FakeOnboardingWorld world;
    world.service = DaemonLifecycle::Status::enabled;
    world.readiness = testing::readyState(world.now);
    for (auto& m : world.readiness->models) m = {m.asset, ModelAssetState::missing(), 0.4, std::nullopt, {}};
    const auto model = world.makeModel();
    OnboardingWindowController onboarding(world.executor);
    onboarding.show(model);
    world.executor->drain();
    OnboardingView* view = onboarding.view();
    ASSERT_NE(view, nullptr);
    view->wizard().go(app::SetupStep::models);
    const auto rows = [&] {
      std::vector<QWidget*> shown;
      for (QWidget* row : view->modelRows()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (row->objectName() == QLatin1String(kKeptShadowName)) continue;
        if (row->isVisible()) shown.push_back(row);
      }
      return shown;
    };
    ASSERT_TRUE(spinUntil([&]() -> bool {
      const auto placed = rows();
      return !view->isTurningPage() && placed.size() == allModelAssets().size() &&
             std::all_of(placed.begin(), placed.end(), [](QWidget* row) { return row->height() > 0; });
    }));
    QApplication::processEvents();
    onboarding.window()->grab().save(QString::fromStdString(
        (testing::artefactFolder("wizard") / (std::string("models-downloading") + (line ? "-under-the-line" : "") + ".png"))
            .string()));
    QWidget* holder = view->modelRows();
    for (QWidget* row : rows()) {
      EXPECT_GE(row->height(), row->sizeHint().height()) << line;
      // The row and the shadow under it (8 points of blur below a 3-point drop) inside the rows' holder.
      EXPECT_LE(row->geometry().bottom() + 3 + 16, holder->height()) << line << ": the last row's shadow is cut";
      EXPECT_GE(row->geometry().left() - 16, 0) << line << ": a row's shadow is cut at its side";
      EXPECT_LE(row->geometry().right() + 16, holder->width()) << line << ": a row's shadow is cut at its side";
      EXPECT_EQ(row->width(), 400) << line;
    }
    // A read that finds the same downloads keeps the rows, their spinners turning on: nothing is
    // built (nor its shadow made) again each second.
    const std::vector<QWidget*> before = rows();
    model->refresh();
    world.executor->drain();
    QApplication::processEvents();
    EXPECT_EQ(rows(), before) << line;
    onboarding.close();
  }
}

TEST(WindowControllersTest, BrowseKeepsOneWindowAndEscapeStepsBackBeforeClosing) {
  testing::qtTestApplication();
  BrowseWindowController browse;
  int stepsLeft = 1;
  const auto stepBack = [&] { return stepsLeft-- > 0; };
  browse.show(new QLabel("first"), stepBack);
  EscapeWindow* window = browse.window();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(activate(window));
  // The zoom-in ends at the window's full frame.
  EXPECT_TRUE(spinUntil([&] { return window->width() == BrowseWindowController::contentWidth; }));

  QPointer<QWidget> first = window->rootView();
  browse.show(new QLabel("second"), stepBack);
  EXPECT_EQ(browse.window(), window);
  EXPECT_TRUE(spinUntil([&] { return first.isNull(); }));  // a fresh root view each time
  EXPECT_EQ(qobject_cast<QLabel*>(window->rootView())->text(), "second");

  ASSERT_TRUE(activate(window));
  pressEscape(window);
  EXPECT_TRUE(window->isVisible());  // stepped back inside the view
  pressEscape(window);
  EXPECT_FALSE(window->isVisible());  // nothing left to step back from: closed, and kept
  browse.show(new QLabel("third"), {});
  EXPECT_EQ(browse.window(), window);
  EXPECT_TRUE(window->isVisible());
  window->close();
}

TEST(WindowControllersTest, TheWizardPollsWhileItsWindowIsOpenAndARepeatedRequestKeepsItsStep) {
  testing::qtTestApplication();
  testing::FakeOnboardingWorld world;
  const auto model = world.makeModel();
  OnboardingWindowController onboarding(world.executor);
  onboarding.show(model);
  world.executor->drain();
  EscapeWindow* window = onboarding.window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Set up Orlume");
  EXPECT_TRUE(model->isPolling());
  OnboardingView* view = onboarding.view();
  ASSERT_NE(view, nullptr);
  view->wizard().go(app::SetupStep::service);

  onboarding.show(model);
  EXPECT_EQ(onboarding.view(), view);
  EXPECT_EQ(view->wizard().step(), app::SetupStep::service);

  onboarding.close();
  EXPECT_FALSE(model->isPolling());
  EXPECT_FALSE(window->isVisible());

  // Opened anew: the same window with a fresh wizard, polling again.
  onboarding.show(model);
  world.executor->drain();
  EXPECT_EQ(onboarding.window(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(model->isPolling());
  ASSERT_NE(onboarding.view(), nullptr);
  EXPECT_EQ(onboarding.view()->wizard().step(), app::SetupStep::welcome);

  // Finishing the wizard closes its window and ends the polling.
  onboarding.view()->wizard().go(app::SetupStep::done);
  onboarding.view()->primaryButton()->click();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(model->isPolling());
}

TEST(WindowControllersTest, SettingsKeepsItsOwnModelPollingOnlyWhileTheWindowIsOpen) {
  testing::qtTestApplication();
  testing::FakeOnboardingWorld world;
  int modelsMade = 0;
  SettingsWindowController settings({.executor = world.executor,
                                     .makeModel =
                                         [&] {
                                           ++modelsMade;
                                           return world.makeModel();
                                         },
                                     .daemonProgram = "/usr/bin/orlumed",
                                     .canManageLoginItems = [] { return true; }});
  int setups = 0;
  settings.show([&] { ++setups; });
  world.executor->drain();
  EscapeWindow* window = settings.window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Orlume Settings");
  ASSERT_NE(settings.view(), nullptr);
  EXPECT_TRUE(settings.model()->isPolling());
  EXPECT_TRUE(settings.view()->commandText()->text().contains("/usr/bin/orlumed"));
  settings.view()->setupButton()->click();
  EXPECT_EQ(setups, 1);

  // A request while open keeps the key being typed.
  settings.view()->settings().setKeyDraft("fw-half-typed");
  SettingsView* view = settings.view();
  settings.show([&] { ++setups; });
  EXPECT_EQ(settings.view(), view);
  EXPECT_EQ(view->settings().keyDraft(), "fw-half-typed");

  ASSERT_TRUE(activate(window));
  pressEscape(window);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(settings.model()->isPolling());

  // Opened anew: the same window and model, a fresh draft.
  settings.show([&] { ++setups; });
  EXPECT_EQ(settings.window(), window);
  EXPECT_EQ(modelsMade, 1);
  EXPECT_TRUE(settings.model()->isPolling());
  EXPECT_EQ(settings.view()->settings().keyDraft(), "");
  settings.view()->doneButton()->click();
  EXPECT_FALSE(window->isVisible());
}

TEST(RecallPanelTest, GrowsDownwardsFromAFixedTopAndFadesOutReadyForTheNextShow) {
  testing::qtTestApplication();
  RecallPanel panel;
  auto* view = new QLabel("results");
  panel.host(view);
  panel.present();
  ASSERT_TRUE(spinUntil([&] { return panel.isVisible(); }));
  const QRect before = panel.geometry();
  EXPECT_EQ(before.width(), 620);

  panel.setContentHeight(540, false);
  EXPECT_EQ(panel.geometry(), QRect(before.x(), before.y(), 620, 540));
  EXPECT_EQ(view->width(), 620);  // the view follows the width
  panel.setContentHeight(95.4, true);
  EXPECT_TRUE(spinUntil([&] { return panel.height() == 96; }));
  EXPECT_EQ(panel.y(), before.y());

  panel.dismissZooming();
  EXPECT_TRUE(spinUntil([&] { return !panel.isVisible(); }));
  EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1.0);
  panel.present();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.hosted(), view);
}

}  // namespace
}  // namespace orlume::ui
