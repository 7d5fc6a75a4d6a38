#include "OrlumeCore/Capture/Linux/AtspiElement.hpp"

namespace orlume {

namespace {

std::optional<std::string> takeText(gchar* text) {
  if (text == nullptr) return std::nullopt;
  std::string result(text);
  g_free(text);
  return result;
}

// Roles whose content is text a person reads: labels and static text, entries, text areas,
// paragraphs and headings, terminals.
bool isTextRole(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_HEADING:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT:
      return true;
    default:
      return false;
  }
}

// Roles of controls and items whose name is the text they show: buttons, menus and their items,
// tabs, list and tree items, table cells and headers, links. Toolkits often keep that text in
// the control's name alone (a button's label is no child of its own), so the walk would never
// meet it as text.
bool isNamedControlRole(AtspiRole role) {
  switch (role) {
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_RADIO_BUTTON:
    case ATSPI_ROLE_CHECK_BOX:
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_PAGE_TAB:
    case ATSPI_ROLE_LIST_ITEM:
    case ATSPI_ROLE_TREE_ITEM:
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_TABLE_COLUMN_HEADER:
    case ATSPI_ROLE_TABLE_ROW_HEADER:
    case ATSPI_ROLE_COLUMN_HEADER:
    case ATSPI_ROLE_ROW_HEADER:
    case ATSPI_ROLE_LINK:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> nameOf(AtspiAccessible* element) {
  GError* error = nullptr;
  std::optional<std::string> name = takeText(atspi_accessible_get_name(element, &error));
  if (error != nullptr) g_error_free(error);
  return name;
}

std::optional<std::string> textOf(AtspiAccessible* element) {
  std::optional<std::string> text;
  if (AtspiText* content = atspi_accessible_get_text_iface(element)) {
    GError* error = nullptr;
    text = takeText(atspi_text_get_text(content, 0, -1, &error));
    if (error != nullptr) g_error_free(error);
    g_object_unref(content);
  }
  return text;
}

// An element's place relative to its window, when the toolkit gives one: nothing for an element
// without a component, an unanswered request or an empty box (toolkits answer that when they do
// not know).
std::optional<AccessibleElement::Place> placeInWindow(AtspiAccessible* element) {
  AtspiComponent* component = atspi_accessible_get_component_iface(element);
  if (component == nullptr) return std::nullopt;
  GError* error = nullptr;
  AtspiRect* rect = atspi_component_get_extents(component, ATSPI_COORD_TYPE_WINDOW, &error);
  g_object_unref(component);
  if (error != nullptr) g_error_free(error);
  if (rect == nullptr) return std::nullopt;
  const AccessibleElement::Place place{rect->x, rect->y, rect->width, rect->height};
  g_free(rect);
  if (place.width <= 0 || place.height <= 0) return std::nullopt;
  return place;
}

}  // namespace

std::optional<AccessibleElement::States> AtspiElement::statesOf(AtspiStateSet* set) {
  if (set == nullptr) return std::nullopt;
  GArray* all = atspi_state_set_get_states(set);
  States states;
  states.anyReported = all != nullptr && all->len > 0;
  if (all != nullptr) g_array_free(all, TRUE);
  states.showing = atspi_state_set_contains(set, ATSPI_STATE_SHOWING);
  states.visible = atspi_state_set_contains(set, ATSPI_STATE_VISIBLE);
  states.defunct = atspi_state_set_contains(set, ATSPI_STATE_DEFUNCT);
  return states;
}

AccessibleElement::Role AtspiElement::kindOf(AtspiRole role) {
  if (isTextRole(role)) return Role::text;
  if (isNamedControlRole(role)) return Role::namedControl;
  return Role::other;
}

std::optional<AccessibleElement::States> AtspiElement::states() {
  AtspiStateSet* set = atspi_accessible_get_state_set(element_.get());
  std::optional<States> states = statesOf(set);
  if (set != nullptr) g_object_unref(set);
  return states;
}

AccessibleElement::Role AtspiElement::role() {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(element_.get(), &error);
  if (error != nullptr) {
    g_error_free(error);
    return Role::other;
  }
  return kindOf(role);
}

std::optional<std::string> AtspiElement::name() { return nameOf(element_.get()); }

std::optional<std::string> AtspiElement::text() { return textOf(element_.get()); }

std::optional<AccessibleElement::Place> AtspiElement::placeInWindow() { return orlume::placeInWindow(element_.get()); }

int AtspiElement::childCount() {
  GError* error = nullptr;
  const int count = atspi_accessible_get_child_count(element_.get(), &error);
  if (error != nullptr) {
    g_error_free(error);
    return 0;
  }
  return count;
}

std::unique_ptr<AccessibleElement> AtspiElement::childAt(int index) {
  GError* error = nullptr;
  AtspiAccessible* child = atspi_accessible_get_child_at_index(element_.get(), index, &error);
  if (error != nullptr) g_error_free(error);
  if (child == nullptr) return nullptr;
  return std::make_unique<AtspiElement>(child);
}

}  // namespace orlume
