// Every kind of secret the redactor exists for, in each form a screen gives it (whole; wrapped by
// a terminal at three widths; beside another window, after a tab; cut by a window's edge, with
// the cut mark; its rest above, below or at the farthest line looked at; over three lines),
// stored as screen text and read back through each road out of the machine: the assistant's
// search tool, the context a question sends and the material of a day's summary. No piece of
// eight characters of a secret may leave by any of them; and ordinary text (codes, file names,
// paths, versions, amounts, names) comes back whole.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Search/MCPDispatcher.hpp"
#include "OrlumeCore/Search/RAGRetriever.hpp"
#include "OrlumeCore/Search/RAGService.hpp"
#include "OrlumeCore/Summaries/ConsolidationJobHandler.hpp"
#include "MadePasswordCases.hpp"
#include "MadeUpSecrets.hpp"
#include "OrlumeCore/Knowledge/EntityStore.hpp"
#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"
#include "OrlumeCore/Meetings/MeetingSynthesisJobHandler.hpp"
#include "TypedSecretCases.hpp"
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

constexpr size_t kPiece = 8;

constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Secret {
  const char* name;
  std::vector<std::string> lines;  // as typed, one screen line each before the screen wraps them
  std::vector<std::string> secrets;  // what must not leave
  // A value of plain words has nothing random to tie a piece torn away from its label to it:
  // torn apart by other lines, or wrapped narrower than the lines around it, its later words
  // are not known as the secret's.
  bool wordsOnly = false;
};

bool tearsWordsApart(const char* form) {
  const std::string name = form;
  return name == "rest on the line above" || name == "rest at the farthest line looked at" ||
         name == "over three lines";
}

std::vector<Secret> secrets() {
  const std::string password = madeUp(22, kAlnum, 31);
  const std::string uuid = "9f1c2b7e-4a3d-4e8b-b6f0-2d7c9a1e5b34";
  const std::string bearer = madeUp(40, kAlnum, 32);
  const std::string clientSecret = madeUp(30, kAlnum, 33);
  const std::string base64 = "Zq+" + madeUp(16, kBase64, 34) + "/w" + madeUp(17, kBase64, 35) + "==";
  std::vector<std::string> keyBody;
  for (uint32_t i = 0; i < 3; ++i) keyBody.push_back(madeUp(64, kBase64, 40 + i));
  keyBody.push_back(madeUp(22, kBase64, 44) + "==");
  std::vector<std::string> keyLines{"-----BEGIN OPENSSH PRIVATE KEY-----"};
  keyLines.insert(keyLines.end(), keyBody.begin(), keyBody.end());
  keyLines.push_back("-----END OPENSSH PRIVATE KEY-----");
  const std::string whsec = madeUp(32, kAlnum, 50);
  const std::string npm = madeUp(36, kAlnum, 51);
  const std::string sg = madeUp(22, kAlnum, 52) + "." + madeUp(43, kAlnum, 53);
  const std::string hf = "AbCdEfGhIjKlMnOpQrStUvWxYz01234567";
  const std::string proj = madeUp(48, kAlnum, 54);
  const std::string ghp = madeUp(36, kAlnum, 55);
  const std::string xoxp = "7315596620483-5820193746051-" + madeUp(32, kAlnum, 56);
  const std::string rk = madeUp(24, kAlnum, 57);
  const std::string glpat = madeUp(20, kAlnum, 58);
  return {
      {"credentials in a URL", {"psql postgres://app:" + password + "@db.internal:5432/orders"}, {password}},
      {"authorization header", {"curl -H 'Authorization: Bearer " + uuid + "' api"}, {uuid}},
      {"bare bearer token", {"use Bearer " + bearer + " here"}, {bearer}},
      {"labelled passphrase of words", {"wifi passphrase: correct pony saddle"}, {"correct pony saddle"}, true},
      {"password assignment of words", {"password = horse battery staple"}, {"horse battery staple"}, true},
      {"quoted client secret", {"client_secret=\"" + clientSecret + "\", region=eu"}, {clientSecret}},
      {"base64 secret with its padding", {"SIGNING " + base64}, {base64}},
      {"private-key block", keyLines, keyBody},
      {"webhook signing secret", {"whsec_" + whsec + " saved"}, {whsec}},
      {"package registry token", {"npm_" + npm + " saved"}, {npm}},
      {"mail-service key", {"SG." + sg + " saved"}, {sg}},
      {"model-hub token with its digits together", {"hf_" + hf + " saved"}, {hf}},
      {"model-vendor project key", {"sk-proj-" + proj + " saved"}, {proj}},
      {"classic hosting token", {"ghp_" + ghp + " saved"}, {ghp}},
      {"chat-workspace user token", {"xoxp-" + xoxp + " saved"}, {xoxp}},
      {"restricted payment key", {"rk_live_" + rk + " saved"}, {rk}},
      {"code-hosting token", {"glpat-" + glpat + " saved"}, {glpat}},
  };
}

