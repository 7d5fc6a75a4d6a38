#include "orlume/UI/RecallApp.hpp"

#include <malloc.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "orlume/AppCore/InstanceLock.hpp"
#include "orlume/AppCore/DecryptedCopies.hpp"
#include "orlume/AppCore/QtPlatformChoice.hpp"
#include "orlume/UI/AppController.hpp"
#include "orlume/UI/EscapeWindow.hpp"
#include "orlume/UI/OwnWindowsReporter.hpp"
#include "orlume/UI/QuitSignals.hpp"
#include "orlume/UI/SingleInstance.hpp"

namespace orlume::ui {

void limitAllocationArenas() {
  mallopt(M_ARENA_MAX, 2);
  mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
}

int runRecallApp(int argc, char** argv, app::AppCommandContext& context) {
  limitAllocationArenas();
  const auto processStart = std::chrono::system_clock::now();
  // Before Qt or any other thread reads the environment.
  const app::QtPlatformChoice platform = app::chooseQtPlatform(context.environment);
  if (platform.clearsXDisplay) ::unsetenv("DISPLAY");
  // Qt keeps referring to the arguments for as long as the application lives.
  static std::vector<char*> arguments;
  static std::string platformName;
  arguments.assign(argv, argv + argc);
  if (platform.platform) {
    static char platformOption[] = "-platform";
    platformName = *platform.platform;
    arguments.insert(arguments.begin() + std::min<std::ptrdiff_t>(1, std::ssize(arguments)),
                     {platformOption, platformName.data()});
  }
  int qtArgc = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  QApplication application(qtArgc, arguments.data());
  QApplication::setApplicationName("orlume");
  QApplication::setDesktopFileName("cc.zunt.orlume");
  // A tray app: closing its last window does not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  const std::optional<QString> socket = SingleInstance::socketPath(context.directories());
  const std::optional<std::string> request = context.environment("ORLUME_OPEN");
  // Held until the process ends: whoever holds it is the one app of this user.
  std::optional<app::InstanceLock> lock;
  bool lockable = false;
  std::filesystem::path lockPath;
  if (const auto folder = app::InstanceLock::runtimeFolder(context.directories())) {
    lockPath = *folder / app::InstanceLock::fileName;
    try {
      lock = app::InstanceLock::tryAcquire(lockPath);
      lockable = true;
    } catch (const std::exception& error) {
      context.err << "Orlume: cannot take the one-app lock (" << error.what() << ") — running without it\n";
    }
  }
  if (lockable && !lock) {
    // Another app runs, or is starting and not listening yet: hand the request over; should it
    // end meanwhile, take its place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!lock) {
      if (socket && SingleInstance::handOver(*socket, request, 500)) {
        context.err << "orlume: already running — handed the request to the running app\n";
        context.err.flush();
        return app::exitSuccess;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        context.err << "orlume: another Orlume of this user is running but does not answer — not starting a second\n";
        context.err.flush();
        return app::exitFailure;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      try {
        lock = app::InstanceLock::tryAcquire(lockPath);
      } catch (...) {
      }
    }
  } else if (!lockable && socket && SingleInstance::handOver(*socket, request)) {
    context.err << "orlume: already running — handed the request to the running app\n";
    context.err.flush();
    return app::exitSuccess;
  }

  // Before any window: on Wayland the daemon reads no screen while one of them is the active
  // window, and the others show a cover meanwhile. Without the flag the daemon, finding the app
  // running, holds the screen back all the same.
  // Should the flag not be made, the windows stay covered (where they hold the screen back) and
  // say why.
  std::unique_ptr<OwnWindowsReporter> ownWindows;
  {
    const OwnWindowsReporter::Log logLine = [&context](std::string_view line) {
      context.err << line << "\n";
      context.err.flush();
    };
    const auto hold = windowsHoldScreenBack() ? OwnWindowsReporter::Hold::whileActive : OwnWindowsReporter::Hold::whileShown;
    std::string why = "the runtime folder cannot be made private to this user";
    if (const auto folder = app::InstanceLock::runtimeFolder(context.directories())) {
      try {
        ownWindows = std::make_unique<OwnWindowsReporter>(*folder, logLine, hold);
      } catch (const std::exception& error) {
        why = error.what();
      }
    }
    if (!ownWindows) {
      ownWindows = std::make_unique<OwnWindowsReporter>(
          OwnWindowsReporter::Unwritable{
              .why = why,
              .appLockHeld = lock.has_value(),
              .windowsFoundByDaemon = chooseDesktopSession(context.environment) != DesktopSession::wayland},
          logLine, hold);
    }
  }

  // Lives as long as the process: the event loop refers to it until the very end.
  static std::unique_ptr<AppController> retained;
  retained = std::make_unique<AppController>(context);
  AppController* controller = retained.get();

  SingleInstance instance;
  instance.onRequest = [controller](const std::optional<std::string>& handed) {
    controller->openSurface(app::handedOverSurface(handed ? std::optional<std::string_view>(*handed) : std::nullopt));
  };
  if (!socket || !instance.listen(*socket)) {
    controller->log("Orlume: could not open the app's local socket — a second launch will not find this one.");
  }

  // From here on an ending session or a `kill` quits like the Quit item, and only then is an
  // earlier app's leftover cleared: a copy made before this process began is nobody's now.
  const QuitSignals quitSignals([controller](std::string_view line) { controller->log(line); });
  if (!quitSignals.installed()) controller->log("Orlume: could not watch for SIGTERM and SIGHUP.");
  app::DecryptedCopies::sweepLeftovers(context.directories(), processStart);

  QObject::connect(&application, &QCoreApplication::aboutToQuit, controller,
                   [controller] { controller->applicationWillTerminate(); });
  QTimer::singleShot(0, controller, [controller] { controller->applicationDidFinishLaunching(); });
  const int status = application.exec();
  if (ownWindows) ownWindows->hideAll();
  retained.reset();
  return status;
}

}  // namespace orlume::ui
