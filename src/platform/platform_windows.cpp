#include <windows.h>

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>

#include "base/hex.h"
#include "platform/platform.h"
#include "platform/replace_names.h"
#include "platform/windows_util.h"

namespace tolvane::platform {
namespace {

bool isSeparator(wchar_t ch) { return ch == L'\\' || ch == L'/'; }

std::wstring quoteArg(const std::wstring& arg);

// "C:", "C:\", "\\server\share\" and "\" name roots that exist or not, but are
// never made.
bool isRoot(const std::wstring& p) {
  if (p.empty()) return true;
  if (p.size() <= 3 && p.size() >= 2 && p[1] == L':') return true;
  if (p.size() == 1 && isSeparator(p[0])) return true;
  if (p.size() >= 2 && isSeparator(p[0]) && isSeparator(p[1])) {
    // \\server\share: a root until a separator follows the share's name.
    const auto server = p.find_first_of(L"\\/", 2);
    if (server == std::wstring::npos) return true;
    const auto share = p.find_first_of(L"\\/", server + 1);
    return share == std::wstring::npos || share == p.size() - 1;
  }
  return false;
}

Error makeDirsW(const std::wstring& path, const std::string& shown) {
  if (isRoot(path)) return {};
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return Error::make("mkdir " + shown + ": not a directory");
  }
  auto end = path.size();
  while (end > 0 && isSeparator(path[end - 1])) --end;
  const auto sep = path.find_last_of(L"\\/", end == 0 ? 0 : end - 1);
  if (sep != std::wstring::npos && sep > 0) {
    const std::wstring parent = path.substr(0, sep);
    if (auto e = makeDirsW(parent, win::utf8(parent)); e.failed()) return e;
  }
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    const DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return win::sysError("mkdir", shown, err);
  }
  return {};
}

Error writeAll(HANDLE h, const std::string& bytes, const std::string& path) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data() + done, want, &wrote, nullptr))
      return win::sysError("write", path, GetLastError());
    done += wrote;
  }
  return {};
}

std::string randomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  randomBytes(reinterpret_cast<unsigned char*>(raw.data()), raw.size());
  return hexLower(raw.data(), raw.size());
}

// Removes what the path names without following links: a link or junction
// goes, never what it leads to. Read-only files are removed all the same.
void removeW(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  if (attrs & FILE_ATTRIBUTE_READONLY)
    SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &fd,
                                FindExSearchNameMatch, nullptr, 0);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = fd.cFileName;
        if (name != L"." && name != L"..") removeW(path + L"\\" + name);
      } while (FindNextFileW(h, &fd));
      FindClose(h);
    }
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

// Each argument quoted so that the C runtime's and CommandLineToArgvW's rules
// give it back unchanged.
std::wstring win::commandLine(const std::vector<std::wstring>& args) {
  std::wstring line;
  for (const auto& a : args) line += (line.empty() ? L"" : L" ") + quoteArg(a);
  return line;
}

