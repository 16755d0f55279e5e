#include <windows.h>

#include <algorithm>

#include "platform/terminal.h"

namespace tolvane::platform {

int stderrColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
  // Lines wrap at the buffer's width, and what is seen ends at the window's:
  // the narrower one counts.
  const int window = info.srWindow.Right - info.srWindow.Left + 1;
  const int columns = std::min<int>(window, info.dwSize.X);
  return columns > 0 ? columns : 0;
}

}  // namespace tolvane::platform
