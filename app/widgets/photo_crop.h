// Choosing a square photo (a group's picture): the system's image chooser, then the centred
// square of the picture scaled to 512 × 512 on white and written as a JPEG of quality 88 named
// "photo.jpg". A picture that cannot be decoded gives none and says so ("crop_failed"): bytes
// that are not that JPEG are never handed on. The cropper page of the media area replaces the
// centred square.
#pragma once

#include <gtkmm/widget.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/task.h"
#include "state/outgoing_file.h"

namespace zunt::widgets {

inline constexpr int kCroppedPhotoSide = 512;
inline constexpr int kCroppedPhotoQuality = 88;

// The centred square of the picture, turned upright, scaled to 512 × 512 over white, as a JPEG
// of quality 88; none when the bytes are no picture gdk-pixbuf decodes (or one past the pixel
// bound). Runs anywhere (no display); callers put it on a worker.
std::optional<std::vector<std::uint8_t>> cropPhotoJpeg(std::span<const std::uint8_t> bytes);

// The image chooser: the path chosen, or none when cancelled. Tests put their own in place
// (null restores GTK's chooser, run as an external activity).
using PhotoChooser = std::function<engine::Task<std::optional<std::string>>()>;
void setPhotoChooser(PhotoChooser chooser);

// Picks an image and crops it ("photo.jpg" in memory); none when cancelled, when `context` left its
// window meanwhile, or when the picture could not be read or decoded (a message bar then says so).
engine::Task<std::optional<state::OutgoingFile>> pickAndCropPhoto(Gtk::Widget& context);

}  // namespace zunt::widgets
