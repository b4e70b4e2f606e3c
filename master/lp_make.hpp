#pragma once

// The master programme's LP solver: HiGHS, or CLP when RAVLEN_LP=clp.

#include <cstdlib>
#include <memory>
#include <string_view>

#include "master/lp_clp.hpp"
#include "master/lp_highs.hpp"

namespace ravlen::lp {

inline std::unique_ptr<LpInterface> makeLp(Logger& logger, Settings& settings, Exec& exec) {
  const char* which = std::getenv("RAVLEN_LP");
  if (which != nullptr && std::string_view(which) == "clp") return std::make_unique<LpClp>(logger, settings, exec);
  return std::make_unique<LpHighs>(logger, settings, exec);
}

}  // namespace ravlen::lp
