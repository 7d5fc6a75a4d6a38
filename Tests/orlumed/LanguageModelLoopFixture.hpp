// What the tests of the loops that ask the language model share: a fresh store, a scripted
// model that is there only while `withKey`, the drain flag, the user's idle time, a resource
// reading for the governor and the log lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/ScriptedLanguageModel.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {

struct LanguageModelLoopFixture : ::testing::Test {
  testing::TemporaryDirectory folder;
  std::shared_ptr<DatabasePool> db = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);
  std::shared_ptr<testing::ScriptedLanguageModel> model = std::make_shared<testing::ScriptedLanguageModel>();
  bool withKey = true;
  bool draining = false;
  double idle = 120;
  ResourceReading reading;
  std::vector<std::string> lines;

  // Fills the services every such loop takes with this fixture's stand-ins.
  template <class Services>
  Services wired(Services services) {
    services.pool = db;
    services.makeClient = [this]() -> std::shared_ptr<LLMClient> { return withKey ? model : nullptr; };
    services.isDraining = [this] { return draining; };
    services.idleSeconds = [this] { return idle; };
    services.makeGovernor = [this] {
      return std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>(reading));
    };
    services.log = [this](std::string_view line) { lines.emplace_back(line); };
    return services;
  }
};

}  // namespace orlume::daemon
