#include "support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace tolvane::test {

Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const RunOptions& opts)
    : timeoutSeconds_(opts.timeoutSeconds) {
  int outPipe[2], errPipe[2], inPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
      pipe2(inPipe, O_CLOEXEC) != 0)
    return;

  std::vector<std::string> argvS = {program};
  argvS.insert(argvS.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argvS) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envS;
  for (const auto& [k, v] : opts.env) envS.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envS) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Looked up before forking: the child may only make async-signal-safe calls.
  const bool drop = opts.unprivileged && geteuid() == 0;
  const passwd* nobody = drop ? getpwnam("nobody") : nullptr;
  const uid_t dropTo = nobody ? nobody->pw_uid : 0;
  const gid_t dropToGroup = nobody ? nobody->pw_gid : 0;

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    if (drop && (dropTo == 0 || setgroups(0, nullptr) != 0 || setgid(dropToGroup) != 0 ||
                 setuid(dropTo) != 0))
      _exit(126);
    // A test killed on its time limit takes its programs with it: no
    // devserver lives on, holding the space of a removed temporary folder.
    // (After the change of user, which would clear it.)
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(126);
    if (opts.fileSizeLimit >= 0) {
      const rlimit limit = {static_cast<rlim_t>(opts.fileSizeLimit),
                            static_cast<rlim_t>(opts.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
      ::signal(SIGXFSZ, opts.fileSizeSignalIgnored ? SIG_IGN : SIG_DFL);
    }
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // Small inputs only: they fit in the pipe, so writing cannot block.
  if (!opts.stdinData.empty()) {
    [[maybe_unused]] ssize_t n = write(inPipe[1], opts.stdinData.data(), opts.stdinData.size());
  }
  close(inPipe[1]);
  fds_[0] = outPipe[0];
  fds_[1] = errPipe[0];
}

Process::~Process() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

bool Process::pump(int timeoutMs) {
  pollfd pfds[2] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
  if (fds_[0] < 0 && fds_[1] < 0) return false;
  const int n = poll(pfds, 2, timeoutMs);
  if (n < 0) return errno == EINTR;
  std::string* sinks[2] = {&result_.out, &result_.err};
  for (int i = 0; i < 2; ++i) {
    if (fds_[i] < 0 || !(pfds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buf[65536];
    const ssize_t got = read(fds_[i], buf, sizeof buf);
    if (got > 0) {
      sinks[i]->append(buf, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      close(fds_[i]);
      fds_[i] = -1;
    }
  }
  return fds_[0] >= 0 || fds_[1] >= 0;
}

bool Process::waitFor(int stream, const std::string& needle, int timeoutMs) {
  const std::string& text = stream == 0 ? result_.out : result_.err;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (text.find(needle) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 || !pump(static_cast<int>(left))) return text.find(needle) != std::string::npos;
  }
  return true;
}

void Process::signal(int sig) {
  if (pid_ > 0 && !reaped_) kill(pid_, sig);
}

RunResult Process::wait() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds_);
  bool killed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0 && !killed) {
      kill(pid_, SIGKILL);
      killed = true;
    }
    if (!pump(left > 0 ? static_cast<int>(left) : 1000)) break;
  }
  int status = 0;
  while (pid_ > 0 && waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result_;
}

RunResult runProcess(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& opts) {
  Process p(program, args, opts);
  return p.wait();
}

RunResult runTolvane(const std::vector<std::string>& args, const RunOptions& opts) {
  return runProcess(TOLVANE_BIN, args, opts);
}

}  // namespace tolvane::test
