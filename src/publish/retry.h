#pragma once

// The one retry policy of storage uploads: up to three attempts; after a
// failed first or second one a notice "retrying (n/3): why" and a pause of
// 2 s, then 4 s. A failure that another attempt cannot mend (a file that
// cannot be opened, a slot that is refused) ends at once.

#include <functional>

#include "base/clock.h"
#include "base/error.h"
#include "cli/output.h"

namespace tolvane {

inline constexpr int kUploadAttempts = 3;

struct attemptOutcome {
  Error error;         // none: done
  bool final = false;  // another attempt would fail alike
};

// Runs `attempt` (numbered from 1; `last` on the final one) until it
// succeeds, fails for good or has run kUploadAttempts times; gives the last
// error.
Error withRetries(Clock& clock, const Output& out,
                  const std::function<attemptOutcome(int number, bool last)>& attempt);

}  // namespace tolvane
