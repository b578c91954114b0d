/*
 * Draws a legal text from a JSON document and follows the links in it. The page shows a spinner,
 * fetches the document in a coroutine, then rebuilds its body from document_ and error_, the two
 * fields that decide which of its three states is drawn. Paragraph markup is cut into spans, the
 * spans become one label, and an activated link passes through legalTarget to another legal page
 * or the browser. Work that can outlast the page holds a copy of alive_ and must test it before
 * touching any member.
 */
#include "screens/legal_page.h"

#include <regex>

#include "api/api_client.h"
#include "l10n/tr.h"
#include "l10n/tr_error.h"
#include "plugins/url_launcher/url_launcher.h"
#include "screens/e2ee_views.h"
#include "state/app_state.h"
#include "toolkit/button.h"
#include "toolkit/navigator.h"
#include "widgets/page_body.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

namespace {

void nameLabelLinksNow(Gtk::Label& label, const std::vector<std::string>& texts);

// The search goes on after the inserted text, so a replacement is not scanned again: with "&amp;"
// to "&", "&amp;amp;" becomes "&amp;" and stays so. `from` must not be empty, since an empty
// pattern matches at every position.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// An entry of "paras", "items" or "outro": a text, or the text form of anything else.
std::string entryText(const boost::json::value& value) {
  if (const auto* text = value.if_string()) return std::string(*text);
  return boost::json::serialize(value);
}

// Null stands both for a missing key and for a value that is no array, so callers need one test.
// The pointer leads into `section` and is valid only while that stays unchanged.
const boost::json::array* listOf(const boost::json::object& section, std::string_view key) {
  const auto* found = section.if_contains(key);
  return found != nullptr ? found->if_array() : nullptr;
}

// A missing key and a JSON null both give an empty text; a number such as 7 gives "7" through
// entryText.
std::string textOf(const boost::json::object& document, std::string_view key) {
  const auto* found = document.if_contains(key);
  if (found == nullptr || found->is_null()) return {};
  return entryText(*found);
}

}  // namespace

// A "<" with no ">" after it is kept as text, so "a < b" survives. Tags go before entities are
// replaced; the other way round, "&lt;b&gt;" would turn into a tag and vanish instead of showing
// as "<b>".
std::string legalPlain(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '<') {
      const auto end = text.find('>', i);
      if (end != std::string::npos) {
        i = end + 1;
        continue;
      }
    }
    out += text[i++];
  }
  replaceAll(out, "&nbsp;", "\u00A0");
  replaceAll(out, "&lt;", "<");
  replaceAll(out, "&gt;", ">");
  replaceAll(out, "&quot;", "\"");
  replaceAll(out, "&#39;", "'");
  // "&amp;lt;" must show as "&lt;"; were this replaced earlier, the result would be decoded a
  // second time into "<".
  replaceAll(out, "&amp;", "&");
  return out;
}

// Walks the matches and emits the text between them as plain spans: "See <b>this</b>." gives plain
// "See ", bold "this" and plain ".". The lazy groups keep two bold passages on a line apart. A
// link inside a bold passage is taken as part of the bold match, and legalPlain then strips its
// tag, leaving bold text without a link.
std::vector<LegalSpan> _spans(const std::string& text) {
  static const std::regex markup(R"re(<b>(.*?)</b>|<a href="([^"]*)">(.*?)</a>)re");
  std::vector<LegalSpan> spans;
  auto plain = [&spans](const std::string& part) {
    // Empty stretches are dropped, so markup at the start or two passages side by side give no
    // blank spans.
    if (!part.empty()) spans.push_back({LegalSpan::Kind::plain, legalPlain(part), {}});
  };
  std::size_t last = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), markup); it != std::sregex_iterator(); ++it) {
    const std::smatch& match = *it;
    // Match positions count from the start of `text`, not from the previous match, hence the
    // subtraction of `last`.
    plain(text.substr(last, static_cast<std::size_t>(match.position(0)) - last));
    if (match[1].matched) {
      spans.push_back({LegalSpan::Kind::bold, legalPlain(match[1].str()), {}});
    } else {
      spans.push_back({LegalSpan::Kind::link, legalPlain(match[3].str()), match[2].str()});
    }
    last = static_cast<std::size_t>(match.position(0) + match.length(0));
  }
  plain(text.substr(last));
  return spans;
}

