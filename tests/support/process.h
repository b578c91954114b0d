// Child processes for tests that run the real binaries.
#pragma once

#include <gio/gio.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zunt::testing {

class ChildProcess {
 public:
  // env: variables to set (an empty optional unsets the variable) on top of this process's own.
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status once the process ended within timeoutMs, else nothing (it keeps running).
  std::optional<int> waitExit(int timeoutMs);
  void terminate();
  // What the process wrote to its standard error so far.
  std::string stderrText() const;
  // Its standard output (a pipe), read up to the first newline, within timeoutMs.
  std::optional<std::string> readLine(int timeoutMs);

 private:
  GSubprocess* process_ = nullptr;
  std::string stderrPath_;
  GDataInputStream* out_ = nullptr;
  struct WaitState {
    bool done = false;
    bool orphaned = false;
  };
  WaitState* wait_ = nullptr;  // shared with the pending wait; freed by whichever ends last
};

// A D-Bus session bus of its own for one test; `extraPolicy` is inserted into its configuration.
class PrivateBus {
 public:
  explicit PrivateBus(const std::string& extraPolicy = "");
  ~PrivateBus();
  const std::string& address() const { return address_; }

 private:
  std::string dir_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace zunt::testing
