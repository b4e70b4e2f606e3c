#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace ravlen {

// The open end of a double setting's accepted range.
inline constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The settings table: every key written once, used for the record, the
// setters and the documentation. Columns: field, key text, default, for
// numbers the smallest and largest accepted value (setParam refuses any
// other, and NaN), what it controls. Groups are matched in the order
// listed.
#define RAVLEN_SETTINGS_BOOL(X)                                                                   \
  X(Master_Cut_UseSubsetRow, "Master_Cut_UseSubsetRow", false,                                   \
    "separate rank-1 (subset-row) cuts")                                                          \
  X(Master_PrintOnlyRoot, "Master_PrintOnlyRoot", true,                                           \
    "only the root node prints master status lines")                                             \
  X(Master_PrintTimingDetails, "PrintTimingDetails", false,                                       \
    "log the accumulated timer totals at the end of each master loop")                           \
  X(Pricer_MultiThreading, "Pricer_MultiThreading", true,                                         \
    "pricing engines and graph preprocessing may run their inner work in parallel")

#define RAVLEN_SETTINGS_UNSIGNED(X)                                                                 \
  X(Branch_NumStrongBranchCandidates, "Branch_NumStrongBranchCandidates", 128u, 0u, 4294967295u,    \
    "most fractional candidates considered for branching and diving decisions")                     \
  X(NumThreads, "NumThreads", std::thread::hardware_concurrency(), 0u, 2147483647u,                 \
    "worker threads of each of the two thread pools; at most 1 runs everything inline")             \
  X(LogLevel, "LogLevel", 2u, 0u, 6u,                                                               \
    "console log level, 0 (trace) to 6 (off)")                                                      \
  X(LogLevelFile, "LogLevelFile", 2u, 0u, 6u,                                                       \
    "log file level, 0 (trace) to 6 (off)")                                                         \
  X(Master_MinColInactivity, "Master_MinColInactivity", 2147483647u, 0u, 4294967295u,               \
    "phase one: iterations after which an unused path column is removed")                           \
  X(Master_MinRowInactivity, "Master_MinRowInactivity", 5u, 0u, 4294967295u,                        \
    "iterations after which an inactive lazy row is tested and dropped")                            \
  X(Master_Cut_LimitIteration, "Master_Cut_LimitIteration", 10u, 0u, 4294967295u,                   \
    "most rank-1 cuts kept per separation round; 0 switches separation off")                        \
  X(Master_Cut_LimitTotal, "Master_Cut_LimitTotal", 1000u, 0u, 4294967295u,                         \
    "accepted and stored; not read")                                                                \
  X(Master_NgSet_MaxSmallCycleSize, "Master_NgSet_MaxSmallCycleSize", 5u, 0u, 4294967295u,          \
    "smaller cycle-length bound for growing ng-sets")                                               \
  X(Master_NgSet_MaxLargeCycleSize, "Master_NgSet_MaxLargeCycleSize", 100u, 0u, 4294967295u,        \
    "larger cycle-length bound, used when the smaller one changed nothing")                         \
  X(Master_NgSet_MaxNeighbours, "Master_NgSet_MaxNeighbours", 24u, 0u, 4294967295u,                 \
    "most vertices in one ng-set")                                                                  \
  X(Master_PrintFrequency, "Master_PrintFrequency", 1u, 0u, 4294967295u,                            \
    "a master status line every this many iterations; 0 prints none")                               \
  X(Master_SepFrequency, "Master_SepFrequency", 1000u, 0u, 4294967295u,                             \
    "period of the lazy-row and ng-set updates while columns are found; 0 switches them off")       \
  X(Lp_MaxIterationsRecover, "Lp_MaxIterationsRecover", 10u, 0u, 4294967295u,                       \
    "retries of a numerically failed LP solve")                                                     \
  X(Pricer_Algorithm, "Pricer_Algorithm", 0u, 0u, 2u,                                               \
    "exact pricing engine for graphs with resources: 0 or 1 bucket solver, 2 push solver")          \
  X(Pricer_HeuristicLowFilter, "Pricer_HeuristicLowFilter", 7u, 0u, 4294967295u,                    \
    "arc filter of heuristic pricing level 1; 4294967295 means no filter")                          \
  X(Pricer_HeuristicMediumFilter, "Pricer_HeuristicMediumFilter", 0u, 0u, 4294967295u,              \
    "arc filter of heuristic pricing level 2")                                                      \
  X(Pricer_HeuristicHighFilter, "Pricer_HeuristicHighFilter", 4294967295u, 0u, 4294967295u,         \
    "arc filter of heuristic pricing level 3")                                                      \
  X(Pricer_MaxNumPricings, "Pricer_MaxNumPricings", 400u, 0u, 4294967295u,                          \
    "graph models priced in one batch")                                                             \
  X(Pricer_MaxNumVars, "Pricer_MaxNumVars", 400u, 0u, 4294967295u,                                  \
    "most paths one pricing level returns")                                                         \
  X(PrimalHeu_DiveMaxIterations, "PrimalHeu_DiveMaxIterations", 100u, 0u, 4294967295u,              \
    "iteration limit of one dive; 0 means dives do nothing")                                        \
  X(PrimalHeu_DiveFrequency, "PrimalHeu_DiveFrequency", 11u, 0u, 4294967295u,                       \
    "dive at solved open nodes whose number is a multiple of this; 0 switches diving off")          \
  X(PrimalHeu_DivePrintFrequency, "PrimalHeu_DivePrintFrequency", 10u, 0u, 4294967295u,             \
    "print frequency of dive progress lines; 0 prints none")                                        \
  X(TimeLimit, "TimeLimit", 0u, 0u, 4294967295u,                                                    \
    "seconds after the start of a solve to stop; 0 means no limit")                                 \
  X(TreeManager_PrintFrequency, "TreeManager_PrintFrequency", 1u, 0u, 4294967295u,                  \
    "a search-tree status line every this many nodes; 0 prints none")

