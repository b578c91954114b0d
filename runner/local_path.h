// Turning URIs from the clipboard or a drop into the local file paths the application handles.
#pragma once

#include <string>

namespace zunt::runner {

// The local file a URI names, when it names one by a valid UTF-8 path: the application only
// handles text paths, and a file URI of another host is not a file here.
bool LocalPath(const char* uri, std::string* path);

}  // namespace zunt::runner
