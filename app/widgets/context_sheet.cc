/*
 * Takes a blurred still of the window, lays a preview card and an actions card over it, and
 * suspends until the layer is popped. Taps and keys all end in close(), which stores the answer in
 * an optional shared with the waiting coroutine and then pops the navigator. The coroutine reads
 * that optional afterwards, so it does not need the layer any more. The preview must be set before
 * the actions, because the column stacks its cards in call order. Card backgrounds are painted by
 * the column, while the entrance animates opacity and drawing scale without touching the layout.
 */
#include "widgets/context_sheet.h"

#include <atkmm/object.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturemultipress.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/stylecontext.h>

#include "toolkit/backdrop_blur.h"
#include "toolkit/curves.h"
#include "toolkit/navigator.h"
#include "toolkit/tween.h"
#include "widgets/paint.h"

namespace zunt::widgets {

namespace {

// The icon is a label as well, so the row rules reach it, including the error colour. Its own rule
// has two classes and therefore wins on size, 26 pixels over 17.
constexpr const char* kSheetCss = R"(
.context-card { border-radius: 18px; box-shadow: 0 4px 12px rgba(0,0,0,0.38); }
.context-card.dark { background-color: @surface_container_high; }
.context-card.light { background-color: @surface_container_lowest; }
.context-actions { border-radius: 28px; }
.context-column, .context-column viewport { background: transparent; border: none; }
.context-row label { font-size: 17px; color: @on_surface; }
.context-row.destructive label { color: @error; }
.context-row .icon { font-family: "Material Icons"; font-size: 26px; }
)";

// The style sheet is parsed on first use and then shared by the sheets that follow.
Glib::RefPtr<Gtk::CssProvider> sheetStyle() {
  static Glib::RefPtr<Gtk::CssProvider> provider = [] {
    auto p = Gtk::CssProvider::create();
    p->load_from_data(kSheetCss);
    return p;
  }();
  return provider;
}

// A provider added to a style context serves that widget alone, not its children, which is why
// whole rows go through styledTree.
void styled(Gtk::Widget& widget, std::initializer_list<const char*> classes) {
  auto context = widget.get_style_context();
  context->add_provider(sheetStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  for (const char* c : classes) context->add_class(c);
}

// Applies the sheet's style to a widget and all it holds.
void styledTree(Gtk::Widget& widget) {
  widget.get_style_context()->add_provider(sheetStyle(), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (Gtk::Widget* child : container->get_children()) styledTree(*child);
  }
}

// The full-window layer: the blurred still, tinted, and over it the column.
class SheetLayer : public Gtk::Overlay {
 public:
  SheetLayer(Cairo::RefPtr<Cairo::ImageSurface> still, bool dark, std::shared_ptr<std::optional<std::string>> result)
      : still_(std::move(still)), dark_(dark), result_(std::move(result)) {
    set_name("context-sheet");
    backdrop_.set_name("context-backdrop");
    backdrop_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
      cr->set_source(still_, 0, 0);
      cr->paint();
      // The tint keeps the cards readable over the still: in the dark theme a white pixel of 255
      // falls to about 166, in the light one a black pixel rises to about 64.
      if (dark_) {
        cr->set_source_rgba(0, 0, 0, 0.35);
      } else {
        cr->set_source_rgba(1, 1, 1, 0.25);
      }
      cr->paint();
      // True stops the default drawing, as the area is already fully painted.
      return true;
    });
    backdropBox_.add(backdrop_);
    backdropBox_.set_visible_window(false);
    backdropTap_ = Gtk::GestureMultiPress::create(backdropBox_);
    backdropTap_->signal_released().connect([this](int, double, double) { close(std::nullopt); });
    add(backdropBox_);

    // The 16 pixels around the column lie inside the scrolling view, so that the cards' shadows
    // have room there instead of being cut at the view's edge.
    scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll_.set_propagate_natural_height(true);
    scroll_.set_propagate_natural_width(true);
    // 340 for the cards plus 16 on both sides makes 372, so the margins do not eat into the cards'
    // width.
    scroll_.set_max_content_width(kContextSheetMaxWidth + 2 * kContextSheetMargin);
    scroll_.set_halign(Gtk::ALIGN_START);
    scroll_.set_valign(Gtk::ALIGN_START);
    scroll_.set_name("context-scroll");
    column_.set_name("context-column");
    column_.set_orientation(Gtk::ORIENTATION_VERTICAL);
    column_.set_spacing(12);
    column_.set_margin_start(kContextSheetMargin);
    column_.set_margin_end(kContextSheetMargin);
    column_.set_margin_top(kContextSheetMargin);
    column_.set_margin_bottom(kContextSheetMargin);
    // The cards are drawn here, under their content: an event box clips what it draws to itself,
    // which would cut the rounded cards' shadows square.
    column_.signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
          for (Gtk::Widget* card : {static_cast<Gtk::Widget*>(&previewCard_), static_cast<Gtk::Widget*>(&actionsCard_)}) {
            if (!card->get_visible()) continue;
            const Gtk::Allocation a = card->get_allocation();
            const Gtk::Allocation c = column_.get_allocation();
            // Both allocations are measured from the same window, but this context starts at the
            // column's own corner. A card at y 152 in a column at y 116 is therefore painted at
            // 36.
            card->get_style_context()->render_background(cr, a.get_x() - c.get_x(), a.get_y() - c.get_y(),
                                                         a.get_width(), a.get_height());
          }
          // False lets the default handler go on and draw the children over these backgrounds.
          return false;
        },
        false);
    scroll_.set_shadow_type(Gtk::SHADOW_NONE);
    scroll_.add(column_);
    styled(scroll_, {"context-column"});
    // A box cannot scroll by itself, so add() wrapped it in a viewport. That widget needs the
    // provider too, or its own background could hide the still.
    if (auto* viewport = scroll_.get_child()) styled(*viewport, {});
    // The entrance grows the sheet from its top-left corner.
    scroll_.signal_draw().connect(
        [this](const Cairo::RefPtr<Cairo::Context>& cr) {
          // The default handler draws next with this same context, so the whole column is scaled.
          // Only the picture changes: allocations, and with them the tap areas, stay at full size.
          cr->scale(scale_, scale_);
          return false;
        },
        false);
    add_overlay(scroll_);
    // The entrance starts once the layer is on screen, where its frame clock paces it.
    set_opacity(0);
    scale_ = kContextSheetStartScale;
    // A widget can be mapped more than once, and entered_ keeps the entrance from playing again.
    signal_map().connect([this] {
      if (!entered_) enter();
      entered_ = true;
    });
  }

  // Fades the whole layer in and grows the sheet from 94 % to its size.
  void enter() {
    // Halfway along the eased value, at v = 0.5, the opacity is 0.5 and the scale 0.94 + 0.06 *
    // 0.5 = 0.97. The scale is a plain number GTK knows nothing of, hence the explicit redraw.
    enter_.start(
        0.0, 1.0, kContextSheetEnter, toolkit::Curves::easeOutCubic,
        [this](double v) {
          set_opacity(v);
          scale_ = kContextSheetStartScale + (1 - kContextSheetStartScale) * v;
          scroll_.queue_draw();
        });
  }

  // The preview must not be null, since it is dereferenced here. The layer keeps ownership of it
  // and the card merely contains it.
  void setPreview(std::unique_ptr<Gtk::Widget> preview) {
    preview_ = std::move(preview);
    previewCard_.set_name("context-preview");
    previewCard_.set_visible_window(false);
    previewCard_.add(*preview_);
    styled(previewCard_, {"context-card", dark_ ? "dark" : "light"});
    previewTap_ = Gtk::GestureMultiPress::create(previewCard_);
    // An action whose id is also "open" could not be told apart from a tap on the preview.
    previewTap_->signal_released().connect([this](int, double, double) { close("open"); });
    column_.pack_start(previewCard_, Gtk::PACK_SHRINK);
  }

  void setActions(const std::vector<SheetAction>& actions) {
    actionRows_.set_orientation(Gtk::ORIENTATION_VERTICAL);
    actionRows_.set_margin_top(8);
    actionRows_.set_margin_bottom(8);
    actionsCard_.set_name("context-actions");
    actionsCard_.set_visible_window(false);
    actionsCard_.add(actionRows_);
    styled(actionsCard_, {"context-card", "context-actions", dark_ ? "dark" : "light"});
    for (const SheetAction& action : actions) {
      auto* row = Gtk::manage(new Gtk::EventBox());
      // Without a visible window the row paints no background of its own, so the card drawn
      // underneath shows through.
      row->set_visible_window(false);
      row->set_name("context-" + action.id);
      auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 20));
      line->set_margin_start(24);
      line->set_margin_end(24);
      line->set_margin_top(13);
      line->set_margin_bottom(13);
      // The label's text is the icon's name; the Material Icons font turns it into the glyph by
      // ligature.
      auto* icon = Gtk::manage(new Gtk::Label(action.icon));
      icon->get_style_context()->add_class("icon");
      auto* label = Gtk::manage(new Gtk::Label(action.label));
      label->set_xalign(0);
      label->set_line_wrap(true);
      line->pack_start(*icon, Gtk::PACK_SHRINK);
      line->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
      row->add(*line);
      styled(*row, {"context-row"});
      if (action.destructive) row->get_style_context()->add_class("destructive");
      // This comes after the row is filled, as it reaches only the children present at that
      // moment.
      styledTree(*row);
      if (action.destructive) {
        icon->get_style_context()->add_class("destructive");
        // The icon follows the row's colour.
        label->get_style_context()->add_class("destructive");
      }
      auto tap = Gtk::GestureMultiPress::create(*row);
      const std::string id = action.id;
      tap->signal_released().connect([this, id](int, double, double) { close(id); });
      // Each action is a button for the keyboard and for a screen reader too.
      row->set_can_focus(true);
      row->add_events(Gdk::KEY_PRESS_MASK);
      row->signal_key_press_event().connect([this, id](GdkEventKey* event) {
        // Other keys return false and travel on, so Tab can still move the focus.
        if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_space)
          return false;
        close(id);
        return true;
      });
      row->get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
      row->get_accessible()->set_name(action.label);
      showFocusRing(*row);
      // A gesture is not owned by its widget in GTK 3; dropping this reference would end the row's
      // taps.
      rowTaps_.push_back(tap);
      actionRows_.pack_start(*row, Gtk::PACK_SHRINK);
    }
    column_.pack_start(actionsCard_, Gtk::PACK_SHRINK);
  }

 private:
  void close(std::optional<std::string> result) {
    // The first answer wins. A second release during the pop would otherwise overwrite it and pop
    // the page underneath.
    if (closed_) return;
    closed_ = true;
    *result_ = std::move(result);
    // The answer is stored before the pop, because popping is what lets the waiting coroutine go
    // on and read it.
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  }

  Cairo::RefPtr<Cairo::ImageSurface> still_;
  bool dark_;
  std::shared_ptr<std::optional<std::string>> result_;
  bool closed_ = false;
  Gtk::EventBox backdropBox_;
  Gtk::DrawingArea backdrop_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box column_;
  Gtk::EventBox previewCard_;
  std::unique_ptr<Gtk::Widget> preview_;
  Gtk::EventBox actionsCard_;
  Gtk::Box actionRows_;
  double scale_ = 1;
  bool entered_ = false;
  toolkit::Tween enter_{*this};
  Glib::RefPtr<Gtk::GestureMultiPress> backdropTap_, previewTap_;
  std::vector<Glib::RefPtr<Gtk::GestureMultiPress>> rowTaps_;
};

}  // namespace

