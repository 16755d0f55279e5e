#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

extern char** environ;

namespace {

// The devserver binary as a child process whose first lines are read.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    args.insert(args.begin(), DEVSERVER_BIN);
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, DEVSERVER_BIN, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }

  // The "NAME=value" and "name: value" lines printed at start, up to "faults".
  std::map<std::string, std::string> banner() {
    std::map<std::string, std::string> lines;
    char buf[1024];
    while (out_ && fgets(buf, sizeof buf, out_)) {
      std::string line(buf);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      auto sep = line.find_first_of("=:");
      if (sep == std::string::npos) continue;
      std::string value = line.substr(sep + 1);
      if (!value.empty() && value[0] == ' ') value.erase(0, 1);
      lines[line.substr(0, sep)] = value;
      if (line.rfind("faults", 0) == 0) break;
    }
    return lines;
  }

  // Sends SIGTERM and gives the exit status, or -1 if it did not exit normally.
  int terminate() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  bool started() const { return pid_ > 0 && out_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

TEST(ProcessTest, PrintsAddressAndTokenServesAndCleansUpOnSigterm) {
  Child child({"--token", "proc-token", "--fail-uploads", "1:507"});
  ASSERT_TRUE(child.started());
  auto lines = child.banner();
  const std::string api = lines["TOLVANE_API"];
  ASSERT_EQ(api.rfind("http://127.0.0.1:", 0), 0u) << api;
  ASSERT_EQ(api.substr(api.size() - 7), "/api/v1");
  EXPECT_EQ(lines["TOLVANE_TOKEN"], "proc-token");
  const std::filesystem::path data = lines["data"];
  EXPECT_TRUE(std::filesystem::is_directory(data / "uploads")) << data;

  httplib::Client client(api.substr(0, api.size() - 7));
  auto me = client.Get("/api/v1/me", {{"Authorization", "Bearer proc-token"}});
  ASSERT_TRUE(me);
  EXPECT_EQ(me->status, 200);
  // The command-line fault applies once, before the slot is even looked up.
  EXPECT_EQ(client.Put("/storage/up_x", "a", "application/zip")->status, 507);
  EXPECT_EQ(client.Put("/storage/up_x", "a", "application/zip")->status, 404);

  EXPECT_EQ(child.terminate(), 0);
  EXPECT_FALSE(std::filesystem::exists(data));
}

TEST(ProcessTest, KeepsAGivenDataFolder) {
  std::string pattern = (std::filesystem::temp_directory_path() / "devserver-keep-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  Child child({"--data", pattern});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.banner()["data"], pattern);
  EXPECT_EQ(child.terminate(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(pattern) / "media"));
  std::filesystem::remove_all(pattern);
}

}  // namespace
