// Candidate search for growing a tree, in plain C++ (no R). The search keeps
// the cases still in the tree; for each predictor it lists the thresholds (or
// level codes) a cue could use among them, with the known positives and
// negatives each would take, and it takes a chosen cue's cases out of the tree.
//
// Each numeric predictor is sorted once, when the search is built. A level then
// walks the cases still in the tree in that order; cases that left are dropped
// from the order before the next walk.
#ifndef ZOROZE_SEARCH_KERNEL_H
#define ZOROZE_SEARCH_KERNEL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cue_test.h"

namespace zoroze {
namespace search {

// One predictor, read in place. A numeric predictor has exactly one of real or
// ints (R's NA_integer_ is missing there, NaN in real); a coded one has ints,
// with codes 1..nlevels or R's NA_integer_.
struct Column {
  const double* real = nullptr;
  const int* ints = nullptr;
  bool coded = false;
  int nlevels = 0;
};

// The candidates of one numeric predictor, one element per threshold between
// two adjacent distinct values below < above of the cases in the tree. "x <= le"
// takes the cases at or below `below`, "x >= ge" those at or above `above`
// (le == ge whenever a double lies strictly between the two). tp and tn count
// the known positives and negatives at or below `below`; col_p and col_n those
// with a value at all.
struct NumericCandidates {
  std::vector<double> le, ge;
  std::vector<std::int32_t> tp, tn;
  std::int64_t col_p = 0, col_n = 0;
};

// The known positives and negatives in the tree at each level code of a coded
// predictor (element 0 for code 1).
struct CodedCounts {
  std::vector<std::int32_t> tp, tn;
};

// Per predictor, in column order, exactly one of the two is filled: numeric
// for numeric predictors, coded for coded ones.
struct Candidates {
  std::int64_t positives = 0, negatives = 0;
  std::vector<NumericCandidates> numeric;
  std::vector<CodedCounts> coded;
};

struct Taken {
  std::int64_t positives = 0, negatives = 0, all = 0;
};

// Where a double must go for a cue to take exactly the cases at or below
// `below` with "<=" and those at or above `above` with ">=" (below < above).
struct Split {
  double le, ge;
};
Split split_between(double below, double above);

// The 1-based positions, among m sorted values, that the thresholds are spread
// over when at most max_thresholds of them are kept: R's
// round(seq(1, m, length.out = max_thresholds + 2))[-c(1, max_thresholds + 2)].
std::vector<std::int64_t> spread_positions(std::int64_t m, double max_thresholds);

class Search {
 public:
  // y: R logical per case (1 TRUE, 0 FALSE, NA_LOGICAL unknown class). The
  // columns must stay readable for as long as the search lives; their codes
  // must already be checked. n must be below 2^31.
  Search(std::vector<Column> columns, const int* y, std::size_t n, int threads);

  // Every candidate among the cases in the tree; at most max_thresholds
  // thresholds per numeric predictor (infinity: all of them).
  Candidates candidates(double max_thresholds);

  // The cases in the tree that a cue on column j takes: numeric columns by
  // `test` against `split`, coded ones when their code is in `codes`. Missing
  // values are never taken. With commit they leave the tree.
  Taken take(std::size_t j, Test test, double split, const std::vector<int>& codes,
             bool commit);

  std::size_t cases() const { return n_; }
  std::size_t columns() const { return columns_.size(); }
  const Column& column(std::size_t j) const { return columns_[j]; }

 private:
  // A numeric predictor's cases in the tree with a value, by increasing value,
  // tied cases in increasing case order (src/radix_sort.h).
  // Low 31 bits: the case; top bit: the next entry has the same value.
  struct Order {
    std::vector<std::uint32_t> entries;
    bool stale = false;  // some of the entries have left the tree
  };

  void sort_column(std::size_t j);
  void drop_exited(Order& order) const;
  void numeric_candidates(std::size_t j, double max_thresholds, NumericCandidates& out);
  void coded_counts(std::size_t j, CodedCounts& out) const;
  double value(std::size_t j, std::uint32_t i) const;

  std::vector<Column> columns_;
  std::vector<Order> orders_;         // per column, empty for coded ones
  std::size_t n_;
  std::vector<std::uint8_t> state_;   // 2 bits per case: class, or exited
  std::int64_t positives_ = 0, negatives_ = 0;
  int threads_;
};

}  // namespace search
}  // namespace zoroze

#endif
