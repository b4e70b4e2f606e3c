#pragma once

#include <string_view>

#include "model/items.hpp"

namespace ravlen::io {

// "W", "C" and "MES" exactly; anything else throws std::logic_error
// "unknown rule type".
IRule::Type parseRuleType(std::string_view token);

}  // namespace ravlen::io
