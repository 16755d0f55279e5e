// The command-line spine as a user sees it: usage, version, rejection of
// unknown words, and exit statuses.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/usage.h"
#include "support/cli_fixture.h"
#include "support/fake_service.h"

namespace tolvane::test {
namespace {

class Spine : public CliTest {
 protected:
  // A strict fake that expects nothing: any request fails the test.
  FakeService noRequests;
  Spine() { env["TOLVANE_API"] = noRequests.api(); }
};

TEST_F(Spine, UsageAndHelp) {
  const std::string usage = usageText();
  const std::vector<std::vector<std::string>> cases = {
      {}, {"help"}, {"help", "--json"}, {"version", "--help"}, {"push", "-h"}, {"nosuch", "--help"},
  };
  for (const auto& argv : cases) {
    SCOPED_TRACE(::testing::PrintToString(argv));
    EXPECT_RUN(run(argv), 0, usage, "");
  }
  EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 18);
  EXPECT_NE(usage.find("  tolvane login [--token TOKEN]       Sign in"), std::string::npos);
  EXPECT_NE(usage.find("\nDocs: https://tolvane.games/docs/cli\n"), std::string::npos);
}

TEST_F(Spine, Version) {
  EXPECT_RUN(run({"version"}), 0, "tolvane 0.1.0 (linux/amd64)\n", "");
  EXPECT_RUN(run({"-v"}), 0, "tolvane 0.1.0 (linux/amd64)\n", "");
  EXPECT_RUN(run({"--version", "--json"}), 0, "{\n  \"version\": \"0.1.0\"\n}\n", "");
}

TEST_F(Spine, UnknownWordsAreRejectedWithStatus2) {
  const std::string usage = usageText();
  const struct {
    std::vector<std::string> argv;
    std::string err;
  } cases[] = {
      {{"--help"}, "unknown command \"--help\"\n\n"},
      {{"-h"}, "unknown command \"-h\"\n\n"},
      {{"--json", "whoami"}, "unknown command \"--json\"\n\n"},
      {{"Version"}, "unknown command \"Version\"\n\n"},
      {{"LS"}, "unknown command \"LS\"\n\n"},
      {{""}, "unknown command \"\"\n\n"},
      {{"bogus", "--json"}, "unknown command \"bogus\"\n\n"},
      {{"tab\tword"}, "unknown command \"tab\\tword\"\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    EXPECT_RUN(run(c.argv), 2, usage, c.err);
  }
}

TEST_F(Spine, AReaderThatWentAwayDoesNotChangeTheStatus) {
  // The pipe's reader is gone before the program starts, so its first write
  // meets a closed pipe for certain. SIGPIPE is set back to its default
  // action and unblocked in the child, whatever this process does with it,
  // so only the program's own handling can keep the status at 0.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, fds[1], 1);
  posix_spawn_file_actions_addclose(&files, fds[1]);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t pipeOnly, none;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &pipeOnly);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string bin = TOLVANE_BIN, word = "version", homeVar = "HOME=" + home.str();
  char* argv[] = {bin.data(), word.data(), nullptr};
  char* envp[] = {homeVar.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, bin.c_str(), &files, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tolvane::test
