#include "orlumed/StoreCommands.hpp"

#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Common/OperatingSystemVersion.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Governance/SystemResourceProbe.hpp"
#include "OrlumeCore/Governance/WorkClass.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Observability/HealthReadoutBuilder.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Storage/Schema.hpp"

namespace orlume::daemon {

namespace {

constexpr const char* kNoopType = "noop";
constexpr int64_t kDemoJobPriority = 0;
constexpr int64_t kDemoJobMaxAttempts = 5;

std::string quotedList(const std::vector<std::string>& words) {
  std::string text = "[";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) text += ", ";
    text += "\"" + words[i] + "\"";
  }
  return text + "]";
}

int storeWriteUsageError(CommandContext& context, const std::string& reason = {}) {
  if (!reason.empty()) context.err << "orlumed store-write: " << reason << "\n";
  context.err << storeWriteUsage << "\n";
  context.err.flush();
  return exitUsage;
}

void enqueueNoop(JobQueue& queue, const std::optional<std::string>& payload) {
  queue.enqueue(kNoopType, payload, kDemoJobPriority, kDemoJobMaxAttempts, std::nullopt);
}

std::string resourcesLine(const ResourceReading& reading) {
  char line[256];
  std::snprintf(line, sizeof line, "resources: thermal=%s battery=%s cpu=%.0f%% mem=%.0fMB",
                std::string(label(reading.thermalState)).c_str(), reading.onBattery ? "yes" : "no",
                reading.cpuLoadPercent, reading.memoryFootprintMB);
  return line;
}

}  // namespace

StoreCommandServices systemStoreCommandServices() {
  return StoreCommandServices{
      .makeResourceProbe = [] { return std::make_unique<SystemResourceProbe>(); },
      .captureClock = [] { return CaptureClock::now(); },
      .healthClock = HealthMonitor::defaultClock(),
      .pause = [](int64_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); },
      .operatingSystemVersion = [] { return operatingSystemVersion(); },
      .daemonState = {}};
}

int storeWriteSelftest(const CommandArguments& arguments, CommandContext& context) {
  return storeWriteSelftest(arguments, context, systemStoreCommandServices());
}

int storeWriteSelftest(const CommandArguments& arguments, CommandContext& context,
                       const StoreCommandServices& services) {
  if (arguments.size() != 3) return storeWriteUsageError(context);
  const std::optional<int64_t> count = parseSignedDecimal(arguments[1]);
  const std::optional<int64_t> intervalMs = parseSignedDecimal(arguments[2]);
  if (!count || !intervalMs) return storeWriteUsageError(context);
  // Checked before anything is opened, so a bad run leaves no database and no event behind.
  if (*count < 1) return storeWriteUsageError(context, "the count must be at least 1");
  if (*intervalMs > storeWriteMaxIntervalMs) {
    return storeWriteUsageError(context,
                                "the interval must be at most " + std::to_string(storeWriteMaxIntervalMs) + " ms");
  }

  const std::filesystem::path url = arguments[0];
  OrlumeStore::checkNamedPath(url);
  const auto pool = OrlumeStore::openWriter(url, std::nullopt);
  context.out << "writer: opened + migrated " << url.string()
              << " (WAL); migrations=" << quotedList(Schema::migrator().identifiers()) << std::endl;

  pool->write([&](DatabaseConnection& db) {
    CaptureStateEvent(services.captureClock(), CaptureStateEvent::Kind::started, "store-write selftest").insert(db);
  });
  for (int64_t pass = 1; pass <= *count; ++pass) {
    const Moment moment(services.captureClock(), std::nullopt, "selftest", "row " + std::to_string(pass),
                        std::nullopt, std::nullopt);
    // One transaction per moment: a reader in another process sees them arrive one by one.
    pool->write([&](DatabaseConnection& db) { moment.insert(db); });
    context.out << "writer: committed moment " << pass << "/" << *count << " id=" << moment.id << std::endl;
    if (pass < *count && *intervalMs > 0) services.pause(*intervalMs);
  }
  context.out << "writer: done \u2014 " << *count << " moments committed" << std::endl;
  return exitSuccess;
}

