// Seeded mutations of valid model files against the three readers: every
// read either succeeds or throws a clear error and leaves the model being
// read into as it was; none crashes, hangs or allocates what the file
// cannot justify. Also run under AddressSanitizer.

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/test_support.hpp"

namespace ravlen::test {
namespace {

// Damages a valid model file in seeded random ways, reads it back and checks that a failed read
// leaves the target model unchanged. The test body runs once per file extension: it writes a full
// model, then for each mutation and seed overwrites one file with mutate's result and reads it
// into a small model that already has content. Each pair of mutation and seed builds its own
// generator, so no case depends on the ones run before it.
enum class Mutation { Truncate, FlipBytes, DeleteLine, RepeatLine, LongLine, LongField, HugeCount };
// Parallel to kMutationNames: position k picks the mutation and its label and also enters the
// seed, so an entry put in the middle changes the cases of those after it.
constexpr Mutation kMutations[] = {Mutation::Truncate,   Mutation::FlipBytes, Mutation::DeleteLine, Mutation::RepeatLine,
                                   Mutation::LongLine,   Mutation::LongField, Mutation::HugeCount};
constexpr const char* kMutationNames[] = {"truncate",  "flip bytes", "delete line", "repeat line",
                                          "long line", "long field", "huge count"};
constexpr int kSeedsPerMutation = 15;

// Start and end of each line (without its line feed).
std::vector<std::pair<std::size_t, std::size_t>> lines(const std::string& text) {
  // The text "a", line feed, "bc", line feed gives (0, 1) and (2, 4); the final line feed adds no
  // empty line.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out.emplace_back(pos, end);
    pos = end + 1;
  }
  return out;
}

std::string mutate(std::string text, Mutation kind, std::mt19937& rng) {
  // n must be at least 1, because n - 1 wraps round for 0; so the text must not be empty, and
  // HugeCount checks its list before it picks.
  const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  const auto all = lines(text);
  const auto [start, end] = all[pick(all.size())];
  switch (kind) {
    case Mutation::Truncate:
      return text.substr(0, pick(text.size()));
    case Mutation::FlipBytes: {
      const std::size_t flips = 1 + pick(4);
      for (std::size_t i = 0; i < flips; ++i) text[pick(text.size())] = static_cast<char>(pick(256));
      return text;
    }
    case Mutation::DeleteLine:
      return text.erase(start, end - start + 1);
    case Mutation::RepeatLine:
      return text.insert(start, text.substr(start, end - start + 1));
    case Mutation::LongLine:
      return text.insert(end, std::string(300 + pick(2000), pick(2) == 0 ? ' ' : '7'));
    case Mutation::LongField: {
      // Lengthen one field of the line: names, numbers and keywords alike.
      const std::size_t at = start + pick(end - start + 1);
      return text.insert(at, std::string(140 + pick(200), static_cast<char>('a' + pick(26))));
    }
    case Mutation::HugeCount: {
      static const char* const kHuge[] = {"99999999999", "4000000000", "900000000", "4294967295",
                                          "18446744073709551616", "2147483648", "-1", "1e308"};
      std::vector<std::pair<std::size_t, std::size_t>> numbers;
      for (std::size_t i = 0; i < text.size();) {
        // Only whole unsigned fields count: of "12 3.5 -4" just the 12 is kept, as the other
        // digits touch a point or a sign.
        if (text[i] >= '0' && text[i] <= '9' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\n')) {
          std::size_t j = i;
          while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
          if (j == text.size() || text[j] == ' ' || text[j] == '\n') numbers.emplace_back(i, j - i);
          i = j;
        } else {
          ++i;
        }
      }
      if (numbers.empty()) return text;
      const auto [pos, length] = numbers[pick(numbers.size())];
      return text.replace(pos, length, kHuge[pick(std::size(kHuge))]);
    }
  }
  return text;
}

class FuzzTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { io::registerModelIO(); }
  ScratchDir dir;
};

TEST_P(FuzzTest, MutatedFilesReadOrFailCleanly) {
  const std::string target = GetParam();  // the extension of the file to mutate
  // A model is read through the path of its linear part, so mutating the graph file still goes
  // through an "lp" path; that lp file then stays valid.
  const std::string linear = target == "graph" ? "lp" : target;
  const std::string path = dir.path("m." + linear);
  const std::string file = dir.path("m." + target);
  IModel source;
  buildFullModel(source);
  source.write(path);
  const std::string valid = fileText(file);

  // There are 7 * 15 = 105 reads, and more than 105 / 3 = 35 of them must fail.
  int failures = 0;
  for (std::size_t k = 0; k < std::size(kMutations); ++k) {
    for (int seed = 0; seed < kSeedsPerMutation; ++seed) {
      SCOPED_TRACE(std::string(kMutationNames[k]) + ", seed " + std::to_string(seed));
      // Distinct for each pair, since k stays below 7919: seed 2 with k = 3 gives 15841.
      std::mt19937 rng(static_cast<unsigned>(seed * 7919 + static_cast<int>(k)));
      writeText(file, mutate(valid, kMutations[k], rng));

      IModel m;
      // Content put in before the read, so that a reader that clears or half fills the model is
      // noticed below.
      const IGraph& g = m.addGraph({edgeOf(0, 0, 1)}, {}, {}, {}, IGraph::PathSense::Simple);
      const IVariable& y = m.addVariable(4.0, 0.0, 1.0, IVariable::Domain::Binary);
      m += y + g.vertices[1] <= 1.0;
      bool read = false;
      ::testing::internal::CaptureStdout();
      try {
        m.read(path);
        read = true;
      } catch (const std::bad_alloc&) {
        ADD_FAILURE() << "a count in the file drove an allocation";
      } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()), "") << "an error without a message";
      }
      EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "library output on standard output";
      if (read) continue;
      ++failures;
      // Stops the test on a wrong size, so that graphs()[0] is not taken from an empty list;
      // comparing addresses then shows that the graph was not replaced by an equal one.
      ASSERT_EQ(m.graphs().size(), 1u);
      EXPECT_EQ(&m.graphs()[0], &g);
      EXPECT_EQ(m.variables().size(), 1u);
      EXPECT_EQ(m.constraints().size(), 1u);
      EXPECT_TRUE(m.subproblems().empty());
    }
  }
  // Many mutations break the file; a fuzz run that reads everything tests nothing.
  EXPECT_GT(failures, static_cast<int>(std::size(kMutations)) * kSeedsPerMutation / 3);
}

// The extension is also the suffix of the test name, so a new value must be unique and made of
// characters googletest allows there.
INSTANTIATE_TEST_SUITE_P(Readers, FuzzTest, ::testing::Values("graph", "lp", "mps"),
                         [](const auto& param) { return std::string(param.param); });

}  // namespace
}  // namespace ravlen::test
