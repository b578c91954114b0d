// A helper program of a benchmark, in a process of its own: started with its arguments and extra
// environment, it announces itself on the first line of its standard output, and is stopped when
// this object goes.
#pragma once

#include <gio/gio.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zunt::bench {

class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
    for (const auto& [name, value] : env) g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
    std::vector<const gchar*> args;
    for (const std::string& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    process_ = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
    g_object_unref(launcher);
    if (!process_) {
      const std::string message = error->message;
      g_error_free(error);
      throw std::runtime_error(message);
    }
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
    gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    g_object_unref(out);
    if (!line) throw std::runtime_error("the benchmark server did not start");
    firstLine_ = line;
    g_free(line);
  }
  // Asked to stop first, so that a server removes its files; killed if it has not within 5 s.
  ~ChildProcess() {
    g_subprocess_send_signal(process_, SIGTERM);
    for (int i = 0; i < 500 && g_subprocess_get_identifier(process_) != nullptr; ++i) g_usleep(10000);
    if (g_subprocess_get_identifier(process_) != nullptr) g_subprocess_force_exit(process_);
    g_object_unref(process_);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  const std::string& firstLine() const { return firstLine_; }

 private:
  GSubprocess* process_ = nullptr;
  std::string firstLine_;
};

}  // namespace zunt::bench
