#include "orlumed/SetupCommands.hpp"

#include <exception>
#include <map>
#include <mutex>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "OrlumeCore/Crypto/KeyFingerprint.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/OSLifecycle/Linux/LinuxPermissionProbe.hpp"
#include "OrlumeCore/OSLifecycle/Linux/SystemctlServiceControl.hpp"
#include "OrlumeCore/OSLifecycle/Linux/SystemdUnitStatusReader.hpp"
#include "OrlumeCore/OSLifecycle/PermissionPreflight.hpp"
#include "OrlumeCore/Observability/Readiness.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIndent = "            ";  // lines up under the command's own word

// A database that holds data sealed under some key: an empty file holds nothing yet, as the
// store's own opening counts it.
bool holdsEncryptedData(const fs::path& url) {
  std::error_code error;
  const auto size = fs::file_size(url, error);
  return !error && size > 0 && OrlumeStore::isEncryptedFile(url);
}

// The stored media file in both spellings the vault accepts: as given first, then the other one
// (sealed when given plain, plain when given sealed).
std::vector<fs::path> mediaSpellings(const fs::path& stored) {
  const std::string text = stored.string();
  const std::string suffix = MediaVault::encryptedSuffix;
  if (text.size() > suffix.size() && text.ends_with(suffix)) {
    return {stored, fs::path(text.substr(0, text.size() - suffix.size()))};
  }
  return {stored, fs::path(text + suffix)};
}

bool isFile(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

}  // namespace

void readGrantsNow(Readiness& readiness, const SetupCommandServices& services,
                   const std::optional<ReadinessState>& daemonState, int64_t nowNs) {
  const std::unique_ptr<PermissionProbe> probe = services.makePermissionProbe();
  readiness.permissions = PermissionPreflight::read(*probe);
  readiness.accessiblePrograms = probe->accessiblePrograms();
  readiness.accessibilityBusAnswers = probe->accessibilityBusAnswers();
  readiness.session = services.session;
  readiness.sway = services.sway;
  if (!daemonState || !daemonState->isFresh(nowNs, kLiveDaemonSeconds)) return;
  readiness.runningDaemonPid = daemonState->daemonPid;
  if (readiness.session == DesktopSession::wayland) {
    readiness.screenCastWait = daemonScreenCastWait(daemonState, nowNs);
    readiness.screenHeldBack = daemonScreenHeldBack(daemonState, nowNs);
  }
}

void addDownloadFailures(std::vector<Readiness::ModelStatus>& statuses, const std::optional<ReadinessState>& state,
                         int64_t nowNs) {
  if (!state || !state->isFresh(nowNs, kLiveDaemonSeconds)) return;
  for (Readiness::ModelStatus& status : statuses) {
    if (status.state.isPresent()) continue;
    for (const ReadinessState::Model& model : state->models) {
      if (model.asset == status.asset) status.downloadFailure = model.downloadProblem(nowNs);
    }
  }
}

std::string nextDownloadAttempt(const std::optional<ReadinessState>& daemonState, ModelAsset asset, int64_t nowNs) {
  constexpr const char* byHand = "run `orlumed prefetch-models` again or use Retry in the setup wizard";
  if (!daemonState || !daemonState->isFresh(nowNs, kLiveDaemonSeconds)) {
    return std::string("the daemon tries again when it starts; or ") + byHand;
  }
  for (const ReadinessState::Model& model : daemonState->models) {
    if (model.asset != asset) continue;
    if (model.progress) return "the running daemon is downloading it now";
    if (!model.retryAtNs) break;
    constexpr int64_t minute = 60'000'000'000;
    int64_t waitNanos = 0;
    if (__builtin_sub_overflow(*model.retryAtNs, nowNs, &waitNanos) || waitNanos <= 0) {
      return "the running daemon tries again now";
    }
    if (waitNanos <= minute) return "the running daemon tries again within a minute";
    return "the running daemon tries again in " + std::to_string((waitNanos + minute - 1) / minute) + " min";
  }
  return byHand;
}