// Only the exact paths open inside the application; "/terms#x" is treated like any other server
// path. With language "en", "/help?a=1#top" becomes the origin followed by
// "/help?a=1&lang=en#top". An address that already has a scheme is kept unchanged.
LegalTarget legalTarget(const std::string& href, const std::string& origin, const std::string& language) {
  if (href == "/privacy") return {"privacy", {}};
  if (href == "/terms") return {"terms", {}};
  std::string address = href;
  if (!href.empty() && href[0] == '/') {
    // The language joins the query, before any fragment.
    std::string path = href, fragment;
    // The fragment is cut off first so that a "?" inside it is not mistaken for the start of a
    // query.
    if (const auto hash = path.find('#'); hash != std::string::npos) {
      fragment = path.substr(hash);
      path.resize(hash);
    }
    // The path brings its own leading slash, so those at the end of the origin are removed to
    // avoid a double one.
    std::string base = origin;
    while (!base.empty() && base.back() == '/') base.pop_back();
    address = base + path + (path.find('?') == std::string::npos ? "?lang=" : "&lang=") + language + fragment;
  }
  // Only what the browser is for: other schemes would reach other handlers of the system.
  std::string scheme;
  // The scheme is compared in lower case, so "MAILTO:" passes. An address without a colon leaves
  // the scheme empty and is refused below, which _open answers by doing nothing.
  if (const auto colon = address.find(':'); colon != std::string::npos) {
    scheme = address.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (scheme != "http" && scheme != "https" && scheme != "mailto") return {};
  return {{}, address};
}

namespace {

// Pairs the label's accessible children with `texts` by index and stops at the shorter of the two,
// so the texts must come in the order of the links in the markup.
void nameLabelLinksNow(Gtk::Label& label, const std::vector<std::string>& texts) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(label.gobj()));
  if (accessible == nullptr) return;
  const int count = atk_object_get_n_accessible_children(accessible);
  for (int i = 0; i < count && i < static_cast<int>(texts.size()); ++i) {
    // This call hands over a reference of its own, which is released once the name is set.
    AtkObject* link = atk_object_ref_accessible_child(accessible, i);
    if (link == nullptr) continue;
    atk_object_set_name(link, texts[static_cast<std::size_t>(i)].c_str());
    g_object_unref(link);
  }
}

}  // namespace

// The handler keeps its own copy of the texts but only a reference to the label; that holds
// because the connection belongs to the label's own signal.
void nameLabelLinks(Gtk::Label& label, const std::vector<std::string>& texts) {
  // The label makes its links' accessibles anew when it is shown: named again then.
  label.signal_map().connect([&label, texts] { nameLabelLinksNow(label, texts); });
  nameLabelLinksNow(label, texts);
}

// The base class reads `kind` for the title before the member initialiser moves it away, as bases
// are initialised first.
LegalPage::LegalPage(state::AppState& app, std::string kind)
    : widgets::SettingsScaffold(l10n::tr(kind == "terms" ? "terms_of_use" : "privacy_policy")),
      app_(app),
      kind_(std::move(kind)) {
  set_name("legal-page");
  bar().setBack([this] {
    if (auto* nav = toolkit::Navigator::of(*this)) nav->pop();
  }, widgets::backTooltip());
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.set_vexpand(true);
  holder_.set_name("legal-body");
  scroll_.add(*Gtk::make_managed<widgets::PageBody>(holder_, 700));
  setBody(scroll_);
  // Drawn before the load starts, so the spinner stands there while the answer is awaited.
  refresh();
  _load();
}

// Coroutines and idle callbacks share this flag and keep it in memory after the page is gone; they
// read false and stop.
LegalPage::~LegalPage() { *alive_ = false; }

void LegalPage::_load() {
  // The page and the flag are parameters, not captures: parameters are copied into the coroutine's
  // frame, while captures would die with the temporary lambda at the first suspension. After the
  // wait, `alive` is tested before `self` is read.
  engine::spawn(
      [](LegalPage* self, std::shared_ptr<bool> alive) -> engine::Task<void> {
        std::optional<boost::json::value> document;
        std::optional<std::string> error;
        try {
          document = co_await self->app_.legalText(self->kind_);
        } catch (const std::exception& ex) {
          error = l10n::trError(ex);
        }
        // A document already shown stays.
        if (!*alive || self->document_) co_return;
        self->document_ = std::move(document);
        // After a success this is empty, so it also clears an earlier error.
        self->error_ = std::move(error);
        self->refresh();
      }(this, alive_),
      "legal text");
}

// Since document_ is now set, a load that answers later is discarded by the check in _load.
void LegalPage::show(const boost::json::value& document) {
  document_ = document;
  error_.reset();
  refresh();
}

