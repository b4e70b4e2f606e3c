#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace ravlen {

// Accumulated seconds per timed activity. The owner adds to durations
// directly; one thread fills and prints a Timer, so it has no lock.
class Timer {
 public:
  enum class Type : uint8_t { LP = 0, LP1 = 1, LP2 = 2, PR = 3, SEP = 4 };
  using TimePoint = std::chrono::system_clock::time_point;

  std::unordered_map<Type, double> durations;

  static TimePoint now() { return std::chrono::system_clock::now(); }
  // A limit of 0 means none; reaching the limit exactly counts.
  static bool limitReached(TimePoint start, uint32_t limitSeconds);

  // None of these insert entries.
  double getDuration(Type type) const;
  static std::string to_string(Type type);
  std::string getDurationStr(Type type) const;
  // Fixed notation, three decimals, suffix "s": 12.3456 reads 12.346s.
  static std::string getDurationStr(std::chrono::duration<double> seconds);
  // "LP=1.25s, PR=0.5s" in the map's order; empty for an empty map.
  std::string getTotalStr() const;
};

}  // namespace ravlen
