// "orlumed mcp" as an assistant runs it: the real program started with pipes, a scripted session
// of a standard client over them, a session of the published MCP client library (the official
// TypeScript SDK, pinned in the dependency lock: the peer assistants embed, so whatever it cannot
// read of our replies is a fault of ours), and the ways the server ends by itself (idle,
// orphaned under a subreaper).
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"
#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "OrlumeCore/Search/WordNetEmbeddingEngine.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/LocalHttpServer.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::ChildProcess;

constexpr int64_t kAt = 1'710'406'800'000'000'000;  // 14 March 2024, 09:00 UTC
// The watchdog looks every 30 seconds; a server that should end has done so well within this.
constexpr auto kWatchdogDeadline = 90s;

// The client session, as an ES module; its last three arguments are the library's node_modules
// folder, the server program and the database. It prints one JSON line with what it saw.
constexpr const char* kClientSession = R"js(
import { pathToFileURL } from 'node:url';
const [modules, program, database] = process.argv.slice(-3);
const sdk = (path) => import(pathToFileURL(`${modules}/@modelcontextprotocol/sdk/dist/esm/${path}`).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');
const transport = new StdioClientTransport({
  command: program,
  args: ['mcp', database],
  env: { HOME: process.env.HOME, XDG_DATA_HOME: process.env.XDG_DATA_HOME,
         XDG_STATE_HOME: process.env.XDG_STATE_HOME, PATH: process.env.PATH },
});
const client = new Client({ name: 'interoperability-test', version: '1.0.0' });
await client.connect(transport);
const report = {
  server: client.getServerVersion(),
  capabilities: client.getServerCapabilities(),
  tools: (await client.listTools()).tools.map((tool) => tool.name),
  search: await client.callTool({ name: 'search_memory', arguments: { query: 'Budget', limit: 5 } }),
  ping: await client.ping(),
};
await client.close();
console.log(JSON.stringify(report));
)js";

