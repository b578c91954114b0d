// The account's level: the VIP or staff chip with its text, or a person icon and the plan's line;
// nothing for an account without a plan.
#pragma once

#include <gtkmm/box.h>

#include <optional>
#include <string>

#include "api/models/me.h"
#include "widgets/account_texts.h"

namespace zunt::widgets {

class AccountLevel : public Gtk::Box {
 public:
  AccountLevel(const api::Me& me, std::optional<std::string> extra = std::nullopt);
  const std::optional<AccountLevelLook>& look() const { return look_; }

 private:
  std::optional<AccountLevelLook> look_;
};

}  // namespace zunt::widgets
