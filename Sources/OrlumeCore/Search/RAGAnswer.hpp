// The values of question answering: a Citation points at one piece of captured history, a
// ContextBlock is one numbered snippet of context with its citation, a RAGAnswer is what a
// question gets back. Plain values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlume {

struct Citation {
  enum class Source { screen, audio, episode, summary };

  Source source = Source::screen;
  int64_t capturedWallclock = 0;  // ns since 1970
  int tzOffset = 0;               // seconds east of GMT
  std::string snippet{};          // shown to the user; stays on the device
  std::optional<int64_t> momentId{};
  std::optional<int64_t> audioSegmentId{};
  std::optional<std::string> episodeRef{};  // knowledge-graph reference of an episode
  std::optional<std::string> frameLocator{};
  std::optional<int64_t> displayId{};
  std::optional<int64_t> summaryId{};

  bool operator==(const Citation&) const = default;
};

// "screen", "audio", "episode", "summary".
std::string_view toString(Citation::Source source);
// Exact, case-sensitive; nothing for any other text.
std::optional<Citation::Source> citationSourceFromString(std::string_view text);

struct ContextBlock {
  // A block's text that shows a piece of a longer stored text: the whole text, the bytes of it
  // shown, and where in the block's text they stand. Outbound redaction cleans the whole text
  // and cuts the piece from that, so that a key whose halves fall on either side of the cut is
  // still known as one.
  struct Excerpt {
    std::string whole{};
    size_t begin = 0;  // bytes [begin, end) of `whole`
    size_t end = 0;
    size_t at = 0;     // byte of the block's text where the piece starts
    bool operator==(const Excerpt&) const = default;
  };

  int index = 0;       // 1-based, shown as "[n]"; block i and citation i share a number
  std::string text{};  // what the model sees
  Citation citation{};
  std::optional<Excerpt> excerpt{};

  bool operator==(const ContextBlock&) const = default;
};

struct RAGAnswer {
  std::string text{};
  std::vector<Citation> citations{};  // one per context block, in block order
  std::vector<int> citedIndices{};    // block numbers the text cites, ascending
  bool synthesizedLocally = false;
  std::optional<std::string> model{};
  std::optional<std::string> note{};         // why the answer is local, or another remark
  std::optional<std::string> windowLabel{};  // the time window taken from the question

  bool operator==(const RAGAnswer&) const = default;
};

}  // namespace orlume
