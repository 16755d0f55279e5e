// What only a process shows of its standard output: a result that cannot be
// written fails the run with a short message on standard error, and a
// standard stream the process was started without lends its number to no
// file or socket.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "support/cli_fixture.h"
#include "support/raw_server.h"

namespace tolvane::test {
namespace {

class StandardOutput : public CliTest {
 protected:
  StandardOutput() { env["TOLVANE_TOKEN"] = "t"; }

  // Runs tolvane with standard output redirected by the shell.
  RunResult runRedirected(const std::string& redirect, const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"-c", "exec \"$0\" \"$@\" " + redirect, TOLVANE_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess("/bin/sh", argv, options());
  }
};

TEST_F(StandardOutput, AResultThatCannotBeWrittenFailsTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string full = "error: the result could not be written: no space left on device\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"text result", {"version"}, full},
      // The JSON document cannot reach standard output, and neither can the
      // error object: the message goes to standard error.
      {"JSON result", {"version", "--json"}, full},
      {"usage text", {"help"}, full},
      {"usage text without a command",
       {},
       "error: the usage text could not be written: no space left on device\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_RUN(runRedirected(">/dev/full", c.args), 1, "", c.err);
  }
}

// With standard output closed, the next descriptor opened would be 1: the
// service's connection took it, and the games list went down that socket.
TEST_F(StandardOutput, ClosedStandardOutputIsTheNullDevice) {
  const std::string body = R"({"games":[{"slug":"g","title":"Gamma","status":"published"}]})";
  std::mutex mu;
  std::string afterAnswer;
  RawServer api([&](int fd, const std::string&) {
    RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
    // Whatever else arrives before the client closes the connection.
    char buf[4096];
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20000) <= 0) break;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mu);
      afterAnswer.append(buf, static_cast<size_t>(n));
    }
  });
  for (const char* redirect : {">&-", ">&- <&-", ">&- 2>&-"}) {
    SCOPED_TRACE(redirect);
    const RunResult r = runRedirected(redirect, {"games", "--api", api.base() + "/api/v1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(afterAnswer, "");
}

}  // namespace
}  // namespace tolvane::test
