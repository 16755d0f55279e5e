#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wctype.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"
#include "platform/posix_error.h"

extern char** environ;

namespace tolvane::platform {
namespace {}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string systemConfigDir() {
  // The convention takes an absolute path only: a relative one would follow
  // the current folder and scatter sign-ins across projects.
  auto xdg = getEnv("XDG_CONFIG_HOME");
  return xdg && xdg->starts_with('/') ? *xdg : "";
}

char pathSeparator() { return '/'; }

std::optional<std::string> hostName() {
  char buf[256] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> currentDir() {
  std::string buf(4096, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size())) return std::string(buf.c_str());
    if (errno != ERANGE) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

Error makeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return {};
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sysError("mkdir", path, ENOTDIR);
  }
  const auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (auto e = makeDirs(path.substr(0, slash), mode); e.failed()) return e;
  }
  if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return sysError("mkdir", path, errno);
  return {};
}

Result<std::string> readFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sysError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      return sysError("read", path, err);
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return out;
}

void startDetached(const std::string& program, const std::vector<std::string>& args) {
  // A double fork: the grandchild runs the program, and the child we wait for
  // exits at once, so no zombie is left behind and we never wait on the
  // handler itself.
  std::vector<std::string> argv_s = {program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) return;
  if (child == 0) {
    setsid();
    const int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
      if (devnull > 2) close(devnull);
    }
    const pid_t grandchild = fork();
    if (grandchild == 0) {
      execvp(program.c_str(), argv.data());
      _exit(127);
    }
    _exit(0);
  }
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

Result<std::string> makeTempDir(const std::string& prefix) {
  std::string dir = "/tmp";
  if (auto t = getEnv("TMPDIR"); t && !t->empty()) dir = *t;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string tmpl = dir + "/" + prefix + "XXXXXX";
  if (!mkdtemp(tmpl.data())) return sysError("mkdtemp", tmpl, errno);
  return tmpl;
}

void removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

void randomBytes(unsigned char* buf, size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(buf, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no secure randomness: nothing sensible can go on
    }
    buf += got;
    n -= static_cast<size_t>(got);
  }
}

char32_t lowerCodePoint(char32_t cp) {
  // The C.UTF-8 locale carries the C library's full Unicode case tables.
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  if (!loc) return cp;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
}

void initStandardStreams() {
  // Descriptors are handed out lowest first: with one of these closed, the
  // next file or socket would take its number and receive what is meant for
  // the stream.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

std::vector<std::string> arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> trustedAuthorities() { return std::nullopt; }

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

Error writeStandard(StdStream stream, const std::string& bytes) {
  const int fd = stream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A reader that went away (`| head -1`) chose to stop reading.
      if (errno == EPIPE) return {};
      return Error::make(reasonText(errno));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

const char* osName() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#elif defined(__FreeBSD__)
  return "freebsd";
#else
  return "unix";
#endif
}

const char* archName() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace tolvane::platform