SetupCommandServices systemSetupCommandServices(const CommandContext& context) {
  // Only the registration is read, so the unit's program paths are not needed.
  auto lifecycle = std::make_shared<DaemonLifecycle>(DaemonLifecycle::Setup{
      .serviceControl = makeSystemServiceControl(),
      .directories = context.directories(),
      .daemonProgram = {},
      .appProgram = {},
      .unitStatusReader = makeSystemUnitStatusReader()});
  // On a Wayland session only the daemon's own screen cast knows whether the screen is shared.
  const DaemonStateReader daemonState = systemDaemonStateReader(context.directories());
  return SetupCommandServices{.makePermissionProbe =
                                  [daemonState] {
                                    return makeSystemPermissionProbe([daemonState] {
                                      return daemonScreenCastGrant(daemonState(), CaptureClock::wallclockNanosNow());
                                    });
                                  },
                              .daemonStatus = [lifecycle] { return lifecycle->status(); },
                              .models = systemModelPrefetch(),
                              .daemonState = daemonState,
                              .now = [] { return CaptureClock::wallclockNanosNow(); },
                              .session = currentDesktopSession(),
                              .sway = currentWindowTeller() == WindowTeller::sway};
}

int runPreflight(const CommandArguments& arguments, CommandContext& context) {
  return runPreflight(arguments, context, systemSetupCommandServices(context));
}

int runPreflight(const CommandArguments&, CommandContext& context, const SetupCommandServices& services) {
  const int64_t now = services.now ? services.now() : 0;
  const std::optional<ReadinessState> daemonState =
      services.daemonState && services.now ? services.daemonState() : std::nullopt;
  Readiness grants;
  readGrantsNow(grants, services, daemonState, now);
  context.out << "permissions:\n";
  for (const std::string& line : grants.permissionLines()) context.out << "  " << line << "\n";
  if (grants.permissions.readyForCapture()) {
    context.out << "preflight: ready for screen capture\n";
    return exitSuccess;
  }
  // What to do, only where the lines above do not say it already: an X server is read by
  // whoever reaches it, and a Wayland desktop shares its screen only through the share dialog
  // the running capture service opens. Neither has a screen-recording switch in its settings.
  context.out << "preflight: NOT ready for capture\n";
  if (grants.permissions.screenRecording != PermissionState::granted) {
    if (grants.session == DesktopSession::x11) {
      context.out << "  screen: the X server cannot be read from here \u2014 run where DISPLAY (and XAUTHORITY) "
                     "reach this X11 session's X server; for the service: systemctl --user import-environment "
                     "DISPLAY XAUTHORITY\n";
    } else if (!grants.runningDaemonPid) {
      context.out << "  screen: on Wayland the screen is shared only through the desktop's share dialog (the "
                     "screen-cast portal), which the capture service opens \u2014 the service is not running: start "
                     "it (systemctl --user start "
                  << DaemonLifecycle::unitName << ")\n";
    } else if (grants.screenCastWait && grants.screenCastWait->dialogOpen) {
      context.out << "  screen: the desktop's share dialog is open now \u2014 choose the whole screen and share it\n";
    }
  }
  return exitFailure;
}

int runReadiness(const CommandArguments& arguments, CommandContext& context) {
  return runReadiness(arguments, context, systemSetupCommandServices(context));
}

int runReadiness(const CommandArguments& arguments, CommandContext& context, const SetupCommandServices& services) {
  fs::path modelDir;
  try {
    modelDir = resolveModelDir(arguments, context.directories());
  } catch (const std::exception& error) {
    context.out << "readiness: FAILED to resolve paths: " << error.what() << "\n";
    return exitFailure;
  }
  Readiness readiness;
  readiness.daemon = services.daemonStatus();
  // Without a clock no daemon's document is read: none could be told fresh.
  const int64_t now = services.now ? services.now() : 0;
  const std::optional<ReadinessState> daemonState =
      services.daemonState && services.now ? services.daemonState() : std::nullopt;
  readGrantsNow(readiness, services, daemonState, now);
  readiness.models = services.models->modelStatuses(modelDir);
  addDownloadFailures(readiness.models, daemonState, now);
  context.out << readiness.render() << "\n";
  // A daemon that is up but cannot capture yet is not ready, whatever the grants say.
  if (const auto waiting = captureWaitingLine(daemonState, now)) {
    context.out << "  " << *waiting << "\n";
    return exitFailure;
  }
  return readiness.isReady() ? exitSuccess : exitFailure;
}