engine::Task<std::optional<std::string>> showContextSheet(Gtk::Widget& context, std::vector<SheetAction> actions,
                                                          std::unique_ptr<Gtk::Widget> preview) {
  toolkit::Navigator* nav = toolkit::Navigator::of(context);
  if (nav == nullptr) co_return std::nullopt;
  // The still comes from the whole window, its own background included, when the navigator fills it.
  toolkit::BackdropBlur blur(kContextSheetSigma);
  Gtk::Widget* shown = nav->get_toplevel();
  // The still is painted from the layer's corner at its own size, so the whole window serves only
  // when the navigator has the same width and height. Otherwise the picture would be shifted
  // against what lies behind.
  if (shown == nullptr || shown->get_allocated_width() != nav->get_allocated_width() ||
      shown->get_allocated_height() != nav->get_allocated_height()) {
    shown = nav;
  }
  // The picture is taken before the push, or the sheet would appear in its own backdrop.
  auto still = blur.picture(*shown);
  // It starts as none, so a pop that does not pass through close() answers none.
  auto result = std::make_shared<std::optional<std::string>>();
  auto layer = std::make_unique<SheetLayer>(still, darkTheme(*nav), result);
  layer->setPreview(std::move(preview));
  layer->setActions(actions);
  layer->show_all();
  co_await nav->push(std::move(layer));
  co_return *result;
}

}  // namespace zunt::widgets
