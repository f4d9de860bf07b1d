// Candidate search for growing a tree, in plain C++ (no R). The search keeps
// the cases still in the tree; for each predictor it lists the thresholds (or
// level codes) a cue could use among them, with the known positives and
// negatives each would take, and it takes a chosen cue's cases out of the tree.
//
// Each numeric predictor is sorted once, when the search is built, all of
// them at once. A level then walks the cases still in the tree in that
// order; after a take, a first pass drops the cases that left from the
// order before the walk. Without weights and with the thresholds capped, a
// walk visits only the entries around the thresholds it keeps and counts
// the classes in between eight at a time. A long column's walk is split
// into stretches, walked on several threads and joined by sums of the
// stretches before: the candidates never depend on the number of threads.
//
// With case weights every count is the sum of the weights of the cases it
// counts; a case of weight 0 is out of the tree from the start. Without them
// every case weighs 1.
#ifndef ZOROZE_SEARCH_KERNEL_H
#define ZOROZE_SEARCH_KERNEL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <thread>
#include <vector>

#include "cue_test.h"
#include "radix_sort.h"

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
  std::vector<double> tp, tn;
  double col_p = 0, col_n = 0;
};

// The known positives and negatives in the tree at each level code of a coded
// predictor (element 0 for code 1).
struct CodedCounts {
  std::vector<double> tp, tn;
};

// Per predictor, in column order, exactly one of the two is filled: numeric
// for numeric predictors, coded for coded ones.
struct Candidates {
  double positives = 0, negatives = 0;
  std::vector<NumericCandidates> numeric;
  std::vector<CodedCounts> coded;
};

// The known positives and negatives a cue takes (weighted), and the number of
// cases, whatever their class and weight (weight 0 excepted).
struct Taken {
  double positives = 0, negatives = 0;
  std::int64_t all = 0;
};

// Thrown by a search that was asked to stop (see Interrupter).
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// Asks keep_going(data) now and then whether to go on. It may be called from
// any thread of a parallel loop; only the thread that made it (R's thread)
// ever asks, whatever its number in a team (inside a nested loop every
// thread is number 0), and at most once every `every` units of work (cases sorted or walked),
// so that asking costs nothing next to the work. Once told to stop, it says
// so to every thread.
class Interrupter {
 public:
  using KeepGoing = bool (*)(void*);
  explicit Interrupter(KeepGoing keep_going = nullptr, void* data = nullptr,
                       std::size_t every = std::size_t{1} << 20)
      : keep_going_(keep_going), data_(data), every_(every), owner_(std::this_thread::get_id()) {}
  bool operator()(std::size_t work);
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // Throws Interrupted when told to stop; call it outside parallel loops.
  void raise_if_stopped() const {
    if (stopped()) throw Interrupted();
  }

 private:
  KeepGoing keep_going_;
  void* data_;
  std::size_t every_;
  std::thread::id owner_;
  std::size_t since_ = 0;  // touched by the owner only
  std::atomic<bool> stopped_{false};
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
std::vector<double> spread_positions(double m, double max_thresholds);

class Search {
 public:
  // y: R logical per case (1 TRUE, 0 FALSE, NA_LOGICAL unknown class);
  // weights: a non-negative finite number per case, or nullptr for 1 each.
  // The columns and weights must stay readable for as long as the search
  // lives; their codes and weights must already be checked. n must be below
  // 2^31. Throws Interrupted when `interrupt` says stop while sorting.
  Search(std::vector<Column> columns, const int* y, const double* weights, std::size_t n,
         int threads, Interrupter& interrupt);

  // Every candidate among the cases in the tree; at most max_thresholds
  // thresholds per numeric predictor (infinity: all of them). Throws
  // Interrupted when `interrupt` says stop; the search stays as it was.
  Candidates candidates(double max_thresholds, Interrupter& interrupt);

  // Remembers which cases are in the tree and returns the mark's number (1
  // for the first one kept). restore(k) puts the cases of mark k back, keeps
  // mark k and forgets the later ones; forget(k) forgets mark k and the later
  // ones. A mark copies a bit pair a case; each column's order is copied
  // only when cases leave it while a mark is kept (the first walk after a
  // take), so that restore() gives back an order that holds the mark's cases.
  std::size_t mark();
  void restore(std::size_t k);
  void forget(std::size_t k);
  std::size_t marks() const { return marks_.size(); }

  // The cases in the tree that a cue on column j takes: numeric columns by
  // `test` against `split`, coded ones when their code is in `codes`. A case
  // whose value is missing (NaN or NA, code NA) is taken only with `missing`,
  // and then whatever the test. With commit they leave the tree.
  Taken take(std::size_t j, Test test, double split, const std::vector<int>& codes,
             bool commit, bool missing = false);

  std::size_t cases() const { return n_; }
  std::size_t columns() const { return columns_.size(); }
  const Column& column(std::size_t j) const { return columns_[j]; }
  int threads() const { return threads_; }

 private:
  using Classes = std::vector<std::uint8_t, radix::NoInit<std::uint8_t>>;

  // A numeric predictor's cases in the tree with a value, by increasing value,
  // tied cases in increasing case order (src/radix_sort.h).
  // Low 31 bits: the case; top bit: the next entry has the same value.
  // Each entry's class (0, 1 or 2) sits beside it (classes as long as
  // entries): the sort puts it there (below 2^29 cases; beyond, a first
  // pass reads it from the states), so that the walks read nothing at
  // random but whether a case left.
  struct Order {
    radix::Entries entries;
    Classes classes;
    bool stale = false;  // some of the entries have left the tree
    // what a walk on several threads joins the kept entries into: the order
    // before the last such walk, kept with its pages, so that the next one
    // neither frees nor faults in a new order
    radix::Entries spare_entries;
    Classes spare_classes;
  };

  // The cases in the tree at a mark, and per column the order as it was
  // before cases first left it after the mark (saved[j] empty and kept[j] 0
  // while it has not changed).
  struct Mark {
    std::vector<std::uint8_t> state;
    std::vector<std::uint64_t> exited;
    double positives, negatives;
    std::vector<radix::Entries> saved;
    std::vector<Classes> saved_classes;
    std::vector<std::uint8_t> kept;
    std::vector<std::uint8_t> stale;  // the orders' own flags at the mark
  };

  // One numeric column's walk of a level (search_kernel.cpp).
  struct ColumnWalk;
  void plan_walk(std::size_t j, ColumnWalk& walk) const;
  void first_pass(std::size_t j, ColumnWalk& walk, std::size_t stretch);
  void join_stretches(std::size_t j, ColumnWalk& walk, double max_thresholds);
  void walk_stretch(ColumnWalk& walk, std::size_t stretch, Interrupter& interrupt);
  void finish_walk(std::size_t j, ColumnWalk& walk, NumericCandidates* out);
  void coded_counts(std::size_t j, CodedCounts& out) const;  // weighted
  double value(std::size_t j, std::uint32_t i) const;
  double weight(std::size_t i) const { return weights_ ? weights_[i] : 1.0; }

  std::vector<Column> columns_;
  std::vector<Order> orders_;         // per column, empty for coded ones
  std::size_t n_;
  const double* weights_;
  std::vector<std::uint8_t> state_;   // 2 bits per case: class, or exited
  // 1 bit per case, set once it has left: what the first walk after a take
  // reads at random, in half the memory of the states
  std::vector<std::uint64_t> exited_;
  double positives_ = 0, negatives_ = 0;
  int threads_;
  std::vector<Mark> marks_;
};

}  // namespace search
}  // namespace zoroze

#endif