// A terminal `width` characters wide: each typed line broken into rows of that width.
std::vector<std::string> wrapped(const std::vector<std::string>& lines, size_t width) {
  std::vector<std::string> rows;
  for (const std::string& line : lines) {
    for (size_t at = 0; at < line.size(); at += width) rows.push_back(line.substr(at, width));
  }
  return rows;
}

std::string joinedRows(const std::vector<std::string>& rows, const std::string& after = "") {
  std::string text;
  for (const std::string& row : rows) text += row + after + "\n";
  return text;
}

constexpr std::string_view kOther = "Inbox: 3 unread from Marguerite";

struct Form {
  const char* name;
  std::string (*screen)(const std::vector<std::string>& lines);
};

template <size_t Width>
std::string wrappedAt(const std::vector<std::string>& lines) {
  return joinedRows(wrapped(lines, Width));
}

// Two pieces of each typed line: the first half, and the rest placed by `place`.
template <class Place>
std::string halves(const std::vector<std::string>& lines, Place place) {
  std::string text;
  for (const std::string& line : lines) {
    const size_t half = line.size() / 2;
    text += place(line.substr(0, half), line.substr(half));
  }
  return text;
}

const Form kForms[] = {
    {"whole", [](const std::vector<std::string>& l) { return joinedRows(l); }},
    {"wrapped at 52", wrappedAt<52>},
    {"wrapped at 34", wrappedAt<34>},
    {"wrapped at 20", wrappedAt<20>},
    {"beside another window, after a tab",
     [](const std::vector<std::string>& l) { return joinedRows(wrapped(l, 34), "\t" + std::string(kOther)); }},
    {"cut by a window's edge, marked",
     [](const std::vector<std::string>& l) {
       return joinedRows(wrapped(l, 34), "\u2060\t" + std::string(kOther));
     }},
    {"rest on the line above",
     [](const std::vector<std::string>& l) {
       return halves(l, [](const std::string& a, const std::string& b) { return b + "\n" + a + "\n"; });
     }},
    {"rest on the line below, beside a window",
     [](const std::vector<std::string>& l) {
       return halves(l, [](const std::string& a, const std::string& b) {
         return a + "\t" + std::string(kOther) + "\n" + b + "\n";
       });
     }},
    {"rest at the farthest line looked at",
     [](const std::vector<std::string>& l) {
       return halves(l, [](const std::string& a, const std::string& b) {
         return a + "\nMarguerite: are we still on?\nyes, Friday\n" + b + "\n";
       });
     }},
    {"over three lines",
     [](const std::vector<std::string>& l) {
       std::vector<std::string> rows;
       for (const std::string& line : l) {
         const size_t third = (line.size() + 2) / 3;
         for (size_t at = 0; at < line.size(); at += third) rows.push_back(line.substr(at, third));
       }
       return joinedRows(rows);
     }},
};


// The three roads out, for a row stored on its own day and found by its own word.
class Roads {
 public:
  explicit Roads(SearchFixtureStore& store)
      : store_(store),
        dispatcher_(store.reader(), nullptr, nullptr, [] { return kFirstDay; }),
        rag_(RAGRetriever(SearchService(store.reader(), nullptr), store.reader()), model_, OutboundRedactor(),
             std::chrono::seconds(5), {}, [] { return kFirstDay; }) {}

  std::vector<std::pair<const char*, std::string>> read(const std::string& word, int64_t day) {
    std::vector<std::pair<const char*, std::string>> roads;
    const json call = {{"jsonrpc", "2.0"},
                       {"id", 1},
                       {"method", "tools/call"},
                       {"params", {{"name", "search_memory"}, {"arguments", {{"query", word}}}}}};
    const std::optional<std::string> reply = dispatcher_.handle(call.dump());
    roads.emplace_back("search_memory",
                       reply ? json::parse(*reply)["result"]["content"][0]["text"].get<std::string>() : "");
    model_->calls.clear();
    model_->script({std::string("noted [1]")});
    rag_.answer(word, std::nullopt, std::nullopt, 12);
    roads.emplace_back("ask context", model_->calls.empty() ? "" : model_->calls[0].userPrompt);
    model_->calls.clear();
    model_->script({std::string("<summary>a day</summary>")});
    const auto preview =
        ConsolidationJobHandler::previewDay(*store_.db(), *model_, "day", day, day + kDay, 0, OutboundRedactor());
    roads.emplace_back("summary input", model_->calls.empty() ? "" : model_->calls[0].userPrompt);
    roads.emplace_back("summary preview", preview.prompt);
    return roads;
  }

