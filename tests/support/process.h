#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace tolvane::test {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

// Exact bytes of a finished run.
#define EXPECT_RUN(result, wantStatus, wantOut, wantErr) \
  do {                                                   \
    const auto& r_ = (result);                           \
    EXPECT_EQ(r_.status, wantStatus);                    \
    EXPECT_EQ(r_.out, wantOut);                          \
    EXPECT_EQ(r_.err, wantErr);                          \
  } while (0)

struct RunOptions {
  std::string cwd;
  // The child's whole environment: nothing is inherited but what is named here.
  std::map<std::string, std::string> env;
  int timeoutSeconds = 60;
  std::string stdinData;
  // When not negative, the child's limit on the size of files it writes, in
  // bytes; SIGXFSZ then starts at its default disposition (the one a shell's
  // `ulimit -f` leaves), or ignored, whatever the test runner's own is.
  long long fileSizeLimit = -1;
  bool fileSizeSignalIgnored = false;
  // When the tests run as root, the child runs as the user "nobody", so that
  // permission bits bind it as they bind an ordinary user.
  bool unprivileged = false;
};

// A running child process whose output streams are captured.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args, const RunOptions& opts);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Reads output until standard error holds `needle`; false on time-out or end.
  bool waitForStderr(const std::string& needle, int timeoutMs) {
    return waitFor(1, needle, timeoutMs);
  }
  bool waitForStdout(const std::string& needle, int timeoutMs) {
    return waitFor(0, needle, timeoutMs);
  }
  // What has been read so far.
  const std::string& out() const { return result_.out; }
  void signal(int sig);
  // Reads everything to the end and reaps the child.
  RunResult wait();

 private:
  bool waitFor(int stream, const std::string& needle, int timeoutMs);
  bool pump(int timeoutMs);  // false once both streams are closed
  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  int timeoutSeconds_;
  RunResult result_;
  bool reaped_ = false;
};

RunResult runProcess(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& opts);

// Runs the built tolvane binary.
RunResult runTolvane(const std::vector<std::string>& args, const RunOptions& opts);

}  // namespace tolvane::test
