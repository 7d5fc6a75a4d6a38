// A first launch walked through the setup wizard to "Orlume is capturing", on a desktop the
// test builds: Xvfb, a private session bus with the accessibility bus launcher, a private
// sound server whose only source is a sink's monitor (no microphone yet), and an HTTP server
// on 127.0.0.1 serving a small speech model that cuts the first download. The daemon side is
// the daemon's own readiness publisher and loop with the real model download, permission
// probe, readiness file and control folder; only systemd is replaced: "Start the Service"
// starts that loop. The wizard runs on the X display. The test fixes what the wizard says is
// missing (a microphone, the accessibility bus) and presses what a user would press. A
// screenshot of each step lands in the build folder. Offline, the model's server cannot be
// reached: the wizard shows the failure, offers a retry, and lets the user go on without
// transcription.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <set>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/OSLifecycle/Linux/LinuxPermissionProbe.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Speech/ModelPrefetch.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Common/ContinuousClock.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/FakeServiceControl.hpp"
#include "Support/LocalHttpServer.hpp"
#include "Support/PrivateAccessibilityBus.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/ServerProcess.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TestArtefacts.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/XvfbServer.hpp"
#include "orlume/AppCore/OnboardingSystemServices.hpp"
#include "orlume/AppCore/TrustSystemServices.hpp"
#include "orlume/AppCore/TrustViewModel.hpp"
#include "orlume/UI/OnboardingView.hpp"
#include "orlume/UI/AppActivationWatch.hpp"
#include "orlume/UI/QtAppExecutor.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/ModelPrefetching.hpp"
#include "orlumed/ReadinessLoop.hpp"
#include "orlumed/ReadinessPublisher.hpp"

namespace orlume::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::SetupStep;

