// The chat list's filters, in the order the list offers them. The store only holds the chosen one.
#pragma once

#include <string>

namespace zunt::state {

enum class ChatFilter { all, unread, favorites, groups };

// "ChatFilter." followed by the member's name.
std::string chatFilterText(ChatFilter filter);

}  // namespace zunt::state
