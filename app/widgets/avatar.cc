/*
 * Paints round avatars, either straight onto a context for a caller that draws by itself, or
 * through a widget that also loads its picture. The parameters first give a picture identity of
 * kind, id and version; user and group bytes then come through a coroutine, with the initials or
 * the group icon shown until they decode. Both ways of drawing meet in paintAvatar, which copies a
 * sprite from a cache shared by the whole process unless there is a picture. The widget and its
 * running fetch share a cell with the widget's address, set to null when the widget dies or turns
 * to another picture.
 */
#include "widgets/avatar.h"

#include <atkmm/object.h>
#include <gdkmm/pixbufloader.h>
#include <gtkmm/tooltip.h>

#include <cmath>
#include <unordered_map>

#include "l10n/tr.h"
#include "widgets/avatar_look.h"
#include "widgets/brand.h"
#include "widgets/paint.h"

namespace zunt::widgets {

namespace {
// Badges reach this far outside the square.
constexpr double kOverhang = 2;
}  // namespace

// A version below 1 means no picture. A group with an id stops at the group rule even when it has
// no version. For a user the version from `state` wins, and the one in `params` steps in only when
// that is below 1: 0 from `state` and 3 in `params` ask for version 3.
AvatarPicture avatarPictureFor(const AvatarParams& params, const BlocksState* state) {
  using Kind = AvatarPicture::Kind;
  if (params.system) return {Kind::system, 0, 0};
  if (params.group && params.groupId) {
    std::int64_t version = 0;
    if (state != nullptr && state->groupAvatarVersion) version = state->groupAvatarVersion(*params.groupId).value_or(0);
    if (version >= 1) return {Kind::group, *params.groupId, version};
    return {};
  }
  if (params.userId) {
    std::int64_t version = state != nullptr && state->avatarVersionOf ? state->avatarVersionOf(*params.userId) : 0;
    if (version < 1) version = params.avatarVersion.value_or(0);
    if (version >= 1) return {Kind::user, *params.userId, version};
  }
  return {};
}

// Places are counted from the top-left corner of the square. With radius 20 the square is 40 wide
// and a badge 16: the timer sits at (-2, 26), the verification mark at (26, -2), and the presence
// dot, 12 wide, at (28, 28). An unset `verified` gives no mark, while false gives the question
// mark.
std::vector<AvatarBadge> avatarBadges(const AvatarParams& params) {
  const double size = params.radius * 2;
  const double d = avatarBadgeDiameter(params.radius);
  std::vector<AvatarBadge> badges;
  if (params.ephemeral) {
    badges.push_back({AvatarBadge::Kind::ephemeral, -kOverhang, size - d + kOverhang, d, "ephemeral_messages"});
  }
  if (params.verified) {
    badges.push_back({*params.verified ? AvatarBadge::Kind::verified : AvatarBadge::Kind::unverified,
                      size - d + kOverhang, -kOverhang, d, *params.verified ? "e2ee_verified" : "e2ee_not_verified"});
  }
  if (params.online) {
    const double dot = params.radius * 0.6;
    badges.push_back({AvatarBadge::Kind::online, size - dot, size - dot, dot, ""});
  }
  return badges;
}

// Compares every field but onTap, since std::function has no equality between two functions. A new
// field that changes the drawing belongs here too, or setParams would skip the redraw.
bool sameLook(const AvatarParams& a, const AvatarParams& b) {
  return a.name == b.name && a.online == b.online && a.radius == b.radius && a.group == b.group &&
         a.userId == b.userId && a.groupId == b.groupId && a.avatarVersion == b.avatarVersion &&
         a.ephemeral == b.ephemeral && a.verified == b.verified && a.system == b.system;
}

std::string badgeLabels(const AvatarParams& params) {
  std::string labels;
  for (const AvatarBadge& b : avatarBadges(params)) {
    // The presence dot has no words, so an avatar that is merely online yields an empty string.
    if (b.labelKey.empty()) continue;
    if (!labels.empty()) labels += ", ";
    labels += l10n::tr(b.labelKey);
  }
  return labels;
}

AvatarInk avatarInk(Gtk::Widget& widget) {
  return {roleColor(widget, "surface", 0xFFFFFFFF), roleColor(widget, "primary", 0xFF1B5E9B), e2eeGreen(widget)};
}

namespace {
void paintAvatarNow(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, const AvatarParams& params,
                    const Glib::RefPtr<Gdk::Pixbuf>& picture, double x, double y, const AvatarInk& ink);

// Avatars without a picture are drawn once per look (initials, colour, size, badges, theme
// colours) and then copied: a list repeats few looks, and copying costs a fraction of drawing.
std::unordered_map<std::string, Cairo::RefPtr<Cairo::ImageSurface>>& sprites() {
  static std::unordered_map<std::string, Cairo::RefPtr<Cairo::ImageSurface>> cache;
  return cache;
}
}  // namespace

void clearAvatarSprites() { sprites().clear(); }

void paintAvatar(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, const AvatarParams& params,
                 const Glib::RefPtr<Gdk::Pixbuf>& picture, double x, double y, const AvatarInk& ink) {
  if (picture) {
    paintAvatarNow(widget, cr, params, picture, x, y, ink);
    return;
  }
  // The key has to hold what changes the pixels, or two looks would share one sprite. Groups show
  // an icon instead of initials, so their name counts only through its colour.
  std::string key = params.group ? std::string("\x01group") : avatarInitials(params.name);
  key += '|' + std::to_string(avatarColor(params.name)) + '|' + std::to_string(params.radius) + '|' +
         std::to_string(params.online) + std::to_string(params.ephemeral) +
         std::to_string(params.verified ? (*params.verified ? 1 : 2) : 0) + '|' + std::to_string(ink.surface) + '|' +
         std::to_string(ink.primary) + '|' + std::to_string(ink.green);
  auto& cache = sprites();
  auto it = cache.find(key);
  if (it == cache.end()) {
    // The whole cache is dropped once it holds more than 1024 looks. This comes before the insert,
    // so the iterator from emplace stays valid.
    if (cache.size() > 1024) cache.clear();
    // Radius 20 gives a side of 44: the square of 40 and 2 on each side for the overhang. The
    // avatar is drawn 2 in from the sprite's corner, and the copy below is shifted back by the
    // same 2.
    const int side = static_cast<int>(std::ceil(params.radius * 2 + 2 * kOverhang));
    auto sprite = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, side, side);
    paintAvatarNow(widget, Cairo::Context::create(sprite), params, {}, kOverhang, kOverhang, ink);
    it = cache.emplace(key, sprite).first;
  }
  cr->save();
  cr->set_source(it->second, x - kOverhang, y - kOverhang);
  cr->paint();
  cr->restore();
}

