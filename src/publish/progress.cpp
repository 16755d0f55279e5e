#include "publish/progress.h"

#include <cstdio>

#include "publish/byte_count.h"

namespace tolvane {

std::string progressLine(int64_t done, int64_t total) {
  const double pct = 100.0 * static_cast<double>(done) / static_cast<double>(total < 1 ? 1 : total);
  // Past 100 % (a file that grew) the bar stays full rather than overflowing.
  int filled = static_cast<int>(0.25 * pct);
  if (filled > 25) filled = 25;
  if (filled < 0) filled = 0;
  std::string bar;
  for (int i = 0; i < filled; ++i) bar += "\u2588";
  for (int i = filled; i < 25; ++i) bar += "\u2591";
  char pctText[32];
  std::snprintf(pctText, sizeof pctText, "%5.1f%%", pct);
  return "  " + bar + " " + pctText + " " + humanBytes(done) + " / " + humanBytes(total);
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

void progressBar::draw(int64_t sent) {
  drawn_ = true;
  last_ = clock_.now();
  last_sent_ = sent;
  std::string line = "\r" + progressLine(sent, total_);
  if (sent >= total_) line += "\n";
  write_(line);
}

}  // namespace tolvane
