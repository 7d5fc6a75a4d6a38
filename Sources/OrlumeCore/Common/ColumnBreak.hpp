// The column break of recognised screen text: the recogniser writes a tab between two words of
// one row that stand in different columns or windows. Where that text is made one line for a
// reader (a result row's snippet, the summary's input), the break stays visible, so the words of
// neighbouring windows never read as one sentence. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace orlume {

inline constexpr char kColumnBreak = '\t';
// How a column break reads on one line.
inline constexpr std::string_view kColumnBreakShown = " | ";

// `text` with each stretch of blanks (spaces and tabs) that holds a column break as
// `kColumnBreakShown`; at either end of the text, where it parts nothing, as one space.
// Everything else as it was.
std::string withColumnBreaksShown(std::string_view text);

}  // namespace orlume