namespace {
void paintAvatarNow(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, const AvatarParams& params,
                    const Glib::RefPtr<Gdk::Pixbuf>& picture, double x, double y, const AvatarInk& ink) {
  const double r = params.radius;
  const double cx = x + r;
  const double cy = y + r;
  cr->save();
  cr->arc(cx, cy, r, 0, 2 * M_PI);
  if (picture) {
    cr->clip();
    paintCover(cr, picture, x, y, 2 * r, 2 * r);
  } else {
    setArgb(cr, avatarColor(params.name));
    cr->fill();
    cr->set_source_rgb(1, 1, 1);
    if (params.group) {
      drawIcon(widget, cr, "group", r, cx, cy);
    } else {
      drawCentredText(widget, cr, avatarInitials(params.name), 0.75 * r, 600, cx, cy);
    }
  }
  // Ends the clip to the circle, which would otherwise cut the badges where they reach past it.
  cr->restore();

  const std::uint32_t surface = ink.surface;
  for (const AvatarBadge& b : avatarBadges(params)) {
    const double bx = x + b.x + b.diameter / 2;
    const double by = y + b.y + b.diameter / 2;
    const double ring = b.kind == AvatarBadge::Kind::online ? 2 : 1.5;
    // The presence dot keeps this green, as its case below sets neither fill nor icon.
    std::uint32_t fill = 0xFF2E7D32;
    const char* icon = nullptr;
    switch (b.kind) {
      case AvatarBadge::Kind::ephemeral:
        fill = ink.primary;
        icon = "timer";
        break;
      case AvatarBadge::Kind::verified:
        fill = ink.green;
        icon = "check";
        break;
      case AvatarBadge::Kind::unverified:
        fill = 0xFFB26A00;
        icon = "question_mark";
        break;
      case AvatarBadge::Kind::online:
        break;
    }
    // The ring lies on the badge's edge, half inside, half outside.
    cr->arc(bx, by, b.diameter / 2 + ring / 2, 0, 2 * M_PI);
    setArgb(cr, surface);
    cr->fill();
    // The smaller disc leaves a rim of the surface colour around it. For a diameter of 16 and a
    // ring of 1.5 the two radii are 8.75 and 7.25.
    cr->arc(bx, by, b.diameter / 2 - ring / 2, 0, 2 * M_PI);
    setArgb(cr, fill);
    cr->fill();
    if (icon != nullptr) {
      cr->set_source_rgb(1, 1, 1);
      drawIcon(widget, cr, icon, 0.66 * b.diameter, bx, by);
    }
  }
}

}  // namespace

Avatar::Avatar(AvatarParams params, const BlocksState* state)
    : params_(std::move(params)), state_(state), self_(std::make_shared<Avatar*>(this)) {
  // Without a visible window of its own the box draws on its parent's, which lets badges show
  // beyond its allocation.
  set_visible_window(false);
  set_has_tooltip(true);
  signal_query_tooltip().connect(sigc::mem_fun(*this, &Avatar::onQueryTooltip));
  picture_ = avatarPictureFor(params_, state_);
  get_accessible()->set_name(params_.name);
  get_accessible()->set_role(params_.onTap ? Atk::ROLE_PUSH_BUTTON : Atk::ROLE_IMAGE);
  labels_ = badgeLabels(params_);
  if (!labels_.empty()) get_accessible()->set_description(labels_);
  if (params_.onTap) {
    tap_ = Gtk::GestureMultiPress::create(*this);
    tap_->signal_released().connect([this](int, double, double) { params_.onTap(); });
    // Reachable from the keyboard as a button is.
    set_can_focus(true);
    showFocusRing(*this);
    add_events(Gdk::KEY_PRESS_MASK);
    signal_key_press_event().connect([this](GdkEventKey* event) {
      if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter && event->keyval != GDK_KEY_space)
        return false;
      params_.onTap();
      return true;
    });
    signal_realize().connect([this] {
      if (auto window = get_window()) window->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
    });
  }
  load();
}

