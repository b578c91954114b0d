/*
 * Sums up a message's reactions in a clickable pill and lists each reaction with its user in a
 * bottom sheet. The constructor copies the message and builds the labels once through summary, so
 * a pill goes on showing the reactions it was built with. A click runs _showReactions, which
 * orders the rows with entries and waits for the sheet inside a coroutine. Only the user's own
 * rows can close the sheet with an emoji, and that emoji is then handed to onReact_.
 */
#include "widgets/reactions_pill.h"

#include <algorithm>
#include <chrono>

#include "l10n/tr.h"
#include "state/app_state.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/list_tile.h"
#include "widgets/avatar.h"
#include "widgets/dialogs.h"
#include "toolkit/button.h"
#include "toolkit/tooltip.h"
#include "widgets/formatters.h"
#include "widgets/kit_style.h"
#include "widgets/message_texts.h"
#include "widgets/paint.h"

namespace zunt::widgets {

using l10n::tr;


// ---- reactions pill ----

std::pair<std::vector<std::string>, std::int64_t> ReactionsPill::summary(const api::Message& message) {
  // Pointers into message.reactions avoid copying the user lists; they hold because the message
  // isn't changed during the call.
  std::vector<const api::Reaction*> sorted;
  std::int64_t total = 0;
  for (const api::Reaction& r : message.reactions) {
    sorted.push_back(&r);
    // The total counts reactions, not people: a user who gave two emoji adds 2.
    total += static_cast<std::int64_t>(r.userIds.size());
  }
  // Stable, so emoji with equally many users keep the message's order. With 👍 from 2 users, ❤️
  // from 3, 😂 from 1 and 🎉 from 1, the pill shows ❤️ 👍 😂 and the total is 7: the fourth emoji is
  // dropped but still counted.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const api::Reaction* a, const api::Reaction* b) { return a->userIds.size() > b->userIds.size(); });
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < sorted.size() && i < 3; ++i) shown.push_back(sorted[i]->emoji);
  return {shown, total};
}

std::vector<std::pair<std::string, std::int64_t>> ReactionsPill::entries(const api::Message& message, std::int64_t me) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const api::Reaction& r : message.reactions)
    for (const std::int64_t user : r.userIds) out.emplace_back(r.emoji, user);
  // Partitioning instead of sorting keeps the message's order within both groups, the user's own
  // entries and everyone else's.
  std::stable_partition(out.begin(), out.end(), [me](const auto& e) { return e.second == me; });
  return out;
}

ReactionsPill::ReactionsPill(state::AppState& state, const api::Message& message, const api::Conversation& conversation,
                             std::function<void(const api::Message&, const std::string&)> onReact)
    : state_(state), message_(message), conversation_(conversation), onReact_(std::move(onReact)) {
  signal_clicked().connect([this] { _showReactions(); });
  set_name("reactions-pill");
  get_style_context()->add_class("reactions-pill");
  set_relief(Gtk::RELIEF_NONE);
  set_app_paintable(true);
  row_.set_margin_start(6);
  row_.set_margin_end(6);
  const auto [shown, total] = summary(message);
  std::string emoji;
  for (const std::string& e : shown) emoji += e;
  emoji_.set_text(emoji);
  setLabelSize(emoji_, 16);
  row_.pack_start(emoji_, Gtk::PACK_SHRINK);
  // For a single reaction the number would add nothing, so total_ is neither filled nor packed;
  // the accessible name below still carries the count.
  if (total > 1) {
    total_.set_text(std::to_string(total));
    setLabelSize(total_, 13);
    total_.set_margin_start(3);
    total_.set_margin_end(1);
    total_.get_style_context()->add_class("reactions-total");
    row_.pack_start(total_, Gtk::PACK_SHRINK);
  }
  add(row_);
  get_accessible()->set_name(tr("reactions_count", {{"n", std::to_string(total)}}));
  show_all_children();
}