// Adds the parts from `from` on, at most `count` of them; a range past the end is clipped. Calls
// must come in ascending order, because widgets are packed after those already there.
void LegalPage::appendParts(const std::shared_ptr<std::vector<Part>>& parts, std::size_t from, std::size_t count) {
  const std::size_t to = std::min(parts->size(), from + count);
  for (std::size_t i = from; i < to; ++i) {
    const Part& part = (*parts)[i];
    Gtk::Widget* widget = nullptr;
    switch (part.kind) {
      case Part::heading: {
        auto* heading = Gtk::make_managed<Gtk::Label>(legalPlain(part.text));
        heading->set_name("legal-heading");
        heading->set_xalign(0);
        heading->set_line_wrap(true);
        heading->set_margin_top(16);
        heading->get_style_context()->add_class("title-small");
        setTextColor(*heading, Tint::of("primary"));
        widget = heading;
        break;
      }
      case Part::para:
        widget = richText(part.text, "body-medium");
        break;
      case Part::item: {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
        auto* bullet = Gtk::make_managed<Gtk::Label>("•");
        // The fixed width and top alignment keep the bullet beside the first line, with wrapped
        // lines indented next to it.
        bullet->set_size_request(18, -1);
        bullet->set_valign(Gtk::ALIGN_START);
        bullet->set_xalign(0);
        row->pack_start(*bullet, Gtk::PACK_SHRINK);
        row->pack_start(*richText(part.text, "body-medium"), Gtk::PACK_EXPAND_WIDGET);
        widget = row;
        break;
      }
    }
    holder_.pack_start(*widget, Gtk::PACK_SHRINK);
    // Later chunks arrive after refresh() has shown the holder, so each widget has to be shown
    // here.
    widget->show_all();
  }
}

// Builds a managed label from the spans. `hrefs` and `names` grow together, one entry per link, so
// a link's number finds its address and its place finds its spoken name.
Gtk::Widget* LegalPage::richText(const std::string& text, const char* style) {
  // Links are named by their place: the server's address never reaches the label's own handling.
  auto hrefs = std::make_shared<std::vector<std::string>>();
  std::vector<std::string> names;
  std::string markup;
  for (const LegalSpan& span : _spans(text)) {
    // legalPlain has turned "&lt;" back into "<", which Pango would read as markup unless it is
    // escaped again.
    const std::string escaped = Glib::Markup::escape_text(span.text);
    switch (span.kind) {
      case LegalSpan::Kind::plain:
        markup += escaped;
        break;
      case LegalSpan::Kind::bold:
        markup += "<span weight='600'>" + escaped + "</span>";
        break;
      case LegalSpan::Kind::link:
        markup += "<a href=\"link:" + std::to_string(hrefs->size()) + "\">" + escaped + "</a>";
        hrefs->push_back(span.href);
        names.push_back(span.text);
        break;
    }
  }
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_markup(markup);
  label->set_line_wrap(true);
  label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  label->set_xalign(0);
  label->set_halign(Gtk::ALIGN_FILL);
  label->get_style_context()->add_class(style);
  nameLabelLinks(*label, names);
  // Connected before the default handler (the final false), and returning true ends the emission,
  // so GTK does not try to open "link:0" itself.
  label->signal_activate_link().connect(
      [this, hrefs](const Glib::ustring& uri) {
        // Skips the five characters of "link:", so "link:2" gives 2.
        const std::size_t index = std::strtoul(uri.raw().substr(5).c_str(), nullptr, 10);
        if (index < hrefs->size()) _open((*hrefs)[index]);
        return true;
      },
      false);
  return label;
}

void LegalPage::_open(const std::string& href) {
  const LegalTarget target = legalTarget(href, app_.api.baseUrl, app_.locale);
  if (!target.legalKind.empty()) {
    engine::spawn(openLegal(*this, app_, target.legalKind), "legal page");
  } else if (!target.address.empty()) {
    // The address is passed by value into the coroutine's frame, so the launch needs nothing from
    // this page.
    engine::spawn([](std::string address) -> engine::Task<void> {
      co_await url_launcher::urlLauncher().launch(std::move(address));
    }(target.address), "legal link");
  }
}

