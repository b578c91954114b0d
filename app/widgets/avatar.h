// The round avatar of a user or a group: its picture, or its initials (or the group icon) on a
// colour of the name, with up to three badges (disappearing messages, verification, presence)
// drawn over its edges.
#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturemultipress.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "widgets/blocks_state.h"

namespace zunt::widgets {

struct AvatarParams {
  std::string name;
  bool online = false;
  double radius = 20;
  bool group = false;
  std::optional<std::int64_t> userId;
  std::optional<std::int64_t> groupId;
  std::optional<std::int64_t> avatarVersion;
  std::function<void()> onTap;
  bool ephemeral = false;
  std::optional<bool> verified;
  bool system = false;
};

// Which picture an avatar asks for, by the first rule that applies.
struct AvatarPicture {
  enum class Kind { circle, system, user, group } kind = Kind::circle;
  std::int64_t id = 0;
  std::int64_t version = 0;
  bool operator==(const AvatarPicture&) const = default;
};
AvatarPicture avatarPictureFor(const AvatarParams& params, const BlocksState* state);

// A badge's place and look, in the avatar's square (offsets outside it are negative).
struct AvatarBadge {
  enum class Kind { ephemeral, verified, unverified, online } kind;
  double x, y, diameter;
  std::string labelKey;  // empty for the presence dot
};
std::vector<AvatarBadge> avatarBadges(const AvatarParams& params);
// What a screen reader hears of the badges ("" without any).
std::string badgeLabels(const AvatarParams& params);
// True when both draw the same avatar (the tap action aside).
bool sameLook(const AvatarParams& a, const AvatarParams& b);

class Avatar : public Gtk::EventBox {
 public:
  Avatar(AvatarParams params, const BlocksState* state = nullptr);
  ~Avatar() override;

  const AvatarParams& params() const { return params_; }
  // Shows another person or group (a list row bound again): the picture is asked for only when
  // it changed, and nothing is drawn again when nothing changed. The tap action stays the one
  // given at construction.
  void setParams(AvatarParams params);
  const AvatarPicture& picture() const { return picture_; }
  // True once non-empty picture bytes were decoded and replace the circle.
  bool showsPicture() const { return static_cast<bool>(decoded_); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool onQueryTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
  void load();
  static engine::Task<void> fetch(engine::Task<state::PictureBytes> bytes, std::shared_ptr<Avatar*> self);

  AvatarParams params_;
  const BlocksState* state_;
  AvatarPicture picture_;
  std::string labels_;  // the badges' words as told to a screen reader
  Glib::RefPtr<Gdk::Pixbuf> decoded_;
  std::shared_ptr<Avatar*> self_;
  Glib::RefPtr<Gtk::GestureMultiPress> tap_;
};

// The theme colours an avatar's badges take; looked up once for a whole list.
struct AvatarInk {
  std::uint32_t surface, primary, green;
};
AvatarInk avatarInk(Gtk::Widget& widget);

// Draws an avatar's circle, picture and badges at (x, y) (the top-left corner of its square).
void paintAvatar(Gtk::Widget& widget, const Cairo::RefPtr<Cairo::Context>& cr, const AvatarParams& params,
                 const Glib::RefPtr<Gdk::Pixbuf>& picture, double x, double y, const AvatarInk& ink);
// Forgets the drawn looks (benchmarks measure drawing from nothing).
void clearAvatarSprites();

}  // namespace zunt::widgets