namespace {

std::wstring quoteArg(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t ch : arg) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes double only before a quote, which gets one of its own.
    out.append(ch == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += ch;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

// The full path of a program: the system folder first, then PATH; never the
// current folder, from which a planted program could run.
std::wstring findProgram(const std::wstring& name) {
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  const std::wstring exe = name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0
                               ? name
                               : name + L".exe";
  wchar_t sys[MAX_PATH];
  const UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    const std::wstring candidate = std::wstring(sys, n) + L"\\" + exe;
    if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return candidate;
  }
  const std::string path = getEnv("PATH").value_or("");
  const std::wstring wpath = win::wide(path);
  size_t start = 0;
  while (start <= wpath.size()) {
    size_t end = wpath.find(L';', start);
    if (end == std::wstring::npos) end = wpath.size();
    std::wstring dir = wpath.substr(start, end - start);
    if (!dir.empty() && dir != L".") {
      if (!isSeparator(dir.back())) dir += L'\\';
      const std::wstring candidate = dir + exe;
      if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

std::optional<std::string> getEnv(const std::string& name) {
  const std::wstring w = win::wide(name);
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(w.c_str(), value.data(), n);
  value.resize(n);
  return win::utf8(value);
}

std::string systemConfigDir() { return getEnv("AppData").value_or(""); }

char pathSeparator() { return '\\'; }

std::optional<std::string> hostName() {
  wchar_t buf[256];
  DWORD n = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, buf, &n)) return std::nullopt;
  return win::utf8(std::wstring_view(buf, n));
}

std::optional<std::string> currentDir() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return std::nullopt;
  std::wstring buf(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, buf.data());
  if (got == 0 || got >= n) return std::nullopt;
  buf.resize(got);
  return win::utf8(buf);
}

// Windows has no permission bits: the user's own folders are private through
// their access lists, which new entries inherit.
Error makeDirs(const std::string& path, unsigned) {
  if (path.empty()) return {};
  return makeDirsW(win::wide(path), path);
}

namespace {

// The file a write to `path` replaces: the path itself, or where its link
// leads (so that the link stays a link). Only a file, or nothing yet, may be
// replaced.
Result<std::wstring> replaceTarget(const std::string& path, bool* exists) {
  const std::wstring w = win::wide(path);
  const DWORD attrs = GetFileAttributesW(w.c_str());
  *exists = attrs != INVALID_FILE_ATTRIBUTES;
  if (!*exists) return w;
  const auto notAFile = [&] {
    return Error::make(path + " is not a regular file; remove it or put a file in its place");
  };
  if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return notAFile();
    return w;
  }
  win::Handle h(CreateFileW(w.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return win::sysError("open", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info))
    return win::sysError("stat", path, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(h.get()) != FILE_TYPE_DISK)
    return notAFile();
  std::wstring final(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h.get(), final.data(),
                                              static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
    if (n == 0) return win::sysError("open", path, GetLastError());
    if (n < final.size()) {
      final.resize(n);
      return final;
    }
    final.resize(n + 1);
  }
}

}  // namespace

Error writeFile(const std::string& path, const std::string& bytes, unsigned mode) {
  bool exists = false;
  auto target = replaceTarget(path, &exists);
  if (target.failed()) return target.error();
  const std::wstring& w = *target;
  removeLeftovers(win::utf8(w));
  // The new content goes to a file beside the old one and then replaces it,
  // so a full disk or an interrupt never leaves a half-written file behind;
  // where no file can be made there, the old content stays as it is.
  std::wstring tmp;
  win::Handle h;
  for (int attempt = 0; attempt < 16 && !h.valid(); ++attempt) {
    tmp = w + win::wide(kReplaceSuffix) + win::wide(randomHex(6));
    h.reset(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr));
    if (!h.valid() && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!h.valid())
    return Error::make("could not replace " + path + ": a new file beside it: " +
                       win::sysError("open", path, GetLastError()).message() +
                       "; its content is unchanged");
  Error e = writeAll(h.get(), bytes, path);
  if (!e.failed() && !FlushFileBuffers(h.get())) e = win::sysError("write", path, GetLastError());
  h.reset();
  if (!e.failed()) {
    // Replacing keeps the old file's access list and attributes, as an
    // existing file keeps its permissions on POSIX systems.
    const bool replaced = exists && ReplaceFileW(w.c_str(), tmp.c_str(), nullptr,
                                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
    if (!replaced && !MoveFileExW(tmp.c_str(), w.c_str(), MOVEFILE_REPLACE_EXISTING))
      e = win::sysError("rename", path, GetLastError());
    if (!e.failed() && !exists && !(mode & 0200))
      SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_READONLY);
  }
  if (e.failed()) DeleteFileW(tmp.c_str());
  return e;
}

// The folder's access list keeps the file private, as it keeps the folder.
Error writePrivateFile(const std::string& path, const std::string& bytes) {
  return writeFile(path, bytes, 0600);
}

Result<std::string> readFile(const std::string& path) {
  win::Handle h(CreateFileW(win::wide(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h.valid()) return win::sysError("open", path, GetLastError());
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &got, nullptr)) {
      const DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE) break;
      return win::sysError("read", path, err);
    }
    if (got == 0) break;
    out.append(buf, got);
  }
  return out;
}

void startDetached(const std::string& program, const std::vector<std::string>& args) {
  const std::wstring exe = findProgram(win::wide(program));
  if (exe.empty()) return;
  std::vector<std::wstring> words = {exe};
  for (const auto& a : args) words.push_back(win::wide(a));
  win::spawnDetached(exe, win::commandLine(words));
}

void win::spawnDetached(const std::wstring& exe, std::wstring cmdline) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(exe.c_str(), cmdline.data(), nullptr, nullptr, FALSE,
                     CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

Result<std::string> makeTempDir(const std::string& prefix) {
  wchar_t buf[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return win::sysError("mkdtemp", prefix, GetLastError());
  std::wstring dir(buf, n);
  while (dir.size() > 3 && isSeparator(dir.back())) dir.pop_back();
  DWORD err = ERROR_ALREADY_EXISTS;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring path = dir + L"\\" + win::wide(prefix + randomHex(6));
    if (CreateDirectoryW(path.c_str(), nullptr)) return win::utf8(path);
    err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) break;
  }
  return win::sysError("mkdtemp", win::utf8(dir) + "\\" + prefix + "XXXXXX", err);
}

