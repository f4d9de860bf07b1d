// The search state behind the external pointer of searchNew(), for the native
// code that drives a search directly (the fan). The kernel reads its R columns
// in place; the handles keep them alive for as long as it lives.
#ifndef ZOROZE_SEARCH_STATE_H
#define ZOROZE_SEARCH_STATE_H

#include <vector>

#include "search_kernel.h"
#include "slots.h"

namespace zoroze {

struct SearchState {
  std::vector<Handle> columns;  // and the weights, when there are any
  search::Search kernel;
};

// The live state of a "zorozeSearch" pointer; a failure for anything else.
SearchState& search_state(SEXP ptr);

// What a search asks whether to go on: R's interrupt (or the test hook of
// searchInterruptHook()).
search::Interrupter search_interrupter();

}  // namespace zoroze

#endif
