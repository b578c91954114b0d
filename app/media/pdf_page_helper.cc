/*
 * Runs a separate program that renders a PDF page, so that a crash or an endless loop over a
 * document ends the child and not the caller. The document goes to the child's standard input and
 * the pixels come back on its standard output, both pipes served by one poll loop under a
 * wall-clock deadline. After the loop the child is killed if its output is still open, then
 * reaped, and its exit status is checked before the answer is decoded. Failures detected here are
 * thrown as PdfPageError.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "media/pdf_page.h"

namespace zunt::media {

namespace {

// Owns one descriptor. close() may be called again, since fd is -1 afterwards; a copy of the
// struct would close the same descriptor twice.
struct Fd {
  int fd = -1;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

PdfPagePixels renderPdfPageInHelper(const std::string& program, std::span<const std::uint8_t> pdf, int height,
                                    PdfHelperLimits limits) {
  if (pdf.size() > kMaxPdfHelperInput) throw PdfPageError("PDF trop grand");
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) throw PdfPageError("tube impossible");
  // The first pipe has no Fd owner yet, so both its ends are closed by hand before throwing.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    throw PdfPageError("tube impossible");
  }
  Fd toChild{in[1]}, fromChild{out[0]}, childIn{in[0]}, childOut{out[1]};
  const std::string heightText = std::to_string(height);
  // Everything the child needs is ready before fork: it only sets its limits and executes.
  const rlimit cpu{static_cast<rlim_t>(limits.cpuSeconds), static_cast<rlim_t>(limits.cpuSeconds + 1)};
  // Soft and hard limits are equal, so an unprivileged child cannot raise its own address space
  // again.
  const rlimit memory{limits.memoryBytes, limits.memoryBytes};
  const rlimit noCore{0, 0};
  char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(heightText.c_str()), nullptr};
#if defined(__SANITIZE_ADDRESS__)
  constexpr bool kLimitMemory = false;  // the sanitizer's shadow memory needs far more address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr bool kLimitMemory = false;
#else
  constexpr bool kLimitMemory = true;
#endif
#else
  constexpr bool kLimitMemory = true;
#endif
  const pid_t pid = ::fork();
  if (pid < 0) throw PdfPageError("processus impossible");
  // The copies that dup2 makes do not carry close-on-exec, so 0 and 1 survive execv while the
  // original pipe ends close. If execv fails, status 127 reaches the parent like any other failed
  // rendering.
  if (pid == 0) {
    ::dup2(childIn.fd, 0);
    ::dup2(childOut.fd, 1);
    ::setrlimit(RLIMIT_CPU, &cpu);
    if (kLimitMemory) ::setrlimit(RLIMIT_AS, &memory);
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::execv(program.c_str(), argv);
    ::_exit(127);
  }
  // The parent must drop its copies of the child's ends: with childOut open, read would never see
  // the end of the output, and with childIn open, a dead child would not cause EPIPE.
  childIn.close();
  childOut.close();
  ::fcntl(toChild.fd, F_SETFL, O_NONBLOCK);
  ::fcntl(fromChild.fd, F_SETFL, O_NONBLOCK);
  // A helper gone before reading all its input must not end the client with SIGPIPE: the write
  // below sees EPIPE instead (MSG_NOSIGNAL does not apply to pipes).
  sigset_t pipeSet, previous;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);

  const auto deadline = std::chrono::steady_clock::now() + limits.wall;
  std::vector<std::uint8_t> answer;
  std::size_t written = 0;
  bool timedOut = false;
  const std::size_t maxAnswer = 12 + static_cast<std::size_t>(kMaxPdfPageWidth) * kMaxPdfPageHeight * 4;
  while (fromChild.fd >= 0) {
    // Closing the write end is what tells the child that its input is complete. An empty document
    // closes it on the first pass.
    if (written == pdf.size()) toChild.close();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so 0.4 ms left counts as 0 and ends the wait.
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[2] = {{fromChild.fd, POLLIN, 0}, {toChild.fd, POLLOUT, 0}};
    const int n = ::poll(fds, toChild.fd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (toChild.fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t w = ::write(toChild.fd, pdf.data() + written, pdf.size() - written);
      // The child no longer takes input. The rest of the document is given up, and the answer and
      // exit status decide the outcome.
      if (w > 0) written += static_cast<std::size_t>(w);
      else if (w < 0 && errno != EAGAIN) toChild.close(), written = pdf.size();
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      std::uint8_t buffer[65536];
      const ssize_t r = ::read(fromChild.fd, buffer, sizeof buffer);
      if (r > 0) {
        answer.insert(answer.end(), buffer, buffer + r);
        // An answer longer than the largest page allows stops the reading, which bounds the memory
        // used here; the child is then killed below.
        if (answer.size() > maxAnswer) break;
      } else if (r == 0 || errno != EAGAIN) {
        fromChild.close();
      }
    }
  }
  toChild.close();
  {
    // Drain a pending SIGPIPE before unblocking, so it never reaches the process.
    timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  // An open output means that the loop was left early. Without the kill, waitpid could wait on a
  // child that is still running.
  if (fromChild.fd >= 0) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Tested before the status, because the killed child would otherwise be reported as a general
  // rendering failure.
  if (timedOut) throw PdfPageError("rendu du PDF trop long");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw PdfPageError("rendu du PDF impossible");
  return decodePdfPage(answer, height);
}

}  // namespace zunt::media