int runPrefetchModels(const CommandArguments& arguments, CommandContext& context) {
  return runPrefetchModels(arguments, context, systemSetupCommandServices(context));
}

int runPrefetchModels(const CommandArguments& arguments, CommandContext& context,
                      const SetupCommandServices& services) {
  fs::path modelDir;
  try {
    modelDir = resolveModelDir(arguments, context.directories());
  } catch (const std::exception& error) {
    context.out << "prefetch-models: FAILED to resolve paths: " << error.what() << "\n";
    return exitFailure;
  }
  context.out << "prefetch-models: cache dir " << modelDir.string() << std::endl;
  std::mutex outMu;  // the download reports from its own thread
  const Log log = [&context, &outMu](std::string_view line) {
    std::lock_guard lock(outMu);
    context.out << "[" << iso8601UTC(CaptureClock::now().wallclockNanos) << "] " << line << std::endl;
  };
  std::map<ModelAsset, std::string> failures;  // guarded by outMu
  ModelPrefetching::Observer observer;
  observer.outcome = [&failures, &outMu](ModelAsset asset, const ModelAssetState&, std::optional<std::string> failure) {
    std::lock_guard lock(outMu);
    if (failure) {
      failures[asset] = std::move(*failure);
    } else {
      failures.erase(asset);
    }
  };
  services.models->prefetch(modelDir, log, observer, {});
  Readiness readiness;
  readiness.daemon = services.daemonStatus();
  // What this run's download ran into, and what happens next: never a promise that the models
  // "will be" fetched when this very attempt could not.
  const int64_t now = services.now ? services.now() : CaptureClock::wallclockNanosNow();
  const std::optional<ReadinessState> daemonState = services.daemonState ? services.daemonState() : std::nullopt;
  readGrantsNow(readiness, services, daemonState, now);
  readiness.models = services.models->modelStatuses(modelDir);
  for (Readiness::ModelStatus& status : readiness.models) {
    const auto failed = failures.find(status.asset);
    if (status.state.isPresent() || failed == failures.end()) continue;
    status.downloadFailure = failed->second + " \u2014 " + nextDownloadAttempt(daemonState, status.asset, now);
  }
  context.out << "\n" << readiness.render() << "\n";
  return readiness.isReady() ? exitSuccess : exitFailure;
}

int runKeyStatus(const CommandArguments&, CommandContext& context) {
  std::optional<fs::path> database;
  try {
    database = userDatabaseURL(std::nullopt, context);
  } catch (const std::exception&) {
    // Nowhere to keep a database, so none exists that a new key could lock out.
  }
  try {
    const std::unique_ptr<MasterKeyStore> keyStore = context.makeKeyStore();
    std::optional<SymmetricKey> key;
    if (database && holdsEncryptedData(*database)) {
      // A key made now could never open that database: a missing key must show as missing.
      key = keyStore->load();
      if (!key) {
        context.out << "key-status: FAILED \u2014 " << StoreError::masterKeyMissing(*database).what() << "\n";
        return exitFailure;
      }
      // A key that is there but does not open the database is as good as none.
      OrlumeStore::verifyExistingFile(*database, key, false);
    } else {
      key = keyStore->loadOrCreate();
    }
    context.out << "key-status: master key present in Secret Service keyring \u2713  (fingerprint "
                << keyFingerprint(*key) << "\u2026, never the key itself)\n";
  } catch (const std::exception& error) {
    context.out << "key-status: FAILED \u2014 " << error.what() << "\n";
    return exitFailure;
  }
  context.out << kIndent << "run again \u2014 the fingerprint must match (key persists across runs).\n";
  return exitSuccess;
}

