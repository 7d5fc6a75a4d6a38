// What the accessibility library's answers mean to the text walk, from state sets and roles made
// by the library itself (no bus is needed for them): the states GTK never gives, such as SHOWING
// without VISIBLE or no state at all, and every role the library knows.
#include "OrlumeCore/Capture/Linux/AtspiElement.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace orlume {
namespace {

using Shown = AccessibleTextWalk::Shown;
using Role = AccessibleElement::Role;

Shown shownOfSet(const std::vector<AtspiStateType>& states) {
  GArray* array = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
  for (AtspiStateType state : states) g_array_append_val(array, state);
  AtspiStateSet* set = atspi_state_set_new(array);
  g_array_free(array, TRUE);
  const Shown shown = AccessibleTextWalk::shownOf(AtspiElement::statesOf(set));
  g_object_unref(set);
  return shown;
}

TEST(AtspiElementTest, AnElementShowsOnlyWhenItsStateSetSaysShowingAndVisibleAndNotDefunct) {
  const struct {
    const char* name;
    std::vector<AtspiStateType> states;
    Shown shown;
  } cases[] = {
      {"showing and visible", {ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE}, Shown::yes},
      {"among other states",
       {ATSPI_STATE_ENABLED, ATSPI_STATE_VISIBLE, ATSPI_STATE_FOCUSABLE, ATSPI_STATE_SHOWING, ATSPI_STATE_SENSITIVE},
       Shown::yes},
      {"showing without visible", {ATSPI_STATE_SHOWING, ATSPI_STATE_ENABLED}, Shown::no},
      {"visible without showing", {ATSPI_STATE_VISIBLE, ATSPI_STATE_ENABLED}, Shown::no},
      {"showing, visible and defunct", {ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE, ATSPI_STATE_DEFUNCT}, Shown::no},
      {"other states only", {ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE}, Shown::no},
      {"no state at all", {}, Shown::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(shownOfSet(c.states), c.shown) << c.name;
  EXPECT_EQ(AccessibleTextWalk::shownOf(AtspiElement::statesOf(nullptr)), Shown::unknown) << "no set";
}

// Every role the library knows, each in its kind: a role added to either kind without its row
// here, or dropped from one, fails.
TEST(AtspiElementTest, EachRoleIsReadAsTextAsANamedControlOrNotAtAll) {
  const std::set<AtspiRole> text = {ATSPI_ROLE_LABEL,   ATSPI_ROLE_STATIC,    ATSPI_ROLE_CAPTION,
                                    ATSPI_ROLE_ENTRY,   ATSPI_ROLE_TEXT,      ATSPI_ROLE_PARAGRAPH,
                                    ATSPI_ROLE_HEADING, ATSPI_ROLE_TERMINAL,  ATSPI_ROLE_DOCUMENT_TEXT};
  const std::set<AtspiRole> named = {
      ATSPI_ROLE_PUSH_BUTTON,  ATSPI_ROLE_PUSH_BUTTON_MENU,    ATSPI_ROLE_TOGGLE_BUTTON,  ATSPI_ROLE_RADIO_BUTTON,
      ATSPI_ROLE_CHECK_BOX,    ATSPI_ROLE_MENU,                ATSPI_ROLE_MENU_ITEM,      ATSPI_ROLE_CHECK_MENU_ITEM,
      ATSPI_ROLE_RADIO_MENU_ITEM, ATSPI_ROLE_PAGE_TAB,         ATSPI_ROLE_LIST_ITEM,      ATSPI_ROLE_TREE_ITEM,
      ATSPI_ROLE_TABLE_CELL,   ATSPI_ROLE_TABLE_COLUMN_HEADER, ATSPI_ROLE_TABLE_ROW_HEADER, ATSPI_ROLE_COLUMN_HEADER,
      ATSPI_ROLE_ROW_HEADER,   ATSPI_ROLE_LINK};
  for (int value = ATSPI_ROLE_INVALID; value < ATSPI_ROLE_LAST_DEFINED; ++value) {
    const auto role = static_cast<AtspiRole>(value);
    const Role expected = text.contains(role) ? Role::text : named.contains(role) ? Role::namedControl : Role::other;
    gchar* roleName = atspi_role_get_name(role);
    EXPECT_EQ(AtspiElement::kindOf(role), expected) << (roleName != nullptr ? roleName : "?") << " (" << value << ")";
    g_free(roleName);
  }
}

}  // namespace
}  // namespace orlume