// A fetch still waiting holds its own reference to the cell, so it finds the null there instead of
// a dangling pointer.
Avatar::~Avatar() { *self_ = nullptr; }

void Avatar::setParams(AvatarParams params) {
  // The gesture and key handlers call params_.onTap, so the action has to survive the replacement
  // of the other fields.
  params.onTap = params_.onTap;
  // Worked out anew even for equal parameters, because the version known to state_ may have moved
  // on.
  const AvatarPicture picture = avatarPictureFor(params, state_);
  // The badges' words follow the language.
  std::string labels = badgeLabels(params);
  // Stands before the early return below: a change of language alone alters the words but not the
  // look.
  if (labels != labels_) {
    labels_ = std::move(labels);
    get_accessible()->set_description(labels_);
  }
  // The same person with the same look: nothing to draw again (a list binds its rows often).
  if (sameLook(params, params_) && picture == picture_) return;
  // Compared now, as the move below overwrites the old radius.
  const bool resized = params.radius != params_.radius;
  if (params.name != params_.name) get_accessible()->set_name(params.name);
  params_ = std::move(params);
  if (picture != picture_) {
    picture_ = picture;
    decoded_.reset();
    // A picture still on its way was the previous one's.
    *self_ = nullptr;
    // The running fetch must go on seeing null, so the next one gets a new cell rather than the
    // old one reset.
    self_ = std::make_shared<Avatar*>(this);
    load();
  }
  if (resized) queue_resize();
  queue_draw();
}

// The system face is set at once; user and group bytes arrive later through fetch, which redraws
// by itself. Without a state or a matching loader the circle stays.
void Avatar::load() {
  using Kind = AvatarPicture::Kind;
  if (picture_.kind == Kind::system) {
    decoded_ = assetPicture(zuntAvatarAsset(ZuntFace::system, false, false));
    return;
  }
  if (state_ == nullptr) return;
  if (picture_.kind == Kind::user && state_->avatarBytes) {
    engine::spawn(fetch(state_->avatarBytes(picture_.id, picture_.version), self_), "avatar");
  } else if (picture_.kind == Kind::group && state_->groupAvatarBytes) {
    engine::spawn(fetch(state_->groupAvatarBytes(picture_.id, picture_.version), self_), "avatar");
  }
}

engine::Task<void> Avatar::fetch(engine::Task<state::PictureBytes> bytes, std::shared_ptr<Avatar*> self) {
  const state::PictureBytes picture = co_await bytes;
  // The widget may have gone or changed its picture during the wait, so the cell is read before
  // anything is done through it. Empty bytes keep the circle.
  if (*self == nullptr || picture.empty()) co_return;
  try {
    auto loader = Gdk::PixbufLoader::create();
    loader->write(picture.data(), picture.size());
    loader->close();
    (*self)->decoded_ = loader->get_pixbuf();
  } catch (const Glib::Error&) {
    // Bytes that do not decode leave the circle.
  }
  (*self)->queue_draw();
}

void Avatar::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // Rounded up so that a fractional radius still fits: 20.3 asks for 41 pixels. The badges'
  // overhang is not part of the request.
  minimum = natural = static_cast<int>(std::ceil(params_.radius * 2));
}
void Avatar::get_preferred_height_vfunc(int& minimum, int& natural) const {
  minimum = natural = static_cast<int>(std::ceil(params_.radius * 2));
}

void Avatar::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  // Badges are drawn beyond the square; nothing of them is clipped.
  GtkAllocation clip = *allocation.gobj();
  // Follows the base class call, which sets a clip of its own. A 40 pixel square at (10, 10) gets
  // a clip of 44 at (8, 8).
  clip.x -= static_cast<int>(kOverhang);
  clip.y -= static_cast<int>(kOverhang);
  clip.width += static_cast<int>(2 * kOverhang);
  clip.height += static_cast<int>(2 * kOverhang);
  gtk_widget_set_clip(GTK_WIDGET(gobj()), &clip);
}

bool Avatar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintAvatar(*this, cr, params_, decoded_, 0, 0, avatarInk(*this));
  return true;
}

bool Avatar::onQueryTooltip(int x, int y, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
  // Hits are tested against the badge's bounding square, edges included, and the first match in
  // drawing order wins. Elsewhere false means no tooltip.
  for (const AvatarBadge& b : avatarBadges(params_)) {
    if (b.labelKey.empty()) continue;
    if (x >= b.x && x <= b.x + b.diameter && y >= b.y && y <= b.y + b.diameter) {
      tooltip->set_text(l10n::tr(b.labelKey));
      return true;
    }
  }
  return false;
}

}  // namespace zunt::widgets
