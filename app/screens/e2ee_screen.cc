#include "screens/e2ee_screen.h"

#include <pangomm/attrlist.h>
#include <qrencode.h>

#include <algorithm>
#include <memory>

#include "crypto/codes.h"
#include "l10n/tr.h"

namespace zunt::screens {

namespace {

constexpr int kQrPadding = 10;
constexpr double kQrRadius = 12;

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

Pango::AttrList codeAttributes(int pixels) {
  Pango::AttrList list;
  auto family = Pango::Attribute::create_attr_family("monospace");
  auto weight = Pango::Attribute::create_attr_weight(Pango::Weight(600));
  auto size = Pango::Attribute::create_attr_size_absolute(pixels * PANGO_SCALE);
  auto spacing = Pango::Attribute::create_attr_letter_spacing(PANGO_SCALE);
  list.insert(family);
  list.insert(weight);
  list.insert(size);
  list.insert(spacing);
  return list;
}

void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

}  // namespace

bool recoveryKeyConfirmed(std::string_view key, std::string_view typed) {
  const std::size_t dash = key.rfind('-');
  const std::string_view group = dash == std::string_view::npos ? key : key.substr(dash + 1);
  const std::string_view text = trimmed(typed);
  if (group.empty() || text.size() != group.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != group[i]) return false;
  }
  return true;
}

PairCodeMetrics pairCodeMetrics(double side) { return side >= 180 ? PairCodeMetrics{24, 12} : PairCodeMetrics{22, 8}; }

int approvalAvailableWidth(int windowWidth) { return std::min(windowWidth - 80 - 48, 360); }

ApprovalLayout approvalLayout(const std::vector<int>& labelWidths, int windowWidth) {
  if (labelWidths.empty()) return {true, true};
  const int available = approvalAvailableWidth(windowWidth);
  const int widest = *std::max_element(labelWidths.begin(), labelWidths.end());
  int sum = 0;
  for (const int w : labelWidths) sum += w;
  const bool equal = widest * static_cast<int>(labelWidths.size()) <= available;
  return {equal || sum <= available, equal};
}

QrBox::QrBox(const std::string& text, int side) : side_(side) {
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (code) {
    width_ = static_cast<unsigned>(code->width);
    dark_.resize(static_cast<std::size_t>(width_) * width_);
    for (std::size_t i = 0; i < dark_.size(); ++i) dark_[i] = code->data[i] & 1;
  }
  set_size_request(side + 2 * kQrPadding, side + 2 * kQrPadding);
  set_halign(Gtk::ALIGN_CENTER);
}

bool QrBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double box = side_ + 2 * kQrPadding;
  cr->set_source_rgb(1, 1, 1);
  roundedRect(cr, 0, 0, box, box, kQrRadius);
  cr->fill();
  if (width_ == 0) return true;
  // Whole pixels per module keep the edges sharp for cameras; what is left centres the code.
  const int module = std::max(1, side_ / static_cast<int>(width_));
  const double origin = kQrPadding + (side_ - module * static_cast<int>(width_)) / 2.0;
  cr->set_source_rgb(0, 0, 0);
  for (unsigned y = 0; y < width_; ++y)
    for (unsigned x = 0; x < width_; ++x)
      if (dark_[static_cast<std::size_t>(y) * width_ + x]) cr->rectangle(origin + x * module, origin + y * module, module, module);
  cr->fill();
  return true;
}

PairCodeView::PairCodeView(const std::string& code, std::optional<std::string> captionKey, int side)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), metrics_(pairCodeMetrics(side)), qr_(crypto::pairQr(code), side) {
  set_name("pair-code-view");
  set_halign(Gtk::ALIGN_CENTER);
  if (captionKey) {
    caption_.set_text(l10n::tr(*captionKey));
    caption_.set_justify(Gtk::JUSTIFY_CENTER);
    caption_.set_line_wrap(true);
    caption_.set_margin_bottom(16);
    pack_start(caption_, Gtk::PACK_SHRINK);
  }
  pack_start(qr_, Gtk::PACK_SHRINK);
  code_.set_text(code);
  code_.set_selectable(true);
  // Taking the focus would select the whole code as the window opens.
  code_.set_can_focus(false);
  Pango::AttrList attributes = codeAttributes(metrics_.codeSize);
  code_.set_attributes(attributes);
  code_.set_margin_top(metrics_.gap);
  code_.set_name("pair-code-text");
  pack_start(code_, Gtk::PACK_SHRINK);
  private_.set_text(l10n::tr("e2ee_pair_private"));
  private_.set_justify(Gtk::JUSTIFY_CENTER);
  private_.set_line_wrap(true);
  private_.set_max_width_chars(40);
  private_.set_margin_top(8);
  private_.set_margin_bottom(8);
  private_.get_style_context()->add_class("body-small");
  pack_start(private_, Gtk::PACK_SHRINK);
  show_all_children();
}

}  // namespace zunt::screens