int queueDemo(const CommandArguments& arguments, CommandContext& context) {
  const ScratchDatabase database(arguments, "queuedemo", context);
  const auto queue = std::make_shared<JobQueue>(database.openWriter());
  JobWorker worker(queue, "demo", {{kNoopType, std::make_shared<DemoNoopHandler>()}});

  const auto show = [&](const std::string& label) {
    const JobQueue::Stats stats = queue->stats();
    context.out << "  " << label << ": pending=" << stats.pending << " running=" << stats.running
                << " done=" << stats.done << " parked=" << stats.parked << "\n";
  };

  context.out << "queue-demo: " << database.url().filename().string() << "\n";
  for (int i = 1; i <= 3; ++i) enqueueNoop(*queue, "frame " + std::to_string(i));
  show("enqueued 3");
  // Only its own type: a job of another type completed here would never have been done.
  if (const auto job = queue->claim("demo", std::vector<std::string>{kNoopType}); job && job->id) {
    show("claimed job " + std::to_string(*job->id) + " \u2192 running");
    queue->complete(*job->id);
  }
  const int64_t drained = worker.drain(std::numeric_limits<int64_t>::max());
  show("drained " + std::to_string(drained) + " more \u2192 done");
  context.out << "queue-demo: done\n";
  return exitSuccess;
}

int healthDemo(const CommandArguments& arguments, CommandContext& context) {
  StoreCommandServices services = systemStoreCommandServices();
  services.daemonState = systemDaemonStateReader(context.directories());
  return healthDemo(arguments, context, services);
}

int healthDemo(const CommandArguments& arguments, CommandContext& context, const StoreCommandServices& services) {
  const ScratchDatabase database(arguments, "health", context);
  const auto queue = std::make_shared<JobQueue>(database.openWriter());
  const auto governor = std::make_shared<ResourceGovernor>(services.makeResourceProbe());
  const auto monitor = std::make_shared<HealthMonitor>(services.healthClock);

  constexpr int64_t beatingStaleAfterNanos = 5'000'000'000;
  for (const char* name : {"daemon", "queue", "governor"}) monitor->registerComponent(name, beatingStaleAfterNanos);
  for (const char* name : {"daemon", "queue", "governor"}) monitor->beat(name);
  enqueueNoop(*queue, std::nullopt);
  enqueueNoop(*queue, std::nullopt);

  const HealthReadoutBuilder builder(monitor, queue, governor);
  // The demonstration's readouts say nothing of the running daemon; one that is up but cannot
  // capture yet says so first.
  if (services.daemonState) {
    if (const auto waiting = captureWaitingLine(services.daemonState(), services.healthClock())) {
      context.out << "daemon: " << *waiting << "\n\n";
    }
  }
  context.out << "=== all subsystems beating ===\n" << builder.build().render() << "\n";

  constexpr int64_t silentStaleAfterNanos = 1'000'000'000;
  monitor->registerComponent("capture", silentStaleAfterNanos);
  context.out << "\n=== capture registered but silent (simulating a dead subsystem) ===\n"
              << builder.build().render() << "\n";
  return exitSuccess;
}

int identityAndGovernorDemo(const CommandArguments& arguments, CommandContext& context) {
  return identityAndGovernorDemo(arguments, context, systemStoreCommandServices());
}

int identityAndGovernorDemo(const CommandArguments&, CommandContext& context, const StoreCommandServices& services) {
  context.out << "orlumed " << services.operatingSystemVersion() << " \u2014 daemon target up\n";
  ResourceGovernor governor(services.makeResourceProbe());
  context.out << resourcesLine(governor.snapshot().reading) << "\n";
  for (const WorkClass workClass : allWorkClasses()) {
    context.out << "  " << toString(workClass) << ": " << governor.permit(workClass).description() << "\n";
  }
  return exitSuccess;
}

}  // namespace orlume::daemon
