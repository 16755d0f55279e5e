#include "publish/retry.h"

#include <chrono>
#include <string>

namespace tolvane {

Error withRetries(Clock& clock, const Output& out,
                  const std::function<attemptOutcome(int number, bool last)>& attempt) {
  Error last;
  for (int number = 1; number <= kUploadAttempts; ++number) {
    attemptOutcome outcome = attempt(number, number == kUploadAttempts);
    if (!outcome.error.failed() || outcome.final) return outcome.error;
    last = outcome.error;
    if (number == kUploadAttempts) break;
    // The leading line end closes a bar line the attempt may have left open.
    out.notice("\n  retrying (" + std::to_string(number) + "/" + std::to_string(kUploadAttempts) +
               "): " + last.message());
    clock.sleep(std::chrono::seconds(2 * number));
  }
  return last;
}

}  // namespace tolvane