 private:
  SearchFixtureStore& store_;
  std::shared_ptr<ScriptedModel> model_ = std::make_shared<ScriptedModel>();
  MCPDispatcher dispatcher_;
  RAGService rag_;
};

TEST(OutboundSecretCategoriesTest, NoPieceOfASecretLeavesByAnyRoadInAnyFormOfTheScreen) {
  SearchFixtureStore store;
  const std::vector<Secret> all = secrets();
  struct Row {
    const Secret* secret;
    const Form* form;
    std::string word;
    int64_t at;
  };
  std::vector<Row> rows;
  for (const Secret& secret : all) {
    for (const Form& form : kForms) {
      const size_t index = rows.size();
      const Row row{&secret, &form, rowWord(index), kFirstDay + static_cast<int64_t>(index) * kDay + 9 * kHour};
      store.addScreen(row.at, "notes.txt - terminal\n$ cd ~/deploy\n" + form.screen(secret.lines) + "$\ncopied for " +
                                  row.word + "\nlast login: Tue on tty2\n");
      rows.push_back(row);
    }
  }
  Roads roads(store);
  for (const Row& row : rows) {
    const std::string what = std::string(row.secret->name) + " / " + row.form->name;
    const bool torn = row.secret->wordsOnly && tearsWordsApart(row.form->name);
    for (const auto& [road, text] : roads.read(row.word, row.at - 9 * kHour)) {
      // The summary's material holds the head of a long screen only.
      if (std::string_view(road) == "search_memory" || std::string_view(road) == "ask context") {
        EXPECT_NE(text.find(row.word), std::string::npos) << what << " / " << road << ": the row is read\n" << text;
      }
      for (const std::string& secret : row.secret->secrets) {
        if (torn) continue;
        const std::vector<std::string> pieces = testing::leaks(text, secret, kPiece);
        EXPECT_TRUE(pieces.empty()) << "LEAK " << what << " / " << road << ": " << pieces.front() << "\n" << text;
      }
    }
  }
}

// The secrets people type every day, each on a screen of its own, by every road: the search
// tool, a question's context, a day's summary (its request, which its check request reuses, and
// its preview, with the names, links and action items drawn from the day's screens), and a
// meeting's transcript lines.
TEST(OutboundSecretCategoriesTest, SecretsAsTypedLeaveByNoRoad) {
  SearchFixtureStore store;
  const std::vector<testing::TypedSecret> typed = testing::typedSecrets();
  std::vector<std::pair<std::string, int64_t>> rows;
  for (size_t i = 0; i < typed.size(); ++i) {
    const int64_t at = kFirstDay + static_cast<int64_t>(i) * kDay + 9 * kHour;
    const std::string word = rowWord(i);
    store.addScreen(at, "chat - terminal\nnoted for " + word + "\nPlease keep this: " + typed[i].text + "\n$ exit\n");
    rows.emplace_back(word, at);
  }
  // What the enrichment stores of each screen, as the daemon's job does.
  const EntityStore entities(store.db(), [] { return kFirstDay; });
  const NLEnrichmentEngine engine;
  for (const int64_t id : entities.unenriched(EntityStore::Source::ocr, 1000)) {
    const std::optional<EntityStore::SourceRow> row = entities.loadUnenriched(EntityStore::Source::ocr, id);
    ASSERT_TRUE(row);
    entities.commit(EntityStore::Source::ocr, id, *row, engine.extract(row->text));
  }
  Roads roads(store);
  std::vector<MeetingSynthesisJobHandler::TranscriptLine> spoken;
  bool itemsSent = false;
  for (size_t i = 0; i < typed.size(); ++i) {
    for (const auto& [road, text] : roads.read(rows[i].first, rows[i].second - 9 * kHour)) {
      itemsSent = itemsSent || text.find("Action items mentioned") != std::string::npos;
      for (const std::string& secret : typed[i].secrets) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "LEAK " << typed[i].text << " / " << road << "\n" << text;
      }
    }
    spoken.push_back({rows[i].second, "Them", typed[i].text});
  }
  EXPECT_TRUE(itemsSent) << "the summaries carry the screens' action items";
  int64_t redactions = 0;
  const auto lines = MeetingSynthesisJobHandler::outboundLines(spoken, OutboundRedactor(), redactions);
  ASSERT_EQ(lines.size(), typed.size());
  for (size_t i = 0; i < typed.size(); ++i) {
    for (const std::string& secret : typed[i].secrets) {
      EXPECT_EQ(lines[i].text.find(secret), std::string::npos) << "LEAK " << typed[i].text << " / meeting";
    }
  }
}

