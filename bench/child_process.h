// A helper program of a benchmark, in a process of its own: started with its arguments and extra
// environment, it announces itself on the first line of its standard output, and is asked to stop
// (then killed) when this object goes.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace zunt::bench {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::map<std::string, std::optional<std::string>>& env = {})
      : process_(argv, env) {
    std::optional<std::string> line = process_.readLine(30000);
    if (!line) throw std::runtime_error("the benchmark server did not start: " + process_.stderrText());
    firstLine_ = std::move(*line);
  }

  const std::string& firstLine() const { return firstLine_; }

 private:
  testing::ChildProcess process_;
  std::string firstLine_;
};

}  // namespace zunt::bench
