/*
 * Turns a location into a page: resolve follows redirects and picks a route without touching any
 * widget, and show replaces the stack's contents with what that route builds. Pushed pages lie on
 * top, each with a saved copy of the location beneath it, which pop restores. pushed_ and under_
 * therefore grow, shrink and clear together. While show builds a page, navigating_ holds back
 * further navigation, and the change signal goes out once the new state is complete.
 */
#include "toolkit/router.h"

#include <glib.h>

#include <algorithm>
#include <string_view>

namespace zunt::toolkit {

namespace {

// Drops empty segments, so "/c//42/" gives "c" and "42" just as "/c/42" does, and "/" gives none.
// The views point into the caller's text, which must outlive them.
std::vector<std::string_view> segmentsOf(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Percent-decoding of a segment or query part; a malformed escape keeps the text as it came.
std::string decoded(std::string_view text) {
  std::string raw(text);
  // Has to come before the unescape, so that an escaped plus survives: "a+b%2Bc" becomes "a b+c".
  std::replace(raw.begin(), raw.end(), '+', ' ');
  char* plain = g_uri_unescape_string(raw.c_str(), nullptr);
  if (!plain) return raw;
  std::string out(plain);
  g_free(plain);
  return out;
}

// "?a=1&b&a=2#top" gives a = "2" and b = "": a later duplicate wins, a key without "=" gets an
// empty value, and the fragment is cut off.
std::map<std::string, std::string> queryOf(const std::string& location) {
  std::map<std::string, std::string> out;
  size_t q = location.find('?');
  if (q == std::string::npos) return out;
  size_t end = location.find('#', q);
  std::string_view rest = std::string_view(location).substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      // Splits at the first "=" only, so "k=a=b" keeps "a=b" as its value. Splitting comes before
      // decoding, so an escaped "=" or "&" stays part of the text.
      out[decoded(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : decoded(pair.substr(eq + 1));
    }
    // Without this exit npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

}  // namespace

std::string pathOf(const std::string& location) {
  size_t end = location.find_first_of("?#");
  std::string path = location.substr(0, end);
  // A location made only of a query, such as "?tab=1", counts as the root path.
  return path.empty() ? "/" : path;
}

std::optional<std::map<std::string, std::string>> matchPattern(const std::string& pattern, const std::string& path) {
  const auto want = segmentsOf(pattern);
  const auto have = segmentsOf(path);
  if (want.size() != have.size()) return std::nullopt;
  std::map<std::string, std::string> params;
  for (size_t i = 0; i < want.size(); ++i) {
    // front() needs a non-empty segment, which segmentsOf guarantees by dropping empty ones.
    if (want[i].front() == ':') {
      // Only parameters are decoded; literal segments are compared as written, escapes included.
      params[std::string(want[i].substr(1))] = decoded(have[i]);
    } else if (want[i] != have[i]) {
      return std::nullopt;
    }
  }
  return params;
}

Router::Router(std::vector<Route> routes, Redirect redirect, std::string initialLocation)
    : routes_(std::move(routes)), redirect_(std::move(redirect)), initial_(std::move(initialLocation)) {}

// Each redirect restarts the loop from the top, so the target of a route's redirect is put to the
// router's own redirect too. The result's route points into routes_ and is valid only as long as
// this router.
Resolution Router::resolve(const std::string& location, std::any extra) const {
  Resolution out;
  out.location = location;
  std::vector<std::string> seen{location};
  auto follow = [&](const std::optional<std::string>& next) {
    // An answer equal to the current location means "stay". The comparison includes the query, so
    // at "/a?x=1" the answer "/a" is still a move; asked again at "/a", the same answer settles.
    if (!next || *next == out.location) return false;
    if (std::find(seen.begin(), seen.end(), *next) != seen.end()) {
      // `seen` starts with the original location, so five redirects are followed and a sixth is an
      // error.
      out.error = "redirect loop detected " + out.location + " => " + *next;
    } else if (static_cast<int>(seen.size()) > kRedirectLimit) {
      out.error = "too many redirects " + out.location + " => " + *next;
    }
    seen.push_back(*next);
    out.location = *next;
    // Returns true on an error as well; the callers look at out.error to tell a move from a
    // failure.
    return true;
  };
  for (;;) {
    const std::string path = pathOf(out.location);
    if (redirect_ && follow(redirect_(path))) {
      if (!out.error.empty()) return out;
      continue;
    }
    const Route* route = nullptr;
    std::map<std::string, std::string> params;
    for (const Route& r : routes_) {
      // The first match wins, so "/c/new" must stand before "/c/:id" in the table to be reached.
      if (auto p = matchPattern(r.pattern, path)) {
        route = &r;
        params = std::move(*p);
        break;
      }
    }
    if (!route) {
      out.error = "no routes for location: " + out.location;
      return out;
    }
    if (route->redirect && follow(route->redirect(path))) {
      if (!out.error.empty()) return out;
      continue;
    }
    if (!route->page) {
      out.error = "no page for location: " + out.location;
      return out;
    }
    out.route = route;
    // `extra` is moved only here, just before returning, so earlier rounds of the loop leave it
    // intact.
    out.match = RouteMatch{route->pattern, out.location, path, std::move(params), queryOf(out.location), std::move(extra)};
    return out;
  }
}

Gtk::Stack& Router::widget() {
  if (!stack_) {
    stack_ = std::make_unique<Gtk::Stack>();
    stack_->set_name("router");
    stack_->set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
    stack_->show();
  }
  return *stack_;
}

void Router::clearStack() {
  // get_children returns a separate list, so removing children does not disturb the walk.
  for (Gtk::Widget* child : widget().get_children()) {
    widget().remove(*child);  // managed: removing destroys it
  }
  pushed_ = 0;
  under_.clear();
}

// The location and match are set before the builder runs, so a page can already ask the router
// where it is. The old pages are gone by then.
void Router::show(Resolution resolution) {
  navigating_ = true;
  location_ = resolution.location;
  match_ = resolution.match;
  clearStack();
  Gtk::Widget* page = nullptr;
  if (resolution.route) {
    page = resolution.route->page(*match_);
  }
  // Covers both a failed resolution and a builder that returned null.
  if (!page) {
    page = buildErrorPage(resolution.error.empty() ? "no page for location: " + location_ : resolution.error,
                          [this] { go(initial_); });
  }
  // Shown before it is selected, since Gtk::Stack does not switch to a hidden child.
  Gtk::manage(page)->show();
  widget().add(*page);
  widget().set_visible_child(*page);
  // Cleared before the signal, so a listener that calls go navigates at once instead of being
  // deferred.
  navigating_ = false;
  changed_.emit();
}

void Router::go(const std::string& location, std::any extra) {
  if (navigating_) {
    // A page that navigates while it is being built: finish this navigation first.
    Glib::signal_idle().connect_once([this, location, extra] { go(location, extra); });
    return;
  }
  show(resolve(location, std::move(extra)));
}

void Router::refresh() {
  if (location_.empty() || navigating_) return;
  std::any extra = match_ ? match_->extra : std::any{};
  Resolution next = resolve(location_, extra);
  // The same location keeps the page with its state and any pushed pages; only a redirect to
  // somewhere else rebuilds.
  if (next.location == location_) return;
  show(std::move(next));
}

bool Router::pushLocation(const std::string& location) {
  Resolution resolution = resolve(location);
  // A route is set only when resolving succeeded, and then it has a page builder and the match is
  // filled in.
  if (!resolution.route || navigating_) return false;
  Gtk::Widget* page = resolution.route->page(*resolution.match);
  if (page == nullptr) return false;
  // Saved only after the page exists, so a builder returning null leaves the router's state
  // untouched.
  under_.emplace_back(location_, match_);
  location_ = resolution.location;
  match_ = std::move(resolution.match);
  Gtk::manage(page)->show();
  widget().add(*page);
  widget().set_visible_child(*page);
  ++pushed_;
  changed_.emit();
  return true;
}

void Router::push(Gtk::Widget* page) {
  // The location does not change, but a copy is saved all the same, so that pop can take one entry
  // per page whichever way it was pushed. `page` must not be null.
  under_.emplace_back(location_, match_);
  Gtk::manage(page)->show();
  widget().add(*page);
  widget().set_visible_child(*page);
  ++pushed_;
  changed_.emit();
}

bool Router::pop() {
  if (pushed_ == 0) return false;
  auto children = widget().get_children();
  // Children come in the order they were added, so the last is the top page.
  Gtk::Widget* top = children.back();
  widget().remove(*top);
  --pushed_;
  if (!under_.empty()) {
    location_ = std::move(under_.back().first);
    match_ = std::move(under_.back().second);
    under_.pop_back();
  }
  // Asks for the children again, as the earlier list still holds the removed page.
  widget().set_visible_child(*widget().get_children().back());
  changed_.emit();
  return true;
}

// Returns an unparented widget that the caller must take over, as show does with Gtk::manage; the
// labels and the button belong to the box.
Gtk::Widget* Router::buildErrorPage(const std::string& error, const std::function<void()>& home) {
  auto* page = new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16);
  page->set_name("router-error");
  page->set_valign(Gtk::ALIGN_CENTER);
  page->set_halign(Gtk::ALIGN_CENTER);
  auto* title = Gtk::make_managed<Gtk::Label>("Page Not Found");
  title->get_style_context()->add_class("title-large");
  auto* text = Gtk::make_managed<Gtk::Label>(error);
  text->set_name("router-error-text");
  text->set_line_wrap(true);
  text->set_selectable(true);
  auto* button = Gtk::make_managed<Gtk::Button>("Home");
  button->set_name("router-error-home");
  button->set_halign(Gtk::ALIGN_CENTER);
  button->signal_clicked().connect([home] {
    // Navigating destroys this page: leave its handler first.
    Glib::signal_idle().connect_once(home);
  });
  page->pack_start(*title, Gtk::PACK_SHRINK);
  page->pack_start(*text, Gtk::PACK_SHRINK);
  page->pack_start(*button, Gtk::PACK_SHRINK);
  page->show_all();
  return page;
}

}  // namespace zunt::toolkit
