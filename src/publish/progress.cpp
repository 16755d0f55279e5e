#include "publish/progress.h"

#include <algorithm>
#include <cstdio>

#include "base/utf8.h"
#include "publish/byte_count.h"

namespace tolvane {
namespace {

constexpr int kCells = 25;
// A bar narrower than this says too little to be worth its room.
constexpr int kFewestCells = 5;

}  // namespace

std::string progressLine(int64_t done, int64_t total, int cells) {
  // Nothing to send and nothing left: all of it went.
  const double pct = total < 1 && done >= total ? 100.0
                                                : 100.0 * static_cast<double>(done) /
                                                      static_cast<double>(total < 1 ? 1 : total);
  // Past 100 % (a file that grew) the bar stays full rather than overflowing.
  const int filled = std::clamp(static_cast<int>(pct * cells / 100.0), 0, cells);
  std::string bar;
  for (int i = 0; i < filled; ++i) bar += "\u2588";
  for (int i = filled; i < cells; ++i) bar += "\u2591";
  char pctText[32];
  std::snprintf(pctText, sizeof pctText, "%5.1f%%", pct);
  return "  " + (cells > 0 ? bar + " " : "") + pctText + " " + humanBytes(done) + " / " +
         humanBytes(total);
}

void progressBar::update(int64_t sent) {
  if (ended_) return;
  if (sent >= total_) {
    ended_ = true;
    draw(sent);
    return;
  }
  // Nothing sent yet is nothing to show: a small file's only frame is its last.
  if (sent <= 0 || (drawn_ && sent == last_sent_)) return;
  const auto every = terminal_ ? std::chrono::milliseconds(200) : std::chrono::milliseconds(5000);
  if (drawn_ && clock_.now() - last_ < every) return;
  draw(sent);
}

void progressBar::endLine() {
  if (!drawn_ || ended_) return;
  ended_ = true;
  write_("\n");
}

std::string progressBar::frame(int64_t sent) const {
  const int columns = terminal_ && columns_ ? columns_() : 0;
  if (columns <= 0) return progressLine(sent, total_);
  // A frame must leave the last column free: one that reaches it wraps on
  // some terminals.
  const int room = columns - 1;
  const std::string numbers = progressLine(sent, total_, 0);
  const int numbersWidth = static_cast<int>(utf8::length(numbers));
  const int cells = std::min(kCells, room - numbersWidth - 1);
  if (cells >= kFewestCells) return progressLine(sent, total_, cells);
  return numbersWidth <= room ? numbers : "";
}

void progressBar::draw(int64_t sent) {
  const bool last = sent >= total_;
  std::string line = frame(sent);
  if (line.empty()) {
    if (!last) return;
    // The one frame of a terminal too narrow for any: written once, whole.
    line = progressLine(sent, total_);
  }
  drawn_ = true;
  last_ = clock_.now();
  last_sent_ = sent;
  const size_t width = utf8::length(line);
  if (width < width_) line.append(width_ - width, ' ');
  width_ = std::max(width_, width);
  write_("\r" + line + (last ? "\n" : ""));
}

}  // namespace tolvane
