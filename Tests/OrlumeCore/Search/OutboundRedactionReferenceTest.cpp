// What the redactor took from each text before its rules were parted into files and its tables
// became data, kept as stretches of that text (redaction-reference.jsonl beside this test): the
// cases of the redactor's tests, the screens recognition read in them, and the screen forms of
// ScreenFormCases.hpp typed whole, wrapped by a terminal and in vim with line numbers; and the
// forms recognition and people's typing made since (rows "recognised forms, …"), with what the
// rules before them took, and the names and sums the rules then took wrongly ("ordinary, kept
// names", held to leaving them whole). Whatever
// the rules change, nothing taken then may be left now: each of those bytes lies in a stretch
// taken now. The ordinary lines of ScreenFormCases.hpp are kept with what the old rules took of
// them, but are not held to it; rows that hold stretches "kept" (ordinary names that have the
// shape of a password) are held to leaving those whole.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Search/OutboundRedactor.hpp"

namespace orlume {
namespace {

struct ReferenceRow {
  std::string category;
  std::string text;
  std::vector<std::pair<size_t, size_t>> taken;
  std::vector<std::pair<size_t, size_t>> kept;
};

std::vector<ReferenceRow> referenceRows() {
  std::ifstream file(std::string(ORLUME_SEARCH_TEST_DIR) + "/redaction-reference.jsonl");
  std::vector<ReferenceRow> rows;
  std::string line;
  while (std::getline(file, line)) {
    const nlohmann::json row = nlohmann::json::parse(line);
    ReferenceRow parsed{row.at("category"), row.at("text"), {}, {}};
    for (const auto& span : row.at("spans")) parsed.taken.emplace_back(span.at(0), span.at(1));
    for (const auto& span : row.value("kept", nlohmann::json::array())) parsed.kept.emplace_back(span.at(0), span.at(1));
    rows.push_back(std::move(parsed));
  }
  return rows;
}

// Whether every byte of [begin, end) lies in one of `spans` (ascending and apart).
bool covered(const std::vector<OutboundRedactor::Span>& spans, size_t begin, size_t end) {
  size_t at = begin;
  for (const OutboundRedactor::Span& span : spans) {
    if (span.end <= at) continue;
    if (span.begin > at) return false;
    at = span.end;
    if (at >= end) return true;
  }
  return at >= end;
}

TEST(OutboundRedactionReferenceTest, NothingTakenBeforeIsLeftNow) {
  const std::vector<ReferenceRow> rows = referenceRows();
  ASSERT_GT(rows.size(), 2000u) << "the reference file was not read whole";
  const OutboundRedactor redactor;
  std::map<std::string, int> left;
  for (const ReferenceRow& row : rows) {
    // The ordinary lines beside the screen forms are text the rules must leave: what the old
    // rules took of them was taken wrongly.
    if (row.category.starts_with("ordinary")) continue;
    const OutboundRedactor::Found found = redactor.find(row.text);
    for (const auto& [begin, end] : row.taken) {
      if (covered(found.spans, begin, end)) continue;
      ++left[row.category];
      ADD_FAILURE() << row.category << ": \"" << row.text.substr(begin, end - begin) << "\" is left now in\n"
                    << row.text << "\n -> " << OutboundRedactor::cut(row.text, found, 0, row.text.size()).text;
      break;
    }
  }
  for (const auto& [category, count] : left) ADD_FAILURE() << category << ": " << count << " texts leave more now";
}

TEST(OutboundRedactionReferenceTest, WhatIsKeptIsLeftWhole) {
  const std::vector<ReferenceRow> rows = referenceRows();
  const OutboundRedactor redactor;
  int rowsKept = 0;
  for (const ReferenceRow& row : rows) {
    if (row.kept.empty()) continue;
    ++rowsKept;
    const OutboundRedactor::Found found = redactor.find(row.text);
    for (const auto& [begin, end] : row.kept) {
      for (const OutboundRedactor::Span& span : found.spans) {
        EXPECT_TRUE(span.end <= begin || span.begin >= end)
            << row.category << ": \"" << row.text.substr(span.begin, span.end - span.begin) << "\" is taken from\n"
            << row.text;
      }
    }
  }
  EXPECT_GT(rowsKept, 0) << "no row holds what must be kept";
}

}  // namespace
}  // namespace orlume
