/*
 * Runs real programs as children through GSubprocess, with standard output on a pipe and standard
 * error in a file of a temporary folder, and turns the default GLib main context by hand while it
 * waits for an exit or a line. The callbacks of these waits write to small heap objects, so a
 * caller can give up at its deadline while GIO still holds the pointer. The private bus stands on
 * the same class: it writes a configuration, starts dbus-daemon on it and takes the first line
 * printed as the address.
 */
#include "tests/support/process.h"

#include <glib/gstdio.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zunt::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env) {
  gchar* dir = g_dir_make_tmp("child-XXXXXX", nullptr);
  stderrPath_ = std::string(dir) + "/stderr";
  g_free(dir);
  // Errors go to a file, so a talkative child cannot block on a full pipe and the text can be read
  // more than once.
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  g_subprocess_launcher_set_stderr_file_path(launcher, stderrPath_.c_str());
  for (const auto& [name, value] : env) {
    if (value)
      g_subprocess_launcher_setenv(launcher, name.c_str(), value->c_str(), TRUE);
    else
      g_subprocess_launcher_unsetenv(launcher, name.c_str());
  }
  std::vector<const gchar*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  process_ = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (!process_) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start " + argv.front() + ": " + message);
  }
  out_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
  // One wait serves the whole life of the object. Its callback gets this heap state and not
  // `this`, because it may run after the destructor.
  wait_ = new WaitState;
  g_subprocess_wait_async(
      process_, nullptr,
      [](GObject*, GAsyncResult*, gpointer data) {
        auto* w = static_cast<WaitState*>(data);
        if (w->orphaned)
          delete w;
        else
          w->done = true;
      },
      wait_);
}

// Sends SIGTERM, allows five seconds, then settles who frees the wait state: this side if the
// callback has run, else the callback itself.
ChildProcess::~ChildProcess() {
  terminate();
  waitExit(5000);
  if (wait_->done)
    delete wait_;
  else
    wait_->orphaned = true;
  g_clear_object(&out_);
  g_clear_object(&process_);
  g_unlink(stderrPath_.c_str());
  gchar* dir = g_path_get_dirname(stderrPath_.c_str());
  g_rmdir(dir);
  g_free(dir);
}

std::optional<int> ChildProcess::waitExit(int timeoutMs) {
  const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (!wait_->done && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    if (!wait_->done) g_usleep(1000);
  }
  if (!wait_->done) return std::nullopt;
  if (g_subprocess_get_if_exited(process_)) return g_subprocess_get_exit_status(process_);
  // A death by signal is reported as shells do: SIGTERM, 15, gives 143.
  return 128 + g_subprocess_get_term_sig(process_);
}

void ChildProcess::terminate() {
  if (process_) g_subprocess_send_signal(process_, SIGTERM);
}

std::string ChildProcess::stderrText() const {
  std::ifstream in(stderrPath_);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::optional<std::string> ChildProcess::readLine(int timeoutMs) {
  struct Read {
    bool done = false;
    std::optional<std::string> line;
  };
  auto* state = new Read;
  g_data_input_stream_read_line_async(
      out_, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Read*>(data);
        gsize length = 0;
        // A null line means end of output or a failed read; both leave `line` empty, which the
        // caller sees just as a timeout. A blank line gives an empty string instead.
        if (gchar* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr)) {
          s->line = std::string(line, length);
          g_free(line);
        }
        s->done = true;
      },
      state);
  const gint64 deadline = g_get_monotonic_time() + gint64{timeoutMs} * 1000;
  while (!state->done && g_get_monotonic_time() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
    if (!state->done) g_usleep(1000);
  }
  if (!state->done) return std::nullopt;  // the read stays pending; its state is leaked on purpose
  auto line = state->line;
  delete state;
  return line;
}

PrivateBus::PrivateBus(const std::string& extraPolicy) {
  gchar* dir = g_dir_make_tmp("bus-XXXXXX", nullptr);
  dir_ = dir;
  g_free(dir);
  const std::string config = dir_ + "/bus.conf";
  // The stream is a temporary, closed at the end of this statement, so the file is written out
  // before the daemon starts.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig>\n  <type>session</type>\n  <listen>unix:tmpdir="
                        << dir_
                        << "</listen>\n  <auth>EXTERNAL</auth>\n"
                           "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n"
                        << extraPolicy << "\n</busconfig>\n";
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"dbus-daemon", "--config-file=" + config, "--nofork", "--print-address=1"});
  auto line = daemon_->readLine(5000);
  if (!line || line->empty()) throw std::runtime_error("the private bus did not start: " + daemon_->stderrText());
  address_ = *line;
}

PrivateBus::~PrivateBus() {
  // The daemon is stopped before its folder goes, as rmdir takes an empty folder only.
  daemon_.reset();
  g_unlink((dir_ + "/bus.conf").c_str());
  g_rmdir(dir_.c_str());
}

}  // namespace zunt::testing
