// The walk of a window's accessibility tree over a tree of the test's own making, with the
// elements no toolkit in the integration tests gives: ones that report no state at all, ones
// SHOWING but not VISIBLE or the other way round, defunct ones, at any depth.
#include "OrlumeCore/Capture/AccessibleTextWalk.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace orlume {
namespace {

using Role = AccessibleElement::Role;
using Place = AccessibleElement::Place;
using States = AccessibleElement::States;
using Lines = std::optional<std::vector<std::string>>;

enum class State { showing, visible, defunct, enabled };

// What an element of the stand-in tree answers.
struct Node {
  std::optional<std::vector<State>> states = std::vector<State>{State::showing, State::visible, State::enabled};
  Role role = Role::other;
  std::optional<std::string> name{};
  std::optional<std::string> text{};
  std::optional<Place> place{};
  std::vector<Node> children{};
};

class StandInElement final : public AccessibleElement {
 public:
  explicit StandInElement(const Node& node) : node_(node) {}

  std::optional<States> states() override {
    if (!node_.states) return std::nullopt;
    States states;
    for (State state : *node_.states) {
      states.anyReported = true;
      states.showing |= state == State::showing;
      states.visible |= state == State::visible;
      states.defunct |= state == State::defunct;
    }
    return states;
  }
  Role role() override { return node_.role; }
  std::optional<std::string> name() override { return node_.name; }
  std::optional<std::string> text() override { return node_.text; }
  std::optional<Place> placeInWindow() override { return node_.place; }
  int childCount() override { return static_cast<int>(node_.children.size()); }
  std::unique_ptr<AccessibleElement> childAt(int index) override {
    return std::make_unique<StandInElement>(node_.children.at(static_cast<size_t>(index)));
  }

