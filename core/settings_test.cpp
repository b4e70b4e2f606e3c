/*
 * Checks the settings record through its public setters: the defaults, what each kind of value
 * stores, and the exact text of each refusal. Cases are table rows holding a name and a variant
 * value, and one helper passes the value on with its own type, so the tests exercise overload
 * choice as well as range checks. Each case starts from a fresh record, which keeps one store from
 * hiding the failure of another.
 */
#include "core/settings.hpp"

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <variant>

#include <gtest/gtest.h>

namespace ravlen {
namespace {

using Value = std::variant<bool, int, uint32_t, double, std::string>;

// Calls setParam with the type the variant holds: 3 reaches the int overload, 3u the uint32_t one
// and 1.5 the double one. The message of a refusal depends on that choice, so the literal's suffix
// matters in the tables below.
void set(Settings& s, const std::string& name, const Value& v) {
  std::visit([&](const auto& x) {
    // The test is made at compile time for each alternative; text goes to the string_view
    // overload, the rest unchanged.
    if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>)
      s.setParam(name, std::string_view(x));
    else
      s.setParam(name, x);
  }, v);
}

TEST(Settings, Defaults) {
  const Settings s;
  EXPECT_FALSE(s.Master_Cut_UseSubsetRow);
  EXPECT_TRUE(s.Master_PrintOnlyRoot);
  EXPECT_FALSE(s.Master_PrintTimingDetails);
  EXPECT_TRUE(s.Pricer_MultiThreading);
  // This default depends on the machine and may be 0 where the count is unknown, so it is compared
  // with a second call, not a number.
  EXPECT_EQ(s.NumThreads, std::thread::hardware_concurrency());
  EXPECT_EQ(s.Master_MinColInactivity, 2147483647u);
  EXPECT_EQ(s.Pricer_HeuristicLowFilter, 7u);
  EXPECT_EQ(s.Pricer_HeuristicMediumFilter, 0u);
  EXPECT_EQ(s.Pricer_HeuristicHighFilter, 4294967295u);
  EXPECT_EQ(s.TreeManager_PrintFrequency, 1u);
  EXPECT_DOUBLE_EQ(s.MIPGap, 1e-4);
  EXPECT_DOUBLE_EQ(s.MIPGapAbs, 1e-10);
  EXPECT_EQ(s.LogFilepath, "logs/ravlen.log");
  // Here the key text differs from the field name; callers must use the key, as a refusal case
  // below confirms.
  EXPECT_EQ(Settings::name_Master_PrintTimingDetails, "PrintTimingDetails");
  // 4 bool, 25 unsigned, 4 double and 1 string key. Adding or removing a key means changing this
  // number.
  EXPECT_EQ(settingsTable().size(), 34u);
}

// One accepted call and the proof that it worked. The check reads the field directly, so a value
// stored under the wrong key is noticed.
struct StoreCase {
  std::string name;
  Value value;
  std::function<bool(const Settings&)> check;
};

TEST(Settings, SetParamStores) {
  // Covers names in other letter case, the range ends and the fallback of integers to double keys.
  // 4000000000u does not fit an int, so it shows that large unsigned values reach a double key
  // without turning negative.
  const std::vector<StoreCase> cases = {
      {"NumThreads", 3, [](const Settings& s) { return s.NumThreads == 3; }},
      {"numthreads", 4, [](const Settings& s) { return s.NumThreads == 4; }},
      {"NUMTHREADS", 5u, [](const Settings& s) { return s.NumThreads == 5; }},
      {"MIPGap", 1, [](const Settings& s) { return s.MIPGap == 1.0; }},
      // An int that falls through to a double key keeps its sign.
      {"Master_UnusedThreshold", -1, [](const Settings& s) { return s.Master_UnusedThreshold == -1.0; }},
      {"MIPGap", 4000000000u, [](const Settings& s) { return s.MIPGap == 4000000000.0; }},
      {"MIPGap", kInfinity, [](const Settings& s) { return s.MIPGap == kInfinity; }},
      {"MIPGapAbs", 0, [](const Settings& s) { return s.MIPGapAbs == 0.0; }},
      {"Pricer_HeuristicLowFilter", 4294967295u,
       [](const Settings& s) { return s.Pricer_HeuristicLowFilter == 4294967295u; }},
      {"TimeLimit", 4294967295u, [](const Settings& s) { return s.TimeLimit == 4294967295u; }},
      {"LogLevel", 6, [](const Settings& s) { return s.LogLevel == 6u; }},
      {"LogLevelFile", 0u, [](const Settings& s) { return s.LogLevelFile == 0u; }},
      {"Pricer_Algorithm", 2, [](const Settings& s) { return s.Pricer_Algorithm == 2u; }},
      {"Master_PrintOnlyRoot", false, [](const Settings& s) { return !s.Master_PrintOnlyRoot; }},
      {"printtimingdetails", true, [](const Settings& s) { return s.Master_PrintTimingDetails; }},
      {"Master_Cut_MinViolation", 0.1, [](const Settings& s) { return s.Master_Cut_MinViolation == 0.1; }},
      {"LogFilepath", std::string(), [](const Settings& s) { return s.LogFilepath.empty(); }},
      {"logfilepath", std::string("x/y.log"), [](const Settings& s) { return s.LogFilepath == "x/y.log"; }},
      {"NumThreads", 2147483647, [](const Settings& s) { return s.NumThreads == 2147483647u; }},
  };
  for (const auto& c : cases) {
    // Adds the key to the failure output, since the rows share the same assertion.
    SCOPED_TRACE(c.name);
    Settings s;
    set(s, c.name, c.value);
    EXPECT_TRUE(c.check(s));
  }
}

// Unknown names, and known keys given a value of another type: each has its
// own message, and nothing is stored.
TEST(Settings, RefusedNamesAndValuesStoreNothing) {
  // The trailing space belongs to the message: for an empty name this prefix is the whole text.
  const std::string unknown = "Unknown parameter name, ";
  // A wrong type is reported by a type word ("got a float"), a value out of range by the value
  // itself ("got 99"). Names are echoed as given, so "loglevel" stays in lower case. The value 262
  // is 256 + 6: cut to eight bits before the range check it would pass as 6.
  const std::vector<std::tuple<std::string, Value, std::string>> cases = {
      {"NumThreads ", 2, unknown + "NumThreads "},  // trailing blank
      {"", true, unknown},                          // empty name
      {"Master_PrintTimingDetails", true, unknown + "Master_PrintTimingDetails"},  // the key is PrintTimingDetails
      {"NoSuchKey", 1u, unknown + "NoSuchKey"},
      {"NoSuchKey", 1.5, unknown + "NoSuchKey"},
      {"Master_PrintOnlyRoot", 1, "Invalid value for parameter Master_PrintOnlyRoot: expected a bool, got an integer"},
      {"TimeLimit", 2.5,
       "Invalid value for parameter TimeLimit: expected an integer from 0 to 4294967295, got a float"},
      {"numthreads", true,
       "Invalid value for parameter numthreads: expected an integer from 0 to 2147483647, got a bool"},
      {"MIPGap", false, "Invalid value for parameter MIPGap: expected a number of at least 0, got a bool"},
      {"LogFilepath", 3, "Invalid value for parameter LogFilepath: expected a text, got an integer"},
      {"MIPGap", std::string("1"), "Invalid value for parameter MIPGap: expected a number of at least 0, got a text"},
      // Values outside a key's range, named with the key and the value as given.
      {"TimeLimit", -1, "Invalid value for parameter TimeLimit: expected an integer from 0 to 4294967295, got -1"},
      {"Pricer_HeuristicLowFilter", -1,
       "Invalid value for parameter Pricer_HeuristicLowFilter: expected an integer from 0 to 4294967295, got -1"},
      {"LogLevel", 99, "Invalid value for parameter LogLevel: expected an integer from 0 to 6, got 99"},
      {"loglevel", 7u, "Invalid value for parameter loglevel: expected an integer from 0 to 6, got 7"},
      {"LogLevelFile", 262, "Invalid value for parameter LogLevelFile: expected an integer from 0 to 6, got 262"},
      {"Pricer_Algorithm", 3, "Invalid value for parameter Pricer_Algorithm: expected an integer from 0 to 2, got 3"},
      {"NumThreads", 2147483648u,
       "Invalid value for parameter NumThreads: expected an integer from 0 to 2147483647, got 2147483648"},
      {"NumThreads", -1, "Invalid value for parameter NumThreads: expected an integer from 0 to 2147483647, got -1"},
      {"MIPGap", -1e-4, "Invalid value for parameter MIPGap: expected a number of at least 0, got -0.0001"},
      {"MIPGapAbs", -1, "Invalid value for parameter MIPGapAbs: expected a number of at least 0, got -1"},
      {"MIPGap", std::nan(""), "Invalid value for parameter MIPGap: expected a number of at least 0, got nan"},
      {"Master_Cut_MinViolation", std::nan(""),
       "Invalid value for parameter Master_Cut_MinViolation: expected a number, got nan"},
  };
  for (const auto& [name, value, message] : cases) {
    SCOPED_TRACE(name);
    Settings s;
    // A full copy, because the default of NumThreads is not a fixed number.
    const Settings before = s;
    try {
      set(s, name, value);
      // Reached only when the call returned; without it a wrongly accepted value could pass
      // unnoticed if it equals the default.
      ADD_FAILURE() << "no exception";
    } catch (const std::domain_error& e) {
      // Compares the whole text, so a change to the wording in refuseValue or accepted must be
      // repeated in the rows.
      EXPECT_EQ(std::string(e.what()), message);
    }
    // The field of every known key used in the rows is compared, along with the others, after each
    // case. A row for a further key needs its own line here. A stored NaN would also fail, as it
    // equals nothing.
    EXPECT_EQ(s.NumThreads, before.NumThreads);
    EXPECT_EQ(s.Master_PrintOnlyRoot, before.Master_PrintOnlyRoot);
    EXPECT_EQ(s.LogFilepath, before.LogFilepath);
    EXPECT_EQ(s.MIPGap, before.MIPGap);
    EXPECT_EQ(s.MIPGapAbs, before.MIPGapAbs);
    EXPECT_EQ(s.TimeLimit, before.TimeLimit);
    EXPECT_EQ(s.LogLevel, before.LogLevel);
    EXPECT_EQ(s.LogLevelFile, before.LogLevelFile);
    EXPECT_EQ(s.Pricer_Algorithm, before.Pricer_Algorithm);
    EXPECT_EQ(s.Pricer_HeuristicLowFilter, before.Pricer_HeuristicLowFilter);
    EXPECT_EQ(s.Master_Cut_MinViolation, before.Master_Cut_MinViolation);
  }
}

// The table shows what each key takes, as the messages say it.
TEST(Settings, TableShowsTheAcceptedValues) {
  // Indexing a missing key yields an empty string, so a lost row shows up as a failed comparison.
  // The string_view keys point at literals and outlive the map.
  std::map<std::string_view, std::string> accepted;
  for (const SettingInfo& row : settingsTable()) accepted[row.key] = row.accepted;
  EXPECT_EQ(accepted["Master_PrintOnlyRoot"], "a bool");
  EXPECT_EQ(accepted["LogLevel"], "an integer from 0 to 6");
  EXPECT_EQ(accepted["NumThreads"], "an integer from 0 to 2147483647");
  EXPECT_EQ(accepted["TimeLimit"], "an integer from 0 to 4294967295");
  // MIPGap has one open end and Master_UnusedThreshold has two, which gives the two different
  // phrases.
  EXPECT_EQ(accepted["MIPGap"], "a number of at least 0");
  EXPECT_EQ(accepted["Master_UnusedThreshold"], "a number");
  EXPECT_EQ(accepted["LogFilepath"], "a text");
}

TEST(Settings, NegativeThreadCountIsRefused) {
  // 4294967295u is what -1 becomes as uint32_t. NumThreads stops at 2147483647, so a negative
  // count converted by the caller is refused as well.
  for (const Value& v : {Value(-1), Value(-8), Value(4294967295u)}) {
    Settings s;
    const auto before = s.NumThreads;
    EXPECT_THROW(set(s, "numThreads", v), std::domain_error);
    EXPECT_EQ(s.NumThreads, before);
  }
}

}  // namespace
}  // namespace ravlen
