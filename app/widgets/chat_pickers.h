// The least of the reports' services that the message actions and the conversation menu open:
// the report page (a placeholder that answers false). Its own area makes it whole; callers keep
// this name.
#pragma once

#include <gtkmm/box.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api/models/message.h"
#include "engine/task.h"

namespace zunt::widgets {

// The report page for a user (and a message); false when left without a report.
engine::Task<bool> openReport(Gtk::Widget& context, std::optional<std::int64_t> conversationId, std::string name,
                              std::int64_t userId, std::optional<api::Message> message);

}  // namespace zunt::widgets
