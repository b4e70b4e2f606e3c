#pragma once

// StopRequest: the one stop signal of a solve. It is raised by the time
// limit, by an interrupt (SIGINT while an InterruptWatch is alive) or by
// request(), and polled by every loop that can run long: the master and
// tree loops, the labeling engines, the separator and the branching trials.
// Any thread may poll it. Once raised it stays raised; only setting the time
// limit anew lowers a raised time limit.
//
// A poll costs a relaxed load of the flag and, while it is down, a relaxed
// load of the interrupt count and a read of the coarse monotonic clock
// (a few milliseconds of resolution, a few nanoseconds per read).

#include <atomic>
#include <cstdint>

#include "core/timer.hpp"

namespace ravlen {

class StopRequest {
 public:
  enum class Reason : uint8_t { None = 0, TimeLimit = 1, Interrupt = 2, Request = 3 };

  // No time limit; interrupts count from now on.
  StopRequest() noexcept;
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  // The request rises limitSeconds after start (0: never), as
  // Timer::limitReached counts. Lowers a raised time limit, no other reason.
  void setTimeLimit(Timer::TimePoint start, uint32_t limitSeconds) noexcept;
  // Raises the request with this reason unless it is raised already.
  void request(Reason reason = Reason::Request) noexcept;
  // Whether the work should stop: raised, an interrupt arrived since
  // construction, or the time limit passed (which raises it).
  bool stopRequested() const noexcept;
  // The flag alone, without the clock: for hot loops between polls.
  bool raised() const noexcept { return reason_.load(std::memory_order_relaxed) != 0; }
  Reason reason() const noexcept { return static_cast<Reason>(reason_.load(std::memory_order_relaxed)); }
  // "TimeLimit reached", "interrupted", "stop requested"; "" for None.
  static const char* describe(Reason reason) noexcept;

 private:
  static constexpr int64_t kNever = INT64_MAX;
  bool raise(Reason reason) const noexcept;

  mutable std::atomic<uint8_t> reason_{0};
  // Coarse monotonic nanoseconds.
  std::atomic<int64_t> deadline_{kNever};
  uint64_t interruptsAtStart_;
};

// Polls a StopRequest from a hot loop: the flag on every call, the clock
// and the interrupts every kEvery calls. One per loop and thread.
class StopPoll {
 public:
  static constexpr uint32_t kEvery = 64;
  explicit StopPoll(const StopRequest& stop) noexcept : stop_(stop) {}
  bool operator()() noexcept { return ++count_ % kEvery == 0 ? stop_.stopRequested() : stop_.raised(); }

 private:
  const StopRequest& stop_;
  uint32_t count_ = 0;
};

// Counts SIGINTs while alive, for the stop requests of running solves, and
// hands each one on to the handler that was installed before, so the
// program's own reaction (Python's KeyboardInterrupt) still happens. Only a
// handler is watched over: with the default action or SIG_IGN in place
// nothing is installed, and Ctrl-C ends the process or is ignored as before.
// Watches nest and may overlap across threads; the last one to end restores
// the previous handler, unless somebody replaced ours meanwhile.
class InterruptWatch {
 public:
  InterruptWatch() noexcept;
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  // SIGINTs counted since the process started.
  static uint64_t count() noexcept;
};

}  // namespace ravlen
