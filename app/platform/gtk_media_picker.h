// The media picker on GTK's file chooser (a portal's when the desktop has one).
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/media_picker.h"

namespace zunt::platform {

class GtkMediaPicker final : public MediaPicker {
 public:
  // `parent` gives the window the chooser belongs to (may answer null).
  explicit GtkMediaPicker(std::function<GtkWindow*()> parent = nullptr) : parent_(std::move(parent)) {}
  engine::Task<std::vector<std::string>> documents() override;
  engine::Task<std::vector<std::string>> gallery() override;

 private:
  engine::Task<std::vector<std::string>> choose(bool media);
  std::function<GtkWindow*()> parent_;
};

}  // namespace zunt::platform
