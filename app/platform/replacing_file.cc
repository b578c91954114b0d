/*
 * Writes to a hidden temporary file beside the target and puts it in place by renaming. The shared
 * State owns the descriptor and the temporary name; worker jobs hold it too, so its clean-up waits
 * until the last of them is done. Writes share one file offset, so the caller awaits each before
 * the next, and commit() comes last because it closes the descriptor.
 */
#include "platform/replacing_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/worker.h"

namespace zunt::platform {
namespace {

std::runtime_error failure(int error) {
  return std::runtime_error(std::string("enregistrement impossible : ") + std::strerror(error));
}

std::string randomSuffix() {
  unsigned int value = 0;
  if (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) value ^= ::getpid();
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace

struct ReplacingFile::State {
  std::filesystem::path target;
  std::filesystem::path temporary;
  int fd = -1;
  bool committed = false;

  ~State() {
    if (fd >= 0) ::close(fd);
    if (!committed && !temporary.empty()) ::unlink(temporary.c_str());
  }
};

ReplacingFile::ReplacingFile(std::filesystem::path target) : state_(std::make_shared<State>()) {
  state_->target = std::move(target);
  const std::filesystem::path folder = state_->target.parent_path();
  for (int attempt = 0; attempt < 8 && state_->fd < 0; ++attempt) {
    // The additions take 15 bytes, so cutting the name to 200 keeps the result at 215 at most,
    // under the usual 255-byte limit for a file name.
    std::filesystem::path temporary =
        folder / ("." + state_->target.filename().string().substr(0, 200) + "." + randomSuffix() + ".part");
    // The umask narrows 0666, so the saved file gets the user's ordinary permissions.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      state_->fd = fd;
      state_->temporary = std::move(temporary);
    } else if (errno != EEXIST) {
      throw failure(errno);
    }
  }
  if (state_->fd < 0) throw failure(EEXIST);
}

ReplacingFile::~ReplacingFile() = default;

const std::filesystem::path& ReplacingFile::temporaryPath() const { return state_->temporary; }

engine::Task<void> ReplacingFile::write(std::shared_ptr<const void> owner, const std::uint8_t* data,
                                        std::size_t size) {
  co_await engine::onWorker([state = state_, owner = std::move(owner), data, size] {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(state->fd, data + done, size - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw failure(errno);
      }
      done += static_cast<std::size_t>(n);
    }
  });
}

engine::Task<void> ReplacingFile::commit() {
  co_await engine::onWorker([state = state_] {
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (::fdatasync(state->fd) != 0) throw failure(errno);
    const int fd = state->fd;
    // Cleared before the result of close() is checked, so that State does not close the same
    // number again.
    state->fd = -1;
    if (::close(fd) != 0) throw failure(errno);
    if (::rename(state->temporary.c_str(), state->target.c_str()) != 0) throw failure(errno);
    // Set only after the rename, so any earlier failure leaves the temporary file for State to
    // delete.
    state->committed = true;
  });
}

}  // namespace zunt::platform
