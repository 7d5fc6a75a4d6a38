#include "orlume/UI/RecallApp.hpp"

#include <malloc.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Common/AbstractSocketLock.hpp"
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

  const std::vector<QString> sockets = SingleInstance::socketPaths(context.directories());
  const std::optional<std::string> request = context.environment("ORLUME_OPEN");
  // Held until the process ends: whoever holds it is the one app of this user. In the runtime
  // folder as a file; where the folder cannot hold one (read-only), as a name the kernel keeps,
  // which the daemon asks about too, so that it holds the screen back while this app runs.
  std::optional<app::InstanceLock> lock;
  std::optional<AbstractSocketLock> namedLock;
  std::string folderWhy;
  const std::optional<std::filesystem::path> folder = app::InstanceLock::runtimeFolder(context.directories(), &folderWhy);
  // Each answers true once this app holds the lock, throws when it cannot be taken.
  const auto byName = [&] {
    std::filesystem::path intended;
    try {
      intended = OwnWindowsFlag::folder(context.directories());
    } catch (const std::exception&) {
      // No folder can be named: the user's id alone tells the name.
    }
    return std::function<bool()>([&namedLock, name = OwnWindowsFlag::appLockName(intended)] {
      namedLock = AbstractSocketLock::tryAcquire(name);
      return namedLock.has_value();
    });
  };
  std::function<bool()> acquire;
  if (folder) {
    acquire = [&lock, path = *folder / app::InstanceLock::fileName] {
      lock = app::InstanceLock::tryAcquire(path);
      return lock.has_value();
    };
  } else {
    context.err << "Orlume: the runtime folder cannot be used (" << folderWhy
                << ") \u2014 the one-app lock is held by name instead\n";
    acquire = byName();
  }
  bool held = false;
  try {
    try {
      held = acquire();
    } catch (const std::exception& error) {
      if (!folder) throw;
      folderWhy = error.what();
      context.err << "Orlume: cannot take the one-app lock in the runtime folder (" << folderWhy
                  << ") \u2014 it is held by name instead\n";
      acquire = byName();
      held = acquire();
    }
  } catch (const std::exception& error) {
    // Without a lock a second app could start beside this one, and the daemon could not tell
    // that this one runs: it would record the screen with this app's windows on it.
    context.err << "orlume: cannot take the one-app lock (" << error.what()
                << ") \u2014 not starting, as neither a second launch nor the capture service could tell that "
                   "Orlume runs\n";
    context.err.flush();
    return app::exitFailure;
  }
  if (!held) {
    // Another app runs, or is starting and not listening yet: hand the request over; should it
    // end meanwhile, take its place.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!held) {
      if (SingleInstance::handOver(sockets, request, 500)) {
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
        held = acquire();
      } catch (...) {
      }
    }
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
    std::string why = folderWhy;
    if (folder) {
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
              .appLockHeld = held,
              .windowsFoundByDaemon = chooseDesktopSession(context.environment) != DesktopSession::wayland},
          logLine, hold, [] { QApplication::quit(); });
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
  instance.listen(sockets, [controller](std::string_view line) { controller->log(line); });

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
