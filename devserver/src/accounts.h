#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "clock.h"
#include "result.h"

namespace devserver {

struct Account {
  std::int64_t id = 0;
  std::string username;
  std::string role;
  bool creator = false;
};

// What starting a device sign-in hands out.
struct DeviceStart {
  std::string deviceCode;
  std::string userCode;
  std::int64_t expiresIn = 0;
};

// A device sign-in as the approval page shows it.
struct DeviceView {
  enum class State { Pending, Approved, Denied, Expired };
  State state = State::Pending;
  std::string userCode;
  std::string deviceName;
};

struct IssuedToken {
  std::string token;
  Account account;
};

// Sign-in state: the one creator account, its bearer tokens and the device
// sign-ins in progress. Safe to call from several threads.
class Accounts {
 public:
  static constexpr std::chrono::seconds kDeviceLifetime{600};

  Accounts(const std::string& initialToken, Clock clock);

  std::optional<Account> byToken(const std::string& token) const;
  // Removes the token; false when it was not valid.
  bool revoke(const std::string& token);

  DeviceStart startDevice(const std::string& deviceName);
  // The token once the user approved; otherwise a 400 carrying
  // "authorization_pending", "access_denied", "expired_token" or, for an
  // unknown or already redeemed code, "invalid_grant".
  Result<IssuedToken> redeemDevice(const std::string& deviceCode);

  std::optional<DeviceView> findDevice(const std::string& userCode) const;
  // Approves or denies a pending sign-in: 404 for an unknown code, 409 once it
  // has been decided or has expired.
  MaybeError decideDevice(const std::string& userCode, bool approve);

  // Upper-case, without blanks and dashes, as the user may retype it.
  static std::string normalizeUserCode(const std::string& typed);

 private:
  struct Grant {
    std::string userCode;
    std::string deviceName;
    std::chrono::steady_clock::time_point expires;
    DeviceView::State state = DeviceView::State::Pending;
  };

  DeviceView::State stateOf(const Grant& g) const;

  Clock clock_;
  Account creator_;
  mutable std::mutex mu_;
  std::map<std::string, std::int64_t> tokens_;  // token -> account id
  std::map<std::string, Grant> grants_;         // device code -> grant
};

}  // namespace devserver
