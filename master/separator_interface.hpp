#pragma once

// SeparatorInterface: what the master needs of its rank-1 cut separator.
// The separator itself lives in a folder above this one; the network
// solver hands the master a factory for it.
//
// Threading: a separator belongs to one master and is used by its thread
// only; a round may spread work over the first pool internally.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/exec.hpp"
#include "core/logger.hpp"
#include "core/settings.hpp"
#include "instance/graph_model.hpp"
#include "labeling/graph_setup_data.hpp"
#include "labeling/sr_cut_info.hpp"
#include "master/data_mapper.hpp"
#include "master/lp_interface.hpp"

namespace ravlen {

class SeparatorInterface {
 public:
  virtual ~SeparatorInterface() = default;

  // One separation round over the current master solution. True when the
  // result list is not empty; the caller moves the cuts out and empties it.
  virtual bool solveRank1() = 0;
  virtual std::vector<cuts::SrCutVariant>& getResultList() = 0;

  // Stops new cuts of the state width and, for every vertex of the
  // overflow map, shrinks the memory of cut rows of that width (listed for
  // rebuilding) or lists rows that have the vertex as a member for
  // dropping, until the vertex's count is met; met entries leave the map.
  // Both lists come back ascending without repeats and disjoint. True when
  // the map is empty on return.
  virtual bool unsolveRank1(model::GraphId graph, GraphSetupData::OverflowMap& overflow, unsigned char width,
                            std::vector<unsigned>& rebuild, std::vector<unsigned>& drop) = 0;

  // The separator of a child node's master: a copy with the current family
  // flags, sharing only the referenced objects.
  virtual std::unique_ptr<SeparatorInterface> clone() const = 0;
};

// Builds the root master's separator over the master's own objects.
using SeparatorFactory = std::function<std::unique_ptr<SeparatorInterface>(
    Logger&, Settings&, Exec&, lp::LpInterface&, std::vector<model::GraphModel>&, DataMapper&)>;

// True for a graph model whose paths are separated: it has setup data, a
// graph and an exact engine with resources (resource-free engines ignore
// cut duals, so cuts on their paths would be priced out again forever).
inline bool isSeparatedGraphModel(const model::GraphModel& gm) {
  if (gm.setup == nullptr || gm.graph == nullptr || gm.isDisabled()) return false;
  const RcsppInterface* exact = gm.engines.exact();
  return exact != nullptr && exact->hasResources();
}

}  // namespace ravlen
