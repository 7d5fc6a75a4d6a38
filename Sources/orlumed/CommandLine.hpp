// What every orlumed subcommand shares: the context a handler runs in (its output streams, the
// environment, the user's key store), the exit statuses, the user's database and the scratch
// database of the demonstrations, and three small helpers (megabyte options, the model folder,
// spoken cues).
//
// A handler gets the arguments after its word and the context; it prints plain lines on
// `out` and returns its exit status: exitSuccess, exitFailure for a failure it reports itself,
// exitUsage after its usage line. Any exception it lets escape is reported by the dispatcher on
// `err` and ends the command with exitFailure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Crypto/MasterKeyStore.hpp"
#include "OrlumeCore/Search/APIKeySource.hpp"
#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::daemon {

using CommandArguments = std::vector<std::string>;

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

struct CommandContext {
  std::ostream& out;
  std::ostream& err;
  XdgDirectories::Environment environment = XdgDirectories::processEnvironment();
  // The store of the master key that opens the user's encrypted database and media.
  std::function<std::unique_ptr<MasterKeyStore>()> makeKeyStore;
  // Where the language-model key is read from (the keyring, then $FIREWORKS_API_KEY).
  std::function<std::unique_ptr<APIKeySource>()> makeModelKeySource = nullptr;
  // The on-device text embedding engine. Slow to make (about a second), so the commands that
  // search by meaning make it at their first search that needs it. Absent: they search by words.
  std::function<std::shared_ptr<const EmbeddingEngine>()> makeEmbeddingEngine = nullptr;
  // Whether the resident daemon holds the user's store right now.
  std::function<bool()> daemonRunning;
  int64_t processId = 0;

  XdgDirectories directories() const { return XdgDirectories(environment); }
  // The source `makeModelKeySource` makes, else the keyring's.
  std::unique_ptr<APIKeySource> modelKeySource() const;
};

// The context of a real command: standard streams, the process environment, the Secret Service,
// the English WordNet embedding engine, the daemon's instance lock, this process's id.
CommandContext processCommandContext();

// A signed decimal integer as commands take them: an optional "+" or "-", then one or more
// digits, nothing else (no spaces); absent when the text is anything else or does not fit 64 bits.
std::optional<int64_t> parseSignedDecimal(std::string_view text);

// The byte count of the megabyte option `option` (decimal megabytes): the first occurrence
// counts, its value must be a signed decimal integer ("+7", "-3", "12"); absent when the option
// is missing, last, or its value does not parse or does not fit 64 bits as bytes. Negative
// values pass through for the caller to judge.
std::optional<int64_t> mbFlag(const CommandArguments& arguments, std::string_view option);

// The model folder: "models" beside the database named by the first argument (taken literally,
// whatever it holds), else beside the default database. Neither created nor checked. Throws
// when the default location cannot be resolved.
std::filesystem::path resolveModelDir(const CommandArguments& arguments, const XdgDirectories& directories);

// Speaks `text` with the speech program and returns when it has finished. A missing program
// means silence; nothing is ever reported, and what the program itself prints is discarded.
void speakCue(std::string_view text, const std::string& program = "espeak-ng");

// A path given on a command line. One that starts with a dash is refused as an unknown option
// (std::invalid_argument): "--help" or a mistyped option would otherwise become a file or folder
// of that name. "./-x" names such a file.
std::filesystem::path pathArgument(const std::string& given);

// The user's database: the given path taken literally, else the default location (created
// folder, not file). Throws when the default location cannot be resolved, and StoreError when
// the given path names a folder, another kind of file or an empty file (none is a database).
std::filesystem::path userDatabaseURL(const std::optional<std::string>& path, const CommandContext& context);

// Opens the user's database for changes. An encrypted file opens with the stored master key and
// never with a new one (a new key could not read it: the missing key is the error); a plaintext
// file opens without a key; a missing file is created encrypted under the stored key, created
// when there is none, so that no command leaves the user's memory in the clear.
std::shared_ptr<DatabasePool> openUserDatabaseWriter(const std::filesystem::path& url, const CommandContext& context);
// Opens it read-only, never creating or migrating it; the key as above.
std::shared_ptr<DatabaseReadOnlyPool> openUserDatabaseReader(const std::filesystem::path& url,
                                                             const CommandContext& context);

// Whether `url` is the database a running daemon holds (the default one, while its lock is held).
bool daemonHoldsDatabase(const std::filesystem::path& url, const CommandContext& context);

// A fresh folder that only this user can enter (mode 0700, a name nobody could have prepared),
// "<prefix>-XXXXXX" in the temporary folder ($TMPDIR when absolute, else /tmp), removed with
// everything in it when this object ends. For files that hold the user's data in the clear.
class PrivateTemporaryFolder {
 public:
  PrivateTemporaryFolder(std::string_view prefix, const CommandContext& context);
  ~PrivateTemporaryFolder();
  PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
  PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// The database of a demonstration: the path in the first argument when there is one (kept
// afterwards; refused as userDatabaseURL refuses a path), else a scratch database "orlume-<tag>-<pid>.sqlite" inside a private temporary
// folder, removed with the folder when this object ends. Either way opened without a key.
class ScratchDatabase {
 public:
  ScratchDatabase(const CommandArguments& arguments, std::string_view tag, const CommandContext& context);

  const std::filesystem::path& url() const noexcept { return url_; }
  bool isScratch() const noexcept { return folder_ != nullptr; }
  // The writer opening: created and migrated on first use, no key.
  std::shared_ptr<DatabasePool> openWriter() const;

 private:
  std::unique_ptr<PrivateTemporaryFolder> folder_;
  std::filesystem::path url_;
};

}  // namespace orlume::daemon
