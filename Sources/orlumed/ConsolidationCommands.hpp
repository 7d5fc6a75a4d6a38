// "consolidate-preview" and "reconsolidate": trying the daily prompt on one day of real data
// without storing anything, and asking the running daemon to write chosen days again through
// command files. Handlers follow the dispatcher's contract (CommandLine.hpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Search/LLMClient.hpp"
#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// Arguments: <YYYY-MM-DD> [--prompt] [--model slug] [dbpath]. Opens the store read-only, builds
// the day's message, has the model draft it (a day without material makes no call) and prints
// the draft, with the message before it under "--prompt". Stores nothing. Exit 1 without a
// model key.
int consolidatePreviewCommand(const CommandArguments& arguments, CommandContext& context);

// The model of a command: the named model (absent: FIREWORKS_MODEL, else the default one) with
// the user's key; null, or RAGError::missingKey, when there is no key.
using LanguageModelSource =
    std::function<std::shared_ptr<LLMClient>(const std::optional<std::string>& modelName, CommandContext& context)>;
LanguageModelSource defaultLanguageModelSource();

// consolidatePreviewCommand with the model taken from `models`.
int runConsolidatePreview(const CommandArguments& arguments, CommandContext& context, const LanguageModelSource& models);

// Arguments: <YYYY-MM-DD>... or --last N. Writes one command file per valid day into the
// control channel; days that are not dates are refused and named, never sent. Opens no store.
int reconsolidateCommand(const CommandArguments& arguments, CommandContext& context);

}  // namespace orlume::daemon
