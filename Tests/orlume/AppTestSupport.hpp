// What the app program's tests share: a store filled row by row with exactly what a test needs
// (plaintext or sealed under a key), a checksum of the database file, and a harness that runs
// the app's commands in-process with captured output, a private home and runtime folder, one
// in-memory key store, a scripted service manager, a clock that only moves when the command
// sleeps, and times shown in English in UTC.
#pragma once

#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CountingKeyStore.hpp"
#include "Support/FakeServiceControl.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlume/AppSubcommands.hpp"

namespace orlume::testing {

inline constexpr int64_t kSecond = 1'000'000'000;
// Monday 2 March 2026, 12:00:00 UTC: midday, so its date is the same in every nearby zone.
inline constexpr int64_t kNoon = 1'772'452'800 * kSecond;

// Rows written straight into a store's tables, each in its own transaction.
class FixtureStore {
 public:
  FixtureStore(const std::filesystem::path& url, const std::optional<SymmetricKey>& key)
      : url_(url), pool_(OrlumeStore::openWriter(url, key)) {}

  void moment(int64_t id, int64_t wallclock, const std::optional<std::string>& app = std::nullopt,
              const std::optional<std::string>& title = std::nullopt, int64_t monotonic = 0, int64_t boot = 0) {
    exec("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, app_bundle_id, window_title, "
         "boot_session) VALUES (?, ?, ?, 0, ?, ?, ?)",
         id, monotonic, wallclock, app, title, boot);
  }
  void ocr(int64_t id, int64_t momentId, int64_t wallclock, const std::string& text,
           const std::optional<std::string>& app = std::nullopt, const std::optional<std::string>& title = std::nullopt,
           const std::optional<std::string>& locator = std::nullopt) {
    exec("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
         "app_bundle_id, window_title, frame_locator) VALUES (?, ?, 0, ?, 0, ?, ?, ?, ?)",
         id, momentId, wallclock, text, app, title, locator);
  }
  struct Segment {
    int64_t id = 0;
    std::string source = "system";
    std::optional<int64_t> ended{};
    std::optional<int64_t> durationMs{};
    std::optional<std::string> filePath{};
    std::optional<int64_t> deletedAt{};
    bool transcribed = true;
  };
  // The id is the capture start, as the recorders make it.
  void segment(const Segment& s) {
    exec("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset, ended_wallclock, "
         "duration_ms, file_path, transcribed, deleted_at) VALUES (?, ?, 0, ?, 0, ?, ?, ?, ?, ?)",
         s.id, s.source, s.id, s.ended, s.durationMs, s.filePath, s.transcribed, s.deletedAt);
  }
  struct Line {
    int64_t id = 0;
    int64_t segmentId = 0;
    int64_t wallclock = 0;
    std::string text{};
    std::string source = "system";
    std::optional<int64_t> startMs{};
    std::optional<std::string> speaker{};
    std::optional<int64_t> deletedAt{};
    int64_t monotonic = 0;
    int64_t boot = 0;
  };
  void transcript(const Line& l) {
    exec("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
         "source, start_ms, speaker, deleted_at, boot_session) VALUES (?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?)",
         l.id, l.segmentId, l.monotonic, l.wallclock, l.text, l.source, l.startMs, l.speaker, l.deletedAt, l.boot);
  }
  struct Meeting {
    int64_t start = 0;
    int64_t end = 0;
    std::string state = "confirmed";
    std::optional<std::string> title{};
    double confidence = 0.875;
    double micSeconds = 61.9;
    double systemSeconds = 120.2;
    int64_t turns = 7;
  };
  void meeting(const Meeting& m) {
    exec("INSERT INTO meeting (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, tz_offset, "
         "confidence, detect_reason, end_reason, mic_seconds, system_seconds, turn_count, speaker_count, detected_at, "
         "state, title) VALUES (1, 0, 0, ?, ?, 0, ?, 'two voices', 'silence', ?, ?, ?, 2, ?, ?, ?)",
         m.start, m.end, m.confidence, m.micSeconds, m.systemSeconds, m.turns, m.end, m.state, m.title);
  }
  void event(int64_t wallclock, const std::string& kind) {
    exec("INSERT INTO capture_state_event (captured_monotonic, captured_wallclock, tz_offset, kind) VALUES (0, ?, 0, ?)",
         wallclock, kind);
  }
  void videoChunk(int64_t start, const std::optional<int64_t>& end, const std::optional<int64_t>& deletedAt = {}) {
    exec("INSERT INTO video_chunk (captured_monotonic, captured_wallclock, tz_offset, boot_session, ended_wallclock, "
         "file_path, deleted_at) VALUES (0, ?, 0, 1, ?, 'video/chunk.mp4', ?)",
         start, end, deletedAt);
  }
  void job(const std::string& type, const std::string& state, int64_t attempts,
           const std::optional<std::string>& lastError) {
    exec("INSERT INTO job (type, state, attempts, available_at, enqueued_at, updated_at, last_error) "
         "VALUES (?, ?, ?, 0, 0, 0, ?)",
         type, state, attempts, lastError);
  }

