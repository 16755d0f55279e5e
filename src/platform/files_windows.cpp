#include <windows.h>

#include <winioctl.h>

#include <algorithm>
#include <cwctype>

#include "platform/files.h"
#include "platform/windows_util.h"

namespace tolvane::platform {
namespace {

constexpr uint32_t kUnixDir = 0040000;
constexpr uint32_t kUnixFile = 0100000;
constexpr uint32_t kUnixLink = 0120000;

// The C runtime marks these as executable by their names alone.
bool runnableByName(const std::wstring& path) {
  const auto dot = path.find_last_of(L'.');
  if (dot == std::wstring::npos || path.find_first_of(L"\\/", dot) != std::wstring::npos)
    return false;
  std::wstring ext = path.substr(dot);
  for (auto& ch : ext) ch = static_cast<wchar_t>(std::towlower(ch));
  return ext == L".exe" || ext == L".com" || ext == L".bat" || ext == L".cmd";
}

uint64_t sizeOf(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

bool isLinkTag(DWORD tag) {
  return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

FileInfo infoOf(DWORD attrs, uint64_t size, const FILETIME& written, const std::wstring& path,
                bool link) {
  FileInfo fi;
  fi.mtime = win::unixSeconds(written);
  const bool readOnly = attrs & FILE_ATTRIBUTE_READONLY;
  // Windows has no group or other permissions; record what a usual Unix
  // umask (022) would give, so that unpacked builds are not world-writable.
  if (link) {
    fi.isLink = true;
    fi.mode = kUnixLink | 0777;
  } else if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    fi.isDir = true;
    fi.mode = kUnixDir | (readOnly ? 0555 : 0755);
  } else {
    fi.isRegular = true;
    fi.size = size;
    fi.mode = kUnixFile | (readOnly ? 0444 : 0644) | (runnableByName(path) ? 0111 : 0);
  }
  return fi;
}

// The reparse tag of a reparse point, or 0.
DWORD reparseTag(const std::wstring& path) {
  WIN32_FIND_DATAW fd;
  HANDLE h =
      FindFirstFileExW(path.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? fd.dwReserved0 : 0;
}

// The layout the system hands back for symbolic links and junctions.
struct ReparseData {
  ULONG ReparseTag;
  USHORT ReparseDataLength;
  USHORT Reserved;
  USHORT SubstituteNameOffset;
  USHORT SubstituteNameLength;
  USHORT PrintNameOffset;
  USHORT PrintNameLength;
  // A symbolic link has a ULONG of flags here before its path buffer.
};

}  // namespace

bool filesHaveUnixModes() { return false; }

Result<FileInfo> linkStatus(const std::string& path) {
  const std::wstring w = win::wide(path);
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &d))
    return win::sysError("lstat", path, GetLastError());
  const bool link = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(reparseTag(w));
  return infoOf(d.dwFileAttributes, sizeOf(d.nFileSizeHigh, d.nFileSizeLow), d.ftLastWriteTime, w,
                link);
}

Result<FileInfo> status(const std::string& path) {
  const std::wstring w = win::wide(path);
  // Opening the path follows links to what they lead to.
  win::Handle h(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return win::sysError("stat", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION d;
  if (!GetFileInformationByHandle(h.get(), &d)) return win::sysError("stat", path, GetLastError());
  return infoOf(d.dwFileAttributes, sizeOf(d.nFileSizeHigh, d.nFileSizeLow), d.ftLastWriteTime, w,
                false);
}

Result<std::vector<DirEntry>> listDir(const std::string& path) {
  std::wstring pattern = win::wide(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND) return std::vector<DirEntry>{};  // a drive's empty root
    return win::sysError("open", path, err);
  }
  std::vector<DirEntry> entries;
  DWORD err = ERROR_NO_MORE_FILES;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    // The listing carries what linkStatus asks for, reparse tag included, so
    // the walk of a build opens no entry just to learn what it is.
    const bool link =
        (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && isLinkTag(fd.dwReserved0);
    entries.push_back(
        {win::utf8(name), infoOf(fd.dwFileAttributes, sizeOf(fd.nFileSizeHigh, fd.nFileSizeLow),
                                 fd.ftLastWriteTime, name, link)});
  } while (FindNextFileW(h, &fd) || (err = GetLastError()) != ERROR_NO_MORE_FILES);
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) return win::sysError("readdir", path, err);
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

Result<std::string> readLink(const std::string& path) {
  win::Handle h(CreateFileW(win::wide(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return win::sysError("readlink", path, GetLastError());
  alignas(8) char buf[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  if (!DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buf, sizeof buf, &got,
                       nullptr))
    return win::sysError("readlink", path, GetLastError());
  const auto* rd = reinterpret_cast<const ReparseData*>(buf);
  size_t pathStart = sizeof(ReparseData);
  if (rd->ReparseTag == IO_REPARSE_TAG_SYMLINK) {
    pathStart += sizeof(ULONG);
  } else if (rd->ReparseTag != IO_REPARSE_TAG_MOUNT_POINT) {
    return win::sysError("readlink", path, ERROR_NOT_A_REPARSE_POINT);
  }
  // The name meant for people, as the system shows it; the substitute name
  // carries the object manager's \??\ prefix.
  USHORT offset = rd->PrintNameOffset, length = rd->PrintNameLength;
  if (length == 0) {
    offset = rd->SubstituteNameOffset;
    length = rd->SubstituteNameLength;
  }
  if (pathStart + offset + length > got)
    return win::sysError("readlink", path, ERROR_INVALID_REPARSE_DATA);
  std::wstring target(reinterpret_cast<const wchar_t*>(buf + pathStart + offset),
                      length / sizeof(wchar_t));
  if (target.rfind(L"\\??\\", 0) == 0) target.erase(0, 4);
  return win::utf8(target);
}

Result<InputFile> InputFile::open(const std::string& path) {
  const DWORD attrs = GetFileAttributesW(win::wide(path).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY))
    return Error::make("open " + path + ": not a regular file");
  return openFound(path);
}

Result<InputFile> InputFile::openFound(const std::string& path) {
  const std::wstring w = win::wide(path);
  // Others may go on reading, writing or even deleting the file meanwhile, as
  // they could on POSIX systems.
  win::Handle h(CreateFileW(w.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) return win::sysError("open", path, GetLastError());
  // Pipes and devices (NUL, CON, \\.\pipe\...) could block or never end.
  if (GetFileType(h.get()) != FILE_TYPE_DISK)
    return Error::make("open " + path + ": not a regular file");
  return InputFile(path, reinterpret_cast<intptr_t>(h.release()));
}

InputFile::~InputFile() {
  if (fd_ != -1) CloseHandle(reinterpret_cast<HANDLE>(fd_));
}

// A read with its offset in the OVERLAPPED structure reads there, whatever
// another thread's read did to the handle's file pointer.
Result<size_t> InputFile::readAt(uint64_t offset, char* buf, size_t n) {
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

Result<size_t> InputFile::read(char* buf, size_t n) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(fd_), buf, want, &got, nullptr)) {
    const DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF) return size_t{0};
    return win::sysError("read", path_, err);
  }
  return static_cast<size_t>(got);
}

// Windows reads ahead of a sequential-scan handle itself.
Result<std::optional<size_t>> InputFile::readIfCached(char* buf, size_t n) {
  auto got = read(buf, n);
  if (got.failed()) return got.error();
  return std::optional<size_t>(*got);
}

void InputFile::willNeed(uint64_t, uint64_t) {}

bool InputFile::rewind() {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(reinterpret_cast<HANDLE>(fd_), zero, nullptr, FILE_BEGIN) != 0;
}

namespace {

Error reasonOf(DWORD err) { return Error::make(win::reason(err)); }

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(offset);
  o.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return o;
}

}  // namespace

Result<OutputFile> OutputFile::create(const std::string& path) {
  // Deletion stays allowed while it is open, so that an interrupt can remove
  // the folder it is in.
  HANDLE h = CreateFileW(win::wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return reasonOf(GetLastError());
  return OutputFile(reinterpret_cast<intptr_t>(h));
}

OutputFile::~OutputFile() {
  if (fd_ != -1) CloseHandle(reinterpret_cast<HANDLE>(fd_));
}

// Every write names its offset: a positioned write moves the file pointer of
// a Windows handle, so the pointer is never relied on.
Error OutputFile::write(const void* data, size_t n) {
  if (Error e = writeAt(end_, data, n); e.failed()) return e;
  end_ += n;
  return {};
}

Error OutputFile::writeAt(uint64_t offset, const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    OVERLAPPED o = at(offset);
    DWORD wrote = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (!WriteFile(reinterpret_cast<HANDLE>(fd_), p, want, &wrote, &o))
      return reasonOf(GetLastError());
    p += wrote;
    n -= wrote;
    offset += wrote;
  }
  return {};
}

Error OutputFile::readAt(uint64_t offset, void* data, size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    OVERLAPPED o = at(offset);
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    if (!ReadFile(reinterpret_cast<HANDLE>(fd_), p, want, &got, &o)) {
      const DWORD err = GetLastError();
      return reasonOf(err == ERROR_HANDLE_EOF ? ERROR_READ_FAULT : err);
    }
    if (got == 0) return reasonOf(ERROR_READ_FAULT);  // shorter than what was written to it
    p += got;
    n -= got;
    offset += got;
  }
  return {};
}

Error OutputFile::close() {
  if (fd_ == -1) return {};
  HANDLE h = reinterpret_cast<HANDLE>(fd_);
  fd_ = -1;
  if (!CloseHandle(h)) return reasonOf(GetLastError());
  return {};
}

}  // namespace tolvane::platform
