#pragma once

// A separator wrapper for the benchmarks: the rounds, the cuts found and
// the seconds of the cut rounds, summed over every clone.

#include <chrono>
#include <memory>
#include <vector>

#include "master/separator_interface.hpp"

namespace ravlen::bench {

struct CutStats {
  unsigned rounds = 0;
  std::size_t cuts = 0;
  double seconds = 0.0;
};

// The separator of the cuts library, timed and counted round by round.
class TimedSeparator final : public ravlen::SeparatorInterface {
 public:
  TimedSeparator(std::unique_ptr<ravlen::SeparatorInterface> inner, CutStats& stats)
      : inner_(std::move(inner)), stats_(stats) {}
  bool solveRank1() override {
    const auto start = std::chrono::steady_clock::now();
    const bool found = inner_->solveRank1();
    stats_.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++stats_.rounds;
    stats_.cuts += inner_->getResultList().size();
    return found;
  }
  std::vector<ravlen::cuts::SrCutVariant>& getResultList() override { return inner_->getResultList(); }
  bool unsolveRank1(ravlen::model::GraphId g, ravlen::GraphSetupData::OverflowMap& overflow, unsigned char width,
                    std::vector<unsigned>& rebuild, std::vector<unsigned>& drop) override {
    return inner_->unsolveRank1(g, overflow, width, rebuild, drop);
  }
  std::unique_ptr<ravlen::SeparatorInterface> clone() const override {
    return std::make_unique<TimedSeparator>(inner_->clone(), stats_);
  }

 private:
  std::unique_ptr<ravlen::SeparatorInterface> inner_;
  CutStats& stats_;
};

}  // namespace ravlen::bench
