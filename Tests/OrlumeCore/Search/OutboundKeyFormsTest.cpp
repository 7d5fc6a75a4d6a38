// Every key family the redactor knows, in each form a screen gives it (whole; split by
// recognition; wrapped with another window's words between the halves; its rest two lines down
// or on the line before; its prefix cut inside itself; short rests; with spaces, a tab or the cut
// mark between it and another window's words), stored as screen text and
// read back through each road out of the machine: the assistant's search tool, the context a
// question sends to the language model, and the material of a day's summary. No piece of six or
// more characters of a key's body may leave by any of them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Search/MCPDispatcher.hpp"
#include "OrlumeCore/Search/RAGRetriever.hpp"
#include "OrlumeCore/Search/RAGService.hpp"
#include "OrlumeCore/Summaries/ConsolidationJobHandler.hpp"
#include "MadeUpSecrets.hpp"
#include "SearchFixtureStore.hpp"
#include "Support/ScriptedLanguageModel.hpp"

namespace orlume {
namespace {

using testing::kAlnum;
using testing::kDay;
using testing::kFirstDay;
using testing::kHour;
using testing::madeUp;
using testing::rowWord;

using json = nlohmann::json;
using testing::SearchFixtureStore;
using ScriptedModel = testing::ScriptedLanguageModel;

constexpr std::string_view kAlnumDash = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

struct Family {
  const char* name;
  std::string prefix;
  std::string body;
};

std::vector<Family> families() {
  return {
      {"model-vendor project key", "sk-proj-", madeUp(64, kAlnumDash, 11)},
      {"model-vendor versioned key", "sk-ant-api03-", madeUp(93, kAlnumDash, 12) + "AA"},
      {"model-vendor secret key", "sk-", madeUp(48, kAlnum, 13)},
      {"payment secret key", "sk_live_", madeUp(24, kAlnum, 14)},
      {"fine-grained hosting token", "github_pat_", madeUp(22, kAlnum, 15) + "_" + madeUp(59, kAlnum, 16)},
      {"cloud-platform key", "AIza", madeUp(35, kAlnumDash, 17)},
      {"code-hosting token", "glpat-", madeUp(20, kAlnumDash, 18)},
      {"cloud access-key id", "AKIA", madeUp(16, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567", 19)},
      {"classic hosting token", "ghp_", madeUp(36, kAlnum, 20)},
      {"chat-workspace token", "xoxb-", "4817305592614-5820193746051-" + madeUp(24, kAlnum, 21)},
      {"signed web token", "eyJ",
       "hbGciOiJFUzI1NiIsImtpZCI6IjQ0In0." + madeUp(40, kAlnumDash, 22) + "." + madeUp(43, kAlnumDash, 23)},
  };
}

// The other window's words, read on the same rows as the key.
constexpr std::string_view kBeside = "   | Inbox: 3 unread from Marguerite";

struct Form {
  const char* name;
  // The screen's lines around the key, with `word` (what the search asks for) near its body's
  // end, so that a snippet around it may begin after the prefix.
  std::string (*lines)(const Family&, const std::string& word);
};

std::string restOf(const Family& f, size_t rest) { return f.body.substr(f.body.size() - rest); }
std::string headOf(const Family& f, size_t rest) { return f.prefix + f.body.substr(0, f.body.size() - rest); }
size_t half(const Family& f) { return f.body.size() / 2; }

template <size_t Rest>
std::string wrappedWithShortRest(const Family& f, const std::string& word) {
  return "$ " + headOf(f, Rest) + std::string(kBeside) + "\n" + restOf(f, Rest) + " copied for " + word;
}

// What the recogniser stores between a key and the other window's words: the tab of a column
// break, or the cut mark and the tab when the window's edge cut the key.
constexpr std::string_view kTab = "\tInbox: 3 unread from Marguerite";
constexpr std::string_view kMarkAndTab = "\u2060\tInbox: 3 unread from Marguerite";

template <size_t Rest, const std::string_view* Separator>
std::string shortRestAfter(const Family& f, const std::string& word) {
  return "$ " + headOf(f, Rest) + std::string(*Separator) + "\n" + restOf(f, Rest) + " copied for " + word;
}

template <const std::string_view* Separator>
std::string prefixCutBefore(const Family& f, const std::string& word) {
  const size_t cut = std::max<size_t>(2, (f.prefix.size() + 1) / 2);
  return "$ " + f.prefix.substr(0, cut) + std::string(*Separator) + "\n" + f.prefix.substr(cut) + f.body +
         " copied for " + word;
}

const Form kForms[] = {
    {"whole", [](const Family& f, const std::string& word) { return "$ export KEY " + f.prefix + f.body + " for " + word; }},
    {"split by recognition",
     [](const Family& f, const std::string& word) {
       return "$ export KEY " + headOf(f, f.body.size() - half(f)) + " " + restOf(f, f.body.size() - half(f)) +
              " for " + word;
     }},
    {"wrapped, another window's words between",
     [](const Family& f, const std::string& word) {
       const size_t rest = f.body.size() - half(f);
       return "$ " + headOf(f, rest) + std::string(kBeside) + "\n" + restOf(f, rest) + " copied for " + word;
     }},
    {"rest two lines down",
     [](const Family& f, const std::string& word) {
       const size_t rest = f.body.size() - half(f);
       return "$ " + headOf(f, rest) + "\nMarguerite: are we still on for Friday?\n" + restOf(f, rest) + " copied for " +
              word;
     }},
    {"rest on the line before",
     [](const Family& f, const std::string& word) {
       const size_t rest = f.body.size() - half(f);
       return restOf(f, rest) + " copied for " + word + "\n$ " + headOf(f, rest) + " pasted";
     }},
    {"prefix cut inside itself",
     [](const Family& f, const std::string& word) {
       const size_t cut = std::max<size_t>(2, (f.prefix.size() + 1) / 2);
       return "$ " + f.prefix.substr(0, cut) + std::string(kBeside) + "\n" + f.prefix.substr(cut) + f.body +
              " copied for " + word;
     }},
    // The invisible mark the recogniser stores against the side of a word a window's edge cut.
    {"cut by a window's edge, marked",
     [](const Family& f, const std::string& word) {
       const size_t rest = f.body.size() - half(f);
       return "$ " + headOf(f, rest) + "\u2060\tInbox: 3 unread from Marguerite\n" + restOf(f, rest) + " copied for " +
              word;
     }},
    {"rest cut on its left by a window's edge, marked",
     [](const Family& f, const std::string& word) {
       const size_t rest = f.body.size() - half(f);
       return "$ " + headOf(f, rest) + "\nInbox\t\u2060" + restOf(f, rest) + " copied for " + word;
     }},
    {"end hidden by a window over it, marked",
     [](const Family& f, const std::string& word) {
       return "$ export KEY " + headOf(f, 5) + "\u2060\tInbox: 3 unread for " + word;
     }},
    {"rest of 6", wrappedWithShortRest<6>},
    {"rest of 8", wrappedWithShortRest<8>},
    {"rest of 10", wrappedWithShortRest<10>},
    {"rest of 6 after a tab", shortRestAfter<6, &kTab>},
    {"rest of 8 after a tab", shortRestAfter<8, &kTab>},
    {"rest of 6 after the cut mark", shortRestAfter<6, &kMarkAndTab>},
    {"rest of 10 after the cut mark", shortRestAfter<10, &kMarkAndTab>},
    {"prefix cut inside itself, a tab after its head", prefixCutBefore<&kTab>},
    {"prefix cut inside itself, the cut mark after its head", prefixCutBefore<&kMarkAndTab>},
};


TEST(OutboundKeyFormsTest, NoPieceOfAKeysBodyLeavesByAnyRoad) {
  SearchFixtureStore store;
  const std::vector<Family> keys = families();
  struct Row {
    const Family* family;
    const Form* form;
    std::string word;
    int64_t at;
  };
  std::vector<Row> rows;
  for (const Family& family : keys) {
    for (const Form& form : kForms) {
      const size_t index = rows.size();
      const Row row{&family, &form, rowWord(index), kFirstDay + static_cast<int64_t>(index) * kDay + 9 * kHour};
      store.addScreen(row.at, "notes.txt - editor\n" + form.lines(family, row.word) + "\nlast login: Tue on tty2\n");
      rows.push_back(row);
    }
  }

  const auto model = std::make_shared<ScriptedModel>();
  const MCPDispatcher dispatcher(store.reader(), nullptr, nullptr, [] { return kFirstDay; });
  const RAGService rag(RAGRetriever(SearchService(store.reader(), nullptr), store.reader()), model, OutboundRedactor(),
                       std::chrono::seconds(5), {}, [] { return kFirstDay; });

  for (const Row& row : rows) {
    const std::string what = std::string(row.family->name) + " / " + row.form->name;
    std::vector<std::pair<const char*, std::string>> roads;

    const json call = {{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "tools/call"},
                       {"params", {{"name", "search_memory"}, {"arguments", {{"query", row.word}}}}}};
    const std::optional<std::string> reply = dispatcher.handle(call.dump());
    ASSERT_TRUE(reply) << what;
    const std::string found = json::parse(*reply)["result"]["content"][0]["text"].get<std::string>();
    EXPECT_NE(found.find(row.word), std::string::npos) << what << ": the search finds the row\n" << found;
    roads.emplace_back("search_memory", found);

    model->calls.clear();
    model->script({std::string("noted [1]")});
    rag.answer(row.word, std::nullopt, std::nullopt, 12);
    ASSERT_EQ(model->calls.size(), 1u) << what;
    EXPECT_NE(model->calls[0].userPrompt.find(row.word), std::string::npos) << what << ": the row is in the context";
    roads.emplace_back("ask context", model->calls[0].userPrompt);

    model->calls.clear();
    model->script({std::string("<summary>a day</summary>")});
    const int64_t day = row.at - 9 * kHour;
    ConsolidationJobHandler::previewDay(*store.db(), *model, "day", day, day + kDay, 0, OutboundRedactor());
    ASSERT_EQ(model->calls.size(), 1u) << what;
    roads.emplace_back("summary input", model->calls[0].userPrompt);

    for (const auto& [road, text] : roads) {
      const std::vector<std::string> pieces = testing::leaks(text, row.family->body, 6);
      EXPECT_TRUE(pieces.empty()) << "LEAK " << what << " / " << road << ": " << pieces.front() << "\n" << text;
    }
  }
}

}  // namespace
}  // namespace orlume
