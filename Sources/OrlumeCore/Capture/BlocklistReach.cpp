#include "OrlumeCore/Capture/BlocklistReach.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "OrlumeCore/Capture/PrivacyGate.hpp"

namespace orlume::blocklist_reach {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

std::vector<std::string> readOnTheBusAlways() {
  const auto contents = embeddedBlocklistFile("on-the-bus-whatever-the-setting.txt");
  if (!contents) throw std::logic_error("the built-in list of programs always on the accessibility bus is missing");
  const std::vector<std::string> named = PrivacyConfig::defaultBlockedApplicationNames();
  std::vector<std::string> listed;
  std::string_view rest = *contents;
  for (int number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    // A name the blocklist does not know would tell the user of a program kept out that is not.
    if (std::find(named.begin(), named.end(), line) == named.end()) {
      throw std::logic_error("on-the-bus-whatever-the-setting.txt line " + std::to_string(number) +
                             " names no password manager of the blocklist: " + std::string(line));
    }
    listed.emplace_back(line);
  }
  // In the blocklist's order, as every other list of them is said.
  std::vector<std::string> ordered;
  for (const std::string& name : named) {
    if (std::find(listed.begin(), listed.end(), name) != listed.end()) ordered.push_back(name);
  }
  return ordered;
}

}  // namespace

const std::vector<std::string>& onTheBusAlways() {
  static const std::vector<std::string> names = readOnTheBusAlways();
  return names;
}

std::vector<std::string> onTheBusOnlyWithTheSetting() {
  const std::vector<std::string>& always = onTheBusAlways();
  std::vector<std::string> others;
  for (const std::string& name : PrivacyConfig::defaultBlockedApplicationNames()) {
    if (std::find(always.begin(), always.end(), name) == always.end()) others.push_back(name);
  }
  return others;
}

std::string inProse(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

std::string logLine(bool knowsKeyboardProgram, bool busAnswers) {
  const std::string always = inProse(onTheBusAlways());
  if (!knowsKeyboardProgram && !busAnswers) {
    return "blocklist: which program has the keyboard can't be told: no accessibility bus answers in this session "
           "— every password manager is recorded like any other program until the bus runs (at-spi2-core) with "
           "the desktop's accessibility setting on";
  }
  if (knowsKeyboardProgram) {
    return "blocklist: the desktop's accessibility setting is on — a password manager with the keyboard is no "
           "longer recorded; one opened before it was turned on is recorded until it is reopened" +
           (always.empty() ? std::string() : " (" + always + " hold at once)");
  }
  return "blocklist: which program has the keyboard can't be told with the desktop's accessibility setting off — " +
         (always.empty() ? std::string("password managers are")
                         : "password managers other than " + always + " (built with GTK, kept out all the same) are") +
         " recorded like any other program until it is on (and they are reopened)";
}

}  // namespace orlume::blocklist_reach
