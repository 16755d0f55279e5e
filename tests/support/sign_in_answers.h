#pragma once

// What the scripted service answers during sign-in, and what a sign-in
// leaves on disk: shared by the in-process and the process tests of login.

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"

namespace tolvane::test {

inline const char* kSecret = "tok-S3CRET-value";  // must never reach our output
inline const char* kAddress = "https://tolvane.test/device?code=WXYZ-2468";
inline const char* kAnnouncement =
    "\nTo sign in, open:\n\n    https://tolvane.test/device?code=WXYZ-2468\n\n"
    "and confirm the code  WXYZ-2468\n\nWaiting for approval…\n";

// The answer that starts device approval, with `extra` members appended.
inline std::string deviceCode(const std::string& extra, const std::string& address = kAddress) {
  return R"({"device_code":"dev-1","user_code":"WXYZ-2468","verification_uri":"https://tolvane.test/device","verification_uri_complete":")" +
         address + "\"" + extra + "}";
}

// The configuration file a sign-in writes.
inline std::string storedFile(const std::string& token, const std::string& api,
                              const std::string& user) {
  return "{\n  \"token\": \"" + token + "\",\n  \"api\": \"" + api + "\",\n  \"user\": \"" + user +
         "\"\n}";
}

inline void expectNoSecret(const RunResult& r) {
  EXPECT_EQ(r.out.find(kSecret), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find(kSecret), std::string::npos) << r.err;
}

}  // namespace tolvane::test
