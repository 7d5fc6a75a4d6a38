// Runs orlumed commands in the test process: captured standard output and error, a private
// home (data, state and temporary folders inside a test folder), one master-key store shared by
// every opening of one harness (so a key created by one command opens the next one's data), and
// a daemon that runs only when the test says so.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "CountingKeyStore.hpp"
#include "OrlumeCore/Search/RAGError.hpp"
#include "TemporaryDirectory.hpp"
#include "orlumed/CommandLine.hpp"
#include "orlumed/Subcommands.hpp"

namespace orlume::testing {

class CommandHarness {
 public:
  struct Result {
    int status = 0;
    std::string out;
    std::string err;
  };

  CommandHarness() {
    environment["HOME"] = home_.path().string();
    environment["XDG_DATA_HOME"] = (home_ / "data").string();
    environment["XDG_STATE_HOME"] = (home_ / "state").string();
    environment["XDG_CONFIG_HOME"] = (home_ / "config").string();
    environment["TMPDIR"] = temporaryFolder().string();
    std::filesystem::create_directories(temporaryFolder());
  }

  // Runs `arguments` (the word first) as orlumed would, through the product's table.
  Result run(const daemon::CommandArguments& arguments) {
    const daemon::Subcommand* command = daemon::findSubcommand(daemon::productSubcommands(), arguments.at(0));
    if (command == nullptr) throw std::invalid_argument("no command " + arguments.at(0));
    std::ostringstream out;
    std::ostringstream err;
    daemon::CommandContext context = makeContext(out, err);
    const int status = daemon::runSubcommand(*command, arguments, context);
    return {status, out.str(), err.str()};
  }

  daemon::CommandContext makeContext(std::ostream& out, std::ostream& err) {
    return daemon::CommandContext{
        .out = out,
        .err = err,
        .environment = [this](std::string_view name) -> std::optional<std::string> {
          const auto found = environment.find(std::string(name));
          if (found == environment.end()) return std::nullopt;
          return found->second;
        },
        .makeKeyStore = [store = keyStore] { return std::make_unique<SharedKeyStore>(store); },
        .makeModelKeySource = [this] { return std::make_unique<HarnessModelKey>(*this); },
        .makeEmbeddingEngine = makeEmbeddingEngine,
        .daemonRunning = [this] { return daemonRunning; },
        .processId = processId};
  }

  std::filesystem::path temporaryFolder() const { return home_ / "tmp"; }
  std::filesystem::path defaultDatabase() const { return home_ / "data" / "cc.zunt.orlume" / "orlume.sqlite"; }
  const std::filesystem::path& home() const { return home_.path(); }

  std::map<std::string, std::string> environment;
  std::shared_ptr<CountingKeyStore> keyStore = std::make_shared<CountingKeyStore>();
  bool daemonRunning = false;
  int64_t processId = 4242;
  // No embedding engine unless a test gives one: searches by meaning go by words.
  std::function<std::shared_ptr<const EmbeddingEngine>()> makeEmbeddingEngine;

 private:
  // A keyring without the model key: only the harness's FIREWORKS_API_KEY gives one.
  class HarnessModelKey final : public APIKeySource {
   public:
    explicit HarnessModelKey(const CommandHarness& harness) : harness_(harness) {}
    std::string apiKey() const override {
      const auto found = harness_.environment.find("FIREWORKS_API_KEY");
      if (found == harness_.environment.end() || found->second.empty()) {
        throw RAGError::missingKey("Secret Service keyring cc.zunt.orlume/fireworks-api-key or $FIREWORKS_API_KEY");
      }
      return found->second;
    }

   private:
    const CommandHarness& harness_;
  };

  TemporaryDirectory home_;
};

}  // namespace orlume::testing