int runDecryptMedia(const CommandArguments& arguments, CommandContext& context) {
  if (arguments.size() < 2) {
    context.out << "usage: orlumed decrypt-media <encrypted-file> <out-path>\n";
    return exitUsage;
  }
  const fs::path stored = arguments[0];
  const fs::path output = arguments[1];
  // The output is removed before the copy: naming the stored file there would destroy it.
  for (const fs::path& spelling : mediaSpellings(stored)) {
    if (sameFile(spelling, output)) {
      throw std::invalid_argument("the output path " + output.string() +
                                  " is the stored media file itself; choose another path");
    }
  }

  // Only a sealed file is decrypted: copying a file in the clear and calling it decrypted would
  // hide that it never was sealed.
  const std::vector<fs::path> spellings = mediaSpellings(stored);
  const bool givenSealed = spellings[0].string().ends_with(MediaVault::encryptedSuffix);
  const fs::path& sealed = givenSealed ? spellings[0] : spellings[1];
  const fs::path& plain = givenSealed ? spellings[1] : spellings[0];
  if (!isFile(sealed)) {
    if (isFile(plain)) {
      context.err << "decrypt-media: " << plain.string() << " is not sealed (there is no " << sealed.string()
                  << "): it is stored in the clear, so there is nothing to decrypt; nothing was written\n";
    } else {
      context.err << "decrypt-media: no sealed media file at " << sealed.string() << "; nothing was written\n";
    }
    return exitFailure;
  }

  const std::optional<SymmetricKey> key = context.makeKeyStore()->load();
  if (!key) {
    throw std::runtime_error(
        "no master key in the Secret Service keyring: sealed media opens only with the key that sealed it, so "
        "none was created");
  }
  const MediaVault vault(*key, MediaVault::temporaryDirectoryFor(context.directories()));
  const MediaVault::Readable readable = vault.openReadable(stored);
  try {
    std::error_code ignored;
    fs::remove(output, ignored);
    fs::copy_file(readable.url, output);
  } catch (...) {
    readable.cleanup();
    throw;
  }
  context.out << "decrypted \u2192 " << output.string() << "\n";
  readable.cleanup();
  return exitSuccess;
}

int runEncryptDB(const CommandArguments& arguments, CommandContext& context) {
  const fs::path url =
      userDatabaseURL(arguments.empty() ? std::nullopt : std::optional<std::string>(arguments.front()), context);
  std::error_code error;
  if (!fs::exists(url, error)) {
    context.out << "encrypt-db: no DB at " << url.string() << "\n";
    return exitSuccess;
  }
  OrlumeStore::checkNamedPath(url);  // the default location too: a folder or an empty file is no database
  if (OrlumeStore::isEncryptedFile(url)) {
    // Without the SQLite header a file is encrypted only if our key opens it; random bytes,
    // another program's file or one sealed under a lost key are not "already encrypted".
    const std::optional<SymmetricKey> key = context.makeKeyStore()->load();
    if (!key) {
      throw std::runtime_error(url.string() +
                               " is not a plaintext SQLite database, and the keyring holds no master key that "
                               "could open it: it is not an Orlume database, or its key is lost; it was left as it "
                               "was");
    }
    OrlumeStore::verifyExistingFile(url, key, false);
    context.out << "encrypt-db: already encrypted \u2713\n";
    return exitSuccess;
  }
  // The conversion replaces the file under the daemon's open connections: its writes would go
  // to the plaintext file that is about to become the backup.
  if (daemonHoldsDatabase(url, context)) {
    context.out << "encrypt-db: the daemon is running and holds " << url.string() << " \u2014 stop it first ("
                << "systemctl --user stop " << DaemonLifecycle::unitName << "), then run encrypt-db again\n";
    return exitFailure;
  }
  // Another program's database, a damaged one or one that is not ours to change is refused
  // before a key is made for it.
  OrlumeStore::verifyExistingFile(url, std::nullopt, true);

  const SymmetricKey key = context.makeKeyStore()->loadOrCreate();
  context.out << "encrypt-db: encrypting " << url.string() << "\n"
              << kIndent << "(ensure the daemon is stopped and the DB is backed up)\n";
  context.out.flush();
  if (!OrlumeStore::encryptInPlace(url, key)) {
    context.out << "encrypt-db: already encrypted \u2713\n";
    return exitSuccess;
  }
  if (!OrlumeStore::isEncryptedFile(url)) {
    context.out << "encrypt-db: \u26A0\uFE0F verify FAILED \u2014 not encrypted on disk\n";
    return exitFailure;
  }
  const auto pool = OrlumeStore::openWriter(url, key);
  const int64_t moments = pool->read([](DatabaseConnection& db) {
    return db.scalar<int64_t>("SELECT count(*) FROM moment").value_or(-1);
  });
  context.out << "encrypt-db: \u2713 encrypted at rest, opens with the Secret Service keyring key (" << moments
              << " moments intact)\n";
  return exitSuccess;
}

}  // namespace orlume::daemon
