// The legal texts (terms of use, privacy policy), fetched from the server in the application's
// language and drawn from its small document: a lead, the date of the last change and sections of
// paragraphs, bullet points and closing paragraphs, each with bold passages and links.
#pragma once

#include <gtkmm.h>

#include <boost/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/task.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

class PageObserver;

// The plain form of marked-up text: tags removed, then the entities replaced ("&amp;" last).
std::string legalPlain(const std::string& text);

// One piece of a rich text.
struct LegalSpan {
  enum class Kind { plain, bold, link };
  Kind kind = Kind::plain;
  std::string text;
  std::string href;  // links only
  bool operator==(const LegalSpan&) const = default;
};
// The pieces of one paragraph: `<b>…</b>` and `<a href="…">…</a>` on one line, the rest plain.
std::vector<LegalSpan> _spans(const std::string& text);

// Where a link leads: another legal page ("terms" or "privacy"), an address for the browser, or
// nowhere (a scheme the browser is not for).
struct LegalTarget {
  std::string legalKind;
  std::string address;
};
LegalTarget legalTarget(const std::string& href, const std::string& origin, const std::string& language);

// Gives the links of a label with markup their texts as spoken names, in order.
void nameLabelLinks(Gtk::Label& label, const std::vector<std::string>& texts);

class LegalPage : public widgets::SettingsScaffold {
 public:
  LegalPage(state::AppState& app, std::string kind);
  ~LegalPage() override;

  const std::string& kind() const { return kind_; }
  bool loaded() const { return document_.has_value(); }
  // Opens a link of the text.
  void _open(const std::string& href);
  // Draws a document (the server's reply).
  void show(const boost::json::value& document);

 private:
  struct Part {
    enum Kind { heading, para, item } kind;
    std::string text;
  };
  static constexpr std::size_t kFirstParts = 8;
  static constexpr std::size_t kChunkParts = 24;
  void _load();
  void refresh();
  void appendParts(const std::shared_ptr<std::vector<Part>>& parts, std::size_t from, std::size_t count);
  Gtk::Widget* richText(const std::string& text, const char* style);

  state::AppState& app_;
  std::string kind_;
  std::optional<boost::json::value> document_;
  std::optional<std::string> error_;
  Gtk::ScrolledWindow scroll_;
  Gtk::Box holder_{Gtk::ORIENTATION_VERTICAL};
  std::uint64_t drawing_ = 0;  // a new drawing stops the chunks of the last one
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Pushes the legal page of `kind` over the current page; completes when it is closed.
engine::Task<void> openLegal(Gtk::Widget& context, state::AppState& app, std::string kind);

}  // namespace zunt::screens
