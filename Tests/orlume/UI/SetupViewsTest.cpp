// The wizard, settings and status views drawn offscreen over their Qt-free models with a
// manual executor: what they show and what their buttons do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <chrono>

#include "Support/WaitForCondition.hpp"
#include "orlume/AppCore/UpdateController.hpp"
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
      .readReadiness = [] { return std::optional<ReadinessState>(); },
      .activeDisplays = [] { return int64_t{1}; },
      .now = [] { return int64_t{0}; },
      .startOfTodayNs = [] { return int64_t{0}; },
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
  EXPECT_FALSE(view.drainButton()->isVisible());
  ASSERT_TRUE(view.setupHint()->isVisible());
  view.setupHint()->click();
  EXPECT_EQ(setups, 1);

  EXPECT_EQ(view.pauseButton()->text(), QStringLiteral("Pause capture"));
  view.pauseButton()->click();
  executor->drain();
  EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Paused"));
  EXPECT_EQ(view.pauseButton()->text(), QStringLiteral("Resume capture"));
  view.hide();
  EXPECT_FALSE(model->backlogVisible);
}

}  // namespace
}  // namespace orlume::testing
