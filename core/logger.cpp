#include "core/logger.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

namespace ravlen {

std::atomic<Logger*> logger{nullptr};

spdlog::level::level_enum Logger::transformLevel(Level level) const {
  const auto value = static_cast<uint8_t>(level);
  if (value > static_cast<uint8_t>(Level::Off)) throw std::domain_error("Unknown log level");
  return static_cast<spdlog::level::level_enum>(value);
}

Logger::Logger(Level console, Level file, std::string_view filePath) {
  const auto consoleLevel = transformLevel(console);
  const bool withFile = !filePath.empty();
  // Checked before the old file is removed, so a bad level loses no log.
  const auto fileLevel = withFile ? transformLevel(file) : spdlog::level::off;

  threadPool = std::make_shared<spdlog::details::thread_pool>(8192, 1);

  auto consoleSink = std::make_shared<spdlog::sinks::ansicolor_stdout_sink_mt>();
  consoleSink->set_pattern("%v");
  consoleSink->set_level(consoleLevel);

  asyncLogger = std::make_shared<spdlog::async_logger>("RVLN", consoleSink, threadPool,
                                                       spdlog::async_overflow_policy::block);
  asyncLogger->set_level(consoleLevel);
  if (!withFile) return;

  const std::filesystem::path path{std::string(filePath)};
  if (std::filesystem::exists(std::filesystem::symlink_status(path))) std::filesystem::remove(path);
  auto fileSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.string(), true);
  fileSink->set_level(fileLevel);
  fileSink->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [%^%l%$] %v");
  asyncLogger->sinks().push_back(fileSink);
  if (fileLevel < consoleLevel) asyncLogger->set_level(fileLevel);
}

void Logger::stopThread() {
  if (!threadPool) return;
  auto direct = std::make_shared<spdlog::logger>(asyncLogger->name(), asyncLogger->sinks().begin(),
                                                 asyncLogger->sinks().end());
  direct->set_level(asyncLogger->level());
  // The pool writes every queued line before its thread ends.
  threadPool.reset();
  asyncLogger = std::move(direct);
  asyncLogger->flush();
}

Logger::~Logger() {
  Logger* self = this;
  logger.compare_exchange_strong(self, nullptr);
  // Queued lines hold the logger too. Joining the logging thread first
  // writes them all and releases the logger here, not on that thread.
  threadPool.reset();
}

}  // namespace ravlen
