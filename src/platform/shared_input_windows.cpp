#include <windows.h>

#include <algorithm>

#include "platform/shared_input.h"
#include "platform/windows_util.h"

namespace tolvane::platform {

Result<std::shared_ptr<SharedInputFile>> SharedInputFile::openFound(const std::string& path) {
  const std::wstring w = win::wide(path);
  win::Handle h(CreateFileW(w.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) return win::sysError("open", path, GetLastError());
  if (GetFileType(h.get()) != FILE_TYPE_DISK)
    return Error::make("open " + path + ": not a regular file");
  return std::shared_ptr<SharedInputFile>(
      new SharedInputFile(path, reinterpret_cast<intptr_t>(h.release())));
}

SharedInputFile::~SharedInputFile() {
  if (fd_ != -1) CloseHandle(reinterpret_cast<HANDLE>(fd_));
}

// A read with its offset in the OVERLAPPED structure reads there, whatever
// another thread's read did to the handle's file pointer.
Result<size_t> SharedInputFile::readAt(uint64_t offset, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    OVERLAPPED at{};
    const uint64_t from = offset + got;
    at.Offset = static_cast<DWORD>(from);
    at.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD r = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - got, 1u << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(fd_), buf + got, want, &r, &at)) {
      const DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      return win::sysError("read", path_, err);
    }
    if (r == 0) break;
    got += r;
  }
  return got;
}

}  // namespace tolvane::platform
