#pragma once

// Sign-in by browser approval of a device code. The polling is its own step so
// that tests can drive it with a clock that does not sleep.

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "command/context.h"
#include "json/record.h"
#include "service/client.h"
#include "service/records.h"

namespace tolvane {

// The service's answer to the start of device approval.
struct deviceCodeResp {
  std::string DeviceCode;
  std::string UserCode;
  std::string URI;
  std::string URIFull;
  int64_t Interval = 0;
  int64_t ExpiresIn = 0;
};

// The answer to an approved poll.
struct deviceTokenResp {
  std::string Token;
  userResp User;
};

template <>
struct json::Record<deviceCodeResp> {
  static const Fields<deviceCodeResp>& fields() {
    static const Fields<deviceCodeResp> f = {
        field("device_code", &deviceCodeResp::DeviceCode),
        field("user_code", &deviceCodeResp::UserCode),
        field("verification_uri", &deviceCodeResp::URI),
        field("verification_uri_complete", &deviceCodeResp::URIFull),
        field("interval", &deviceCodeResp::Interval),
        field("expires_in", &deviceCodeResp::ExpiresIn),
    };
    return f;
  }
};

template <>
struct json::Record<deviceTokenResp> {
  static const Fields<deviceTokenResp>& fields() {
    static const Fields<deviceTokenResp> f = {
        field("token", &deviceTokenResp::Token),
        field("user", &deviceTokenResp::User),
    };
    return f;
  }
};

// Asks the service for the token until the user approves, the approval
// expires, or a poll fails with anything but "authorization_pending".
Result<deviceTokenResp> pollDeviceToken(client& c, const deviceCodeResp& code, Clock& clock);

// The device way of `login`, from the code request to the stored sign-in.
Error deviceLogin(Context& ctx);

}  // namespace tolvane
