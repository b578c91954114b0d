// The application's lifecycle as the window lives it: the root view reports the window's events
// and the listener turns them into the state's three hooks. Leaving is the window being hidden or
// iconified; coming back is it being shown or de-iconified. Focus changes are no departure and no
// return: they only refresh what is shown.
#pragma once

#include <functional>

namespace zunt::state {

enum class WindowEvent { shown, hidden, iconified, deiconified, focused };

class AppLifecycleListener {
 public:
  AppLifecycleListener(std::function<void()> onResume, std::function<void()> onHide, std::function<void()> onPause)
      : onResume_(std::move(onResume)), onHide_(std::move(onHide)), onPause_(std::move(onPause)) {}
  AppLifecycleListener(const AppLifecycleListener&) = delete;
  AppLifecycleListener& operator=(const AppLifecycleListener&) = delete;

  // Runs on window focus (refreshUi).
  std::function<void()> onFocus;

  void windowEvent(WindowEvent event);
  // The application stops being active altogether (the session ends, the process is asked to stop).
  void pause();
  // No hook runs afterwards.
  void dispose();

  // In the foreground.
  bool resumed() const { return resumed_; }

 private:
  std::function<void()> onResume_;
  std::function<void()> onHide_;
  std::function<void()> onPause_;
  bool resumed_ = true;
  bool disposed_ = false;
};

}  // namespace zunt::state
