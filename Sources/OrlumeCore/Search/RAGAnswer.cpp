#include "OrlumeCore/Search/RAGAnswer.hpp"

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {
constexpr EnumWordTable<Citation::Source, 4> kWords{{
    {Citation::Source::screen, "screen"},
    {Citation::Source::audio, "audio"},
    {Citation::Source::episode, "episode"},
    {Citation::Source::summary, "summary"},
}};
}  // namespace

std::string_view toString(Citation::Source source) { return wordOf(kWords, source); }

std::optional<Citation::Source> citationSourceFromString(std::string_view text) { return valueOf(kWords, text); }

}  // namespace orlume