#define RAVLEN_SETTINGS_DOUBLE(X)                                                                   \
  X(Master_Cut_MinViolation, "Master_Cut_MinViolation", 0.05, -kInfinity, kInfinity,                \
    "minimum violation for a rank-1 cut to count as violated")                                      \
  X(Master_UnusedThreshold, "Master_UnusedThreshold", 0.9, -kInfinity, kInfinity,                   \
    "fraction of a lazy row's bound below which its activity counts as unused")                     \
  X(MIPGap, "MIPGap", 1e-4, 0.0, kInfinity,                                                         \
    "relative gap at which a node is closed")                                                       \
  X(MIPGapAbs, "MIPGapAbs", 1e-10, 0.0, kInfinity,                                                  \
    "absolute gap at which a node is closed")

#define RAVLEN_SETTINGS_STRING(X)                                                                 \
  X(LogFilepath, "LogFilepath", "logs/ravlen.log", "log file of each solve; empty writes none")

// The record of tuning parameters. Copied by value into the solver at the
// start of each solve; set only by name through setParam.
struct Settings {
#define RAVLEN_FIELD_BOOL(field, key, def, ...) bool field = def;
#define RAVLEN_FIELD_UNSIGNED(field, key, def, ...) uint32_t field = def;
#define RAVLEN_FIELD_DOUBLE(field, key, def, ...) double field = def;
#define RAVLEN_FIELD_STRING(field, key, def, ...) std::string field = def;
  RAVLEN_SETTINGS_BOOL(RAVLEN_FIELD_BOOL)
  RAVLEN_SETTINGS_UNSIGNED(RAVLEN_FIELD_UNSIGNED)
  RAVLEN_SETTINGS_DOUBLE(RAVLEN_FIELD_DOUBLE)
  RAVLEN_SETTINGS_STRING(RAVLEN_FIELD_STRING)
#undef RAVLEN_FIELD_BOOL
#undef RAVLEN_FIELD_UNSIGNED
#undef RAVLEN_FIELD_DOUBLE
#undef RAVLEN_FIELD_STRING

#define RAVLEN_NAME(field, key, def, ...) static constexpr std::string_view name_##field = key;
  RAVLEN_SETTINGS_BOOL(RAVLEN_NAME)
  RAVLEN_SETTINGS_UNSIGNED(RAVLEN_NAME)
  RAVLEN_SETTINGS_DOUBLE(RAVLEN_NAME)
  RAVLEN_SETTINGS_STRING(RAVLEN_NAME)
#undef RAVLEN_NAME

  // Same length and equal bytes after tolower (C locale); no trimming.
  static bool isSame(std::string_view a, std::string_view b);

  // Each overload matches only the keys of its value type. Ints go through
  // the unsigned keys, and a value that matches no unsigned key falls back
  // to the double keys (keeping an int's sign). An unknown name throws
  // std::domain_error "Unknown parameter name, <name>"; a known key given a
  // value of another type or outside the key's range (a negative int for an
  // unsigned key, NaN for a double key) throws std::domain_error naming the
  // key, what it takes and the value. Either way nothing is stored.
  void setParam(std::string_view name, bool value);
  void setParam(std::string_view name, int value);
  void setParam(std::string_view name, uint32_t value);
  void setParam(std::string_view name, double value);
  void setParam(std::string_view name, std::string_view value);
  void setParam(std::string_view name, const char* value) { setParam(name, std::string_view(value)); }

  // The table type ("bool", "unsigned", "double" or "string") of the key
  // with this name, compared as setParam compares; empty for no key.
  static std::string_view keyType(std::string_view name);
  // Throws the error of setParam for a value described by `given` ("a
  // float", "-1", ...): what the key takes, or "Unknown parameter name".
  [[noreturn]] static void refuseValue(std::string_view name, std::string_view given);
};

// One row of the settings table, for documentation and listings.
struct SettingInfo {
  std::string_view key;
  std::string_view type;  // "bool", "unsigned", "double" or "string"
  std::string defaultValue;
  std::string accepted;  // what setParam takes, as its messages say it: "an integer from 0 to 6", ...
  std::string_view description;
};

// All 34 keys in record order.
std::span<const SettingInfo> settingsTable();

}  // namespace ravlen
