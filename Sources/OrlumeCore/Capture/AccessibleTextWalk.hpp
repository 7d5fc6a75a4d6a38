// The reading of a window's text from its accessibility tree: which elements are read, in what
// order, and which are passed over because they are not on the screen. The tree is asked through
// AccessibleElement, which the AT-SPI reader answers over the desktop's accessibility bus. The
// walk holds no state between calls; one walk runs on one thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlume {

// One element of an application's accessibility tree, as its toolkit answers for it. A question
// the toolkit does not answer (a failed or timed-out message) gives nothing. Called only from the
// thread that walks the tree.
class AccessibleElement {
 public:
  // What the element reports of whether it is on the screen.
  struct States {
    bool anyReported = false;  // at least one state of any kind
    bool showing = false;      // mapped, on the page in front, inside its scrolled view
    bool visible = false;
    bool defunct = false;      // gone from its application
  };
  enum class Role {
    text,          // text a person reads: labels, entries, paragraphs, headings, terminals
    namedControl,  // a control or item whose name is what it shows: buttons, menu items, tabs, cells, links
    other,
  };
  // Relative to the element's window, in pixels.
  struct Place {
    int x = 0, y = 0, width = 0, height = 0;
  };

  AccessibleElement() = default;
  AccessibleElement(const AccessibleElement&) = delete;
  AccessibleElement& operator=(const AccessibleElement&) = delete;
  virtual ~AccessibleElement() = default;

  // Nothing when no state set could be had.
  virtual std::optional<States> states() = 0;
  virtual Role role() = 0;
  virtual std::optional<std::string> name() = 0;
  // The whole of the element's text, for an element that holds text; nothing for others.
  virtual std::optional<std::string> text() = 0;
  // Nothing when the toolkit gives no place: no component, no answer, or an empty box (what
  // toolkits answer when they do not know).
  virtual std::optional<Place> placeInWindow() = 0;
  // 0 when unknown.
  virtual int childCount() = 0;
  // Null when the child could not be had. The caller owns the result.
  virtual std::unique_ptr<AccessibleElement> childAt(int index) = 0;
};

namespace AccessibleTextWalk {

// The deepest level read (the window is level 0), and how many elements one walk asks at most.
inline constexpr int maxDepth = 12;
inline constexpr int maxVisited = 800;

// Whether an element is on the screen as its toolkit reports it: both SHOWING and VISIBLE, and
// not DEFUNCT. Unknown when it reports no state at all, which says nothing either way.
enum class Shown { yes, no, unknown };
Shown shownOf(const std::optional<AccessibleElement::States>& states);

// Text lines of `window`, depth first (reading order): at most maxVisited elements on levels 0
// to maxDepth; the text of text elements, else their name, and the name of named controls, else
// their text; none blank, and none that an element above it already read (a list item's label
// repeats the item's name). An element that is not shown is passed over with everything below
// it (a page behind its tab, a collapsed section, rows a scrolled view keeps out of sight), and
// so is text placed wholly outside the window where the toolkit gives places. Nothing at all when
// some element could not tell whether it shows: the screen's picture is to be read instead, since
// the tree might hand on a hidden page's text. `expired` is asked before each element; once it
// answers true the walk ends with what it read so far.
std::optional<std::vector<std::string>> read(AccessibleElement& window, const std::function<bool()>& expired);

}  // namespace AccessibleTextWalk

}  // namespace orlume
