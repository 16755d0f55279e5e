#pragma once

// Packing the next build while the current one uploads: the processor is
// idle during an upload, and a push of several builds otherwise pays every
// packing in full. One build at most is packed ahead, and only when the
// temporary folder has room for its archive beside the one going up. What
// the packing says (its notices, its error) is kept and given when that
// build's turn comes, exactly where a push without packing ahead says it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "cli/output.h"
#include "publish/package.h"
#include "publish/push_plan.h"

namespace tolvane {

// A bound on the size of the archive the planned `build` packs into (0 for a
// plain file, sent as it is): its files' bytes, and a little more.
uint64_t archiveBound(const buildPlan& build);
// Whether the temporary folder has room for `bytes` more.
bool roomToPackAhead(uint64_t bytes);

class PackAhead {
 public:
  // Prepares build `index`, telling `out` what it does.
  using Prepare = std::function<Result<preparedFile>(size_t index, const Output& out)>;
  using RoomCheck = std::function<bool(uint64_t bytes)>;

  PackAhead(const Output& out, Prepare prepare, RoomCheck room = roomToPackAhead);
  // Waits for a packing under way; an archive packed ahead and never taken
  // is removed.
  ~PackAhead();
  PackAhead(const PackAhead&) = delete;
  PackAhead& operator=(const PackAhead&) = delete;

  // Build `index`: the one packed ahead, once done, with its notices shown
  // now; otherwise packed here and now.
  Result<preparedFile> take(size_t index);
  // Starts packing build `index`, whose archive takes at most `archiveBytes`,
  // on a thread of its own, when there is room for it.
  void start(size_t index, uint64_t archiveBytes);

 private:
  struct Ahead;
  void join();

  const Output& out_;
  Prepare prepare_;
  RoomCheck room_;
  std::unique_ptr<Ahead> ahead_;
  std::thread thread_;
};

}  // namespace tolvane
