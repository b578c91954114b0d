// What the engine needs to start the application: its entry-point arguments and where the
// application library and its assets lie (next to the executable: lib/ and assets/).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace zunt::engine {

class EngineProject {
 public:
  // Locates the bundle from the running executable.
  static std::shared_ptr<EngineProject> create();
  explicit EngineProject(std::string bundleDir);

  void setEntrypointArguments(std::vector<std::string> args) { arguments_ = std::move(args); }
  const std::vector<std::string>& entrypointArguments() const { return arguments_; }

  const std::string& bundleDir() const { return bundleDir_; }
  std::string appLibraryPath() const { return bundleDir_ + "/lib/libapp.so"; }
  std::string assetsPath() const { return bundleDir_ + "/assets"; }

 private:
  std::string bundleDir_;
  std::vector<std::string> arguments_;
};

}  // namespace zunt::engine
