#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "model/model.hpp"

namespace ravlen {

namespace {

constexpr char kFpeText[] = "Floating-point exception\n";
constexpr char kSegvText[] = "Segmentation violation\n";

}  // namespace

// Only async-signal-safe calls: write, sigaction, raise.
void handleSignal(int sig) noexcept {
  const char* text = nullptr;
  std::size_t length = 0;
  if (sig == SIGFPE) {
    text = kFpeText;
    length = sizeof(kFpeText) - 1;
  } else if (sig == SIGSEGV) {
    text = kSegvText;
    length = sizeof(kSegvText) - 1;
  } else {
    return;
  }
  const int savedErrno = errno;
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  errno = savedErrno;
  // The signal is blocked while its handler runs: it is delivered, with the
  // default action, as soon as the handler returns. A fault raised by an
  // instruction also recurs when the instruction runs again.
  ::raise(sig);
}

void installSignalHandlers() noexcept {
  struct sigaction action {};
  action.sa_handler = &handleSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGFPE, &action, nullptr);
  ::sigaction(SIGSEGV, &action, nullptr);
}

}  // namespace ravlen
