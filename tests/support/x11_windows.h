// Looking at the top-level windows of the X display, as a person (or a window manager) would.
#pragma once

#include <X11/Xlib.h>
#include <glib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

namespace zunt::testing {

struct TopLevel {
  Window id;
  std::string title;
  bool viewable;
};

class XDisplay {
 public:
  XDisplay() : d_(open()) {
    // Other tests open and close windows on the same display: a window that vanishes between
    // listing and querying it is simply skipped, not a fatal X error.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XDisplay() {
    if (d_) XCloseDisplay(d_);
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  Display* get() const { return d_; }

  // The display of $DISPLAY. A server busy accepting many test clients at once can refuse a
  // connection for a moment; try again for up to two seconds.
  static Display* open() {
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (Display* d = XOpenDisplay(nullptr)) return d;
      g_usleep(50'000);
    }
    return nullptr;
  }

  std::vector<TopLevel> topLevels() const {
    std::vector<TopLevel> out;
    if (!d_) return out;
    Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d_, root, &root, &parent, &children, &n)) return out;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(d_, children[i], &attrs)) continue;
      char* name = nullptr;
      std::string title;
      if (XFetchName(d_, children[i], &name) && name) {
        title = name;
        XFree(name);
      }
      out.push_back({children[i], title, attrs.map_state == IsViewable});
    }
    if (children) XFree(children);
    return out;
  }

  // Asks every window titled `title` to close as a window manager does when its close button is
  // pressed: a WM_DELETE_WINDOW message of the WM_PROTOCOLS protocol. Returns how many were asked.
  int requestClose(const std::string& title) const {
    if (!d_) return 0;
    const Atom protocols = XInternAtom(d_, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(d_, "WM_DELETE_WINDOW", False);
    int asked = 0;
    for (const auto& w : topLevels()) {
      if (w.title != title) continue;
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = w.id;
      event.xclient.message_type = protocols;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(deleteWindow);
      event.xclient.data.l[1] = CurrentTime;
      if (XSendEvent(d_, w.id, False, NoEventMask, &event)) ++asked;
    }
    XFlush(d_);
    return asked;
  }

  // Windows titled `title`, and how many of them are visible.
  int count(const std::string& title, bool viewableOnly) const {
    int n = 0;
    for (const auto& w : topLevels())
      if (w.title == title && (!viewableOnly || w.viewable)) ++n;
    return n;
  }

 private:
  Display* d_;
};

}  // namespace zunt::testing