// The node program on PATH; empty when there is none.
std::string nodeProgram() {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / "node";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

class MCPCommandsIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto db = OrlumeStore::openWriter(database, std::nullopt);
    db->write([](DatabaseConnection& c) {
      c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset, app_bundle_id) "
                "VALUES (1, 0, ?, 19800, 'org.example.mail')",
                kAt);
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "app_bundle_id) VALUES (1, 1, 0, ?, 19800, 'budget approved by finance', 'org.example.mail')",
                kAt);
    });
  }

  ChildProcess::Environment environment(const std::string& idleSeconds = "600") const {
    ChildProcess::Environment env = ChildProcess::currentEnvironment();
    env["HOME"] = home.path().string();
    env["XDG_DATA_HOME"] = (home / "data").string();
    env["XDG_STATE_HOME"] = (home / "state").string();
    env["ORLUME_MCP_IDLE_SECONDS"] = idleSeconds;
    // No language-model key anywhere: the ask tool is off.
    for (const char* name : {"FIREWORKS_API_KEY", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"}) env.erase(name);
    return env;
  }

  static std::string program() { return (fs::path(ChildProcess::currentExecutable()).parent_path() / "orlumed").string(); }

  // The ask tool's text for `question` from a server that has a model key and `model` as its
  // language-model service; the server then ends when its input closes.
  std::string askTool(const std::string& question, const testing::LocalHttpServer& model) const {
    ChildProcess::Environment env = environment();
    env["FIREWORKS_API_KEY"] = "fw-test-key";
    env[FireworksLLMClient::baseURLVariable] = model.baseURL();
    ChildProcess server({.arguments = {program(), "mcp", database.string()},
                         .environment = env,
                         .pipeStandardInput = true,
                         .pipeStandardOutput = true});
    server.writeStandardInput(json{{"jsonrpc", "2.0"},
                                   {"id", 1},
                                   {"method", "tools/call"},
                                   {"params", {{"name", "ask"}, {"arguments", {{"question", question}}}}}}
                                  .dump() +
                              "\n");
    const std::optional<std::string> line = server.readLine(60s);
    server.closeStandardInput();
    EXPECT_EQ(server.wait(), 0);
    if (!line) return "(no reply)";
    return json::parse(*line)["result"]["content"][0]["text"].get<std::string>();
  }

  testing::TemporaryDirectory home;
  fs::path database = home / "memory.sqlite";
};

TEST_F(MCPCommandsIntegrationTest, AnswersAScriptedClientSessionLineByLine) {
  ChildProcess server({.arguments = {program(), "mcp", "--verbose", database.string()},
                       .environment = environment(),
                       .pipeStandardInput = true,
                       .pipeStandardOutput = true});
  const auto call = [](int id, const std::string& tool, const json& arguments) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", arguments}}}}
        .dump();
  };
  server.writeStandardInput(
      R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"
      "\n"
      R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
      "\n\n"
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})"
      "\n" +
      call(3, "search_memory", {{"query", "Budget"}, {"limit", "500"}}) + "\n" +
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})"
      "\n"
      R"([{"jsonrpc":"2.0","id":4,"method":"ping"}])"
      "\n"
      "{not json\n" +
      call(5, "ask", {{"question", "what was approved?"}}) + "\n" +
      R"({"jsonrpc":"2.0","id":6,"method":"prompts/list"})"
      "\n"
      R"({"jsonrpc":"2.0","id":"last","method":"ping"})"
      "\n");

  std::vector<json> replies;
  for (int i = 0; i < 8; ++i) {
    const std::optional<std::string> line = server.readLine(20s);
    ASSERT_TRUE(line) << "reply " << i;
    replies.push_back(json::parse(*line));
  }
  EXPECT_EQ(replies[0]["id"], 1);
  EXPECT_EQ(replies[0]["result"]["protocolVersion"], "2024-11-05");
  EXPECT_EQ(replies[1]["result"]["tools"].size(), 3u);
  EXPECT_EQ(replies[2], (json{{"jsonrpc", "2.0"},
                              {"id", 3},
                              {"result",
                               {{"content",
                                 {{{"type", "text"},
                                   {"text", "[2024-03-14 14:30] (org.example.mail) budget approved by finance"}}}}}}}));
  const json parseError = {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "parse error"}}}};
  EXPECT_EQ(replies[3], parseError);
  EXPECT_EQ(replies[4], parseError);
  EXPECT_EQ(replies[5]["result"]["content"][0]["text"],
            "The ask tool is unavailable (no model configured) — use search_memory or list_summaries.");
  EXPECT_EQ(replies[6]["error"], (json{{"code", -32601}, {"message", "method not found: prompts/list"}}));
  EXPECT_EQ(replies[7], (json{{"jsonrpc", "2.0"}, {"id", "last"}, {"result", json::object()}}));

  server.closeStandardInput();
  EXPECT_EQ(server.readLine(20s), std::nullopt);
  EXPECT_EQ(server.wait(), 0);
}

TEST_F(MCPCommandsIntegrationTest, ThePublishedClientLibraryCompletesASession) {
  const std::string node = nodeProgram();
  if (node.empty()) GTEST_SKIP() << "node is not installed: the MCP client library cannot run";
  const fs::path modules = ORLUME_MCP_CLIENT_MODULES;
  ASSERT_TRUE(fs::exists(modules / "@modelcontextprotocol" / "sdk" / "package.json"))
      << "no MCP client library in " << modules << ": run scripts/bootstrap";

  ChildProcess client({.arguments = {node, "--input-type=module", "--eval", kClientSession, "--", modules.string(),
                                     program(), database.string()},
                       .environment = environment(),
                       .pipeStandardOutput = true});
  const std::optional<std::string> line = client.readLine(60s);
  ASSERT_TRUE(line) << "the client printed no report";
  const json report = json::parse(*line);
  EXPECT_EQ(report["server"], (json{{"name", "orlume"}, {"version", "0.1.0"}}));
  EXPECT_EQ(report["capabilities"], (json{{"tools", json::object()}}));
  EXPECT_EQ(report["tools"], (json{"search_memory", "list_summaries", "ask"}));
  EXPECT_EQ(report["search"],
            (json{{"content",
                   {{{"type", "text"}, {"text", "[2024-03-14 14:30] (org.example.mail) budget approved by finance"}}}}}));
  EXPECT_EQ(report["ping"], json::object());
  EXPECT_EQ(client.readLine(20s), std::nullopt);
  EXPECT_EQ(client.wait(), 0);
}

