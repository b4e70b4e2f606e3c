#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace ravlen {

// The six id types of the user-facing model: distinct enumerations over
// unsigned 32-bit integers, so that a VertexId never passes for an EdgeId.
// Graphs, subproblems, variables and constraints are numbered densely from 0
// in the order the model receives them, edges by their position in their
// graph's edge list, vertices from 0 to the largest edge endpoint.
enum class VertexId : uint32_t {};
enum class EdgeId : uint32_t {};
enum class GraphId : uint32_t {};
enum class VariableId : uint32_t {};
enum class SubproblemId : uint32_t {};
enum class ConstraintId : uint32_t {};

// All bits set: no id assigned yet (read as -1 or 4294967295).
inline constexpr uint32_t kUnassignedId = 0xFFFFFFFFu;

template <class T>
concept ModelId = std::same_as<T, VertexId> || std::same_as<T, EdgeId> || std::same_as<T, GraphId> ||
                  std::same_as<T, VariableId> || std::same_as<T, SubproblemId> ||
                  std::same_as<T, ConstraintId>;

template <ModelId Id>
constexpr uint32_t idValue(Id id) noexcept {
  return static_cast<uint32_t>(id);
}

template <ModelId Id>
constexpr Id makeId(uint32_t value) noexcept {
  return static_cast<Id>(value);
}

template <ModelId Id>
constexpr Id unassignedId() noexcept {
  return static_cast<Id>(kUnassignedId);
}

template <ModelId Id>
constexpr bool isAssigned(Id id) noexcept {
  return idValue(id) != kUnassignedId;
}

}  // namespace ravlen
