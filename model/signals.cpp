#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <mutex>

#include "model/model.hpp"

namespace ravlen {

namespace {

constexpr char kFpeText[] = "Floating-point exception\n";
constexpr char kSegvText[] = "Segmentation violation\n";

// Per signal: the action that was installed before ours, and whether our
// handler has run for it since it went in. Written by installSignalHandlers
// before our handler goes in, read by the handler.
struct Chain {
  int signal;
  struct sigaction previous;
  volatile sig_atomic_t entered;
};
Chain chains[] = {{SIGFPE, {}, 0}, {SIGSEGV, {}, 0}};
// Models may solve on several threads at once.
std::mutex installMutex;
bool installedOnce = false;

bool isOurs(const struct sigaction& action) noexcept {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == &handleSignal;
}

bool isDefaultOrIgnored(const struct sigaction& action) noexcept {
  return (action.sa_flags & SA_SIGINFO) == 0 &&
         (action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN);
}

void writeAll(const char* text, std::size_t length) noexcept {
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

}  // namespace

// Only async-signal-safe calls: write, sigaction, raise.
void handleSignal(int sig, siginfo_t* info, void* /*context*/) noexcept {
  const char* text = nullptr;
  std::size_t length = 0;
  Chain* chain = nullptr;
  if (sig == SIGFPE) {
    text = kFpeText;
    length = sizeof(kFpeText) - 1;
    chain = &chains[0];
  } else if (sig == SIGSEGV) {
    text = kSegvText;
    length = sizeof(kSegvText) - 1;
    chain = &chains[1];
  } else {
    return;
  }
  const int savedErrno = errno;
  if (chain->entered != 0) {
    // A handler we handed the signal to gave it back to us: end it here.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
  } else {
    chain->entered = 1;
    writeAll(text, length);
    // Hand the signal on to the action that was there before ours (the
    // default action, or a handler such as Python's faulthandler).
    ::sigaction(sig, &chain->previous, nullptr);
  }
  errno = savedErrno;
  // A fault raised by an instruction recurs, with the restored action and
  // its own details, when the instruction runs again. A signal sent by a
  // process is sent again; it is blocked while this handler runs, so it
  // arrives as soon as the handler returns.
  if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

void installSignalHandlers() noexcept {
  struct sigaction ours {};
  ours.sa_sigaction = &handleSignal;
  sigemptyset(&ours.sa_mask);
  // On the alternate stack where the thread has one, so that a stack
  // overflow still reaches the handlers.
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
  std::lock_guard lock(installMutex);
  for (Chain& c : chains) {
    struct sigaction current {};
    ::sigaction(c.signal, nullptr, &current);
    if (isOurs(current)) continue;
    // A handler put in after ours stays: it received ours as its own
    // previous action, and taking it as ours would close a loop.
    if (installedOnce && !isDefaultOrIgnored(current)) continue;
    c.previous = current;
    c.entered = 0;
    ::sigaction(c.signal, &ours, nullptr);
  }
  installedOnce = true;
}

}  // namespace ravlen
