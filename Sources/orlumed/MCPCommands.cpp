#include "orlumed/MCPCommands.hpp"

#include <iostream>

#include "OrlumeCore/Search/MCPDispatcher.hpp"
#include "OrlumeCore/Search/MCPStdioHost.hpp"
#include "orlumed/AnsweringService.hpp"
#include "orlumed/CloudLanguageModel.hpp"

namespace orlume::daemon {

int mcpCommand(const CommandArguments& arguments, CommandContext& context) {
  // Before the slow start (the keyring may prompt): the parent must still be the one that
  // started the server.
  std::function<bool()> parentGone = MCPStdioHost::parentWatch();
  const MCPStdioHost::Log log = [&context](std::string_view message) {
    context.err << ("[mcp] " + std::string(message) + "\n");
    context.err.flush();
  };

  std::optional<std::string> path;
  for (const std::string& argument : arguments) {
    if (!argument.starts_with("-")) {
      path = argument;
      break;
    }
  }
  // Loads the master key of an encrypted store and never makes one: a new key could not open
  // the database and would hide the lost one.
  const std::shared_ptr<DatabaseReadOnlyPool> reader =
      openUserDatabaseReader(userDatabaseURL(path, context), context);

  // Made at the first question that searches by meaning, so that the assistant's first messages
  // are answered at once; only the ask tool's retrieval uses it.
  const std::shared_ptr<const EmbeddingEngine> engine = embeddingEngineOnFirstUse(context);

  std::shared_ptr<const RAGService> rag;
  if (std::shared_ptr<const LLMClient> client =
          cloudLanguageModel(std::nullopt, context.environment, context.modelKeySource())) {
    rag = std::make_shared<const RAGService>(answeringService(
        reader, engine, std::move(client), [log](std::string_view line) { log("rag: " + std::string(line)); }));
  } else {
    log("no Fireworks key — 'ask' tool disabled; search_memory + list_summaries available");
  }

  const MCPDispatcher dispatcher(reader, rag, engine);
  log("orlume MCP server ready (read-only, stdio)");
  MCPStdioHost host(dispatcher, log,
                    {.idleLimitSeconds = MCPStdioHost::idleLimitFrom(context.environment("ORLUME_MCP_IDLE_SECONDS")),
                     .parentGone = std::move(parentGone)});
  host.run(std::cin, [&context](std::string_view reply) {
    const std::string line = std::string(reply) + "\n";
    context.out.write(line.data(), static_cast<std::streamsize>(line.size()));
    context.out.flush();
  });
  return exitSuccess;
}

}  // namespace orlume::daemon