 private:
  const Node& node_;
};

Node label(const std::string& text, std::optional<std::vector<State>> states = std::vector<State>{State::showing,
                                                                                                  State::visible}) {
  return {.states = std::move(states), .role = Role::text, .text = text};
}

Node window(std::vector<Node> children) { return {.role = Role::other, .name = "Harbour", .children = std::move(children)}; }

Lines walked(const Node& root) {
  StandInElement element(root);
  return AccessibleTextWalk::read(element, [] { return false; });
}

const std::vector<State> kShown = {State::showing, State::visible};
const std::vector<State> kNone = {};

// Only what shows is read; an element that cannot tell whether it shows gives nothing of the
// whole window, so that the screen's picture is read instead; whatever is below an element that
// does not show is passed over with it, however it reports itself.
TEST(AccessibleTextWalkTest, OnlyElementsThatShowAreReadAndAnUnknownOneGivesNothing) {
  const struct {
    const char* name;
    Node element;  // placed between the window's two shown lines
    Lines read;
  } cases[] = {
      {"showing and visible", label("Ferry times", kShown), std::vector<std::string>{"Before", "Ferry times", "After"}},
      {"showing and visible among other states",
       label("Ferry times", std::vector<State>{State::enabled, State::visible, State::showing}),
       std::vector<std::string>{"Before", "Ferry times", "After"}},
      {"showing but not visible", label("Ferry times", std::vector<State>{State::showing}),
       std::vector<std::string>{"Before", "After"}},
      {"visible but not showing", label("Ferry times", std::vector<State>{State::visible}),
       std::vector<std::string>{"Before", "After"}},
      {"showing, visible and defunct",
       label("Ferry times", std::vector<State>{State::showing, State::visible, State::defunct}),
       std::vector<std::string>{"Before", "After"}},
      {"states, but neither showing nor visible", label("Ferry times", std::vector<State>{State::enabled}),
       std::vector<std::string>{"Before", "After"}},
      {"no state at all", label("Ferry times", kNone), std::nullopt},
      {"no state set to be had", label("Ferry times", std::nullopt), std::nullopt},
      {"a hidden page holding a shown line",
       {.states = std::vector<State>{State::showing}, .children = {label("Ledger", kShown)}},
       std::vector<std::string>{"Before", "After"}},
      {"a page neither showing nor visible holding an element with no state",
       {.states = std::vector<State>{State::enabled}, .children = {label("Ledger", kNone)}},
       std::vector<std::string>{"Before", "After"}},
      {"a shown page holding an element with no state, deep down",
       {.children = {{.children = {{.children = {label("Ledger", kNone)}}}}}}, std::nullopt},
      {"a defunct page holding a shown line",
       {.states = std::vector<State>{State::showing, State::visible, State::defunct},
        .children = {label("Ledger", kShown)}},
       std::vector<std::string>{"Before", "After"}},
      {"a shown page holding a line visible but not showing",
       {.children = {label("Ledger", std::vector<State>{State::visible}), label("Harbour dues", kShown)}},
       std::vector<std::string>{"Before", "Harbour dues", "After"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(walked(window({label("Before"), c.element, label("After")})), c.read);
  }

  // The window itself tells nothing, or does not show.
  for (const auto& states : {std::optional<std::vector<State>>{kNone}, std::optional<std::vector<State>>{}}) {
    Node root = window({label("Before")});
    root.states = states;
    EXPECT_EQ(walked(root), std::nullopt);
  }
  Node hidden = window({label("Before")});
  hidden.states = std::vector<State>{State::showing};
  EXPECT_EQ(walked(hidden), std::vector<std::string>{});
}

// What each kind of element gives: a text element its text, else its name; a named control its
// name, else its text; anything else nothing of its own. Blank lines, lines an element above
// already read and text placed wholly outside the window are left out.
TEST(AccessibleTextWalkTest, EachKindOfElementGivesItsTextOrName) {
  const Place area{0, 0, 400, 300};
  const struct {
    const char* name;
    Node element;
    std::vector<std::string> read;
  } cases[] = {
      {"a label's text", {.role = Role::text, .name = "Name", .text = "Text"}, {"Text"}},
      {"a label with empty text gives its name", {.role = Role::text, .name = "Name", .text = ""}, {"Name"}},
      {"a label with no text gives its name", {.role = Role::text, .name = "Name"}, {"Name"}},
      {"a blank label", {.role = Role::text, .name = "Name", .text = "  \n"}, {}},
      {"a button's name", {.role = Role::namedControl, .name = "Save", .text = "Text"}, {"Save"}},
      {"a button with a blank name gives its text", {.role = Role::namedControl, .name = " ", .text = "Save"}, {"Save"}},
      {"a panel gives nothing of its own", {.role = Role::other, .name = "Panel", .text = "Text"}, {}},
      {"a list item's label repeating the item",
       {.role = Role::namedControl, .name = "Crane budget 2026", .children = {{.role = Role::text, .text = " budget "}}},
       {"Crane budget 2026"}},
      {"a child that says more than its parent",
       {.role = Role::namedControl, .name = "budget", .children = {{.role = Role::text, .text = "Crane budget"}}},
       {"budget", "Crane budget"}},
      {"a repeat beside, not below, is kept",
       {.role = Role::other,
        .children = {{.role = Role::text, .text = "Dock 4"}, {.role = Role::text, .text = "Dock 4"}}},
       {"Dock 4", "Dock 4"}},
      // The window's area is 400 × 300 at its own origin.
      {"text overlapping the right edge by a pixel", {.role = Role::text, .text = "Edge", .place = Place{399, 10, 50, 20}},
       {"Edge"}},
      {"text starting at the right edge", {.role = Role::text, .text = "Edge", .place = Place{400, 10, 50, 20}}, {}},
      {"text overlapping the bottom by a pixel", {.role = Role::text, .text = "Edge", .place = Place{10, 299, 50, 20}},
       {"Edge"}},
      {"text starting at the bottom", {.role = Role::text, .text = "Edge", .place = Place{10, 300, 50, 20}}, {}},
      {"text ending a pixel inside the left edge", {.role = Role::text, .text = "Edge", .place = Place{-49, 10, 50, 20}},
       {"Edge"}},
      {"text ending at the left edge", {.role = Role::text, .text = "Edge", .place = Place{-50, 10, 50, 20}}, {}},
      {"text ending at the top", {.role = Role::text, .text = "Edge", .place = Place{10, -20, 50, 20}}, {}},
      {"text with no place", {.role = Role::text, .text = "Edge"}, {"Edge"}},
      {"a panel placed outside still gives its children",
       {.role = Role::other, .place = Place{500, 10, 50, 20}, .children = {{.role = Role::text, .text = "Inside"}}},
       {"Inside"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Node root = window({c.element});
    root.place = Place{120, 80, area.width, area.height};  // the window's own place on the screen
    EXPECT_EQ(walked(root), c.read);
  }
  // Without the window's place, the elements' places say nothing.
  EXPECT_EQ(walked(window({{.role = Role::text, .text = "Edge", .place = Place{900, 900, 50, 20}}})),
            std::vector<std::string>{"Edge"});
}

// Levels 0 to 12 are read and 800 elements in all, the window counted.
TEST(AccessibleTextWalkTest, TheWalkStopsAtItsDepthAndItsNumberOfElements) {
  Node chain = label("level " + std::to_string(AccessibleTextWalk::maxDepth + 1));
  for (int level = AccessibleTextWalk::maxDepth; level >= 1; --level) {
    Node above = label("level " + std::to_string(level));
    above.children.push_back(std::move(chain));
    chain = std::move(above);
  }
  const Lines deep = walked(window({chain}));
  ASSERT_TRUE(deep);
  ASSERT_EQ(deep->size(), 12u);
  EXPECT_EQ(deep->back(), "level 12");

  for (const int children : {AccessibleTextWalk::maxVisited - 1, AccessibleTextWalk::maxVisited}) {
    std::vector<Node> lines;
    for (int i = 1; i <= children; ++i) lines.push_back(label("line " + std::to_string(i)));
    const Lines read = walked(window(std::move(lines)));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 799u) << children << " children";
    EXPECT_EQ(read->back(), "line 799");
  }
  // An element past the last one asked cannot spoil the answer by telling nothing.
  std::vector<Node> lines;
  for (int i = 1; i < AccessibleTextWalk::maxVisited; ++i) lines.push_back(label("line " + std::to_string(i)));
  lines.push_back(label("unknown", kNone));
  EXPECT_EQ(walked(window(lines))->size(), 799u);
  lines.erase(lines.end() - 2);
  EXPECT_EQ(walked(window(lines)), std::nullopt) << "the 800th element is asked";
}

// A walk whose time is up ends at once with what it read.
TEST(AccessibleTextWalkTest, AWalkPastItsDeadlineEndsWithWhatItRead) {
  const Node root = window({label("one"), label("two"), label("three")});
  StandInElement element(root);
  int asked = 0;
  const Lines read = AccessibleTextWalk::read(element, [&] { return ++asked > 3; });
  EXPECT_EQ(read, (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace orlume
