// Reads QR codes back from a picture, as a phone's camera would.
#pragma once

#include <gdkmm/pixbuf.h>

#include <string>
#include <vector>

namespace zunt::testing {

// The text of every QR symbol in the picture.
std::vector<std::string> decodeQr(const Glib::RefPtr<Gdk::Pixbuf>& picture);

}  // namespace zunt::testing