TEST_F(MCPCommandsIntegrationTest, AsksTheLanguageModelWhenAKeyIsGiven) {
  testing::LocalHttpServer model{
      R"({"choices":[{"message":{"role":"assistant","content":"Finance approved the budget [1]."}}],)"
      R"("usage":{"prompt_tokens":50,"completion_tokens":7,"total_tokens":57}})"};
  EXPECT_EQ(askTool("who approved the budget?", model),
            "Finance approved the budget [1].\n\nSources:\n[1] screen @ 2024-03-14 14:30");
  ASSERT_EQ(model.requests().size(), 1u);
  EXPECT_EQ(model.requests()[0].headers.at("authorization"), "Bearer fw-test-key");
}

// A server that lives as long as the assistant's session asks the keyring before every question:
// once the key is removed (as Settings removes it), the next question is answered locally and
// nothing reaches the model service; a key stored again is used at the next question.
TEST_F(MCPCommandsIntegrationTest, TheAskToolSendsNothingOnceTheKeyIsRemovedFromTheKeyring) {
  testing::PrivateSessionBus bus;
  bus.becomeSessionBusOfThisProcess();
  testing::PrivateKeyring keyring(bus);
  KeychainAPIKeySource().store("fw-first");
  testing::LocalHttpServer model{R"({"choices":[{"message":{"role":"assistant","content":"Finance did [1]."}}]})"};
  ChildProcess::Environment env = environment();
  env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
  env[FireworksLLMClient::baseURLVariable] = model.baseURL();
  ChildProcess server({.arguments = {program(), "mcp", database.string()},
                       .environment = env,
                       .pipeStandardInput = true,
                       .pipeStandardOutput = true});
  int id = 0;
  const auto ask = [&] {
    server.writeStandardInput(json{{"jsonrpc", "2.0"},
                                   {"id", ++id},
                                   {"method", "tools/call"},
                                   {"params", {{"name", "ask"}, {"arguments", {{"question", "who approved it?"}}}}}}
                                  .dump() +
                              "\n");
    const std::optional<std::string> line = server.readLine(60s);
    return line ? json::parse(*line)["result"]["content"][0]["text"].get<std::string>() : "(no reply)";
  };
  EXPECT_TRUE(ask().starts_with("Finance did [1]."));
  ASSERT_EQ(model.requests().size(), 1u);

  KeychainAPIKeySource().clear();
  const std::string local = ask();
  EXPECT_TRUE(local.starts_with("(Answered locally")) << local;
  EXPECT_NE(local.find("budget approved by finance"), std::string::npos) << local;
  EXPECT_EQ(model.requests().size(), 1u) << "sent after the key was removed";

  KeychainAPIKeySource().store("fw-second");
  EXPECT_TRUE(ask().starts_with("Finance did [1]."));
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer fw-first");
  EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer fw-second");
  server.closeStandardInput();
  EXPECT_EQ(server.wait(), 0);
}

// The question shares no word with the screen text: only the WordNet vectors of the store lead
// the ask tool's retrieval to it, so the context sent to the model holds it.
TEST_F(MCPCommandsIntegrationTest, TheAskToolRetrievesByMeaningWithTheWordNetEngine) {
  const auto engine = WordNetEmbeddingEngine::make("en");
  const auto db = OrlumeStore::openWriter(database, std::nullopt);
  EmbeddingStore(db).prepare(*engine);
  db->write([&](DatabaseConnection& c) {
    EmbeddingStore::insert(EmbeddingStore::Source::ocr, 1, VectorMath::blob(engine->embed("budget approved by finance")),
                           c);
  });
  testing::LocalHttpServer model{
      R"({"choices":[{"message":{"role":"assistant","content":"The finance team did [1]."}}]})"};
  EXPECT_EQ(askTool("who signed off on the spending plan?", model),
            "The finance team did [1].\n\nSources:\n[1] screen @ 2024-03-14 14:30");
  ASSERT_EQ(model.requests().size(), 1u);
  EXPECT_NE(model.requests()[0].body.find("budget approved by finance"), std::string::npos);
}

