/*
 * Holds the whole component style sheet as one string and hands it out through one function. The
 * text depends on its @ colour names and type-scale classes being defined elsewhere, so alone it
 * is not a finished theme. Base rules come first in each section, variants such as .filled follow,
 * then states. A class and a pseudo-class weigh the same in CSS, so button.m3-button:disabled
 * beats button.m3-button.filled only because it stands later; moving it up would leave disabled
 * buttons in their active colours. Opaque containers blend their state layer with mix(), and
 * transparent ones lay it on with alpha().
 */
#include "toolkit/style_sheet.h"

namespace zunt::toolkit {

// Sizes follow Material 3: buttons 40 px high and fully rounded, icon buttons 40 px round with a
// 24 px icon, top bars 64 px, list items 56/72/88 px, chips 32 px with 8 px corners, text fields
// 56 px with a 1 px outline and 4 px corners, dialogs with 28 px corners. GTK's min-height and
// min-width size the content box, so borders and paddings are subtracted from those heights.
// State layers: 8 % of the content colour on hover, 10 % when pressed or focused; disabled content is
// on-surface at 38 %, disabled containers on-surface at 12 %.
const std::string& componentStyleSheet() {
  // Built once, on the first call. The sizes are sums of content, padding and border: a check box
  // is 14 + 2×2 = 18 px, and 2×11 padding makes its 40 px target; a radio ring is 10 + 2×3 + 2×2 =
  // 20 px, and 2×10 makes 40. An outlined button is 38 + 2×1 = 40 px, so a changed border needs
  // the opposite change in height and padding. The switch's content is 48 × 28 inside 2 px
  // borders, and each slider half is 24 px wide: side margins of 4 leave a 16 px handle, and zero
  // margins a 24 px one.
  static const std::string css = R"css(
/* The application's root view: the page colour and the default text colour. */
.m3-root { background-color: @surface; color: @on_surface; }

/* ---- Common buttons -------------------------------------------------------------------------- */
button.m3-button {
  min-height: 40px; min-width: 16px; padding: 0 24px;
  border: none; border-radius: 20px;
  background-color: transparent; background-image: none; box-shadow: none;
  text-shadow: none; -gtk-icon-shadow: none;
  outline-color: @secondary; outline-style: solid; outline-width: 2px; outline-offset: 2px;
  -gtk-outline-radius: 22px;
  transition: background-color 150ms linear, color 150ms linear, box-shadow 150ms linear,
              border-color 150ms linear;
}
button.m3-button label, button.m3-button image, button.m3-icon-button image,
button.m3-chip label, button.m3-chip image { color: inherit; text-shadow: none; -gtk-icon-shadow: none; }
button.m3-button.with-icon { padding: 0 24px 0 16px; }

button.m3-button.filled { background-color: @primary; color: @on_primary; }
button.m3-button.filled:hover {
  background-color: mix(@primary, @on_primary, 0.08);
  box-shadow: 0 1px 2px alpha(@shadow, 0.3), 0 1px 3px 1px alpha(@shadow, 0.15);
}
button.m3-button.filled:active { background-color: mix(@primary, @on_primary, 0.10); box-shadow: none; }

button.m3-button.tonal { background-color: @secondary_container; color: @on_secondary_container; }
button.m3-button.tonal:hover {
  background-color: mix(@secondary_container, @on_secondary_container, 0.08);
  box-shadow: 0 1px 2px alpha(@shadow, 0.3), 0 1px 3px 1px alpha(@shadow, 0.15);
}
button.m3-button.tonal:active { background-color: mix(@secondary_container, @on_secondary_container, 0.10); box-shadow: none; }

button.m3-button.elevated {
  background-color: @surface_container_low; color: @primary;
  box-shadow: 0 1px 2px alpha(@shadow, 0.3), 0 1px 3px 1px alpha(@shadow, 0.15);
}
button.m3-button.elevated:hover {
  background-color: mix(@surface_container_low, @primary, 0.08);
  box-shadow: 0 1px 2px alpha(@shadow, 0.3), 0 2px 6px 2px alpha(@shadow, 0.15);
}
button.m3-button.elevated:active { background-color: mix(@surface_container_low, @primary, 0.10); }

button.m3-button.outlined { min-height: 38px; padding: 0 23px; border: 1px solid @outline; color: @primary; }
button.m3-button.outlined.with-icon { padding: 0 23px 0 15px; }
button.m3-button.outlined:hover { background-color: alpha(@primary, 0.08); }
button.m3-button.outlined:active { background-color: alpha(@primary, 0.10); }

button.m3-button.text { padding: 0 12px; min-width: 40px; color: @primary; }
button.m3-button.text.with-icon { padding: 0 16px 0 12px; }
button.m3-button.text:hover { background-color: alpha(@primary, 0.08); }
button.m3-button.text:active { background-color: alpha(@primary, 0.10); }

/* Destructive actions take the error colours. */
button.m3-button.filled.destructive { background-color: @error; color: @on_error; }
button.m3-button.filled.destructive:hover { background-color: mix(@error, @on_error, 0.08); }
button.m3-button.text.destructive, button.m3-button.outlined.destructive { color: @error; }
button.m3-button.text.destructive:hover, button.m3-button.outlined.destructive:hover { background-color: alpha(@error, 0.08); }

button.m3-button:disabled { background-color: alpha(@on_surface, 0.12); color: alpha(@on_surface, 0.38); box-shadow: none; }
button.m3-button.text:disabled { background-color: transparent; }
button.m3-button.outlined:disabled { background-color: transparent; border-color: alpha(@on_surface, 0.12); }

/* ---- Icon buttons ---------------------------------------------------------------------------- */
button.m3-icon-button {
  min-width: 24px; min-height: 24px; padding: 8px;
  border: none; border-radius: 20px;
  background-color: transparent; background-image: none; box-shadow: none;
  color: @on_surface_variant; -gtk-icon-shadow: none;
  outline-color: @secondary; outline-style: solid; outline-width: 2px; outline-offset: 2px;
  -gtk-outline-radius: 22px;
  transition: background-color 150ms linear, color 150ms linear;
}
button.m3-icon-button:hover { background-color: alpha(@on_surface_variant, 0.08); }
button.m3-icon-button:active { background-color: alpha(@on_surface_variant, 0.10); }
button.m3-icon-button:checked { color: @primary; }
button.m3-icon-button:checked:hover { background-color: alpha(@primary, 0.08); }
button.m3-icon-button.filled { background-color: @primary; color: @on_primary; }
button.m3-icon-button.filled:hover { background-color: mix(@primary, @on_primary, 0.08); }
button.m3-icon-button.filled:active { background-color: mix(@primary, @on_primary, 0.10); }
button.m3-icon-button.tonal { background-color: @secondary_container; color: @on_secondary_container; }
button.m3-icon-button.tonal:hover { background-color: mix(@secondary_container, @on_secondary_container, 0.08); }
button.m3-icon-button.tonal:active { background-color: mix(@secondary_container, @on_secondary_container, 0.10); }
button.m3-icon-button.outlined { padding: 7px; border: 1px solid @outline; }
button.m3-icon-button:disabled { color: alpha(@on_surface, 0.38); background-color: transparent; }
button.m3-icon-button.filled:disabled, button.m3-icon-button.tonal:disabled { background-color: alpha(@on_surface, 0.12); }
button.m3-icon-button.outlined:disabled { border-color: alpha(@on_surface, 0.12); }

/* ---- Top bars -------------------------------------------------------------------------------- */
.m3-top-bar { min-height: 64px; padding: 0 4px; background-color: @surface_container; color: @on_surface; }
.m3-top-bar .title { color: @on_surface; }
.m3-top-bar .leading button.m3-icon-button { color: @on_surface; }

/* ---- List tiles ------------------------------------------------------------------------------ */
.m3-list-tile { background-color: transparent; background-image: none; transition: background-image 150ms linear; }
.m3-list-tile > .tile-content { min-height: 40px; padding: 8px 24px 8px 16px; }
.m3-list-tile.two-line > .tile-content { min-height: 56px; }
.m3-list-tile.three-line > .tile-content { min-height: 64px; padding-top: 12px; padding-bottom: 12px; }
.m3-list-tile.activatable:hover { background-image: linear-gradient(alpha(@on_surface, 0.08), alpha(@on_surface, 0.08)); }
.m3-list-tile.activatable:active,
.m3-list-tile.activatable:focus { background-image: linear-gradient(alpha(@on_surface, 0.10), alpha(@on_surface, 0.10)); }
.m3-list-tile .title { color: @on_surface; }
.m3-list-tile .subtitle { color: @on_surface_variant; }
.m3-list-tile .leading, .m3-list-tile .trailing { color: @on_surface_variant; }
.m3-list-tile.selected .title, .m3-list-tile.selected .leading { color: @primary; }
.m3-list-tile.destructive .title, .m3-list-tile.destructive .leading { color: @error; }
.m3-list-tile:disabled .title, .m3-list-tile:disabled .subtitle, .m3-list-tile:disabled .leading,
.m3-list-tile:disabled .trailing { color: alpha(@on_surface, 0.38); }

/* ---- Cards ----------------------------------------------------------------------------------- */
.m3-card { border-radius: 12px; background-image: none; }
.m3-card.elevated {
  background-color: @surface_container_low;
  box-shadow: 0 1px 2px alpha(@shadow, 0.3), 0 1px 3px 1px alpha(@shadow, 0.15);
}
.m3-card.filled { background-color: @surface_container_highest; }
.m3-card.outlined { background-color: @surface; border: 1px solid @outline_variant; }
.m3-card.activatable:hover { background-image: linear-gradient(alpha(@on_surface, 0.08), alpha(@on_surface, 0.08)); }
.m3-card.activatable:active,
.m3-card.activatable:focus { background-image: linear-gradient(alpha(@on_surface, 0.10), alpha(@on_surface, 0.10)); }

/* ---- Switches: a 52 × 32 track, a 16 px handle off and a 24 px handle on --------------------- */
switch.m3-switch {
  min-width: 48px; min-height: 28px; padding: 0;
  border: 2px solid @outline; border-radius: 16px;
  background-color: @surface_container_highest; background-image: none; box-shadow: none;
  color: transparent; text-shadow: none; outline-style: none;
  transition: background-color 100ms linear, border-color 100ms linear;
}
switch.m3-switch slider {
  min-width: 16px; min-height: 16px; margin: 6px 4px;
  border: none; border-radius: 12px;
  background-color: @outline; background-image: none; box-shadow: none;
  transition: background-color 100ms linear, margin 100ms linear;
}
switch.m3-switch:hover slider { background-color: @on_surface_variant; }
switch.m3-switch:checked { background-color: @primary; border-color: @primary; }
switch.m3-switch:checked slider { margin: 2px 0; background-color: @on_primary; }
switch.m3-switch:checked:hover slider { background-color: @primary_container; }
switch.m3-switch:disabled { background-color: alpha(@surface_container_highest, 0.12); border-color: alpha(@on_surface, 0.12); }
switch.m3-switch:disabled slider { background-color: alpha(@on_surface, 0.38); }
switch.m3-switch:checked:disabled { background-color: alpha(@on_surface, 0.12); border-color: transparent; }
switch.m3-switch:checked:disabled slider { background-color: @surface; }

/* ---- Check boxes and radio buttons: an 18 px box and a 20 px ring in a 40 px target ---------- */
checkbutton.m3-check, radiobutton.m3-radio {
  padding: 11px; border-radius: 20px; background-image: none; outline-style: none;
  transition: background-color 150ms linear;
}
radiobutton.m3-radio { padding: 10px; }
checkbutton.m3-check:hover, radiobutton.m3-radio:hover { background-color: alpha(@on_surface, 0.08); }
checkbutton.m3-check:checked:hover, radiobutton.m3-radio:checked:hover { background-color: alpha(@primary, 0.08); }
checkbutton.m3-check check {
  min-width: 14px; min-height: 14px; margin: 0;
  border: 2px solid @on_surface_variant; border-radius: 2px;
  background-color: transparent; background-image: none; box-shadow: none;
  color: @on_primary; -gtk-icon-source: none; -gtk-icon-shadow: none;
}
checkbutton.m3-check check:checked {
  background-color: @primary; border-color: @primary;
  -gtk-icon-source: -gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/check-symbolic.svg"));
}
checkbutton.m3-check check:indeterminate {
  background-color: @primary; border-color: @primary;
  -gtk-icon-source: -gtk-recolor(url("resource:///org/gtk/libgtk/theme/Adwaita/assets/dash-symbolic.svg"));
}
checkbutton.m3-check:disabled check { border-color: alpha(@on_surface, 0.38); }
checkbutton.m3-check:disabled check:checked, checkbutton.m3-check:disabled check:indeterminate {
  background-color: alpha(@on_surface, 0.38); border-color: transparent; color: @surface;
}
radiobutton.m3-radio radio {
  min-width: 10px; min-height: 10px; margin: 0; padding: 3px;
  border: 2px solid @on_surface_variant; border-radius: 10px;
  background-color: transparent; background-image: none; background-clip: content-box; box-shadow: none;
  -gtk-icon-source: none; -gtk-icon-shadow: none;
}
radiobutton.m3-radio radio:checked { border-color: @primary; background-color: @primary; }
radiobutton.m3-radio:disabled radio { border-color: alpha(@on_surface, 0.38); }
radiobutton.m3-radio:disabled radio:checked { background-color: alpha(@on_surface, 0.38); }

/* ---- Chips: 32 px high, 8 px corners -------------------------------------------------------- */
button.m3-chip {
  min-height: 30px; min-width: 0; padding: 0 15px;
  border: 1px solid @outline_variant; border-radius: 8px;
  background-color: transparent; background-image: none; box-shadow: none;
  color: @on_surface_variant; text-shadow: none;
  outline-color: @secondary; outline-style: solid; outline-width: 2px; outline-offset: 2px;
  -gtk-outline-radius: 10px;
  transition: background-color 150ms linear, color 150ms linear, border-color 150ms linear;
}
button.m3-chip.with-icon { padding-left: 7px; }
button.m3-chip image { color: @primary; }
button.m3-chip:hover { background-color: alpha(@on_surface_variant, 0.08); }
button.m3-chip:active { background-color: alpha(@on_surface_variant, 0.10); }
button.m3-chip:checked { background-color: @secondary_container; border-color: @secondary_container; color: @on_secondary_container; }
button.m3-chip:checked image { color: @on_secondary_container; }
button.m3-chip:checked:hover { background-color: mix(@secondary_container, @on_secondary_container, 0.08); }
button.m3-chip:disabled { color: alpha(@on_surface, 0.38); border-color: alpha(@on_surface, 0.12); }
button.m3-chip:disabled image { color: alpha(@on_surface, 0.38); }
button.m3-chip:checked:disabled { background-color: alpha(@on_surface, 0.12); }

/* ---- Outlined text fields -------------------------------------------------------------------- */
.m3-text-field entry {
  min-height: 56px; padding: 0 16px; margin: 0;
  border: none; border-radius: 4px;
  background-color: transparent; background-image: none; box-shadow: none;
  color: @on_surface; caret-color: @primary; outline-style: none;
}
.m3-text-field entry selection { background-color: alpha(@primary, 0.3); color: @on_surface; }
.m3-text-field .field .m3-icon { color: @on_surface_variant; }
.m3-text-field .field .leading { margin-left: 12px; }
.m3-text-field .field .trailing { margin-right: 12px; }
.m3-text-field .outline { color: @outline; }
.m3-text-field.hovered .outline { color: @on_surface; }
.m3-text-field .field-label { color: @on_surface_variant; }
.m3-text-field .supporting, .m3-text-field .counter { color: @on_surface_variant; }
.m3-text-field .supporting-row { padding: 4px 16px 0 16px; }
.m3-text-field.focused .outline, .m3-text-field.focused .field-label { color: @primary; }
.m3-text-field.error .outline, .m3-text-field.error .field-label, .m3-text-field.error .supporting,
.m3-text-field.error .trailing { color: @error; }
.m3-text-field:disabled entry, .m3-text-field:disabled .field-label, .m3-text-field:disabled .supporting,
.m3-text-field:disabled .counter { color: alpha(@on_surface, 0.38); }
.m3-text-field:disabled .outline { color: alpha(@on_surface, 0.12); }

/* ---- Progress indicators: the indicator in the text colour, the track as the background ---- */
.m3-progress { color: @primary; background-color: @surface_container_highest; }

/* ---- Dividers -------------------------------------------------------------------------------- */
separator.m3-divider { min-width: 1px; min-height: 1px; margin: 0; background-color: @outline_variant; background-image: none; }

/* ---- Badges: a 6 px dot, or a 16 px pill with its count ------------------------------------- */
.m3-badge {
  min-width: 8px; min-height: 16px; padding: 0 4px;
  border-radius: 8px; background-color: @error; color: @on_error;
}
.m3-badge.small { min-width: 6px; min-height: 6px; padding: 0; border-radius: 3px; }

/* ---- Tooltips -------------------------------------------------------------------------------- */
tooltip, tooltip.background {
  padding: 4px 8px; border: none; border-radius: 4px;
  background-color: @inverse_surface; background-image: none; box-shadow: none; text-shadow: none;
}
tooltip *, tooltip label { color: @inverse_on_surface; background-color: transparent; text-shadow: none; }

/* ---- Overlays -------------------------------------------------------------------------------- */
.m3-scrim { background-color: alpha(@scrim, 0.32); }
.m3-scrim.clear { background-color: transparent; }

.m3-dialog {
  padding: 24px; border-radius: 28px;
  background-color: @surface_container_high; color: @on_surface;
  box-shadow: 0 1px 3px alpha(@shadow, 0.3), 0 4px 8px 3px alpha(@shadow, 0.15);
}
.m3-dialog .icon { color: @secondary; }
.m3-dialog .icon.error { color: @error; }
.m3-dialog .headline { color: @on_surface; }
.m3-dialog .supporting { color: @on_surface_variant; }

.m3-sheet {
  border-radius: 28px 28px 0 0;
  background-color: @surface_container_low; color: @on_surface;
  box-shadow: 0 1px 2px alpha(@shadow, 0.3), 0 1px 3px 1px alpha(@shadow, 0.15);
}
.m3-sheet .drag-handle {
  min-width: 32px; min-height: 4px; margin: 22px 0;
  border-radius: 2px; background-color: alpha(@on_surface_variant, 0.4);
}

.m3-message-bar {
  min-height: 48px; padding: 0 8px 0 16px;
  border-radius: 4px; background-color: @inverse_surface; color: @inverse_on_surface;
  box-shadow: 0 1px 3px alpha(@shadow, 0.3), 0 4px 8px 3px alpha(@shadow, 0.15);
}
.m3-message-bar .message { color: @inverse_on_surface; }
.m3-message-bar button.m3-button.text { color: @inverse_primary; }
.m3-message-bar button.m3-icon-button { color: @inverse_on_surface; }
.m3-message-bar.error { background-color: @error; color: @on_error; }
.m3-message-bar.error .message, .m3-message-bar.error button.m3-button.text,
.m3-message-bar.error button.m3-icon-button { color: @on_error; }
)css";
  // Every call returns a reference to the same string, so nothing is copied and callers may keep
  // the reference while the program runs. The unit test searches this raw text, CSS comments
  // included: a '#' or "rgb(" anywhere fails it, as does an '@' followed by a word that is not a
  // listed colour role. List tiles and cards paint their hover and press layers as a flat gradient
  // in background-image, which leaves background-color underneath untouched; putting the layer in
  // background-color would replace a card's own fill while hovered. The tick and dash of the check
  // box are loaded from GTK's built-in resources.
  return css;
}

}  // namespace zunt::toolkit
