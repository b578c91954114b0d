// The system file chooser as the composer uses it: documents (any file) and photos and videos (the
// desktop's "camera"). Each pick runs as an external activity; a cancelled pick gives no path.
// Tests give the screen FakeMediaPicker.
#pragma once

#include <string>
#include <vector>

#include "engine/task.h"

namespace zunt::platform {

class MediaPicker {
 public:
  virtual ~MediaPicker() = default;
  // Local paths of the chosen files, in the chooser's order; none when cancelled.
  virtual engine::Task<std::vector<std::string>> documents() = 0;
  // The same, offering one "Media" filter of photo and video extensions.
  virtual engine::Task<std::vector<std::string>> gallery() = 0;
};

// Answers what the test put in, and counts the calls.
class FakeMediaPicker final : public MediaPicker {
 public:
  engine::Task<std::vector<std::string>> documents() override {
    ++documentCalls;
    co_return next;
  }
  engine::Task<std::vector<std::string>> gallery() override {
    ++galleryCalls;
    co_return next;
  }
  std::vector<std::string> next;
  int documentCalls = 0;
  int galleryCalls = 0;
};

}  // namespace zunt::platform
