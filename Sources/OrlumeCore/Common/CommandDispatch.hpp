// The dispatch both programs share for their one-shot commands: a table of words with their
// handlers, found by exact (whole, case-sensitive) comparison in table order, and a runner that
// hands a handler the arguments after its word and turns an exception it lets escape into one
// line "<program> <word>: <description>" on the context's error stream and status 1, and the
// list of words a program's help shows. `Context` is a program's command context, with `out`
// and `err` streams. Header-only; no state.
#pragma once

#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlume {

template <class Context>
struct CommandRow {
  using Handler = int (*)(const std::vector<std::string>& arguments, Context& context);

  std::string_view word;
  // false: the handler gets an empty list, whatever follows the word.
  bool takesArguments = true;
  Handler handler = nullptr;
};

template <class Row>
const Row* findCommandRow(std::span<const Row> table, std::string_view word) {
  for (const Row& row : table) {
    if (row.word == word) return &row;
  }
  return nullptr;
}

// The words that ask a program for its help instead of naming a command.
inline bool isHelpWord(std::string_view word) { return word == "help" || word == "--help" || word == "-h"; }

// The option that asks for the program's version, as most programs take it: another spelling of
// the "version" command word.
inline bool isVersionOption(std::string_view word) { return word == "--version"; }

// The row `word` names: its own word, or "--version" for the table's "version" row.
template <class Row>
const Row* findCommandRowOrVersion(std::span<const Row> table, std::string_view word) {
  if (const Row* row = findCommandRow(table, word)) return row;
  if (isVersionOption(word)) return findCommandRow(table, std::string_view("version"));
  return nullptr;
}

// "commands:" and the table's words in table order, wrapped before column 78 with each further
// line indented by one space, then the line that names the help words and, when the table has a
// "version" row, the line that names "--version"; ends with a newline.
template <class Row>
std::string commandWordsText(std::span<const Row> table) {
  std::string text = "commands:";
  constexpr size_t width = 78;
  size_t column = width;  // start the first row on a line of its own
  for (const Row& row : table) {
    if (column + 1 + row.word.size() > width) {
      text += "\n ";
      column = 1;
    }
    text += " " + std::string(row.word);
    column += 1 + row.word.size();
  }
  text += "\nhelp, --help, -h: this text.\n";
  if (findCommandRow(table, std::string_view("version"))) text += "version, --version: the program's version line.\n";
  return text;
}

// `processArguments` starts with the command's word. Returns the handler's status, or 1 after
// reporting what it threw.
template <class Context>
int runCommandRow(std::string_view program, const CommandRow<Context>& row,
                  const std::vector<std::string>& processArguments, Context& context) {
  std::vector<std::string> arguments;
  if (row.takesArguments && !processArguments.empty()) {
    arguments.assign(processArguments.begin() + 1, processArguments.end());
  }
  constexpr int failure = 1;
  try {
    const int status = row.handler(arguments, context);
    context.out.flush();
    context.err.flush();
    return status;
  } catch (const std::exception& error) {
    context.out.flush();
    context.err << program << " " << row.word << ": " << error.what() << "\n";
  } catch (...) {
    context.out.flush();
    context.err << program << " " << row.word << ": unknown error\n";
  }
  context.err.flush();
  return failure;
}

}  // namespace orlume
