/*
 * Shows a message's text in a label, with links and search matches marked, together with its
 * footer; a long text can be drawn as a faded excerpt with a toggle. The constructor fixes one of
 * two layouts, and rebuild() then derives what is drawn: whole text or excerpt, links, markup and
 * attributes. Texts are kept in UTF-16 and turned into UTF-8 for GTK. onLink and nameLink find a
 * link by its index in links_ and cut its text from drawn_, so those two must change together.
 */
#include "widgets/expandable_message_text.h"

#include <glib.h>

#include <set>

#include "engine/task.h"
#include "l10n/tr.h"
#include "widgets/open_link.h"
#include "state/links.h"
#include "toolkit/row_resize.h"
#include "widgets/dialogs.h"
#include "widgets/expandable_text_model.h"
#include "widgets/kit_style.h"
#include "widgets/paint.h"

namespace zunt::widgets {

namespace {

constexpr double kFadeHeight = 44;
constexpr std::uint32_t kHighlight = 0xFFFFD54F;
// Stands in the text for the footer's room: shaped as an empty box of the footer's size.
constexpr std::u16string_view kFooterRoom = u"\uFFFC";

// The expanded messages: kept for the life of the process, never written anywhere.
std::set<std::int64_t>& expandedMessages() {
  static std::set<std::int64_t> ids;
  return ids;
}

std::string rgb(std::uint32_t argb) {
  char out[8];
  g_snprintf(out, sizeof out, "#%06X", argb & 0xFFFFFF);
  return out;
}

std::string escaped(std::u16string_view text) {
  const std::string plain = state::utf8(text);
  gchar* escapedText = g_markup_escape_text(plain.data(), static_cast<gssize>(plain.size()));
  std::string out(escapedText);
  g_free(escapedText);
  return out;
}

}  // namespace

void FadeBox::setFading(bool fading) {
  fading_ = fading;
  queue_draw();
}

// Draws the children into a group and paints it through a vertical mask: opaque down to 44 px
// above the bottom, then falling to 15 %. Stops are fractions of the height, so 200 px gives (200
// - 44) / 200 = 0.78. A box of 44 px or less fades from its top, which also keeps a height of 0
// out of the division.
bool FadeBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!fading_) return Gtk::Box::on_draw(cr);
  const double h = get_allocated_height();
  cr->push_group();
  Gtk::Box::on_draw(cr);
  auto content = cr->pop_group();
  auto mask = Cairo::LinearGradient::create(0, 0, 0, h);
  const double opaqueTo = h <= kFadeHeight ? 0 : (h - kFadeHeight) / h;
  mask->add_color_stop_rgba(0, 0, 0, 0, 1);
  mask->add_color_stop_rgba(opaqueTo, 0, 0, 0, 1);
  mask->add_color_stop_rgba(1, 0, 0, 0, 0.15);
  cr->set_source(content);
  cr->mask(mask);
  return true;
}

