// The protocol half of the assistant server: one JSON-RPC 2.0 message in, as a line of text, and
// the reply line out (or nothing when the message needs no reply). It offers three read-only
// tools over the captured memory: "search_memory" (keyword search), "list_summaries" (daily and
// weekly wrap-ups) and "ask" (a cited answer from the question-answering service). It keeps no
// state between messages and knows nothing of its transport, so one dispatcher may be shared by
// several threads; it never writes to the database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Search/RAGService.hpp"
#include "OrlumeCore/Search/SearchService.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Summaries/SummaryRetrieval.hpp"

namespace orlume {

class MCPDispatcher {
 public:
  // A tool's arguments that cannot be used; its description is the text.
  class MCPError : public std::runtime_error {
   public:
    enum class Code { badArgs };
    static MCPError badArgs(const std::string& text) { return MCPError(Code::badArgs, text); }
    Code code() const noexcept { return code_; }

   private:
    MCPError(Code code, const std::string& text) : std::runtime_error(text), code_(code) {}
    Code code_;
  };

  // Wall-clock nanoseconds since 1970.
  using Clock = std::function<int64_t()>;

  static constexpr std::string_view protocolVersion = "2024-11-05";
  static constexpr std::string_view serverName = "orlume";
  static constexpr std::string_view serverVersion = "0.1.0";

  // Sent in place of a reply that cannot be serialised, so a request is never left unanswered.
  static constexpr std::string_view fallbackLine =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32603,"message":"encode failed"}})";

  static constexpr int defaultSearchLimit = 12;
  static constexpr int maxSearchLimit = 50;
  static constexpr int askContextLimit = 12;
  static constexpr int64_t defaultSummaryWindowNanos = 1'209'600'000'000'000;  // 14 days

  // `rag` absent makes "ask" answer that it is unavailable; `engine` absent leaves search to
  // keywords (the dispatcher only runs keyword searches itself); `now` defaults to the system's
  // wall clock.
  MCPDispatcher(std::shared_ptr<DatabaseReader> reader, std::shared_ptr<const RAGService> rag,
                std::shared_ptr<const EmbeddingEngine> engine, Clock now = {});

  // The reply to one line, without a line break, or nothing. Never throws: every failure becomes
  // a reply.
  std::optional<std::string> handle(std::string_view line) const;

  // The three tool descriptions "tools/list" returns, in order.
  static const nlohmann::json& toolSchemas();

 private:
  nlohmann::json callTool(const nlohmann::json& id, const nlohmann::json& params) const;
  std::string searchMemory(const nlohmann::json& arguments) const;
  std::string listSummaries(const nlohmann::json& arguments) const;
  std::string ask(const nlohmann::json& arguments) const;
  std::optional<int64_t> sinceBound(const nlohmann::json& arguments) const;

  SearchService search_;
  SummaryRetrieval summaries_;
  std::shared_ptr<const RAGService> rag_;
  Clock now_;
  OutboundRedactor redactor_;
};

}  // namespace orlume
