// The desktop's save dialog, behind an interface: the account's data export and other texts the
// user keeps go through it. Tests give the state one that records the name and the bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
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
  // Asks where a file of that suggested name goes, confirming before an existing file is
  // replaced, and writes nothing: the caller streams the bytes there. None when the user cancels.
  virtual engine::Task<std::optional<std::string>> choosePath(std::string suggestedName) {
    (void)suggestedName;
    throw std::runtime_error("enregistrement impossible : aucun choix d'emplacement");
    co_return std::nullopt;
  }
};

}  // namespace zunt::platform
