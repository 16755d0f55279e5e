#include "accounts.h"

#include <cctype>

#include "random.h"

namespace devserver {

namespace {
// No vowels and no look-alikes (0/O, 1/I), so codes neither spell words nor
// get misread.
const std::string kUserCodeAlphabet = "BCDFGHJKLMNPQRSTVWXZ";

std::string formatUserCode(const std::string& code) {
  return code.substr(0, 4) + "-" + code.substr(4);
}

// Grants are keyed by device code; the approval page knows the user code only.
template <class Grants>
auto findByUserCode(Grants& grants, const std::string& typed) {
  std::string wanted = Accounts::normalizeUserCode(typed);
  auto it = grants.begin();
  while (it != grants.end() && it->second.userCode != wanted) ++it;
  return it;
}
}  // namespace

Accounts::Accounts(const std::string& initialToken, Clock clock)
    : clock_(std::move(clock)), creator_{1, "dev", "creator", true} {
  tokens_[initialToken] = creator_.id;
}

std::optional<Account> Accounts::byToken(const std::string& token) const {
  std::lock_guard lock(mu_);
  if (token.empty() || !tokens_.count(token)) return std::nullopt;
  return creator_;
}

bool Accounts::revoke(const std::string& token) {
  std::lock_guard lock(mu_);
  return tokens_.erase(token) > 0;
}

std::string Accounts::normalizeUserCode(const std::string& typed) {
  std::string out;
  for (char c : typed) {
    if (c == '-' || std::isspace(static_cast<unsigned char>(c))) continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

DeviceStart Accounts::startDevice(const std::string& deviceName) {
  std::lock_guard lock(mu_);
  std::string userCode;
  do {
    userCode = randomCode(8, kUserCodeAlphabet);
  } while (findByUserCode(grants_, userCode) != grants_.end());
  std::string deviceCode = randomHex(20);
  grants_[deviceCode] = Grant{userCode, deviceName, clock_() + kDeviceLifetime};
  return {deviceCode, formatUserCode(userCode), kDeviceLifetime.count()};
}

DeviceView::State Accounts::stateOf(const Grant& g) const {
  if (g.state == DeviceView::State::Pending && clock_() >= g.expires) {
    return DeviceView::State::Expired;
  }
  return g.state;
}

Result<IssuedToken> Accounts::redeemDevice(const std::string& deviceCode) {
  std::lock_guard lock(mu_);
  auto it = grants_.find(deviceCode);
  if (it == grants_.end()) {
    return badRequest("invalid_grant", "unknown or already used device code");
  }
  switch (stateOf(it->second)) {
    case DeviceView::State::Pending:
      return badRequest("authorization_pending", "waiting for the user to approve");
    case DeviceView::State::Denied:
      grants_.erase(it);
      return badRequest("access_denied", "the sign-in was denied");
    case DeviceView::State::Expired:
      grants_.erase(it);
      return badRequest("expired_token", "the device code has expired; start again");
    case DeviceView::State::Approved:
      break;
  }
  grants_.erase(it);
  std::string token = "tv_" + randomHex(24);
  tokens_[token] = creator_.id;
  return IssuedToken{token, creator_};
}

std::optional<DeviceView> Accounts::findDevice(const std::string& userCode) const {
  std::lock_guard lock(mu_);
  auto it = findByUserCode(grants_, userCode);
  if (it == grants_.end()) return std::nullopt;
  return DeviceView{stateOf(it->second), formatUserCode(it->second.userCode),
                    it->second.deviceName};
}

MaybeError Accounts::decideDevice(const std::string& userCode, bool approve) {
  std::lock_guard lock(mu_);
  auto it = findByUserCode(grants_, userCode);
  if (it == grants_.end()) return notFound("no sign-in is waiting for that code");
  switch (stateOf(it->second)) {
    case DeviceView::State::Pending:
      it->second.state = approve ? DeviceView::State::Approved : DeviceView::State::Denied;
      return std::nullopt;
    case DeviceView::State::Expired:
      return conflict("expired_token", "this code has expired; start the sign-in again");
    default:
      return conflict("already_decided", "this sign-in has already been answered");
  }
}

}  // namespace devserver
