// The least send-media page: one row per file (name, size, caption), an HD switch, send and close.
// It sends nothing itself: it answers the entries, or none when closed.
#include <memory>

#include "engine/completer.h"
#include "l10n/tr.h"
#include "screens/chat_view_composer.h"
#include "toolkit/navigator.h"
#include "toolkit/selection.h"
#include "widgets/formatters.h"

namespace zunt::screens {

using l10n::tr;

namespace {

// Holds the files and shares one result slot with showSendMediaPage. finish() fills the slot
// before the page pops, so the answer no longer depends on the view once it is gone. A slot left
// empty is how closing without sending is told.
class SendMediaPageView : public Gtk::Box {
 public:
  // `sizes` must run parallel to `files`: sizes[i] is read without a check here, and
  // showSendMediaPage compares the lengths first. The sizes serve the labels alone and are not
  // kept.
  SendMediaPageView(std::vector<state::OutgoingFile> files, std::vector<std::int64_t> sizes, const std::string& title,
                    std::shared_ptr<std::optional<std::vector<SendMediaEntry>>> result)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8), files_(std::move(files)), result_(std::move(result)) {
    set_name("send-media-page");
    get_style_context()->add_class("page");
    set_margin_start(16);
    set_margin_end(16);
    set_margin_top(12);
    set_margin_bottom(12);
    auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* close = Gtk::make_managed<toolkit::IconButton>("close", tr("close"));
    close->set_name("send-media-close");
    close->signal_clicked().connect([this] { finish(false); });
    auto* heading = Gtk::make_managed<Gtk::Label>(title);
    // A title may hold characters such as & or <, which must show as they are and not be parsed as
    // Pango markup.
    heading->set_use_markup(false);
    heading->set_ellipsize(Pango::ELLIPSIZE_END);
    heading->get_style_context()->add_class("title-medium");
    top->pack_start(*close, Gtk::PACK_SHRINK);
    top->pack_start(*heading, Gtk::PACK_EXPAND_WIDGET);
    pack_start(*top, Gtk::PACK_SHRINK);
    auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
    for (std::size_t i = 0; i < files_.size(); ++i) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
      auto* name = Gtk::make_managed<Gtk::Label>(files_[i].name() + " · " + widgets::formatSize(sizes[i]));
      name->set_use_markup(false);
      name->set_halign(Gtk::ALIGN_START);
      // Cut in the middle, a long name still shows its start and, at the end, its extension and
      // size.
      name->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
      auto* caption = Gtk::make_managed<Gtk::Entry>();
      caption->set_placeholder_text(tr("share_caption"));
      caption->get_accessible()->set_name(tr("share_caption") + " : " + files_[i].name());
      // Enter in one caption sends the whole batch, just as the send button does.
      caption->signal_activate().connect([this] { finish(true); });
      // captions_[i] belongs to files_[i]; finish() pairs them by this index. The rows own the
      // entries, so these pointers are good while the view lives.
      captions_.push_back(caption);
      row->pack_start(*name, Gtk::PACK_SHRINK);
      row->pack_start(*caption, Gtk::PACK_SHRINK);
      list->pack_start(*row, Gtk::PACK_SHRINK);
    }
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    // Without sideways scrolling the rows keep to the page's width, which makes long names shorten
    // instead of widening the list.
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->add(*list);
    scroller->set_vexpand(true);
    pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* hdLabel = Gtk::make_managed<Gtk::Label>(tr("hd_videos"));
    hd_.get_accessible()->set_name(tr("hd_videos"));
    hd_.set_name("send-media-hd");
    hd_.set_valign(Gtk::ALIGN_CENTER);
    auto* send = Gtk::make_managed<toolkit::IconButton>("send", tr("send"), toolkit::IconButtonStyle::filled);
    send->set_name("send-media-send");
    send->signal_clicked().connect([this] { finish(true); });
    bottom->pack_start(*hdLabel, Gtk::PACK_SHRINK);
    bottom->pack_start(hd_, Gtk::PACK_SHRINK);
    bottom->pack_end(*send, Gtk::PACK_SHRINK);
    pack_start(*bottom, Gtk::PACK_SHRINK);
    show_all();
  }

  std::vector<Gtk::Entry*>& captions() { return captions_; }
  Gtk::Switch& hd() { return hd_; }

  // Sending makes one entry per file in the order of files_, with the caption as typed (it may be
  // empty) and the one HD state for them all. Captions "a" and "" with HD on give {"a", file 0,
  // true} and {"", file 1, true}.
  void finish(bool send) {
    if (send) {
      std::vector<SendMediaEntry> entries;
      for (std::size_t i = 0; i < files_.size(); ++i)
        entries.push_back({captions_[i]->get_text(), files_[i], hd_.get_active()});
      *result_ = std::move(entries);
    }
    // The pop comes last, and no member is touched after it, because the page may not outlive it.
    if (auto* navigator = toolkit::Navigator::of(*this)) navigator->pop();
  }

 private:
  std::vector<state::OutgoingFile> files_;
  std::shared_ptr<std::optional<std::vector<SendMediaEntry>>> result_;
  std::vector<Gtk::Entry*> captions_;
  toolkit::Switch hd_;
};

}  // namespace

engine::Task<std::optional<std::vector<SendMediaEntry>>> showSendMediaPage(Gtk::Widget& context,
                                                                           std::vector<state::OutgoingFile> files,
                                                                           std::vector<std::int64_t> sizes,
                                                                           std::string title) {
  toolkit::Navigator* navigator = toolkit::Navigator::of(context);
  // None is also the answer without a navigator, without files, or when the lengths differ: three
  // files with two sizes would make the constructor read past the end.
  if (navigator == nullptr || files.empty() || sizes.size() != files.size()) co_return std::nullopt;
  // Shared, so that the slot stays valid for both the view and this coroutine, whichever ends
  // first.
  auto result = std::make_shared<std::optional<std::vector<SendMediaEntry>>>();
  co_await navigator->push(std::make_unique<SendMediaPageView>(std::move(files), std::move(sizes), title, result));
  // Still empty when the page went by another way than send, which gives the caller none.
  co_return std::move(*result);
}

}  // namespace zunt::screens
