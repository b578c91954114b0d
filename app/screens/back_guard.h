// A page that may take the back action for itself (a conversation closing its emoji panel, a
// sign-up going back one of its steps): the root view asks the routed page before going to the
// route's parent.
#pragma once

namespace zunt::screens {

class BackGuard {
 public:
  virtual ~BackGuard() = default;
  // True when the page took the back action for itself (nothing else happens).
  virtual bool onBackRequest() = 0;
};

}  // namespace zunt::screens