TEST_F(MCPCommandsIntegrationTest, FailsBeforeServingWhenThereIsNoDatabase) {
  ChildProcess server({.arguments = {program(), "mcp", (home / "missing.sqlite").string()},
                       .environment = environment(),
                       .pipeStandardInput = true,
                       .pipeStandardOutput = true});
  EXPECT_EQ(server.readLine(20s), std::nullopt);
  EXPECT_EQ(server.wait(), 1);
  EXPECT_FALSE(fs::exists(home / "missing.sqlite"));
}

TEST_F(MCPCommandsIntegrationTest, EndsByItselfWhenNoRequestCameWithinTheIdleLimit) {
  ChildProcess server({.arguments = {program(), "mcp", database.string()},
                       .environment = environment("0"),
                       .pipeStandardInput = true,
                       .pipeStandardOutput = true});
  siginfo_t info{};
  const bool ended = testing::waitForCondition(
      [&] {
        info.si_pid = 0;
        return ::waitid(P_PID, static_cast<id_t>(server.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == server.pid();
      },
      kWatchdogDeadline, 100ms);
  ASSERT_TRUE(ended) << "the server still runs with its input open";
  EXPECT_EQ(server.wait(), 0);
}

// The server runs as the grandchild of a reaper process that made itself the subreaper of its
// descendants; the middle process, the server's parent, exits once the server is ready, so the
// server is adopted by the reaper, whose pid is not 1. The reaper exits with the server's status.
TEST_F(MCPCommandsIntegrationTest, EndsByItselfWhenOrphanedUnderASubreaper) {
  int input[2];
  int errors[2];
  int release[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
  const std::string path = program();
  std::vector<std::string> environmentLines;
  for (const auto& [name, value] : environment()) environmentLines.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& line : environmentLines) envp.push_back(line.data());
  envp.push_back(nullptr);
  std::string mcp = "mcp";
  std::string db = database.string();
  std::vector<char*> argv = {const_cast<char*>(path.c_str()), mcp.data(), db.data(), nullptr};

  const pid_t reaper = ::fork();
  ASSERT_GE(reaper, 0);
  if (reaper == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t middle = ::fork();
    if (middle == 0) {
      if (::fork() == 0) {
        ::dup2(input[0], 0);
        ::dup2(errors[1], 2);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::execve(path.c_str(), argv.data(), envp.data());
        ::_exit(127);
      }
      // Lives until the test has seen the server ready (or gave up): the release pipe closes.
      for (const int fd : {release[1], input[0], input[1], errors[0], errors[1]}) ::close(fd);
      char byte;
      while (::read(release[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    for (const int fd : {release[0], release[1], input[0], input[1], errors[0], errors[1]}) ::close(fd);
    int status = 0;
    ::waitpid(middle, &status, 0);
    if (::waitpid(-1, &status, 0) < 0) ::_exit(120);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status));
  }
  ::close(input[0]);
  ::close(errors[1]);
  ::close(release[0]);

  std::string logged;
  char buffer[4096];
  const std::string ready = "[mcp] orlume MCP server ready (read-only, stdio)\n";
  while (logged.find(ready) == std::string::npos) {
    const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
    if (n <= 0) break;
    logged.append(buffer, static_cast<size_t>(n));
  }
  ::close(release[1]);

  int status = 0;
  const bool ended = testing::waitForCondition([&] { return ::waitpid(reaper, &status, WNOHANG) == reaper; },
                                               kWatchdogDeadline, 100ms);
  if (!ended) {
    ::kill(-reaper, SIGKILL);
    ::waitpid(reaper, &status, 0);
  }
  for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;) logged.append(buffer, static_cast<size_t>(n));
  ::close(errors[0]);
  ::close(input[1]);

  ASSERT_TRUE(ended) << "the orphaned server still runs; it logged:\n" << logged;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(logged.find(ready), std::string::npos) << logged;
  EXPECT_NE(logged.find("[mcp] parent exited (orphaned) — shutting down\n"), std::string::npos) << logged;
}

}  // namespace
}  // namespace orlume
