/*
 * Raises and reports the stop signal of a solve from three sources: a deadline, a SIGINT and a
 * direct request. The signal handler only adds to a process-wide count, and each StopRequest
 * compares that count with the one it saw at construction. The first InterruptWatch puts the
 * handler in front of an existing one, and the last takes it out again.
 */
#include "core/stop_request.hpp"

#include <signal.h>
#include <time.h>

#include <chrono>
#include <mutex>

namespace ravlen {

namespace {

// Written only by the SIGINT handler; lock-free, so safe there.
constinit std::atomic<uint64_t> interrupts{0};
// A lock inside the atomic could deadlock when the signal interrupts its holder.
static_assert(std::atomic<uint64_t>::is_always_lock_free);

// The handler found when the watching began. Written under watchMutex
// before ours is installed, read by ours.
struct sigaction previousAction {};
std::mutex watchMutex;
// Guarded by watchMutex, like installed; the handler reads neither.
unsigned watchers = 0;
bool installed = false;

int64_t coarseNanos() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// SA_SIGINFO tells which of the two handler members is in use, so the flag is tested before either
// is read.
bool isHandler(const struct sigaction& a) {
  if ((a.sa_flags & SA_SIGINFO) != 0) return a.sa_sigaction != nullptr;
  return a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

// Async-signal-safe: one lock-free increment and the previous handler.
void onInterrupt(int sig, siginfo_t* info, void* context) {
  interrupts.fetch_add(1, std::memory_order_relaxed);
  const struct sigaction& p = previousAction;
  if ((p.sa_flags & SA_SIGINFO) != 0) {
    if (p.sa_sigaction != nullptr) p.sa_sigaction(sig, info, context);
  } else if (p.sa_handler != SIG_DFL && p.sa_handler != SIG_IGN) {
    p.sa_handler(sig);
  }
}

bool isOurs(const struct sigaction& a) {
  return (a.sa_flags & SA_SIGINFO) != 0 && a.sa_sigaction == &onInterrupt;
}

}  // namespace

StopRequest::StopRequest() noexcept : interruptsAtStart_(interrupts.load(std::memory_order_relaxed)) {}

void StopRequest::setTimeLimit(Timer::TimePoint start, uint32_t limitSeconds) noexcept {
  if (limitSeconds == 0) {
    deadline_.store(kNever, std::memory_order_relaxed);
  } else {
    // The deadline moves from Timer's clock to the coarse one by its remaining time: started 2 s
    // ago with a limit of 10, it lies 8 s from now. A limit already passed gives a negative rest,
    // and the next poll raises it.
    const auto end = start + std::chrono::seconds(limitSeconds);
    const int64_t left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - Timer::now()).count();
    deadline_.store(coarseNanos() + left, std::memory_order_relaxed);
  }
  uint8_t limit = static_cast<uint8_t>(Reason::TimeLimit);
  // Swaps only a stored TimeLimit for 0, so an interrupt or a request survives.
  reason_.compare_exchange_strong(limit, 0, std::memory_order_relaxed);
}

void StopRequest::request(Reason reason) noexcept {
  if (reason != Reason::None) raise(reason);
}

bool StopRequest::raise(Reason reason) const noexcept {
  uint8_t none = 0;
  // Succeeds only from 0, so the first reason stays when several threads raise at once.
  reason_.compare_exchange_strong(none, static_cast<uint8_t>(reason), std::memory_order_relaxed);
  return true;
}

bool StopRequest::stopRequested() const noexcept {
  if (raised()) return true;
  // Tested before the clock, so an interrupt wins when both are due.
  if (interrupts.load(std::memory_order_relaxed) != interruptsAtStart_) return raise(Reason::Interrupt);
  const int64_t deadline = deadline_.load(std::memory_order_relaxed);
  if (deadline != kNever && coarseNanos() >= deadline) return raise(Reason::TimeLimit);
  return false;
}

const char* StopRequest::describe(Reason reason) noexcept {
  switch (reason) {
    case Reason::TimeLimit: return "TimeLimit reached";
    case Reason::Interrupt: return "interrupted";
    case Reason::Request: return "stop requested";
    case Reason::None: break;
  }
  return "";
}

InterruptWatch::InterruptWatch() noexcept {
  std::lock_guard lock(watchMutex);
  if (watchers++ > 0) return;
  struct sigaction current {};
  // Chaining to our own handler would make it call itself without end.
  if (::sigaction(SIGINT, nullptr, &current) != 0 || !isHandler(current) || isOurs(current)) return;
  previousAction = current;
  struct sigaction ours {};
  ours.sa_sigaction = &onInterrupt;
  ours.sa_mask = current.sa_mask;
  // Keeps the previous handler's choice of signal stack and of restarting interrupted system
  // calls.
  ours.sa_flags = SA_SIGINFO | (current.sa_flags & (SA_ONSTACK | SA_RESTART));
  installed = ::sigaction(SIGINT, &ours, nullptr) == 0;
}

InterruptWatch::~InterruptWatch() {
  std::lock_guard lock(watchMutex);
  if (--watchers > 0 || !installed) return;
  installed = false;
  struct sigaction current {};
  // A handler installed by someone else in the meantime is left in place.
  if (::sigaction(SIGINT, nullptr, &current) == 0 && isOurs(current))
    ::sigaction(SIGINT, &previousAction, nullptr);
}

uint64_t InterruptWatch::count() noexcept { return interrupts.load(std::memory_order_relaxed); }

}  // namespace ravlen
