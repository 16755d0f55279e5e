// The terminal's width as the progress bar learns it: from the terminal
// standard error shows on, and none for a pipe.

#include "platform/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tolvane::platform {
namespace {

// Standard error on another descriptor while it lives.
class ScopedStderr {
 public:
  explicit ScopedStderr(int fd) : saved_(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
  ~ScopedStderr() {
    dup2(saved_, STDERR_FILENO);
    close(saved_);
  }
  ScopedStderr(const ScopedStderr&) = delete;
  ScopedStderr& operator=(const ScopedStderr&) = delete;

 private:
  int saved_;
};

TEST(Terminal, WidthOfTheTerminalStandardErrorShowsOn) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 40;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  {
    ScopedStderr onTerminal(slave);
    EXPECT_EQ(stderrColumns(), 40);
    // A terminal made narrower mid-upload is read afresh.
    size.ws_col = 33;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(stderrColumns(), 33);
  }
  close(slave);
  close(master);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    ScopedStderr onPipe(fds[1]);
    EXPECT_EQ(stderrColumns(), 0);
  }
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace tolvane::platform
