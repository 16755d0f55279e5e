// The version resource of tolvane.exe: what Properties, Details shows.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows_util.h"
#include "service/build_info.h"

namespace tolvane::test {
namespace {

// One text of the resource's US English table, or "" when it is missing.
std::wstring versionText(const std::vector<char>& info, const wchar_t* name) {
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return L"";
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

TEST(VersionResource, NamesTheProductItsVersionAndWhatItIs) {
  // The build's own program, seen through Wine's drive for the build machine.
  std::string path = "Z:" TOLVANE_EXE_PATH;
  for (char& c : path)
    if (c == '/') c = '\\';
  const std::wstring file = platform::win::wide(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource in " << path;
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, info.data()));

  const std::wstring version = platform::win::wide(appVersion);
  EXPECT_EQ(versionText(info, L"ProductName"), L"tolvane");
  EXPECT_EQ(versionText(info, L"ProductVersion"), version);
  EXPECT_EQ(versionText(info, L"FileVersion"), version);
  EXPECT_EQ(versionText(info, L"OriginalFilename"), L"tolvane.exe");
  EXPECT_NE(versionText(info, L"FileDescription"), L"");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::wstring numbers = std::to_wstring(HIWORD(fixed->dwProductVersionMS)) + L"." +
                               std::to_wstring(LOWORD(fixed->dwProductVersionMS)) + L"." +
                               std::to_wstring(HIWORD(fixed->dwProductVersionLS));
  EXPECT_EQ(numbers, version);
}

}  // namespace
}  // namespace tolvane::test
