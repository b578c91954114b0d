// Files dropped on the conversation screen: whether it takes them now, the overlay while they
// hover, and sending what was dropped.
#include "e2ee/e2ee_service.h"
#include "l10n/tr.h"
#include "screens/chat_view.h"
#include "state/app_state.h"
#include "toolkit/icon.h"
#include "widgets/dialogs.h"
#include "widgets/paint.h"

namespace zunt::screens {

using l10n::tr;

// Covers the body while files hover over it; takes no pointer.
class ChatView::DropOverlay : public Gtk::Box {
 public:
  DropOverlay() : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 12) {
    set_name("chat-drop-overlay");
    // Lets on_draw supply the whole background in place of the theme's.
    set_app_paintable(true);
    set_valign(Gtk::ALIGN_FILL);
    set_halign(Gtk::ALIGN_FILL);
    icon_.set_halign(Gtk::ALIGN_CENTER);
    setTextColor(icon_, Tint::of("primary"));
    text_.set_text(tr("drop_files"));
    text_.set_name("chat-drop-text");
    text_.set_justify(Gtk::JUSTIFY_CENTER);
    text_.get_style_context()->add_class("title-medium");
    setTextColor(text_, Tint::of("on_surface"));
    set_valign(Gtk::ALIGN_FILL);
    auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    centre->set_valign(Gtk::ALIGN_CENTER);
    centre->set_vexpand(true);
    centre->pack_start(icon_, Gtk::PACK_SHRINK);
    centre->pack_start(text_, Gtk::PACK_SHRINK);
    pack_start(*centre, Gtk::PACK_EXPAND_WIDGET);
    // A show_all on a parent must not reveal the overlay, so only onFilesHover shows it. The same
    // flag would stop a show_all on the overlay itself, which is why the content is shown through
    // its inner box.
    set_no_show_all(true);
    centre->show_all();
  }

 protected:
  // Paints the translucent wash first, then the outline, and leaves the icon and text to the base
  // class so they land on top. The 2-pixel stroke is centred on a path inset by 17, so it covers
  // 16 to 18 pixels from each edge.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    widgets::setArgb(cr, widgets::roleColor(*this, "surface", 0xFFFEF7FF), 0.88);
    cr->paint();
    widgets::setArgb(cr, widgets::roleColor(*this, "primary", 0xFF6750A4));
    cr->set_line_width(2);
    widgets::roundedRectPath(cr, 17, 17, w - 34, h - 34, 20);
    cr->stroke();
    return Gtk::Box::on_draw(cr);
  }

 private:
  toolkit::Icon icon_{"upload_file", 56};
  Gtk::Label text_;
};

// Every condition must hold at the moment of asking, and nothing is cached. The conversation is
// looked up before the membership and write checks because they read the found entry; one that is
// gone, or that the user has left, refuses files.
bool ChatView::acceptsFiles() const {
  if (!get_mapped() || shown_ != Shown::open) return false;
  if (_editing || _recording) return false;
  if (!state_.me) return false;
  const auto found = state_.conversations.find(_id);
  if (found == state_.conversations.end()) return false;
  const api::Member* me = found->second.member(state_.myId());
  if (me == nullptr || me->leftAt) return false;
  if (state_.appLocked || state_.isSealed(_id) || !state_.canWriteIn(found->second)) return false;
  state::CallService& calls = state_.calls();
  const state::CallPhase phase = calls.phase();
  // An ended call no longer counts as busy, and a running one blocks files only until it is
  // minimised.
  const bool callBusy = phase != state::CallPhase::idle && phase != state::CallPhase::ended;
  if (callBusy && !calls.minimised()) return false;
  // A screen in no route counts as the current one.
  if (routing_.route.isCurrent) {
    if (const auto current = routing_.route.isCurrent(); current && !*current) return false;
  }
  return true;
}

void ChatView::onFilesHover(bool hovering) {
  // Repeated reports of the same state stop here, so the overlay is touched only on a change.
  if (_dropHover == hovering) return;
  _dropHover = hovering;
  if (shown_ != Shown::open || !bodyOverlay_) return;
  if (!dropOverlay_) {
    // Built on first need and then kept, so later hovers only switch its visibility.
    dropOverlay_ = std::make_unique<DropOverlay>();
    bodyOverlay_->add_overlay(*dropOverlay_);
    bodyOverlay_->set_overlay_pass_through(*dropOverlay_, true);
  }
  dropOverlay_->set_visible(hovering);
}

// The folder notice comes before sending and does not depend on it: when a drop held folders alone
// and the file list is empty, the user is still told, and _sendPicked then returns without
// starting anything.
void ChatView::onFilesDropped(std::vector<state::OutgoingFile> files, bool skippedFolders) {
  // Activity for the locked chats' idle time.
  if (state_.activityHook) state_.activityHook();
  if (skippedFolders) widgets::ActionReport::take(*this).success(tr("drop_folder"));
  _sendPicked(std::move(files));
}

// Takes ownership of the files and moves them into the send task; an empty list starts no task.
void ChatView::_sendPicked(std::vector<state::OutgoingFile> files) {
  if (files.empty()) return;
  spawnAction(*this, state_.sendFiles(_id, std::move(files)), "send files");
}

}  // namespace zunt::screens
