// Removes temporary folders when the process is ended by a signal (Ctrl-C,
// SIGTERM, a closed terminal, SIGQUIT, a timer), so that a partial archive of many gigabytes never
// stays behind. Only async-signal-safe calls run in the handler.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/interrupt.h"
#include "platform/interrupt_slots.h"

namespace tolvane::platform {
namespace {

constexpr size_t kPathMax = 4096;
InterruptSlots<char, kPathMax> slots;

struct linuxDirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// Empties a folder (its entries are files; a sub-folder is removed when it is
// empty) and removes it.
void removeFlat(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    alignas(8) static char buf[8192];
    for (;;) {
      const long n = syscall(SYS_getdents64, fd, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        auto* d = reinterpret_cast<linuxDirent64*>(buf + off);
        off += d->d_reclen;
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        if (unlinkat(fd, d->d_name, 0) != 0) unlinkat(fd, d->d_name, AT_REMOVEDIR);
      }
    }
    close(fd);
  }
  rmdir(path);
}

void onInterrupt(int sig) {
  slots.forEach(removeFlat);
  // End the way the signal would have ended us, so the caller sees 130 or 143.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

void installInterruptCleanup() {
  // Every signal whose default ends the process and that can come from
  // outside (a user, a job control, a timer, a supervisor), the real-time
  // ones included. The faults (SIGSEGV and the like) are left to end the
  // process as they do. A signal the process was started with ignored
  // (`nohup`) stays ignored.
  std::vector<int> ending = {SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,
                             SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGXCPU, SIGSTKFLT};
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) ending.push_back(sig);
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  for (int sig : ending) sigaddset(&sa.sa_mask, sig);
  for (int sig : ending) {
    struct sigaction was;
    if (sigaction(sig, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
  // A reader that went away (`tolvane games | head -1`) must not end the run:
  // failed writes to our output are ignored instead.
  signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit (`ulimit -f`), a write must fail with EFBIG and
  // take the usual error path, which removes the temporary folder, instead of
  // the signal ending the process with the folder left behind.
  signal(SIGXFSZ, SIG_IGN);
}

int registerForInterrupt(const std::string& path) { return slots.add(path.c_str(), path.size()); }

void unregisterForInterrupt(int slot) { slots.remove(slot); }

}  // namespace tolvane::platform
