// Readable names for what a client reports about itself: the distribution this client runs on,
// and the title, detail line and version of every signed-in session on the devices page.
// Pure text functions; they hold no state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zunt::state {

// The distribution's PRETTY_NAME from the text of an os-release file; "Linux" without one.
std::string linuxName(std::string_view osRelease);
// "Android", "iPhone", "Mac", "Windows", "Linux" for the known identifiers (any letter case);
// anything else as given.
std::string platformName(std::string_view platform);
// The marketing name of an Apple model identifier, else the identifier; "Mac" for a raw Mac one.
std::string modelName(std::string_view model, std::string_view platform);
// Whether a device name says nothing of its own.
bool _generic(std::string_view name, std::string_view platform);
std::string deviceTitle(std::string_view client, std::string_view name, std::string_view model,
                        std::string_view platform);
std::string deviceDetail(std::string_view client, std::string_view name, std::string_view model,
                         std::string_view os, std::string_view platform);
// "2.3.2 (87)"; the version alone without a build; empty without a version.
std::string clientVersionText(std::string_view version, std::int64_t build);

}  // namespace zunt::state
