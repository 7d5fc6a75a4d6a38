#include "orlumed/CommandLine.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "OrlumeCore/Common/CommandNumbers.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "OrlumeCore/Search/WordNetEmbeddingEngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "orlumed/DaemonInstanceLock.hpp"

extern char** environ;

namespace orlume::daemon {

namespace fs = std::filesystem;

CommandContext processCommandContext() {
  return CommandContext{
      .out = std::cout,
      .err = std::cerr,
      .environment = XdgDirectories::processEnvironment(),
      .makeKeyStore = [] { return makeProductKeyStore(); },
      .makeModelKeySource = [] { return std::make_unique<KeychainAPIKeySource>(); },
      .makeEmbeddingEngine = []() -> std::shared_ptr<const EmbeddingEngine> { return WordNetEmbeddingEngine::make("en"); },
      .daemonRunning =
          [] {
            try {
              return DaemonInstanceLock::isHeld(DaemonInstanceLock::location(XdgDirectories()));
            } catch (const XdgDirectories::Error&) {
              return false;  // no data folder: no daemon can hold a lock there either
            }
          },
      .processId = static_cast<int64_t>(::getpid())};
}

std::unique_ptr<APIKeySource> CommandContext::modelKeySource() const {
  if (makeModelKeySource) return makeModelKeySource();
  return std::make_unique<KeychainAPIKeySource>();
}

std::optional<int64_t> parseSignedDecimal(std::string_view text) { return orlume::parseSignedDecimal(text); }

std::optional<int64_t> mbFlag(const CommandArguments& arguments, std::string_view option) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != option) continue;
    if (i + 1 == arguments.size()) return std::nullopt;
    const std::optional<int64_t> megabytes = parseSignedDecimal(arguments[i + 1]);
    if (!megabytes) return std::nullopt;
    constexpr int64_t bytesPerMegabyte = 1'000'000;
    if (*megabytes > std::numeric_limits<int64_t>::max() / bytesPerMegabyte ||
        *megabytes < std::numeric_limits<int64_t>::min() / bytesPerMegabyte) {
      return std::nullopt;
    }
    return *megabytes * bytesPerMegabyte;
  }
  return std::nullopt;
}

fs::path resolveModelDir(const CommandArguments& arguments, const XdgDirectories& directories) {
  const fs::path database =
      arguments.empty() ? OrlumeStore::defaultDatabaseURL(directories) : fs::path(arguments.front());
  return database.parent_path() / "models";
}

void speakCue(std::string_view text, const std::string& program) {
  const std::string words(text);
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(words.c_str()), nullptr};
  // The speech program's complaints (no sound device, say) must not mix into a command's
  // report: a cue that cannot be spoken is silence and nothing else.
  posix_spawn_file_actions_t quiet;
  if (::posix_spawn_file_actions_init(&quiet) != 0) return;
  ::posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  const int spawned = ::posix_spawnp(&child, program.c_str(), &quiet, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&quiet);
  if (spawned != 0) return;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

fs::path userDatabaseURL(const std::optional<std::string>& path, const CommandContext& context) {
  if (path) {
    OrlumeStore::checkNamedPath(*path);
    return fs::path(*path);
  }
  return OrlumeStore::defaultDatabaseURL(context.directories());
}

std::shared_ptr<DatabasePool> openUserDatabaseWriter(const fs::path& url, const CommandContext& context) {
  const std::unique_ptr<MasterKeyStore> keyStore = context.makeKeyStore();
  return OrlumeStore::openWriterAutoKey(url, *keyStore);
}

std::shared_ptr<DatabaseReadOnlyPool> openUserDatabaseReader(const fs::path& url, const CommandContext& context) {
  if (!OrlumeStore::isEncryptedFile(url)) return OrlumeStore::openReader(url, std::nullopt);
  const std::unique_ptr<MasterKeyStore> keyStore = context.makeKeyStore();
  return OrlumeStore::openReaderAutoKey(url, *keyStore);
}

bool daemonHoldsDatabase(const fs::path& url, const CommandContext& context) {
  if (!context.daemonRunning || !context.daemonRunning()) return false;
  fs::path daemonDatabase;
  try {
    daemonDatabase = OrlumeStore::defaultDatabaseURL(context.directories());
  } catch (const std::exception&) {
    return true;  // a running daemon whose store cannot be placed: assume the worst
  }
  std::error_code error;
  if (fs::equivalent(url, daemonDatabase, error)) return true;
  return fs::weakly_canonical(url, error) == fs::weakly_canonical(daemonDatabase, error);
}

PrivateTemporaryFolder::PrivateTemporaryFolder(std::string_view prefix, const CommandContext& context) {
  fs::path base = "/tmp";
  if (const auto tmpdir = context.environment("TMPDIR"); tmpdir && fs::path(*tmpdir).is_absolute()) base = *tmpdir;
  std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot create a private folder in " + base.string());
  }
  path_ = pattern;
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::filesystem::path pathArgument(const std::string& given) {
  if (given.size() > 1 && given.front() == '-') {
    throw std::invalid_argument("unknown option " + given + " (a path was expected here; write ./" + given +
                                " for a file of that name)");
  }
  return given;
}

ScratchDatabase::ScratchDatabase(const CommandArguments& arguments, std::string_view tag,
                                 const CommandContext& context) {
  if (!arguments.empty()) {
    url_ = pathArgument(arguments.front());
    OrlumeStore::checkNamedPath(url_);
    return;
  }
  const std::string name = "orlume-" + std::string(tag) + "-" + std::to_string(context.processId);
  folder_ = std::make_unique<PrivateTemporaryFolder>(name, context);
  url_ = folder_->path() / (name + ".sqlite");
}

std::shared_ptr<DatabasePool> ScratchDatabase::openWriter() const { return OrlumeStore::openWriter(url_, std::nullopt); }

}  // namespace orlume::daemon
