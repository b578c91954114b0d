// What the in-chat search and the jump decide in plain code: the counter's text and the cut-off
// that keeps 10 newer messages below a target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/models/message.h"

namespace zunt::screens {

// "i/n" once the trimmed query has 2 characters ("0/0" without hits); none below.
std::optional<std::string> searchCounterText(std::string_view query, std::size_t hits, std::size_t index);

// The id of the held message 10 after the target at `index`, when one newer than that remains and
// it is confirmed; none when the target is among the 11 newest.
std::optional<std::int64_t> jumpCut(const std::vector<api::Message>& held, std::size_t index);

}  // namespace zunt::screens