// excerpt_ is computed from text_, so text_ must be declared before it in the class.
ExpandableMessageText::ExpandableMessageText(std::int64_t messageId, std::string text, MessageTextStyle style,
                                             std::uint32_t linkColor, Gtk::Widget& footer, FooterSize footerSize,
                                             std::optional<std::string> searchQuery)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      messageId_(messageId),
      text_(state::utf16(text)),
      excerpt_(textExcerpt(text_)),
      style_(style),
      footer_(footer),
      footerSize_(footerSize),
      query_(std::move(searchQuery)) {
  set_name("expandable-text");
  label_.set_name("message-text");
  label_.set_line_wrap(true);
  label_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label_.set_xalign(0);
  label_.set_yalign(0);
  label_.set_track_visited_links(false);
  // Connected ahead of GTK's own handler: the href is an index, not an address, and onLink's true
  // keeps GTK from trying to open it.
  label_.signal_activate_link().connect(sigc::mem_fun(*this, &ExpandableMessageText::onLink), false);

  // A short text has the footer laid over its bottom end corner, in the room rebuild() leaves for
  // it; a long one has it in a row under the text, opposite the toggle.
  if (!isLong()) {
    overlay_.add(label_);
    footer_.set_halign(Gtk::ALIGN_END);
    footer_.set_valign(Gtk::ALIGN_END);
    overlay_.add_overlay(footer_);
    pack_start(overlay_, Gtk::PACK_SHRINK);
  } else {
    long_ = std::make_unique<LongParts>();
    LongParts& parts = *long_;
    parts.fade.pack_start(label_, Gtk::PACK_SHRINK);
    pack_start(parts.fade, Gtk::PACK_SHRINK);
    parts.separator.set_size_request(-1, 1);
    parts.separator.set_margin_top(6);
    parts.separator.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
      setArgb(cr, style_.color, 0.25);
      cr->paint();
      return true;
    });
    pack_start(parts.separator, Gtk::PACK_SHRINK);
    Pango::AttrList toggleAttrs;
    auto toggleSize = Pango::Attribute::create_attr_size_absolute(14 * PANGO_SCALE);
    auto toggleWeight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD);
    toggleAttrs.insert(toggleSize);
    toggleAttrs.insert(toggleWeight);
    parts.toggleText.set_attributes(toggleAttrs);
    parts.toggleRow.pack_start(parts.toggleText, Gtk::PACK_SHRINK);
    parts.toggleRow.pack_start(parts.arrow, Gtk::PACK_SHRINK);
    parts.toggle.add(parts.toggleRow);
    parts.toggle.set_name("expandable-toggle");
    parts.toggle.set_relief(Gtk::RELIEF_NONE);
    parts.toggle.get_style_context()->add_class("expandable-toggle");
    setInk(parts.toggle, linkColor);
    setInk(parts.toggleText, linkColor);
    setInk(parts.arrow, linkColor);
    parts.toggle.signal_clicked().connect(sigc::mem_fun(*this, &ExpandableMessageText::onToggle));
    parts.row.pack_start(parts.toggle, Gtk::PACK_SHRINK);
    footer_.set_valign(Gtk::ALIGN_CENTER);
    parts.row.pack_end(footer_, Gtk::PACK_SHRINK);
    pack_start(parts.row, Gtk::PACK_SHRINK);
  }
  rebuild();
  show_all_children();
}

// Another holder of a reference may keep the label's accessible alive, so the handler that carries
// this is removed. Testing linksWatched_ first avoids making an accessible just for that.
ExpandableMessageText::~ExpandableMessageText() {
  afterFrame_.disconnect();
  if (linksWatched_) g_signal_handlers_disconnect_by_data(label_.get_accessible()->gobj(), this);
}

std::optional<std::string> ExpandableMessageText::excerpt(std::string_view text) {
  const auto cut = textExcerpt(state::utf16(text));
  if (!cut) return std::nullopt;
  return state::utf8(*cut);
}

// The choice belongs to the message id, not to the widget, so it also holds for a new widget
// showing the same message.
bool ExpandableMessageText::expandedByUser(std::int64_t messageId) { return expandedMessages().contains(messageId); }

void ExpandableMessageText::setSearchQuery(std::optional<std::string> query) {
  if (query == query_) return;
  query_ = std::move(query);
  rebuild();
}

