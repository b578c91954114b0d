// The pages that stand in for screens still to be built: top-level ones inside their app shell as
// the real screens will be, and the settings hub offering what exists; "/login" is the sign-in
// screen.
#pragma once

#include <gtkmm.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/task.h"
#include "screens/route_table.h"

namespace zunt::state {
class AppState;
}

namespace zunt::screens {

struct PageContext {
  state::AppState& state;
  std::function<void(const std::string&)> navigate;
  // Navigates handing the page over an extra value (the router's).
  std::function<void(const std::string&, std::any)> navigateWith;
  // Pushes a page over the current one (the navigator's), completing when it closes.
  std::function<engine::Task<void>(std::unique_ptr<Gtk::Widget>)> push;
  // The router's current location.
  std::function<std::string()> location;
  // Pushes a location's page over the current one (the router's); it is the location until it pops.
  std::function<void(const std::string&)> pushLocation;
  // The back action of the root view (a pushed page, the router's, then the route's parent).
  std::function<void()> back;
};

// "/", "/c/:id" and "/assistant".
Gtk::Widget* buildHomePage(PageContext& context, std::optional<std::int64_t> selected, bool assistant);
// Every other location of the table.
Gtk::Widget* buildRoutePage(PageContext& context, const toolkit::RouteMatch& match);

}  // namespace zunt::screens
