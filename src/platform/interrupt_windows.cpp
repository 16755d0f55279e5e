// Removes temporary folders when the console asks the process to stop
// (Ctrl-C, Ctrl-Break, a closed console window, a logoff or shutdown), so that a partial archive of
// many gigabytes never stays behind. The handler runs on a thread of its own
// while the program's thread goes on, so the folders' paths are kept ready in
// wide form and slots are claimed and released atomically.

#include <windows.h>

#include <atomic>
#include <cwchar>

#include "platform/interrupt.h"
#include "platform/interrupt_slots.h"
#include "platform/windows_util.h"

namespace tolvane::platform {
namespace {

constexpr size_t kPathMax = 32768;
InterruptSlots<wchar_t, kPathMax> slots;

// Empties a folder (its entries are files; a sub-folder is removed when it is
// empty) and removes it. A file still open (the archive being written or
// sent) can be deleted, but on older systems and under Wine its name stays
// until the process closes it, and the folder cannot go: it is first moved
// out beside the folder, where it vanishes as the process ends.
void removeFlat(const wchar_t* path) {
  static wchar_t entry[kPathMax + MAX_PATH + 2];
  static wchar_t aside[kPathMax + MAX_PATH + 2];
  std::swprintf(entry, kPathMax + MAX_PATH + 2, L"%ls\\*", path);
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(entry, FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      if (std::wcscmp(fd.cFileName, L".") == 0 || std::wcscmp(fd.cFileName, L"..") == 0) continue;
      std::swprintf(entry, kPathMax + MAX_PATH + 2, L"%ls\\%ls", path, fd.cFileName);
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(entry);
        continue;
      }
      std::swprintf(aside, kPathMax + MAX_PATH + 2, L"%ls.%ls", path, fd.cFileName);
      if (MoveFileExW(entry, aside, MOVEFILE_REPLACE_EXISTING))
        DeleteFileW(aside);
      else
        DeleteFileW(entry);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(path);
}

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    // A console program that loads no windowing library hears of a logoff
    // or a shutdown too, with as little time left.
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      slots.forEach(removeFlat);
      // The status the system's own handler would have ended us with.
      ExitProcess(STATUS_CONTROL_C_EXIT);
    default:
      return FALSE;
  }
}

}  // namespace

void installInterruptCleanup() {
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  // A reader that went away only makes our writes fail: Windows sends no
  // signal for it, so nothing is needed for that here.
}

int registerForInterrupt(const std::string& path) {
  const std::wstring w = win::wide(path);
  return slots.add(w.c_str(), w.size());
}

void unregisterForInterrupt(int slot) { slots.remove(slot); }

}  // namespace tolvane::platform
