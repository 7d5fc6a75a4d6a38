#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "QtTestApplication.hpp"
#include "orlume/UI/BrowseWindowController.hpp"
#include "orlume/UI/EscapeWindow.hpp"
#include "orlume/UI/OnboardingWindowController.hpp"
#include "orlume/UI/RecallPanel.hpp"
#include "orlume/UI/SettingsWindowController.hpp"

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

TEST(WindowControllersTest, OnboardingPollsWhileOpenAndSettingsStopsPollingOnClose) {
  testing::qtTestApplication();
  OnboardingWindowController onboarding;
  int starts = 0;
  int stops = 0;
  onboarding.show(new QLabel("setup"), [&] { ++starts; }, [&] { ++stops; });
  onboarding.show(new QLabel("setup"), [&] { ++starts; }, [&] { ++stops; });
  EXPECT_EQ(onboarding.window()->windowTitle(), "Set up Orlume");
  onboarding.close();
  EXPECT_EQ(stops, 1);
  onboarding.show(new QLabel("setup"), [&] { ++starts; }, [&] { ++stops; });
  EXPECT_EQ(starts, 3);
  EXPECT_TRUE(onboarding.window()->isVisible());
  onboarding.close();

  SettingsWindowController settings;
  int settingsStops = 0;
  settings.show(new QLabel("settings"), [&] { ++settingsStops; });
  EXPECT_EQ(settings.window()->windowTitle(), "Orlume Settings");
  ASSERT_TRUE(activate(settings.window()));
  pressEscape(settings.window());
  EXPECT_FALSE(settings.window()->isVisible());
  EXPECT_EQ(settingsStops, 1);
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
