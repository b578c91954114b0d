// The settings page of the account's passkeys: what a passkey replaces and risks, the list with
// what each can do and when it was added and last used, renaming, removing behind the identity
// check, and adding one from this device where the platform can create passkeys (this desktop
// cannot: the page then says so in place of the add button). Pushed as an ordinary page.
#pragma once

#include <gtkmm.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/models/passkey_info.h"
#include "engine/task.h"
#include "screens/e2ee_views.h"
#include "screens/security_views.h"
#include "toolkit/dialog.h"
#include "toolkit/text_field.h"
#include "widgets/password_field.h"
#include "toolkit/icon.h"
#include "toolkit/list_tile.h"
#include "widgets/settings_kit.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

using PasskeyList = std::vector<api::PasskeyInfo>;

// The third line of a passkey's row: "Ajoutée {when} · Utilisée {when}" or "… · Jamais utilisée".
std::string passkeyDates(const api::PasskeyInfo& passkey);

class PasskeysPage : public widgets::SettingsScaffold {
 public:
  explicit PasskeysPage(state::AppState& state);
  ~PasskeysPage() override;

  void refresh();
  const std::optional<PasskeyList>& list() const { return list_; }
  std::optional<bool> available() const { return available_; }
  bool busy() const { return busy_; }
  // Busy disables the add button and every row's menu; refreshes.
  void setBusy(bool busy);
  // The account's passkeys as the server last listed them; refreshes.
  void showList(PasskeyList list);
  // The menu of a listed passkey's row (its entries are named "menu-rename" and "menu-remove").
  Gtk::Menu* menuOf(std::int64_t id);

  engine::Task<void> _add();
  engine::Task<void> _rename(api::PasskeyInfo passkey);
  engine::Task<void> _remove(api::PasskeyInfo passkey);
  engine::Task<void> _change(engine::Task<PasskeyList> action, std::optional<std::string> success = std::nullopt);

 private:
  // One listed passkey. A row keeps its widgets while what it shows is the same; a row whose
  // passkey went shows another one's in place.
  struct ShownRow {
    api::PasskeyInfo passkey;
    std::string dates;
    std::unique_ptr<Gtk::Box> widget;  // the divider above and the tile
    toolkit::ListTile* tile = nullptr;
    toolkit::Icon* icon = nullptr;
    Gtk::Widget* menuButton = nullptr;
    Gtk::Menu* menu = nullptr;
  };

  Gtk::Widget& _tile(const api::PasskeyInfo& passkey);
  ShownRow shownRow(const api::PasskeyInfo& passkey, std::string dates);
  // Shows `passkey` in the row's widgets.
  void fill(ShownRow& row, const api::PasskeyInfo& passkey, std::string dates);
  // The passkey that the row of a menu button shows now.
  std::optional<api::PasskeyInfo> passkeyOf(const Gtk::Widget* menuButton) const;
  void updateRows();
  engine::Task<void> load();

  state::AppState& state_;
  std::optional<PasskeyList> list_;
  std::optional<bool> available_;
  bool busy_ = false;
  CentredColumn content_{widgets::kSettingsMaxWidth, 0};
  Gtk::Box addSlot_{Gtk::ORIENTATION_VERTICAL};
  toolkit::Button* add_ = nullptr;
  Gtk::Widget* unsupported_ = nullptr;
  Gtk::Box listSlot_{Gtk::ORIENTATION_VERTICAL};
  Gtk::Widget* loading_ = nullptr;
  Gtk::Widget* none_ = nullptr;
  Gtk::Widget* listCard_ = nullptr;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL};
  std::vector<ShownRow> shown_;
  PageObserver observer_;
};

// The dialog that names a passkey: closes with the field's text, or none.
class NameDialog : public Gtk::Box {
 public:
  NameDialog(std::string currentName, toolkit::DialogScope<std::string> scope);
  static engine::Task<std::optional<std::string>> open(Gtk::Widget& context, std::string currentName);
  toolkit::TextField& field() { return name_; }

 private:
  toolkit::TextField name_;
};

// The dialog that registers a passkey of this device: closes with the account's new list, or none.
class AddDialog : public Gtk::Box {
 public:
  AddDialog(state::AppState& app, bool needsCode, std::string defaultName, toolkit::DialogScope<PasskeyList> scope);
  ~AddDialog() override;
  static engine::Task<std::optional<PasskeyList>> open(Gtk::Widget& context, state::AppState& app, bool needsCode,
                                                       std::string defaultName);
  // Runs the registration; nothing while one runs.
  void _submit();
  bool busy() const { return busy_; }

 private:
  engine::Task<void> submit();
  void setBusy(bool busy);

  state::AppState& app_;
  bool needsCode_;
  toolkit::DialogScope<PasskeyList> scope_;
  toolkit::TextField name_;
  widgets::PasswordField password_;
  toolkit::TextField* code_ = nullptr;
  Gtk::Label* error_ = nullptr;
  toolkit::Button cancel_;
  BusyButton create_;
  bool busy_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zunt::screens
