#include "orlumed/ScrubCommands.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Video/SensitiveScrubRun.hpp"
#include "OrlumeCore/Video/SensitiveScrubber.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "orlumed/MediaVaultChoice.hpp"

namespace orlume::daemon {

int scrubSensitiveCommand(const CommandArguments& arguments, CommandContext& context) {
  std::optional<std::string> path;
  bool dryRun = false;
  for (const std::string& argument : arguments) {
    if (argument == "--dry-run") {
      dryRun = true;
    } else if (!path && !argument.starts_with("--")) {
      path = argument;  // a path may follow the flag
    }
  }

  const std::filesystem::path url = userDatabaseURL(path, context);
  std::shared_ptr<DatabaseReader> pool;
  if (dryRun) {
    pool = openUserDatabaseReader(url, context);
  } else {
    pool = openUserDatabaseWriter(url, context);
  }
  std::shared_ptr<const MediaVault> vault;
  {
    const std::unique_ptr<MasterKeyStore> keyStore = context.makeKeyStore();
    if (auto resolved = resolveMediaVault(pool->path(), *keyStore, context.directories())) {
      vault = std::make_shared<const MediaVault>(std::move(*resolved));
    }
  }

  const auto print = [&context](std::string_view line) { context.out << line << '\n' << std::flush; };
  const SensitiveScrubber scrubber(pool, [&print](std::string_view message) { print("  " + std::string(message)); });
  TesseractOCREngine recognizer;
  const SensitiveScrubRun::Options options{
      .dryRun = dryRun,
      .baseDirectory = std::filesystem::absolute(pool->path()).parent_path(),
      .vault = vault,
  };
  const SensitiveScrubRun::Result result = SensitiveScrubRun::perform(scrubber, options, recognizer, print);
  return result.exitStatus() == 0 ? exitSuccess : exitFailure;
}

}  // namespace orlume::daemon
