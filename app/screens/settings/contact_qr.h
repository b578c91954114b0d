// The personal contact link: the page showing one's own link as a QR code (copy, share, renew),
// and the landing page of someone's link ("/add/:token") that sends its owner a contact request.
// The link's text is the server's, shown, copied and shared exactly as given.
#pragma once

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"
#include "screens/e2ee_views.h"
#include "state/app_state.h"
#include "widgets/blocks_state.h"
#include "widgets/settings_kit.h"

namespace zunt::screens {

// Shares a link's text. The desktop has no share sheet: its least form copies the text and says
// so ("copied"); it runs as an external activity so that the app lock does not engage meanwhile.
engine::Task<void> shareLink(Gtk::Widget& context, state::AppState& state, std::string link);

class ContactQrPage : public widgets::SettingsPage {
 public:
  explicit ContactQrPage(state::AppState& state);
  ~ContactQrPage() override;

  // Fetches the link (or makes a new one with `renew`, or when the server has none); whether one
  // came back. A failure keeps the link shown.
  engine::Task<bool> _load(bool renew = false);
  engine::Task<void> _renew();
  engine::Task<void> _share();
  void _copy();
  const std::optional<std::string>& link() const { return link_; }
  bool failed() const { return failed_; }

 private:
  void show();

  state::AppState& state_;
  widgets::BlocksState blocks_;
  std::optional<std::string> link_;
  bool failed_ = false;
  Gtk::Box code_{Gtk::ORIENTATION_VERTICAL, 0};  // the QR code, the failure's icon or the spinner
  std::string shownCode_;                         // what `code_` shows: the link, "failed" or ""
  Gtk::Widget* share_ = nullptr;
  Gtk::Widget* copy_ = nullptr;
  Gtk::Widget* reset_ = nullptr;
  std::unique_ptr<PageObserver> observer_;
};

class ContactLinkPage : public widgets::SettingsPage {
 public:
  // `go` goes to a location (the chat opened from the page); `back` is the top bar's back action
  // (without one the page pops itself).
  ContactLinkPage(state::AppState& state, std::string token, std::function<void(const std::string&)> go,
                  std::function<void()> back = {});
  ~ContactLinkPage() override;

  engine::Task<void> _load();
  engine::Task<void> _ask();
  const std::optional<state::AppState::ContactLinkInfo>& info() const { return info_; }
  bool invalid() const { return invalid_; }
  bool busy() const { return busy_; }
  bool sent() const { return sent_; }
  const std::string& token() const { return token_; }

 private:
  void rebuild();
  engine::Task<void> openChat(std::int64_t userId);

  state::AppState& state_;
  widgets::BlocksState blocks_;
  std::string token_;
  std::function<void(const std::string&)> go_;
  std::function<void()> back_;
  std::optional<state::AppState::ContactLinkInfo> info_;
  bool invalid_ = false;
  bool busy_ = false;
  bool sent_ = false;
  Gtk::Widget* ask_ = nullptr;
  std::unique_ptr<PageObserver> observer_;
};

}  // namespace zunt::screens