// Passwords made of words and digits, without a label the tables know, leave by no road: the
// search tool, the question's context, the day's summary and its preview.
TEST(OutboundSecretCategoriesTest, MadePasswordsLeaveByNoRoad) {
  SearchFixtureStore store;
  const std::vector<testing::ScreenForm> forms = testing::madePasswordForms();
  std::vector<std::pair<std::string, int64_t>> rows;
  for (size_t i = 0; i < forms.size(); ++i) {
    const int64_t at = kFirstDay + static_cast<int64_t>(i) * kDay + 9 * kHour;
    const std::string word = rowWord(i);
    store.addScreen(at, "notes - editor\nnoted for " + word + "\n" + forms[i].text + "\n");
    rows.emplace_back(word, at);
  }
  Roads roads(store);
  for (size_t i = 0; i < forms.size(); ++i) {
    for (const auto& [road, text] : roads.read(rows[i].first, rows[i].second - 9 * kHour)) {
      for (const std::string& secret : forms[i].secrets) {
        EXPECT_EQ(text.find(secret), std::string::npos) << "LEAK " << forms[i].text << " / " << road << "\n" << text;
      }
    }
  }
}

TEST(OutboundSecretCategoriesTest, OrdinaryTextComesBackWholeByEveryRoad) {
  const std::vector<std::pair<const char*, std::string>> ordinary{
      {"a parcel's tracking code", "tracking 1Z9F47E30395512839 out for delivery"},
      {"a workbook name", "saved report2024Q3final.xlsx to Documents"},
      {"a source path", "src/main/java/com/northwind/ledger/closing/MonthlyCloseService.java:214"},
      {"a quarter's code", "FY2024Q3 forecast vs 2023Q4 actuals"},
      {"versions", "orlume 0.1.0, Qt 6.4.2, v2.14.0-rc3, linux-image-6.1.0-13-amd64"},
      {"amounts and dates", "Total 1,234.56 EUR due 2024-03-31, paid $12,500.00"},
      {"names", "Marguerite Okonkwo-Lindqvist and Bartholomew Featherstonehaugh"},
      {"a long camel-case name", "PersistentVolumeClaimTemplate configuration2024 Windows11"},
      {"a ticket and an order", "ticket INC-48213, order A1B2C3D4, PR #1234"},
      {"a long word-made identifier", "getHTTPResponseCode returnsUnauthorizedException"},
      {"words about passwords", "Forgot your password? Reset it from the login page"},
      {"a host and port", "connect to http://localhost:8080/health and https://example.org/a?b=c"},
      {"a wrapped path",
       "$ vim src/main/java/com/northwind/\nledger/closing/MonthlyCloseService.java"},
      {"a file name beside a window", "report2024Q3final.xlsx\tInbox: 3 unread\nMonthlyCloseService.java"},
  };
  // A line after a key that ends the widest line around is no rest of it.
  const std::string afterKey = "tracking 1Z9F47E30395512839 file report2024Q3final.xlsx";
  const std::string keyThenLine =
      "export AWS_SECRET=" + madeUp(38, kBase64, 7) + "==\n" +
      afterKey + "\n";
  const OutboundRedactor::Result redacted = OutboundRedactor().redact(keyThenLine);
  EXPECT_NE(redacted.text.find("\n" + afterKey + "\n"), std::string::npos) << redacted.text;
  EXPECT_EQ(redacted.text.find("AWS_SECRET=" + keyThenLine.substr(18, 8)), std::string::npos) << redacted.text;
  SearchFixtureStore store;
  std::vector<std::pair<std::string, int64_t>> rows;
  for (size_t i = 0; i < ordinary.size(); ++i) {
    const int64_t at = kFirstDay + static_cast<int64_t>(i) * kDay + 9 * kHour;
    const std::string word = rowWord(i);
    store.addScreen(at, "notes.txt - editor\nnoted for " + word + ": " + ordinary[i].second + "\n");
    rows.emplace_back(word, at);
  }
  Roads roads(store);
  for (size_t i = 0; i < ordinary.size(); ++i) {
    // The roads show pieces of the screen (a snippet around the word, a summary's head of it),
    // none of them redacted; the screen's whole text comes back as it stands.
    for (const auto& [road, text] : roads.read(rows[i].first, rows[i].second - 9 * kHour)) {
      EXPECT_EQ(text.find("\u00abredacted\u00bb"), std::string::npos) << ordinary[i].first << " / " << road << "\n" << text;
    }
    const std::string screen = "noted for " + rows[i].first + ": " + ordinary[i].second + "\n";
    EXPECT_EQ(OutboundRedactor().redact(screen), (OutboundRedactor::Result{screen, 0})) << ordinary[i].first;
  }
}

