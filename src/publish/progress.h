#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "base/clock.h"
#include "platform/terminal.h"

namespace tolvane {

// The bar line drawn for `done` of `total` bytes, without its leading
// carriage return, with a bar of `cells` cells (none: the numbers alone).
// An empty file sent whole is 100 %.
std::string progressLine(int64_t done, int64_t total, int cells = 25);

// The upload's progress bar, drawn from the count of bytes handed to the
// network. On a terminal it is redrawn whenever at least 200 ms have passed
// and the count has moved; elsewhere (a CI log, a pipe), where every frame
// stays in the file, only every 5 s. The first frame and the last (the whole
// file sent, ending the line) are always drawn.
//
// Each frame is written over the one before; one that is shorter is padded
// with blanks to cover it. On a terminal narrower than a frame the bar is
// narrowed, or left out, so that the frame never wraps: a wrapped frame
// would not be overwritten by the next one, and the frames would pile up.
// Where not even the numbers fit, only the last frame is drawn.
class progressBar {
 public:
  using Writer = std::function<void(const std::string&)>;
  // The terminal's width in columns, 0 when not known.
  using Columns = std::function<int()>;
  progressBar(int64_t total, Clock& clock, bool terminal, Writer write,
              Columns columns = platform::stderrColumns)
      : total_(total),
        clock_(clock),
        terminal_(terminal),
        write_(std::move(write)),
        columns_(std::move(columns)) {}

  // `sent` bytes have gone out so far.
  void update(int64_t sent);
  // The upload is done: the last frame shows the whole file, whatever the
  // transport last reported.
  void finish() { update(total_); }
  // Ends a bar line left open, so that what follows starts a line of its own.
  void endLine();

 private:
  void draw(int64_t sent);
  // The frame that fits the terminal, or "" when none does.
  std::string frame(int64_t sent) const;
  int64_t total_;
  Clock& clock_;
  bool terminal_;
  Writer write_;
  Columns columns_;
  bool drawn_ = false;
  bool ended_ = false;
  int64_t last_sent_ = 0;
  size_t width_ = 0;  // the widest frame on the line so far, in characters
  Clock::time_point last_{};
};

}  // namespace tolvane
