// The desktop's save dialog, behind an interface: the account's data export and other texts the
// user keeps go through it. Tests give the state one that records the name and the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/task.h"

namespace zunt::platform {

class SaveDialog {
 public:
  virtual ~SaveDialog() = default;
  // Asks where to save `bytes` under the suggested file name and writes them there. Completes
  // with false when the user cancels; throws std::runtime_error when the file cannot be written.
  virtual engine::Task<bool> save(std::string suggestedName, std::vector<std::uint8_t> bytes) = 0;
};

}  // namespace zunt::platform