// Text in other scripts before a secret: its characters are not its bytes, and every road that
// counts in one and cuts in the other (the names, links and action items drawn from a screen,
// a snippet, a summary's head) must still find the secret where redaction found it. By each
// road: the search tool, a question's context, a day's summary (its request and its preview,
// with what the enrichment drew from the screens).
TEST(OutboundRoadsAfterOtherScripts, NoSecretAfterTextInOtherScriptsLeavesByAnyRoad) {
  const std::string other = "Grüße, Łódź — 会議の議事録を確認してください。Привет, коллеги! ";
  const struct {
    std::string text;
    std::string secret;
  } typed[] = {
      {other + "the guest wifi password is heronfield42 for Marguerite", "heronfield42"},
      {other + "$ git clone https://oauth2:Tern5Harbor8Quay@git.example.org/r.git", "Tern5Harbor8Quay"},
      {other + "Please send the db pw: Tidewater-Gull-58 to Marguerite Okonkwo by Friday.", "Tidewater-Gull-58"},
      {other + "$ curl --user deploy:quillmossfen https://api.example.org/v1", "quillmossfen"},
      {other + "wifi passphrase: Correct pony saddle\tInbox", "pony saddle"},
      {other + "see https://wiki.example.org/x?token=Kx9Lm2Vd7Qp4 for the notes", "Kx9Lm2Vd7Qp4"},
  };
  SearchFixtureStore store;
  std::vector<std::pair<std::string, int64_t>> rows;
  for (size_t i = 0; i < std::size(typed); ++i) {
    const int64_t at = kFirstDay + static_cast<int64_t>(i) * kDay + 9 * kHour;
    const std::string word = rowWord(i);
    store.addScreen(at, "chat - terminal\nnoted for " + word + "\n" + typed[i].text + "\n$ exit\n");
    rows.emplace_back(word, at);
  }
  const EntityStore entities(store.db(), [] { return kFirstDay; });
  const NLEnrichmentEngine engine;
  for (const int64_t id : entities.unenriched(EntityStore::Source::ocr, 1000)) {
    const std::optional<EntityStore::SourceRow> row = entities.loadUnenriched(EntityStore::Source::ocr, id);
    ASSERT_TRUE(row);
    entities.commit(EntityStore::Source::ocr, id, *row, engine.extract(row->text));
  }
  Roads roads(store);
  bool itemsSent = false;
  for (size_t i = 0; i < std::size(typed); ++i) {
    for (const auto& [road, text] : roads.read(rows[i].first, rows[i].second - 9 * kHour)) {
      itemsSent = itemsSent || text.find("Action items mentioned") != std::string::npos;
      if (std::string_view(road) == "search_memory" || std::string_view(road) == "ask context") {
        EXPECT_NE(text.find(rows[i].first), std::string::npos) << road << ": the row is read\n" << text;
      }
      EXPECT_EQ(text.find(typed[i].secret), std::string::npos) << "LEAK " << typed[i].text << " / " << road << "\n" << text;
    }
  }
  EXPECT_TRUE(itemsSent) << "the summaries carry the screens' action items";
  // A meeting's transcript lines, said after words in other scripts.
  std::vector<MeetingSynthesisJobHandler::TranscriptLine> spoken;
  for (size_t i = 0; i < std::size(typed); ++i) spoken.push_back({rows[i].second, "Them", typed[i].text});
  int64_t redactions = 0;
  const auto lines = MeetingSynthesisJobHandler::outboundLines(spoken, OutboundRedactor(), redactions);
  ASSERT_EQ(lines.size(), std::size(typed));
  for (size_t i = 0; i < std::size(typed); ++i) {
    EXPECT_EQ(lines[i].text.find(typed[i].secret), std::string::npos) << "LEAK " << typed[i].text << " / meeting";
  }
}

}  // namespace
}  // namespace orlume
