/*
 * Judges the controls of a widget tree by what ATK reports about them. One recursive walk does the
 * work for both public functions: it decides from role and states whether an object is a control,
 * records its name if asked, and adds a line for each problem. accessibilityFindings keeps the
 * problems and spokenControls keeps the names, so both agree on what a control is. The widgets
 * must be showing, since a hidden object is skipped with everything below it.
 */
#include "tests/support/accessibility.h"

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace zunt::testing {

namespace {

bool controlRole(AtkRole role, AtkStateSet* states) {
  switch (role) {
    case ATK_ROLE_PUSH_BUTTON:
    case ATK_ROLE_TOGGLE_BUTTON:
    case ATK_ROLE_CHECK_BOX:
    case ATK_ROLE_RADIO_BUTTON:
    case ATK_ROLE_MENU_ITEM:
    case ATK_ROLE_CHECK_MENU_ITEM:
    case ATK_ROLE_RADIO_MENU_ITEM:
    case ATK_ROLE_PAGE_TAB:
    case ATK_ROLE_LINK:
    case ATK_ROLE_SLIDER:
    case ATK_ROLE_SPIN_BUTTON:
    case ATK_ROLE_COMBO_BOX:
    case ATK_ROLE_ENTRY:
    case ATK_ROLE_PASSWORD_TEXT:
    case ATK_ROLE_LIST_ITEM:
      return true;
    case ATK_ROLE_TEXT:
      // Read-only text is no control by its role, but walk() still counts it as one if it takes
      // the focus.
      return atk_state_set_contains_state(states, ATK_STATE_EDITABLE);
    default:
      return false;
  }
}

// Roles that say nothing of what the object does.
bool vagueRole(AtkRole role) {
  return role == ATK_ROLE_PANEL || role == ATK_ROLE_UNKNOWN || role == ATK_ROLE_FILLER ||
         role == ATK_ROLE_DRAWING_AREA || role == ATK_ROLE_CANVAS || role == ATK_ROLE_INVALID;
}

// Not controls, even when they take the focus (a selectable label, a scrolling view).
bool passiveRole(AtkRole role) {
  // This list only cancels the focus rule in walk(); the children of such objects are still
  // visited and judged.
  return role == ATK_ROLE_LABEL || role == ATK_ROLE_SCROLL_PANE || role == ATK_ROLE_FRAME ||
         role == ATK_ROLE_WINDOW || role == ATK_ROLE_VIEWPORT || role == ATK_ROLE_LIST_BOX ||
         role == ATK_ROLE_LIST || role == ATK_ROLE_TABLE || role == ATK_ROLE_TREE_TABLE;
}

// "+3" and "1,000" count as digits only; "3 new" does not, nor does "+" or an empty name, which
// hold no digit. The characters are unsigned because std::isdigit is undefined for negative
// values.
bool digitsOnly(const std::string& name) {
  bool digit = false;
  for (const unsigned char c : name) {
    if (std::isdigit(c)) {
      digit = true;
    } else if (!std::isspace(c) && c != '+' && c != '.' && c != ',') {
      return false;
    }
  }
  return digit;
}

std::string describe(AtkObject* object, AtkRole role, const std::string& name) {
  std::string widget = "?";
  // Objects that are not GTK accessibles, or whose widget is gone, keep the "?".
  if (GTK_IS_ACCESSIBLE(object)) {
    if (GtkWidget* w = gtk_accessible_get_widget(GTK_ACCESSIBLE(object))) widget = gtk_widget_get_name(w);
  }
  return std::string(atk_role_get_name(role)) + " \"" + name + "\" (widget " + widget + ")";
}

// `through`: an ancestor is a control that takes the focus (a tile holding its check box), so the
// keyboard reaches what lies inside through it.
void walk(AtkObject* object, std::vector<std::string>& findings, std::vector<std::string>* names, bool through) {
  // The state set comes with a reference of its own, released here on the early return as well.
  std::unique_ptr<AtkStateSet, decltype(&g_object_unref)> states(atk_object_ref_state_set(object), g_object_unref);
  if (!atk_state_set_contains_state(states.get(), ATK_STATE_SHOWING)) return;
  const AtkRole role = atk_object_get_role(object);
  const char* spoken = atk_object_get_name(object);
  const std::string name = spoken != nullptr ? spoken : "";
  const bool focusable = atk_state_set_contains_state(states.get(), ATK_STATE_FOCUSABLE);
  const bool enabled = atk_state_set_contains_state(states.get(), ATK_STATE_SENSITIVE);
  // Focus makes a control of any role not listed as passive, which is how custom-drawn surfaces
  // get caught.
  const bool control = controlRole(role, states.get()) || (focusable && !passiveRole(role));
  // The name is recorded before it is checked, so a nameless control appears as an empty string.
  if (control && names != nullptr) names->push_back(name);
  if (control) {
    if (name.find_first_not_of(" \t\n") == std::string::npos) {
      findings.push_back("no name: " + describe(object, role, name));
    } else if (digitsOnly(name)) {
      findings.push_back("named by digits only: " + describe(object, role, name));
    }
    if (focusable && vagueRole(role)) findings.push_back("no control role: " + describe(object, role, name));
    // Disabled controls are exempt, as they are not expected to take the focus.
    if (enabled && !focusable && !through) findings.push_back("not reachable from the keyboard: " + describe(object, role, name));
  }
  const int n = atk_object_get_n_accessible_children(object);
  for (int i = 0; i < n; ++i) {
    AtkObject* child = atk_object_ref_accessible_child(object, i);
    if (child == nullptr) continue;
    // Once set, `through` holds for all deeper levels, not just for direct children.
    walk(child, findings, names, through || (control && focusable));
    g_object_unref(child);
  }
}

}  // namespace

std::vector<std::string> accessibilityFindings(Gtk::Widget& root) {
  std::vector<std::string> findings;
  // The accessible belongs to the widget, so it is not released here.
  walk(gtk_widget_get_accessible(root.gobj()), findings, nullptr, false);
  return findings;
}

std::vector<std::string> spokenControls(Gtk::Widget& root) {
  std::vector<std::string> findings;
  std::vector<std::string> names;
  walk(gtk_widget_get_accessible(root.gobj()), findings, &names, false);
  return names;
}

}  // namespace zunt::testing
