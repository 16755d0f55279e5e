#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"

namespace tolvane {

// The bar line drawn for `done` of `total` bytes, without its leading
// carriage return.
std::string progressLine(int64_t done, int64_t total);

// The upload's progress bar, drawn from the count of bytes handed to the
// network. On a terminal it is redrawn whenever at least 200 ms have passed
// and the count has moved; elsewhere (a CI log, a pipe), where every frame
// stays in the file, only every 5 s. The first frame and the last (the whole
// file sent, ending the line) are always drawn.
class progressBar {
 public:
  using Writer = std::function<void(const std::string&)>;
  progressBar(int64_t total, Clock& clock, bool terminal, Writer write)
      : total_(total), clock_(clock), terminal_(terminal), write_(std::move(write)) {}

  // `sent` bytes have gone out so far.
  void update(int64_t sent);
  // The upload is done: the last frame shows the whole file, whatever the
  // transport last reported.
  void finish() { update(total_); }
  // Ends a bar line left open, so that what follows starts a line of its own.
  void endLine();

 private:
  void draw(int64_t sent);
  int64_t total_;
  Clock& clock_;
  bool terminal_;
  Writer write_;
  bool drawn_ = false;
  bool ended_ = false;
  int64_t last_sent_ = 0;
  Clock::time_point last_{};
};

}  // namespace tolvane
