/*
 * Decides whether two paths reach one file by opening both and comparing volume serial number and
 * file index; if either cannot be identified, the answer is false.
 */
#include <windows.h>

#include "platform/files.h"
#include "platform/windows_util.h"

namespace tolvane::platform {
namespace {

bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  // Zero access asks for metadata only, and FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be
  // opened too.
  win::Handle h(CreateFileW(win::wide(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return h.valid() && GetFileInformationByHandle(h.get(), info);
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!identify(a, &ia) || !identify(b, &ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace tolvane::platform
