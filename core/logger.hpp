#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include <spdlog/async_logger.h>
#include <spdlog/details/thread_pool.h>

namespace ravlen {

// The logging handle of one solve: an asynchronous spdlog logger "RVLN" with
// one writer thread, a console sink and, unless the path is empty, a file
// sink that is rewritten at each solve. Components log through asyncLogger.
// When the solve ends, stopThread turns it into a synchronous logger on the
// same sinks, so that no thread outlives the solve.
class Logger {
 public:
  enum class Level : uint8_t { Trace = 0, Debug, Info, Warn, Err, Critical, Off };

  // Throws std::domain_error "Unknown log level" for a level above 6. Both
  // levels are checked before the old log file is touched.
  Logger(Level console, Level file, std::string_view filePath);
  ~Logger();

  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  spdlog::level::level_enum transformLevel(Level level) const;

  // Writes out and flushes what is queued, joins the writer thread and
  // swaps in a logger "RVLN" with the same sinks and level that writes on
  // the calling thread. Idempotent. Nothing may log meanwhile, and nothing
  // may hold on to the asynchronous logger.
  void stopThread();

  // Declared first so that it is released last: queued messages still need
  // it. Null once the thread is stopped.
  std::shared_ptr<spdlog::details::thread_pool> threadPool;
  // Asynchronous until stopThread.
  std::shared_ptr<spdlog::logger> asyncLogger;
};

// The Logger of the model that solved last; read only by the fatal-signal
// path. A Logger clears it when it is destroyed, so it never dangles.
extern std::atomic<Logger*> logger;

}  // namespace ravlen
