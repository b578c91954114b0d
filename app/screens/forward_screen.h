// The forward page: the chat picker set up to forward one message, with the message's preview in
// its bottom bar. The conversation screen's forward action opens it through `forwardMessage` and
// receives where the message went.
#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "api/models/message.h"
#include "engine/task.h"
#include "screens/chat_picker_screen.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

// The first attachment of an image type ("image/png", "image/jpeg", "image/gif", "image/webp"),
// or none.
const api::AttachmentRef* forwardThumbnailOf(const api::Message& message);

// The preview of the message: its first picture as a 56 × 56 thumbnail (a plain box while it
// loads or when it cannot), then a box with a bar on its left holding the preview text on two
// lines and the close button.
class _ForwardedMessage : public Gtk::Box {
 public:
  _ForwardedMessage(state::AppState& state, const api::Message& message, std::function<void()> onClose);
  ~_ForwardedMessage() override;
  // Whether the row has a thumbnail, and whether its picture has come.
  bool hasThumbnail() const { return thumbnail_ != nullptr; }
  bool thumbnailLoaded() const;

 private:
  class Thumbnail;
  Thumbnail* thumbnail_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ForwardScreen : public ChatPickerScreen {
 public:
  // `done`: the ids the message went to once every forward succeeded, or an empty list when the
  // preview is closed; not called when the page is left by the back action.
  ForwardScreen(state::AppState& state, api::Message message,
                std::function<void(std::vector<std::int64_t>)> done);
  ~ForwardScreen() override;

 private:
  ForwardScreen(state::AppState& state, api::Message message, std::function<void(std::vector<std::int64_t>)> done,
                std::shared_ptr<Gtk::Widget*> self);
  // This page while it lives, for the preview's close button.
  std::shared_ptr<Gtk::Widget*> self_;
};

// Pushes the forward page on the navigator of `context` and waits until it closes: the ids the
// message went to, an empty list when the preview was closed, none when it was left by back.
engine::Task<std::optional<std::vector<std::int64_t>>> forwardMessage(Gtk::Widget& context, state::AppState& state,
                                                                      api::Message message);

}  // namespace zunt::screens