void removeTree(const std::string& path) {
  if (!path.empty()) removeW(win::wide(path));
}

void randomBytes(unsigned char* buf, size_t n) {
  while (n > 0) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(n, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buf, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      std::abort();  // no secure randomness: nothing sensible can go on
    buf += chunk;
    n -= chunk;
  }
}

char32_t lowerCodePoint(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return cp;
  wchar_t in[2];
  int len = 1;
  if (cp >= 0x10000) {
    in[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    len = 2;
  } else {
    in[0] = static_cast<wchar_t>(cp);
  }
  wchar_t out[4];
  // Linguistic casing in the invariant locale is Unicode's simple mapping
  // (U+0130 to "i", KELVIN SIGN to "k"), as on other systems; the default
  // file-system casing leaves such letters alone.
  const int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE | LCMAP_LINGUISTIC_CASING, in,
                              len, out, 4, nullptr, nullptr, 0);
  if (n == 1 && (out[0] < 0xD800 || out[0] > 0xDFFF)) return out[0];
  if (n == 2 && out[0] >= 0xD800 && out[0] <= 0xDBFF && out[1] >= 0xDC00 && out[1] <= 0xDFFF)
    return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
  return cp;
}

void initStandardStreams() {
  // A stream the process was started without goes to the null device, as
  // on other systems, so that writing the result to it is no failure.
  const struct {
    DWORD id;
    DWORD access;
    int fd;
  } streams[] = {{STD_INPUT_HANDLE, GENERIC_READ, 0},
                 {STD_OUTPUT_HANDLE, GENERIC_WRITE, 1},
                 {STD_ERROR_HANDLE, GENERIC_WRITE, 2}};
  for (const auto& s : streams) {
    const HANDLE h = GetStdHandle(s.id);
    if (h != nullptr && h != INVALID_HANDLE_VALUE) continue;
    const HANDLE nul = CreateFileW(L"NUL", s.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) continue;
    SetStdHandle(s.id, nul);
    // The C runtime's descriptor too, for what reads standard input through it.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(nul), s.fd == 0 ? _O_RDONLY : 0);
    if (fd >= 0 && fd != s.fd) {
      _dup2(fd, s.fd);
      _close(fd);
    }
  }
  // No CR before each LF, and no end of input at a Ctrl-Z.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> arguments(int argc, char** argv) {
  // The C runtime's argv is in the ANSI code page, which cannot hold every
  // name; the wide command line can.
  int n = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wargv) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(win::utf8(wargv[i]));
  LocalFree(wargv);
  return out;
}

bool stderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

Error writeStandard(StdStream stream, const std::string& bytes) {
  if (bytes.empty()) return {};
  HANDLE h = GetStdHandle(stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE)
    return Error::make(win::reason(ERROR_INVALID_HANDLE));
  DWORD mode;
  if (GetConsoleMode(h, &mode)) {
    // A console shows UTF-16 correctly whatever its code page.
    const std::wstring text = win::wide(bytes);
    size_t done = 0;
    while (done < text.size()) {
      DWORD wrote = 0;
      DWORD want = static_cast<DWORD>(std::min<size_t>(text.size() - done, 8192));
      // Never split a surrogate pair between two writes.
      if (done + want < text.size() && text[done + want - 1] >= 0xD800 &&
          text[done + want - 1] <= 0xDBFF)
        --want;
      if (!WriteConsoleW(h, text.data() + done, want, &wrote, nullptr))
        return Error::make(win::reason(GetLastError()));
      if (wrote == 0) return Error::make(win::reason(ERROR_WRITE_FAULT));
      done += wrote;
    }
    return {};
  }
  // A file or a pipe gets the UTF-8 bytes unchanged.
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    if (!WriteFile(h, bytes.data() + done, want, &wrote, nullptr)) {
      const DWORD err = GetLastError();
      // A reader that went away (`| more` quit early) chose to stop reading.
      if (err == ERROR_BROKEN_PIPE || err == ERROR_NO_DATA) return {};
      return Error::make(win::reason(err));
    }
    done += wrote;
  }
  return {};
}

const char* osName() { return "windows"; }

const char* archName() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  return "386";
#else
  return "unknown";
#endif
}

}  // namespace tolvane::platform
