#include "core/stop_request.hpp"

#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace ravlen {
namespace {

using namespace std::chrono_literals;
using Reason = StopRequest::Reason;

TEST(StopRequest, ReasonsAndTheTimeLimit) {
  StopRequest s;
  EXPECT_FALSE(s.stopRequested());
  EXPECT_EQ(s.reason(), Reason::None);
  // A limit in the future does not stop; one already passed does, and
  // stays until the limit is set anew.
  s.setTimeLimit(Timer::now(), 3600);
  EXPECT_FALSE(s.stopRequested());
  s.setTimeLimit(Timer::now() - 5s, 5);
  EXPECT_TRUE(s.stopRequested());
  EXPECT_EQ(s.reason(), Reason::TimeLimit);
  EXPECT_TRUE(s.raised());
  s.setTimeLimit(Timer::now() - 5s, 0);
  EXPECT_FALSE(s.stopRequested());
  EXPECT_EQ(s.reason(), Reason::None);
  // The first reason stays; setting the limit lowers no other reason.
  s.request();
  s.request(Reason::Interrupt);
  s.setTimeLimit(Timer::now(), 0);
  EXPECT_TRUE(s.stopRequested());
  EXPECT_EQ(s.reason(), Reason::Request);
  EXPECT_STREQ(StopRequest::describe(Reason::TimeLimit), "TimeLimit reached");
  EXPECT_STREQ(StopRequest::describe(Reason::Interrupt), "interrupted");
  EXPECT_STREQ(StopRequest::describe(Reason::Request), "stop requested");
}

// A loop that polls through StopPoll ends once another thread requests the
// stop, and a deadline that passes while it runs ends it too.
TEST(StopRequest, ReachesALoopOnAnotherThread) {
  for (const bool byLimit : {false, true}) {
    StopRequest s;
    if (byLimit) s.setTimeLimit(Timer::now() - 999ms, 1);
    std::atomic<bool> started{false};
    uint64_t polls = 0;
    std::thread worker([&] {
      StopPoll poll(s);
      started = true;
      while (!poll()) ++polls;
    });
    while (!started) std::this_thread::yield();
    if (!byLimit) {
      std::this_thread::sleep_for(10ms);
      s.request();
    }
    worker.join();
    EXPECT_EQ(s.reason(), byLimit ? Reason::TimeLimit : Reason::Request);
  }
}

std::atomic<int> ownCalls{0};
void ownHandler(int) { ownCalls.fetch_add(1); }

struct SavedInterruptAction {
  SavedInterruptAction() { ::sigaction(SIGINT, nullptr, &saved); }
  ~SavedInterruptAction() { ::sigaction(SIGINT, &saved, nullptr); }
  static void set(void (*handler)(int)) {
    struct sigaction a {};
    a.sa_handler = handler;
    sigemptyset(&a.sa_mask);
    ::sigaction(SIGINT, &a, nullptr);
  }
  static bool current(void (*handler)(int)) {
    struct sigaction a {};
    ::sigaction(SIGINT, nullptr, &a);
    return (a.sa_flags & SA_SIGINFO) == 0 && a.sa_handler == handler;
  }
  struct sigaction saved {};
};

// While a watch lives, SIGINT raises the stop requests made before it
// and still reaches the handler installed before; the watch puts that
// handler back when the last one ends.
TEST(InterruptWatch, CountsAndHandsOnToThePreviousHandler) {
  SavedInterruptAction restore;
  SavedInterruptAction::set(&ownHandler);
  ownCalls = 0;
  StopRequest before;
  {
    InterruptWatch outer;
    EXPECT_FALSE(SavedInterruptAction::current(&ownHandler));
    StopRequest during;
    {
      InterruptWatch inner;
      const uint64_t n = InterruptWatch::count();
      ::raise(SIGINT);
      EXPECT_EQ(InterruptWatch::count(), n + 1);
    }
    EXPECT_FALSE(SavedInterruptAction::current(&ownHandler));
    EXPECT_EQ(ownCalls.load(), 1);
    EXPECT_TRUE(during.stopRequested());
    EXPECT_EQ(during.reason(), Reason::Interrupt);
    EXPECT_TRUE(before.stopRequested());
    StopRequest after;
    EXPECT_FALSE(after.stopRequested());
  }
  EXPECT_TRUE(SavedInterruptAction::current(&ownHandler));
  // Outside a watch SIGINT goes to that handler alone.
  const uint64_t n = InterruptWatch::count();
  ::raise(SIGINT);
  EXPECT_EQ(ownCalls.load(), 2);
  EXPECT_EQ(InterruptWatch::count(), n);
}

// Ignored or default: nothing is installed, so Ctrl-C keeps its meaning.
TEST(InterruptWatch, LeavesTheDefaultAndIgnoreAlone) {
  SavedInterruptAction restore;
  for (auto action : {SIG_IGN, SIG_DFL}) {
    SavedInterruptAction::set(action);
    InterruptWatch watch;
    EXPECT_TRUE(SavedInterruptAction::current(action));
    if (action == SIG_IGN) {
      StopRequest s;
      ::raise(SIGINT);
      EXPECT_FALSE(s.stopRequested());
    }
  }
}

// A handler put in place during the watch stays after it.
TEST(InterruptWatch, KeepsAHandlerInstalledMeanwhile) {
  SavedInterruptAction restore;
  SavedInterruptAction::set(&ownHandler);
  {
    InterruptWatch watch;
    SavedInterruptAction::set(SIG_IGN);
  }
  EXPECT_TRUE(SavedInterruptAction::current(SIG_IGN));
}

}  // namespace
}  // namespace ravlen
