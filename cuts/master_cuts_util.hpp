#pragma once

// Root masters with the rank-1 cut separator: shared by the cut tests of
// the master loop.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cuts/separator.hpp"
#include "master/master.hpp"
#include "master/master_test_util.hpp"
#include "model/solomon_data.hpp"

namespace ravlen::cuts::testing {

// A root master like ravlen::testing::makeMaster, with the separator made
// by `factory` (none when empty).
inline std::unique_ptr<ravlen::testing::MasterRun> makeCutMaster(const IModel& m, const Settings& s,
                                                                 const SeparatorFactory& factory) {
  auto run = std::make_unique<ravlen::testing::MasterRun>();
  run->net = ravlen::testing::buildNetwork(m, s);
  run->net->initialize();
  ravlen::testing::Network& n = *run->net;
  run->master = std::make_unique<Master>(ravlen::testing::quietLogger(), n.settings, Timer::now(), *n.exec, *n.lp,
                                         run->solutions, run->upper, run->lower, n.domains, n.graphModels,
                                         n.graphData, n.mapper, run->node, 1e-6, factory);
  return run;
}

// The Solomon file's VRPTW: every customer left exactly once, any number
// of vehicles, distances truncated to one decimal.
inline void solomonModel(const std::string& path, IModel& m) {
  solomon::addVrptw(solomon::readInstance(path), m, IConstraint::Sense::Equal);
}

// The cut rows in the pool and whether each is in the LP.
inline std::vector<std::pair<unsigned, bool>> cutRows(const DataMapper& mapper) {
  std::vector<std::pair<unsigned, bool>> out;
  for (unsigned r = 0; r < mapper.rowPoolSize(); ++r)
    if (mapper.getRow(r).type == Row::Type::Cut) out.emplace_back(r, mapper.getRow(r).inLp);
  return out;
}

}  // namespace ravlen::cuts::testing