std::string modelBody() {
  std::string body(600'000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7919) % 251);
  return body;
}

// The daemon's model seam over the real download, with a model this test serves.
class ServedModelPrefetching final : public daemon::ModelPrefetching {
 public:
  ServedModelPrefetching(SpeechModel model, std::string baseURL)
      : prefetch_(std::move(model), ModelPrefetch::Services{.downloader = makeModelDownloader(),
                                                            .freeBytes = [](const fs::path&) { return std::nullopt; },
                                                            .baseURL = [baseURL] { return baseURL; },
                                                            .embeddingDataPresent = [] { return true; }}) {}

  std::vector<Readiness::ModelStatus> modelStatuses(const fs::path& modelDir) const override {
    return prefetch_.modelStatuses(modelDir);
  }
  void prefetch(const fs::path& modelDir, const daemon::Log& log, const Observer& observe,
                std::stop_token stop) override {
    prefetch_.prefetch(modelDir, log, {.progress = observe.progress, .outcome = observe.outcome}, stop);
  }

 private:
  const ModelPrefetch prefetch_;
};

class SetupWizardIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<XvfbServer>();
    bus_ = std::make_unique<PrivateSessionBus>();
    accessibility_ = std::make_unique<PrivateAccessibilityBus>(*bus_, x_->display());
    sound_ = std::make_unique<PrivateSoundServer>();
    std::ofstream(folder_ / "body", std::ios::binary) << body_;
    model_ = SpeechModel{"tiny.en", static_cast<int64_t>(body_.size()), sha1OfFile(folder_ / "body")};
    server_.cutNextAfter(200'000);  // the first download breaks off; "Retry Download" resumes it

    environment_ = {{"HOME", (folder_ / "home").string()},
                    {"XDG_DATA_HOME", (folder_ / "data").string()},
                    {"XDG_STATE_HOME", (folder_ / "state").string()},
                    {"XDG_CONFIG_HOME", (folder_ / "config").string()}};
    artefacts_ = artefactFolder("setup-wizard");

    if (!QApplication::instance()) {
      ::setenv("DISPLAY", x_->display().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
      static int argc = 1;
      static char name[] = "orlumeIntegrationTests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // lives for the rest of the test program
    }
  }

  void TearDown() override {
    loops_.reset();
    view_.reset();
  }

  XdgDirectories directories() const {
    auto env = environment_;
    return XdgDirectories([env](std::string_view name) -> std::optional<std::string> {
      const auto found = env.find(std::string(name));
      return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
  }

  // What "Start the Service" starts: the daemon's readiness loop over this desktop.
  void startDaemon() {
    const XdgDirectories dirs = directories();
    const fs::path modelDir = folder_ / "data" / "cc.zunt.orlume" / "models";
    const auto probe = std::make_shared<LinuxPermissionProbe>(LinuxPermissionProbe::Options{
        .display = x_->display(), .sessionBusAddress = bus_->address(), .soundServer = sound_->address(), .session = std::nullopt});
    const auto prefetcher =
        std::make_shared<ServedModelPrefetching>(model_, modelBaseURL_.value_or(server_.baseURL() + "/models"));
    const daemon::Log log = [this](std::string_view line) {
      std::lock_guard lock(logMu_);
      daemonLog_ += std::string(line) + "\n";
    };
    auto publisher = std::make_shared<daemon::ReadinessPublisher>(
        daemon::ReadinessPublisher::Services{
            .readPermissions = [probe] { return PermissionPreflight::read(*probe); },
            .modelStatuses = [prefetcher, modelDir] { return prefetcher->modelStatuses(modelDir); },
            .registration = [] { return DaemonLifecycle::Status::enabled; },
            .write = [dirs](const ReadinessState& state) { ReadinessStateFile::write(state, ReadinessStateFile::url(dirs)); },
            .now = [] { return CaptureClock::wallclockNanosNow(); },
            .pid = static_cast<int32_t>(::getpid()),  // the daemon's loops run in this process
            .log = log},
        ReadinessState::Permissions(PermissionPreflight::read(*probe)));
    // The daemon's 2 s cadence, shortened so that the walk takes seconds.
    const daemon::LoopSleep sleep = [](std::chrono::nanoseconds duration, std::stop_token stop) {
      ContinuousClock::sleepFor(std::min<std::chrono::nanoseconds>(duration, 250ms), stop);
    };
    loops_ = std::make_unique<daemon::LoopGroup>(sleep, log);
    const fs::path commands = ControlChannel::commandsDirectoryURL(dirs);
    loops_->start(daemon::makeReadinessLoop(
        {.publisher = publisher,
         .modelDir = modelDir,
         .prefetcher = prefetcher,
         .pendingSetupCommands = [commands] { return ControlChannel::pendingSetupCommands(commands); },
         .removeCommandFile = [](const fs::path& url) {
           std::error_code ignored;
           fs::remove(url, ignored);
         },
         .requestGrant = [](auto, auto) {},
         .restartDaemon = [] {},
         .sleep = sleep,
         .log = log}));
    registered_ = true;
  }

  std::shared_ptr<app::OnboardingModel> makeModel() {
    auto lifecycle = std::make_shared<const DaemonLifecycle>(DaemonLifecycle::Setup{
        .serviceControl = std::make_shared<FakeServiceControl>(),
        .directories = directories(),
        .daemonProgram = "/usr/bin/orlumed",
        .appProgram = "/usr/bin/orlume",
        .unitStatusReader = nullptr});
    app::OnboardingServices services = app::systemOnboardingServices(executor_, lifecycle, directories());
    services.watchAppActivation = ui::watchAppActivation;
    services.serviceStatus = [this] {
      return registered_ ? DaemonLifecycle::Status::enabled : DaemonLifecycle::Status::notRegistered;
    };
    services.registerService = [this] { startDaemon(); };
    services.hasStoredKey = [] { return false; };  // this desktop has no keyring for the optional key
    return app::OnboardingModel::make(services);
  }

  // Turns the event loop until `holds`, or fails after `timeout`.
  template <class Predicate>
  bool until(Predicate&& holds, std::chrono::milliseconds timeout = 30s) {
    return waitForCondition(
        [&] {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
          return holds();
        },
        timeout, 5ms);
  }

  // What the page shows once it has finished moving in.
  void screenshot(const std::string& name) {
    until([&] { return !view_->isTurningPage(); }, 5s);
    view_->grab().save(QString::fromStdString((artefacts_ / (name + ".png")).string()));
  }

  std::string daemonLog() {
    std::lock_guard lock(logMu_);
    return daemonLog_;
  }

  TemporaryDirectory folder_;
  std::unique_ptr<XvfbServer> x_;
  std::unique_ptr<PrivateSessionBus> bus_;
  std::unique_ptr<PrivateAccessibilityBus> accessibility_;
  std::unique_ptr<PrivateSoundServer> sound_;
  std::string body_ = modelBody();
  LocalHttpServer server_{body_};
  SpeechModel model_;
  std::optional<std::string> modelBaseURL_;  // another server than server_'s
  // Shows the wizard over `model`, goes past Welcome and presses "Start the Service".
  void showTheWizardAndStartTheService(const std::shared_ptr<app::OnboardingModel>& model) {
    wizard_ = app::SetupWizard::make(model, executor_);
    view_ = std::make_unique<ui::OnboardingView>(wizard_, [this] { view_->close(); });
    model->startPolling();
    view_->show();
    ASSERT_TRUE(until([&] { return wizard_->appeared(); }));
    view_->primaryButton()->click();  // "Get Started"
    ASSERT_TRUE(until([&] { return view_->primaryButton()->text() == QStringLiteral("Start the Service"); }));
    view_->primaryButton()->click();
  }

  std::map<std::string, std::string> environment_;
  fs::path artefacts_;
  std::atomic<bool> registered_{false};
  std::unique_ptr<daemon::LoopGroup> loops_;
  std::mutex logMu_;
  std::string daemonLog_;
  std::shared_ptr<app::AppExecutor> executor_ = std::make_shared<app::QtAppExecutor>();
  std::shared_ptr<app::SetupWizard> wizard_;
  std::unique_ptr<ui::OnboardingView> view_;
};

TEST_F(SetupWizardIntegrationTest, AFirstLaunchWithoutAModelWalksTheWizardToCapturing) {
  auto model = makeModel();
  auto wizard = app::SetupWizard::make(model, executor_);
  bool finished = false;
  view_ = std::make_unique<ui::OnboardingView>(wizard, [&] {
    finished = true;
    view_->close();
  });
  model->startPolling();
  view_->show();

  ASSERT_TRUE(until([&] { return wizard->appeared(); }));
  EXPECT_EQ(wizard->step(), SetupStep::welcome);
  screenshot("1-welcome");
  view_->primaryButton()->click();

  ASSERT_TRUE(until([&] { return view_->primaryButton()->text() == QStringLiteral("Start the Service"); }));
  screenshot("2-service");
  view_->primaryButton()->click();

  // What a user sees and does, step by step, until the last page.
  std::set<SetupStep> seen;
  bool microphoneAdded = false;
  bool busEnabled = false;
  bool retried = false;
  const bool reachedDone = until(
      [&] {
        const SetupStep step = wizard->step();
        if (seen.insert(step).second) screenshot("3-step-" + std::to_string(static_cast<int>(step)));
        const app::CallToAction cta = app::callToAction(step, wizard->values());
        if (step == SetupStep::microphone && cta.hint && !microphoneAdded) {
          EXPECT_NE(cta.hint->find("offers no microphone"), std::string::npos) << *cta.hint;
          microphoneAdded = sound_->pactl({"load-module", "module-null-source", "source_name=microphone"}) == 0 &&
                            sound_->pactl({"set-default-source", "microphone"}) == 0;
        }
        if (step == SetupStep::accessibility && cta.hint && !busEnabled) {
          EXPECT_NE(cta.hint->find("accessibility bus"), std::string::npos);
          busEnabled = runProgram({"dbus-send", "--bus=" + bus_->address(), "--print-reply", "--dest=org.a11y.Bus",
                                   "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                                   "string:IsEnabled", "variant:boolean:true"}) == 0;
        }
        if (step == SetupStep::models && cta.title == "Retry Download" && cta.enabled && !retried) {
          screenshot("4-models-failed");
          view_->primaryButton()->click();
          retried = true;
        }
        if (step == SetupStep::synthesis) view_->primaryButton()->click();  // "Skip for Now"
        return step == SetupStep::done;
      },
      90s);
  ASSERT_TRUE(reachedDone) << "stuck on step " << static_cast<int>(wizard->step()) << "\n" << daemonLog();

  ASSERT_TRUE(until([&] { return view_->titleLabel()->text() == QStringLiteral("Orlume is capturing"); }))
      << view_->titleLabel()->text().toStdString();
  screenshot("5-done");
  EXPECT_TRUE(wizard->values().allReady());
  EXPECT_TRUE(seen.count(SetupStep::models)) << "the download was watched on its page";
  EXPECT_TRUE(retried) << "the cut download was retried from the wizard";
  EXPECT_TRUE(fs::exists(model_.fileIn(folder_ / "data" / "cc.zunt.orlume" / "models")));
  EXPECT_TRUE(ControlChannel::pendingSetupCommands(ControlChannel::commandsDirectoryURL(directories())).commands.empty())
      << "the daemon applied and removed the retry command";

  view_->primaryButton()->click();  // "Done"
  EXPECT_TRUE(finished);
  model->stopPolling();
}

TEST_F(SetupWizardIntegrationTest, OfflineTheWizardShowsTheFailureOffersARetryAndGoesOnWithoutTranscription) {
  {
    LocalHttpServer gone{""};  // a port on which nobody listens any more
    modelBaseURL_ = gone.baseURL() + "/models";
  }
  artefacts_ = artefactFolder("setup-wizard-offline");
  ASSERT_EQ(sound_->pactl({"load-module", "module-null-source", "source_name=microphone"}), 0);
  ASSERT_EQ(sound_->pactl({"set-default-source", "microphone"}), 0);
  ASSERT_EQ(runProgram({"dbus-send", "--bus=" + bus_->address(), "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                        "string:IsEnabled", "variant:boolean:true"}),
            0);
  auto model = makeModel();
  ASSERT_NO_FATAL_FAILURE(showTheWizardAndStartTheService(model));
  const auto wizard = wizard_;

  // Every other step is satisfied: the wizard lands on the models and stays there.
  ASSERT_TRUE(until(
      [&] {
        return wizard->step() == SetupStep::models && view_->primaryButton()->isVisible() &&
               view_->primaryButton()->text() == QStringLiteral("Retry Download");
      },
      60s))
      << "on step " << static_cast<int>(wizard->step()) << "\n" << daemonLog();
  ASSERT_TRUE(until([&] { return view_->secondaryButton()->isVisible(); }));
  EXPECT_EQ(view_->titleLabel()->text(), QStringLiteral("The model download failed"));
  EXPECT_TRUE(view_->hintLabel()->text().startsWith(QStringLiteral("The download failed: host unreachable: ")))
      << view_->hintLabel()->text().toStdString();
  EXPECT_EQ(view_->secondaryButton()->text(), QStringLiteral("Continue without transcription"));
  screenshot("1-models-offline");

  // Retry is offered and sent; offline it fails again.
  view_->primaryButton()->click();
  ASSERT_TRUE(until([&] { return daemonLog().find("setup: retryPrefetch") != std::string::npos; }, 10s)) << daemonLog();

  view_->secondaryButton()->click();
  ASSERT_TRUE(until([&] { return wizard->step() == SetupStep::synthesis; }));
  view_->primaryButton()->click();  // "Skip for Now"
  ASSERT_TRUE(until([&] { return view_->titleLabel()->text() == QStringLiteral("Orlume is capturing"); }))
      << view_->titleLabel()->text().toStdString();
  screenshot("2-done-without-transcription");
  EXPECT_FALSE(fs::exists(model_.fileIn(folder_ / "data" / "cc.zunt.orlume" / "models")));
  view_->primaryButton()->click();  // "Done"

  // Setup counts as finished: the popover offers no "Finish setting up" and says what
  // transcription waits for, and the wizard opened again starts on its last page.
  auto trust = app::TrustViewModel::make(app::systemTrustServices(
      executor_, []() -> std::unique_ptr<MasterKeyStore> { throw std::runtime_error("no keyring in this test"); },
      directories()));
  trust->refresh();
  ASSERT_TRUE(until([&] { return trust->speechModelNote().has_value(); }));
  EXPECT_FALSE(trust->setupNeeded());
  EXPECT_TRUE(trust->speechModelNote()->starts_with("Transcription waits for the speech model: host unreachable"))
      << *trust->speechModelNote();
  auto again = app::SetupWizard::make(model, executor_);
  view_ = std::make_unique<ui::OnboardingView>(again, [&] { view_->close(); });
  view_->show();
  ASSERT_TRUE(until([&] { return again->appeared(); }));
  EXPECT_EQ(again->step(), SetupStep::done);
  EXPECT_EQ(view_->titleLabel()->text(), QStringLiteral("Orlume is capturing"));
  screenshot("3-reopened-after-finishing-offline");
  model->stopPolling();
}

// A desktop without a microphone: the real sound server answers, its only source the monitor of
// an output. The sound page says so (not a server out of reach), offers a way on, and setup
// finishes with the last page saying what is lost and that capture runs.
TEST_F(SetupWizardIntegrationTest, WithoutAMicrophoneTheSoundPageOffersAWayOnAndSetupFinishes) {
  artefacts_ = artefactFolder("setup-wizard-no-microphone");
  ASSERT_EQ(runProgram({"dbus-send", "--bus=" + bus_->address(), "--print-reply", "--dest=org.a11y.Bus",
                        "/org/a11y/bus", "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                        "string:IsEnabled", "variant:boolean:true"}),
            0);
  auto model = makeModel();
  ASSERT_NO_FATAL_FAILURE(showTheWizardAndStartTheService(model));
  const auto wizard = wizard_;

  ASSERT_TRUE(until(
      [&] { return wizard->step() == SetupStep::microphone && view_->secondaryButton()->isVisible(); }, 60s))
      << "on step " << static_cast<int>(wizard->step()) << "\n" << daemonLog();
  ASSERT_TRUE(until([&] { return view_->chipLabel()->text().startsWith(QStringLiteral("No microphone")); }))
      << view_->chipLabel()->text().toStdString();
  EXPECT_EQ(view_->chipLabel()->text(), QString::fromUtf8("No microphone \u2014 system sound is still recorded"));
  EXPECT_EQ(view_->secondaryButton()->text(), QStringLiteral("Continue without the microphone"));
  EXPECT_EQ(view_->primaryButton()->text(), QStringLiteral("Check Again"));
  EXPECT_TRUE(view_->hintLabel()->text().contains(QStringLiteral("what your computer plays is still recorded")))
      << view_->hintLabel()->text().toStdString();
  EXPECT_EQ(wizard->values().state->permissions.microphone, PermissionState::denied);
  screenshot("1-sound-without-a-microphone");

  view_->secondaryButton()->click();
  ASSERT_TRUE(until([&] { return wizard->step() != SetupStep::microphone; }));
  // The rest as a user would: the download runs (its first try breaks off), then the key is skipped.
  bool retried = false;
  ASSERT_TRUE(until(
      [&] {
        const app::CallToAction cta = app::callToAction(wizard->step(), wizard->values());
        if (wizard->step() == SetupStep::models && cta.title == "Retry Download" && cta.enabled && !retried) {
          view_->primaryButton()->click();
          retried = true;
        }
        if (wizard->step() == SetupStep::synthesis) view_->primaryButton()->click();  // "Skip for Now"
        return wizard->step() == SetupStep::done;
      },
      90s))
      << "stuck on step " << static_cast<int>(wizard->step()) << "\n" << daemonLog();
  ASSERT_TRUE(until([&] { return view_->titleLabel()->text() == QStringLiteral("Orlume is capturing"); }))
      << view_->titleLabel()->text().toStdString();
  EXPECT_TRUE(wizard->values().setupFinished());
  EXPECT_TRUE(view_->chipLabel()->text().contains(QStringLiteral("no microphone"))) << view_->chipLabel()->text().toStdString();
  screenshot("2-done-without-a-microphone");
  model->stopPolling();
}

// This copy cannot register the service ("not the installed one"), and the daemon is started
// another way. The sentence shows while the service does not run, and goes once it runs: not
// beside "Running", not on the later pages, not in the wizard opened again.
TEST_F(SetupWizardIntegrationTest, ARegistrationErrorGoesOnceTheServiceRunsAndStaysGone) {
  artefacts_ = artefactFolder("setup-wizard-registration");
  auto model = [&] {
    auto lifecycle = std::make_shared<const DaemonLifecycle>(DaemonLifecycle::Setup{
        .serviceControl = std::make_shared<FakeServiceControl>(),
        .directories = directories(),
        .daemonProgram = "/usr/bin/orlumed",
        .appProgram = "/usr/bin/orlume",
        .unitStatusReader = nullptr});
    app::OnboardingServices s = app::systemOnboardingServices(executor_, lifecycle, directories());
    s.serviceStatus = [] { return DaemonLifecycle::Status::notFound; };
    s.registerService = [] {
      throw std::runtime_error(
          "this copy of Orlume is not the installed one, so it cannot register the service; start the daemon by "
          "hand: run \u201C/usr/bin/orlumed\u201D in a terminal.");
    };
    s.hasStoredKey = [] { return false; };
    return app::OnboardingModel::make(s);
  }();
  ASSERT_NO_FATAL_FAILURE(showTheWizardAndStartTheService(model));
  const auto wizard = wizard_;
  ASSERT_TRUE(until([&] { return view_->errorLabel()->isVisible(); }));
  EXPECT_TRUE(view_->errorLabel()->text().startsWith(QStringLiteral("Couldn\u2019t register the capture service: ")))
      << view_->errorLabel()->text().toStdString();
  screenshot("1-registration-failed");
  // Polls that find the service still not running keep the sentence: it is still true.
  for (int i = 0; i < 3; ++i) model->refresh();
  ASSERT_FALSE(until([&] { return !view_->errorLabel()->isVisible(); }, 2500ms));

  startDaemon();  // by hand, as the sentence says
  ASSERT_TRUE(until([&] { return wizard->values().health == app::ServiceHealth::running; }, 30s)) << daemonLog();
  ASSERT_TRUE(until([&] { return !view_->errorLabel()->isVisible(); }));
  EXPECT_EQ(model->values().actionError, std::nullopt);
  ASSERT_TRUE(until([&] { return wizard->step() != SetupStep::service; }, 10s)) << "the running service moves on";
  screenshot("2-after-the-service-runs");
  EXPECT_FALSE(view_->errorLabel()->isVisible());

  model->stopPolling();
  auto again = app::SetupWizard::make(model, executor_);
  view_ = std::make_unique<ui::OnboardingView>(again, [&] { view_->close(); });
  model->startPolling();
  view_->show();
  ASSERT_TRUE(until([&] { return again->appeared(); }));
  EXPECT_FALSE(view_->errorLabel()->isVisible());
  screenshot("3-reopened");
  model->stopPolling();
}

}  // namespace
}  // namespace orlume::testing