// Reuses the widget for new content. False when the text needs the other layout, long instead of
// short or the reverse; nothing has been changed by then. Equal content returns true without a
// rebuild.
bool ExpandableMessageText::setContent(std::int64_t messageId, const std::string& text, MessageTextStyle style,
                                       FooterSize footerSize, std::optional<std::string> searchQuery) {
  std::u16string wide = state::utf16(text);
  std::optional<std::u16string> cut = textExcerpt(wide);
  if (cut.has_value() != isLong()) return false;
  if (messageId == messageId_ && wide == text_ && style.size == style_.size && style.color == style_.color &&
      footerSize.width == footerSize_.width && footerSize.height == footerSize_.height && searchQuery == query_)
    return true;
  // A toggle waiting for its frame belonged to the message shown before.
  afterFrame_.disconnect();
  messageId_ = messageId;
  text_ = std::move(wide);
  excerpt_ = std::move(cut);
  style_ = style;
  footerSize_ = footerSize;
  query_ = std::move(searchQuery);
  rebuild();
  return true;
}

void ExpandableMessageText::rebuild() {
  const std::string whole = state::utf8(text_);
  // Searched in the whole text even when the excerpt may be drawn: drawnWhole weighs the matches
  // with the user's choice and the excerpt's length.
  const std::vector<state::TextRange> search = query_ ? state::matchRanges(whole, *query_) : std::vector<state::TextRange>{};
  whole_ = !isLong() || widgets::drawnWhole(expandedByUser(messageId_), search,
                                            static_cast<std::int32_t>(excerpt_->size()));
  drawn_ = whole_ ? text_ : *excerpt_ + u"…";
  // Found in what is drawn, not in text_, so that the offsets fit drawn_. Both are set before
  // set_markup, because nameLink reads them if the label makes its links during that call.
  links_ = state::findLinks(drawn_);
  const auto runs = textRuns(static_cast<std::int32_t>(drawn_.size()), search, links_);

  // Escaped text in spans: the peer's text never becomes markup.
  std::string markup;
  std::optional<state::TextRange> inLink;
  const std::string body = rgb(style_.color);
  for (const TextRun& run : runs) {
    // A link partly covered by a match comes in several runs, and the anchor stays open while the
    // link is the same: a link at 0 to 10 with a match at 3 to 5 gives three spans in one anchor.
    // Separate anchors would count as three links and upset the index nameLink relies on.
    if (inLink && run.link != inLink) {
      markup += "</a>";
      inLink.reset();
    }
    if (run.link && !inLink) {
      const auto index = std::find(links_.begin(), links_.end(), *run.link) - links_.begin();
      // The index stands for the link, so no message text gets into the attribute.
      markup += "<a href=\"" + std::to_string(index) + "\">";
      inLink = run.link;
    }
    const std::u16string_view piece = std::u16string_view(drawn_).substr(static_cast<std::size_t>(run.start),
                                                                         static_cast<std::size_t>(run.end - run.start));
    markup += run.highlighted ? "<span background=\"" + rgb(kHighlight) + "\" foreground=\"#000000\">"
                              : "<span foreground=\"" + body + "\">";
    markup += escaped(piece) + "</span>";
  }
  if (inLink) markup += "</a>";
  if (!isLong()) markup += state::utf8(kFooterRoom);
  label_.set_markup(markup);

  Pango::AttrList attrs;
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(style_.size * PANGO_SCALE));
  attrs.insert(size);
  if (!isLong()) {
    // Attribute positions are UTF-8 bytes of the text without its markup: "Hé" is 3 bytes and
    // U+FFFC 3 more, so the shape covers 3 to 6.
    const auto start = static_cast<unsigned>(state::utf8(drawn_).size());
    // The box stands on the baseline, hence the negative top, and is in Pango units. When the last
    // line has no room for it, it wraps to the next, so the text stays clear of the footer.
    const Pango::Rectangle room(0, -footerSize_.height * PANGO_SCALE, footerSize_.width * PANGO_SCALE,
                                footerSize_.height * PANGO_SCALE);
    auto shape = Pango::Attribute::create_attr_shape(room, room);
    shape.set_start_index(start);
    shape.set_end_index(start + static_cast<unsigned>(state::utf8(kFooterRoom).size()));
    attrs.insert(shape);
  }
  label_.set_attributes(attrs);
  nameLinks();

  if (isLong()) {
    long_->fade.setFading(!whole_);
    long_->toggleText.set_text(l10n::tr(whole_ ? "show_less" : "read_more"));
    long_->arrow.setIcon(whole_ ? "expand_less" : "expand_more");
    long_->toggle.get_accessible()->set_name(long_->toggleText.get_text());
  }
}

