#include "faults.h"

namespace devserver {

void Faults::failUploads(int count, int status) {
  std::lock_guard lock(mu_);
  failCount_ = count;
  failStatus_ = status;
}

std::optional<int> Faults::takeUploadFailure() {
  std::lock_guard lock(mu_);
  if (failCount_ <= 0) return std::nullopt;
  --failCount_;
  return failStatus_;
}

}  // namespace devserver
