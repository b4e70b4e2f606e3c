/*
 * Checks the Logger by writing lines through asyncLogger and comparing what reaches the captured
 * standard output with what lands in a log file. The fixture gives each test its own path under
 * the temporary directory, and logAll runs a whole Logger lifetime there, so its results are read
 * only after the destructor has drained the queue. The other tests drive a Logger directly to
 * cover bad levels, stopThread and the process-wide pointer.
 */
#include "core/logger.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/test_util.hpp"

namespace ravlen {
namespace {

namespace fs = std::filesystem;
using L = Logger::Level;

// A file that cannot be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LoggerTest : public ::testing::Test {
 protected:
  // Clears leftovers but does not create the directory, so a test can tell from its existence
  // whether a Logger wrote there.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("ravlen_logger_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Logs one line per level and returns what reached the console and the file.
  std::pair<std::string, std::string> logAll(L console, L file, bool withFile = true) {
    // Neither directory exists yet on a first call, so the file sink has to create both.
    const fs::path path = dir_ / "sub" / "ravlen.log";
    ::testing::internal::CaptureStdout();
    {
      Logger log(console, file, withFile ? path.string() : "");
      log.asyncLogger->trace("t-msg");
      log.asyncLogger->debug("d-msg");
      log.asyncLogger->info("i-msg {}", 1);
      log.asyncLogger->warn("w-msg");
      log.asyncLogger->error("e-msg");
      log.asyncLogger->critical("c-msg");
    }  // destruction writes what is queued
    std::string out = ::testing::internal::GetCapturedStdout();
    return {out, withFile ? readFile(path) : std::string()};
  }

  fs::path dir_;
};

TEST_F(LoggerTest, LevelsPerSink) {
  struct Case {
    L console, file;
    const char* consoleHas;
    const char* consoleLacks;
    const char* fileHas;
    const char* fileLacks;
  };
  // In the second row the logger's own level drops to Trace for the file's sake, and the console
  // sink alone must still hold back w-msg.
  const Case cases[] = {
      {L::Info, L::Info, "i-msg 1", "d-msg", "i-msg 1", "d-msg"},
      {L::Err, L::Trace, "e-msg", "w-msg", "t-msg", ""},
      {L::Trace, L::Critical, "t-msg", "", "c-msg", "e-msg"},
      {L::Off, L::Warn, "", "c-msg", "w-msg", "i-msg"},
      {L::Debug, L::Off, "d-msg", "t-msg", "", "c-msg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.console) * 10 + static_cast<int>(c.file));
    const auto [out, file] = logAll(c.console, c.file);
    EXPECT_NE(out.find(c.consoleHas), std::string::npos) << out;
    // An empty string is found in any text, so an empty "lacks" entry has to be skipped, while an
    // empty "has" entry simply passes.
    if (*c.consoleLacks) {
      EXPECT_EQ(out.find(c.consoleLacks), std::string::npos) << out;
    }
    EXPECT_NE(file.find(c.fileHas), std::string::npos) << file;
    if (*c.fileLacks) {
      EXPECT_EQ(file.find(c.fileLacks), std::string::npos) << file;
    }
  }
}

TEST_F(LoggerTest, ConsoleIsBareAndFileHasLevelAndTime) {
  const auto [out, file] = logAll(L::Info, L::Info);
  EXPECT_NE(out.find("i-msg 1\n"), std::string::npos);
  EXPECT_EQ(out.find("[info]"), std::string::npos);
  EXPECT_NE(file.find("] [info] i-msg 1"), std::string::npos) << file;
  EXPECT_EQ(file.front(), '[');
}

TEST_F(LoggerTest, FileIsRewrittenEachTime) {
  logAll(L::Info, L::Info);
  // The first run wrote i-msg to the same path; at level Err the second cannot, so finding it
  // would mean the file was appended to.
  const auto [out, file] = logAll(L::Info, L::Err);
  EXPECT_EQ(file.find("i-msg"), std::string::npos);
  EXPECT_NE(file.find("e-msg"), std::string::npos);
}

TEST_F(LoggerTest, NoFileWhenPathEmpty) {
  // The file level is not checked without a file.
  const auto [out, file] = logAll(L::Info, static_cast<L>(9), false);
  EXPECT_NE(out.find("i-msg"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(LoggerTest, InvalidLevelsLeaveOldLogAlone) {
  const fs::path path = dir_ / "old.log";
  fs::create_directories(dir_);
  { std::ofstream(path) << "previous solve\n"; }
  // 7 is the first value above Off (6); each pair puts it in a different argument.
  for (const auto& [console, file] : {std::pair{L::Info, static_cast<L>(7)}, std::pair{static_cast<L>(7), L::Info}}) {
    try {
      Logger log(console, file, path.string());
      ADD_FAILURE();
    } catch (const std::domain_error& e) {
      EXPECT_STREQ(e.what(), "Unknown log level");
    }
    EXPECT_EQ(readFile(path), "previous solve\n");
  }
}

TEST_F(LoggerTest, StopThreadWritesTheQueueThenLogsDirectly) {
  const fs::path path = dir_ / "ravlen.log";
  const int before = test::countThreads();
  ::testing::internal::CaptureStdout();
  Logger log(L::Info, L::Debug, path.string());
  EXPECT_EQ(test::countThreads(), before + 1);
  // 3000 lines fit in the queue of 8192, so the loop never waits for the writer.
  for (int i = 0; i < 3000; ++i) log.asyncLogger->info("queued {}", i);
  log.stopThread();
  EXPECT_EQ(test::countThreads(), before);
  // Everything queued is in the file, flushed, while the Logger lives on.
  std::string file = readFile(path);
  EXPECT_NE(file.find("queued 0\n"), std::string::npos);
  EXPECT_NE(file.find("queued 2999\n"), std::string::npos);
  // Later lines keep the sinks and their levels.
  log.asyncLogger->debug("after, debug");
  log.asyncLogger->warn("after, warn");
  // The thread pool is already null here, so this second call returns at once; the flush below is
  // what brings the later lines to the file before it is read.
  log.stopThread();
  log.asyncLogger->flush();
  const std::string out = ::testing::internal::GetCapturedStdout();
  file = readFile(path);
  EXPECT_LT(file.find("queued 2999\n"), file.find("after, debug"));
  EXPECT_NE(file.find("] [warning] after, warn"), std::string::npos) << file;
  EXPECT_EQ(out.find("after, debug"), std::string::npos);
  // The two lines are adjacent because the console sink, still at Info, dropped the debug line
  // between them.
  EXPECT_NE(out.find("queued 2999\nafter, warn\n"), std::string::npos);
}

TEST_F(LoggerTest, ProcessWidePointerNeverDangles) {
  {
    Logger log(L::Off, L::Off, "");
    logger = &log;
    EXPECT_EQ(logger.load(), &log);
  }
  EXPECT_EQ(logger.load(), nullptr);
  Logger kept(L::Off, L::Off, "");
  // The destructor of other swaps in null only if the pointer holds its own address, so kept stays
  // registered.
  logger = &kept;
  { Logger other(L::Off, L::Off, ""); }  // another logger leaves it alone
  EXPECT_EQ(logger.load(), &kept);
}

}  // namespace
}  // namespace ravlen