void ReactionsPill::_showReactions() {
  toolkit::OverlayHost* host = overlayHostOf(*this);
  // Without an overlay host there is nowhere to put the sheet, so the click does nothing.
  if (!host) return;
  const std::int64_t me = state_.myId();
  const auto list = entries(message_, me);
  // The lambda captures nothing and takes its values as parameters. Parameters are kept in the
  // coroutine's frame across the wait, while captures would be lost with the temporary lambda.
  engine::spawn(
      [](ReactionsPill* self, toolkit::OverlayHost* on, std::vector<std::pair<std::string, std::int64_t>> rows,
         std::int64_t mine, std::shared_ptr<MountedView> mounted) -> engine::Task<void> {
        // The pill may be destroyed while the sheet is open, so all that is needed after the wait
        // is copied out of self first. self must not be used after the co_await; the app state is
        // held by reference and has to outlive the sheet.
        const api::Message message = self->message_;
        const auto onReact = self->onReact_;
        state::AppState& app = self->state_;
        const std::int64_t conversationId = self->conversation_.id;
        const auto picked = co_await toolkit::showBottomSheet<std::string>(
            *on, [rows, mine, &app, conversationId](toolkit::DialogScope<std::string> scope) -> Gtk::Widget& {
              auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
              box->set_name("reactions-sheet");
              // There is one row per emoji and user, so this number equals the pill's total.
              auto* title = Gtk::make_managed<Gtk::Label>(tr("reactions_count", {{"n", std::to_string(rows.size())}}));
              title->get_style_context()->add_class("title-medium");
              title->set_xalign(0);
              title->set_margin_start(16);
              title->set_margin_end(16);
              title->set_margin_bottom(8);
              box->pack_start(*title, Gtk::PACK_SHRINK);
              int index = 0;
              for (const auto& [emoji, user] : rows) {
                const bool own = user == mine;
                const std::string name = app.memberName(conversationId, user);
                auto* tile = Gtk::make_managed<toolkit::ListTile>(own ? tr("you") : name,
                                                                 own ? tr("tap_to_remove") : std::string());
                tile->set_name("reaction-row-" + std::to_string(index++));
                AvatarParams params;
                params.name = name;
                params.userId = user;
                params.radius = 20;
                tile->setLeading(Gtk::make_managed<Avatar>(params));
                auto* glyph = Gtk::make_managed<Gtk::Label>(emoji);
                setLabelSize(*glyph, 24);
                tile->setTrailing(glyph);
                // Other people's rows stay inactive. An own row closes the sheet with its emoji,
                // which becomes the result of the co_await; the closure keeps its own copy of that
                // emoji.
                if (own) {
                  tile->setActivatable(true);
                  tile->signalActivate().connect([scope, e = emoji] { scope.close(e); });
                }
                box->pack_start(*tile, Gtk::PACK_SHRINK);
              }
              box->show_all();
              return *box;
            });
        // The sheet closed first; the reaction goes only while the bubble is still shown.
        if (picked && mounted->mounted() && onReact) onReact(message, *picked);
      }(this, host, list, me, std::make_shared<MountedView>(*this)),
      "reactions-sheet");
}

bool ReactionsPill::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // A stadium on the lowest surface with a 1.5 px border inside its edge.
  const double w = get_allocated_width(), h = get_allocated_height();
  const std::uint32_t surface = roleColor(*this, "surface", 0xFFFFFFFF);
  // The path is inset by half the 1.5 px line so the stroke isn't cut off. In a 40 px wide pill it
  // runs from 0.75 to 39.25 and the border covers 0 to 40.
  roundedRectPath(cr, 0.75, 0.75, w - 1.5, h - 1.5, h / 2);
  setArgb(cr, roleColor(*this, "surface_container_lowest", surface));
  // Preserving the path lets the stroke below follow the same outline.
  cr->fill_preserve();
  setArgb(cr, roleColor(*this, "surface_container_highest", surface));
  cr->set_line_width(1.5);
  cr->stroke();
  // The button draws last, so the labels land on top of the surface.
  return Gtk::Button::on_draw(cr);
}

}  // namespace zunt::widgets
