#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/platform.h"

namespace tolvane::platform {
namespace {

// What descriptor `fd` leads to, as /proc names it; "" when it is closed.
std::string target(int fd) {
  char buf[PATH_MAX] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  return readlink(link.c_str(), buf, sizeof buf - 1) > 0 ? buf : "";
}

// A process started with a standard stream closed would hand its number to
// the next file or socket it opens (libcurl's took 1, and a games list went
// down it): each closed one is opened on the null device first, and an open
// one is left alone.
TEST(StandardStreams, AClosedOneIsOpenedOnTheNullDevice) {
  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string before = target(closed == 0 ? 1 : 0);
      close(closed);
      initStandardStreams();
      const int next = open("/dev/zero", O_RDONLY);
      const bool ok =
          target(closed) == "/dev/null" && next > 2 && target(closed == 0 ? 1 : 0) == before;
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

}  // namespace
}  // namespace tolvane::platform
