#include <windows.h>

#include "base/hex.h"
#include "platform/platform.h"
#include "platform/windows_util.h"

namespace tolvane::platform {

// rundll32 hands the rest of its command line to the handler as one text,
// unquoted, so the address must stay one word and cannot smuggle in anything.
std::string win::browserArgument(const std::string& address) {
  std::string out;
  for (unsigned char ch : address) {
    if (ch <= 0x20 || ch == '"' || ch == 0x7F) {
      out += '%' + hexUpper(&ch, 1);
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

void openBrowser(const std::string& address) {
  wchar_t sys[MAX_PATH];
  const UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;
  // The full path, so that no rundll32.exe in the current folder is run.
  const std::wstring exe = std::wstring(sys, n) + L"\\rundll32.exe";
  win::spawnDetached(exe, L"\"" + exe + L"\" url.dll,FileProtocolHandler " +
                              win::wide(win::browserArgument(address)));
}

}  // namespace tolvane::platform
