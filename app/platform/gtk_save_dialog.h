// The save dialog of the desktop: GTK's file chooser (the portal's when the desktop has one).
#pragma once

#include <functional>

#include "platform/save_dialog.h"

typedef struct _GtkWindow GtkWindow;

namespace zunt::platform {

class GtkSaveDialog final : public SaveDialog {
 public:
  // `parent` names the window the dialog belongs to at the time it opens (none: no parent).
  explicit GtkSaveDialog(std::function<GtkWindow*()> parent = {}) : parent_(std::move(parent)) {}
  engine::Task<bool> save(std::string suggestedName, std::vector<std::uint8_t> bytes) override;
  engine::Task<std::optional<std::string>> choosePath(std::string suggestedName) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace zunt::platform
