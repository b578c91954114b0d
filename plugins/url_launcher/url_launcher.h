// Opening an address in the desktop's default application for it (the browser for web pages).
//
// The application asks through `urlLauncher()`: the channel client of the plug-in in the running
// program (set by the entry point), a fake that records the addresses in tests. Until one is set,
// nothing opens and every call answers false.
#pragma once

#include <string>
#include <vector>

#include "engine/task.h"

namespace zunt::url_launcher {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Whether an application took the address.
  virtual engine::Task<bool> launch(std::string address) = 0;
};

// The launcher the application uses; never null.
UrlLauncher& urlLauncher();
// Replaces it (null: back to the one that opens nothing); the caller keeps it alive while set.
void setUrlLauncher(UrlLauncher* launcher);

// Records every address asked and answers `answer`.
class RecordingUrlLauncher final : public UrlLauncher {
 public:
  engine::Task<bool> launch(std::string address) override {
    asked.push_back(std::move(address));
    co_return answer;
  }
  std::vector<std::string> asked;
  bool answer = true;
};

}  // namespace zunt::url_launcher