  template <class... Args>
  void exec(const std::string& sql, const Args&... args) {
    pool_->write([&](DatabaseConnection& db) { db.execute(sql, args...); });
  }

  // Closes the writer, so the file holds everything and no journal is left beside it.
  void close() { pool_.reset(); }

 private:
  std::filesystem::path url_;
  std::shared_ptr<DatabasePool> pool_;
};

// SHA-256 of the file's bytes, as hex.
inline std::string fileChecksum(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  constexpr const char* kDigits = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 0xf]);
  }
  return hex;
}

// A program run to its end with both output streams captured in files of `folder`.
struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline ProgramRun runProgram(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                             const std::filesystem::path& folder) {
  const std::string outPath = (folder / "program.out").string();
  const std::string errPath = (folder / "program.err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> pairs;
  for (const auto& [name, value] : environment) pairs.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& pair : pairs) envp.push_back(pair.data());
  envp.push_back(nullptr);
  pid_t child = -1;
  ProgramRun run;
  if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
  };
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  return run;
}

class AppHarness {
 public:
  struct Result {
    int status = 0;
    std::string out{};
    std::string err{};
  };

  AppHarness() {
    environment["HOME"] = home_.path().string();
    environment["XDG_DATA_HOME"] = (home_ / "data").string();
    environment["XDG_CONFIG_HOME"] = (home_ / "config").string();
    environment["XDG_RUNTIME_DIR"] = runtimeFolder().parent_path().string();
    std::filesystem::create_directories(runtimeFolder().parent_path());
    std::filesystem::create_directories(defaultDatabase().parent_path());
    serviceControl->answer("show", FakeServiceControl::success("LoadState=not-found\nUnitFileState=\n"));
  }

  // What run() gives for arguments that start the tray app rather than a command.
  static constexpr int appModeStatus = -1;

  // Runs `arguments` (the word first) as the program would.
  Result run(const app::CommandArguments& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    app::AppCommandContext context = makeContext(out, err);
    // The tray app itself is started by the end-to-end tests, on a display of their own.
    const int status = app::runCommandLine(arguments, context).value_or(appModeStatus);
    return {status, out.str(), err.str()};
  }

  app::AppCommandContext makeContext(std::ostream& out, std::ostream& err) {
    return app::AppCommandContext{
        .out = out,
        .err = err,
        .environment = makeContextEnvironment(),
        .makeKeyStore = keyStoreMaker(),
        .makeLifecycle =
            [this] {
              return std::make_shared<const DaemonLifecycle>(DaemonLifecycle::Setup{
                  .serviceControl = serviceControl,
                  .directories = XdgDirectories(makeContextEnvironment()),
                  .daemonProgram = home_ / "bin" / "orlumed",
                  .appProgram = home_ / "bin" / "orlume",
                  .unitStatusReader = nullptr});
            },
        .wallclockNow = [this] { return now; },
        .sleep = [this](int64_t milliseconds) { now += milliseconds * 1'000'000; },
        .operatingSystemVersion = [] { return std::string("Linux 6.1.0-test #1 SMP"); },
        .buildEmbedder = [](std::ostream& err) -> std::shared_ptr<const EmbeddingEngine> {
          err << "embedder: no engine in this test\n";
          return nullptr;
        },
        .times = app::WallclockText("en_US", "UTC")};
  }

  XdgDirectories directories() { return XdgDirectories(makeContextEnvironment()); }
  app::KeyStoreMaker keyStoreMaker() {
    return [store = keyStore] { return std::make_unique<SharedKeyStore>(store); };
  }

  std::filesystem::path defaultDatabase() const { return home_ / "data" / "cc.zunt.orlume" / "orlume.sqlite"; }
  std::filesystem::path runtimeFolder() const { return home_ / "run" / "orlume"; }
  const std::filesystem::path& home() const { return home_.path(); }

  // The app's own folder for decrypted copies, inside the private runtime folder.
  std::filesystem::path appCopiesFolder() const { return runtimeFolder() / "app"; }

  // The decrypted copies left in the private runtime folder, the app's folder included.
  std::vector<std::string> decryptedCopies() const {
    std::vector<std::string> names;
    for (const auto& folder : {runtimeFolder(), appCopiesFolder()}) {
      std::error_code error;
      for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(MediaVault::temporaryPrefix)) names.push_back(name);
      }
    }
    return names;
  }

  std::map<std::string, std::string> environment;
  std::shared_ptr<CountingKeyStore> keyStore = std::make_shared<CountingKeyStore>();
  std::shared_ptr<FakeServiceControl> serviceControl = std::make_shared<FakeServiceControl>();
  int64_t now = kNoon;

 private:
  XdgDirectories::Environment makeContextEnvironment() {
    return [this](std::string_view name) -> std::optional<std::string> {
      const auto found = environment.find(std::string(name));
      if (found == environment.end()) return std::nullopt;
      return found->second;
    };
  }


  TemporaryDirectory home_;
};

}  // namespace orlume::testing