// Clears the holder and draws it anew. A document wins over an error; with neither, the text is
// still loading.
void LegalPage::refresh() {
  // Raised before anything is drawn, so a chunk callback of the previous drawing sees a different
  // number and ends.
  const std::uint64_t drawing = ++drawing_;
  // get_children() returns a list of its own, so deleting the widgets does not disturb the loop.
  for (Gtk::Widget* child : holder_.get_children()) delete child;
  holder_.set_spacing(8);
  holder_.set_margin_start(16);
  holder_.set_margin_end(16);
  holder_.set_margin_top(16);
  holder_.set_margin_bottom(24);
  if (!document_ && !error_) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("legal-loading");
    spinner->set_size_request(32, 32);
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_margin_top(48);
    spinner->start();
    holder_.pack_start(*spinner, Gtk::PACK_SHRINK);
  } else if (!document_) {
    auto* text = Gtk::make_managed<Gtk::Label>(*error_);
    text->set_name("legal-error");
    text->set_line_wrap(true);
    text->set_justify(Gtk::JUSTIFY_CENTER);
    text->set_margin_top(48);
    holder_.pack_start(*text, Gtk::PACK_SHRINK);
    auto* retry = Gtk::make_managed<toolkit::Button>(toolkit::ButtonStyle::filled, l10n::tr("retry"));
    retry->set_name("legal-retry");
    retry->set_halign(Gtk::ALIGN_CENTER);
    retry->signal_clicked().connect([this] {
      error_.reset();
      // refresh() deletes this very button, so it waits until the click's emission is over. The
      // page may close before that turn, hence the flag.
      Glib::signal_idle().connect_once([this, alive = alive_] {
        if (!*alive) return;
        refresh();
        _load();
      });
    });
    holder_.pack_start(*retry, Gtk::PACK_SHRINK);
  } else {
    // A document without its parts shows what it has.
    static const boost::json::object kEmpty;
    const boost::json::object* object = document_->if_object();
    // A reply that is no JSON object is read as an empty one, giving a blank lead and no parts.
    const boost::json::object& document = object != nullptr ? *object : kEmpty;
    auto* lead = Gtk::make_managed<Gtk::Label>(legalPlain(textOf(document, "lead")));
    lead->set_name("legal-lead");
    lead->set_line_wrap(true);
    lead->set_xalign(0);
    lead->get_style_context()->add_class("title-medium");
    holder_.pack_start(*lead, Gtk::PACK_SHRINK);
    auto* updated = Gtk::make_managed<Gtk::Label>(l10n::tr("legal_updated", {{"date", textOf(document, "updated")}}));
    updated->set_name("legal-updated");
    updated->set_xalign(0);
    updated->get_style_context()->add_class("body-small");
    updated->get_style_context()->add_class("secondary-text");
    holder_.pack_start(*updated, Gtk::PACK_SHRINK);
    // The body's parts in order; the first ones are drawn with the page, the rest follow in
    // chunks on the next turns of the loop, so that a long text shows at once.
    auto parts = std::make_shared<std::vector<Part>>();
    if (const auto* sections = document.if_contains("sections"); sections != nullptr && sections->is_array()) {
      for (const auto& item : sections->get_array()) {
        const auto* section = item.if_object();
        if (section == nullptr) continue;
        // Within a section the order is fixed: title, paragraphs, bullets, closing paragraphs.
        // Missing lists are skipped.
        if (std::string title = textOf(*section, "title"); !title.empty()) parts->push_back({Part::heading, title});
        if (const auto* paras = listOf(*section, "paras")) {
          for (const auto& para : *paras) parts->push_back({Part::para, entryText(para)});
        }
        if (const auto* items = listOf(*section, "items")) {
          for (const auto& entry : *items) parts->push_back({Part::item, entryText(entry)});
        }
        if (const auto* outro = listOf(*section, "outro")) {
          for (const auto& para : *outro) parts->push_back({Part::para, entryText(para)});
        }
      }
    }
    appendParts(parts, 0, kFirstParts);
    if (parts->size() > kFirstParts) {
      // With 40 parts, 0 to 7 are drawn at once, then 8 to 31 and 32 to 39 in two idle turns.
      // Returning false removes the callback. `alive` is tested before drawing_, which is a member
      // of the page.
      Glib::signal_idle().connect(
          [this, parts, drawing, alive = alive_, next = kFirstParts]() mutable {
            if (!*alive || drawing != drawing_) return false;
            appendParts(parts, next, kChunkParts);
            next += kChunkParts;
            return next < parts->size();
          },
          Glib::PRIORITY_DEFAULT_IDLE);
    }
  }
  holder_.show_all();
}

// Completes at once when `context` is not inside a navigator.
engine::Task<void> openLegal(Gtk::Widget& context, state::AppState& app, std::string kind) {
  toolkit::Navigator* nav = toolkit::Navigator::of(context);
  if (nav == nullptr) co_return;
  auto page = std::make_unique<LegalPage>(app, std::move(kind));
  page->show_all();
  co_await nav->push(std::move(page));
}

}  // namespace zunt::screens