void ExpandableMessageText::nameLinks() {
  // GTK gives a label's links no spoken name, and makes them again as it likes: each is named by
  // its own text now and whenever it is made again.
  // A text without links needs nothing here (and its accessible is made only when asked for).
  if (links_.empty() && !linksWatched_) return;
  AtkObject* label = label_.get_accessible()->gobj();
  // Connected once for the widget's life; the handler reads links_ when called, so later rebuilds
  // need no new one.
  if (!linksWatched_) {
    linksWatched_ = true;
    g_signal_connect(label, "children-changed::add",
                     G_CALLBACK(+[](AtkObject*, guint index, gpointer child, gpointer self) {
                       static_cast<ExpandableMessageText*>(self)->nameLink(static_cast<int>(index),
                                                                           static_cast<AtkObject*>(child));
                     }),
                     this);
  }
  const int count = atk_object_get_n_accessible_children(label);
  for (int i = 0; i < count; ++i) {
    AtkObject* link = atk_object_ref_accessible_child(label, i);
    if (link == nullptr) continue;
    nameLink(i, link);
    g_object_unref(link);
  }
}

// Relies on the label's children coming in the order of links_; an index past the end is ignored.
void ExpandableMessageText::nameLink(int index, AtkObject* link) {
  if (link == nullptr || index < 0 || index >= static_cast<int>(links_.size())) return;
  const auto [start, end] = links_[static_cast<std::size_t>(index)];
  const std::string text = state::utf8(std::u16string_view(drawn_).substr(static_cast<std::size_t>(start),
                                                                         static_cast<std::size_t>(end - start)));
  atk_object_set_name(link, text.c_str());
}

void ExpandableMessageText::onToggle() {
  const int oldHeight = get_allocated_height();
  auto& ids = expandedMessages();
  // erase() returns 0 when the id was absent, so this flips the state.
  if (!ids.erase(messageId_)) ids.insert(messageId_);
  rebuild();
  // Measured when the next frame paints: its layout is done by then.
  afterFrame_.disconnect();
  // An unrealized widget has no frame clock, so no height is reported. Otherwise the next paint
  // reports once, and a second click before it replaces the report.
  if (auto clock = get_frame_clock()) {
    afterFrame_ = clock->signal_paint().connect([this, oldHeight] {
      afterFrame_.disconnect();
      reportHeight(oldHeight);
    });
    clock->request_phase(Gdk::FRAME_CLOCK_PHASE_PAINT);
  }
}

// An unmapped widget, an unchanged height or no listener above it means no report.
void ExpandableMessageText::reportHeight(int oldHeight) {
  if (!get_mapped()) return;
  const int newHeight = get_allocated_height();
  if (newHeight == oldHeight) return;
  if (toolkit::RowResizeListener* list = toolkit::rowResizeListenerOf(*this)) list->rowResized(*this, oldHeight, newHeight);
}

// Returns true even when nothing is opened, since false would pass the index on to GTK as an
// address. An index past links_, or a text for which linkUri gives no address, is dropped.
bool ExpandableMessageText::onLink(const Glib::ustring& index) {
  const std::size_t i = std::strtoul(index.c_str(), nullptr, 10);
  if (i >= links_.size()) return true;
  const auto [start, end] = links_[i];
  const std::string linkText = state::utf8(std::u16string_view(drawn_).substr(static_cast<std::size_t>(start),
                                                                              static_cast<std::size_t>(end - start)));
  if (const auto address = state::linkUri(linkText)) openLink(*this, *address);
  return true;
}

}  // namespace zunt::widgets
