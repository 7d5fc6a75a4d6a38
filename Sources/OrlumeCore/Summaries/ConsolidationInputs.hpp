// The material a summary is written from, as the store holds it: for a day its reviewed
// meetings, most frequent frame labels, newly seen entities, richest screen text per hour and
// capture instants; for a week its daily summaries. Plain values and read-only queries; the
// reads run in one transaction of the reader passed in and throw the database's errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Summaries/Summary.hpp"

namespace orlume {

struct ConsolidationInputs {
  struct Meeting {
    int64_t id = 0;
    int64_t start = 0;
    std::optional<std::string> title;
    std::optional<std::string> summary;  // the model's review
    int64_t speakers = 0;
    std::optional<std::string> app;  // read, shown nowhere
  };
  struct SceneBlock {
    std::string label;
    int64_t frames = 0;
    int64_t repId = 0;    // the label's smallest scene_observation id, its citation
    int64_t firstWc = 0;  // its earliest capture
  };
  struct EntityRow {
    std::string kind;
    std::string name;
    int64_t mentions = 0;
  };
  struct ScreenSample {
    int64_t ocrId = 0;
    int64_t wallclock = 0;
    int64_t tz = 0;
    std::optional<std::string> app;
    std::optional<std::string> title;
    std::string text;
  };

  std::vector<Meeting> meetings;        // start order
  std::vector<SceneBlock> scenes;       // most frequent first, at most 8
  std::vector<EntityRow> entities;      // most mentioned first, at most 40
  std::vector<ScreenSample> screen;     // time order, at most 18
  std::vector<int64_t> momentTimes;     // ascending

  // One per meeting, scene label and screen sample, in that order; entities and moments are
  // not cited.
  std::vector<SummaryCitation> citations() const;
  // Meetings, scene labels, entities and screen samples together.
  int64_t count() const;
  bool isEmpty() const { return count() == 0; }

  // The day [start, end) in one read.
  static ConsolidationInputs gather(DatabaseReader& reader, int64_t start, int64_t end);

  // The same material as it may leave the machine: each stored text (a meeting's title and
  // review, a screen sample's window title and text, an entity's name) redacted whole, before
  // the prompt cuts a piece of it. `redactions` grows by the number of replacements.
  ConsolidationInputs redacted(const OutboundRedactor& redactor, int64_t& redactions) const;
};

// A stored daily summary with text, as the weekly reduction reads it.
struct DailyRow {
  int64_t id = 0;
  std::string key;
  int64_t start = 0;
  int64_t tz = 0;
  std::string text;
  std::optional<double> coverage;

  // The live daily summaries with text that start inside [start, end), in start order.
  static std::vector<DailyRow> inWeek(DatabaseReader& reader, int64_t start, int64_t end);
};

}  // namespace orlume
