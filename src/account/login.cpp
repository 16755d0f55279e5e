#include "account/login.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>

#include "account/account.h"
#include "base/utf8.h"
#include "service/config.h"

namespace tolvane {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::function<void(const std::string&)> noticeTo(const Output& out) {
  return [&out](const std::string& note) { out.notice(note); };
}

// The service's interval, never under 2 seconds so a careless answer cannot
// make us hammer it; capped at a billion seconds (decades) so that no clock
// arithmetic on it can overflow.
milliseconds pauseFor(int64_t interval) {
  constexpr int64_t most = 1000 * 1000 * 1000;
  return milliseconds(std::clamp<int64_t>(interval, 2, most) * 1000);
}

// `from` plus the service's seconds, saturating where the sum would overflow.
Clock::time_point deadlineAfter(Clock::time_point from, int64_t secs) {
  if (secs <= 0) return from;
  const auto room = std::chrono::duration_cast<seconds>(Clock::time_point::max() - from).count();
  if (secs >= room) return Clock::time_point::max();
  return from + seconds(secs);
}

// The desktop's handler opens local files and programs as readily as web
// pages, so only a web address from the service is handed to it.
bool isWebAddress(const std::string& address) {
  const auto hasScheme = [&](std::string_view scheme) {
    if (address.size() <= scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
      const char ch = address[i];
      if ((ch >= 'A' && ch <= 'Z' ? ch + 32 : ch) != scheme[i]) return false;
    }
    return true;
  };
  return hasScheme("https://") || hasScheme("http://");
}

Error tokenLogin(Context& ctx, const std::string& token) {
  client& c = ctx.client;
  c.signIn(token, "");
  auto account = fetchAccount(c);
  if (account.failed()) return Error::wrap("token rejected: ", account.error());
  const userResp& me = *account;
  c.signIn(token, me.Username);
  if (auto e = saveConfigTo(ctx.configPath, c.token(), c.api(), c.user(), noticeTo(ctx.out));
      e.failed())
    return e;
  ctx.out.result("Signed in as " + shownText(me.Username), json::toValue(me));
  return {};
}

}  // namespace

Result<deviceTokenResp> pollDeviceToken(client& c, const deviceCodeResp& code, Clock& clock) {
  const milliseconds pause = pauseFor(code.Interval);
  const Clock::time_point deadline = deadlineAfter(clock.now(), code.ExpiresIn);
  const json::Value body = json::Pairs().set("device_code", code.DeviceCode).value();
  for (;;) {
    const Clock::time_point now = clock.now();
    if (now >= deadline) return Error::make("sign-in timed out; run `tolvane login` again");
    // The code is worth nothing past its expiry: the last pause ends there,
    // however long the service asked us to wait.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - now);
    clock.sleep(std::min(pause, left));
    deviceTokenResp approved;
    const Error e = c.doRequest("POST", "/auth/device/token", body, &approved);
    if (!e.failed()) {
      // Storing an empty token would sign the user out while saying otherwise.
      if (approved.Token.empty()) return Error::make("sign-in failed: the service sent no token");
      return approved;
    }
    const apiError* api = findApi(e);
    if (api && api->Code == "authorization_pending") continue;
    return e;
  }
}

Error deviceLogin(Context& ctx) {
  client& c = ctx.client;
  const std::string device = "tolvane CLI on " + ctx.system.hostName().value_or("");
  deviceCodeResp code;
  const json::Value start = json::Pairs().set("client", "cli").set("device_name", device).value();
  if (auto e = c.doRequest("POST", "/auth/device", start, &code); e.failed()) return e;

  // Without the address that carries the code, the plain one and the code
  // typed by hand do the same.
  const std::string address = code.URIFull.empty() ? code.URI : code.URIFull;
  if (ctx.out.json()) {
    ctx.out.result("", json::Pairs()
                           .set("status", "waiting")
                           .set("user_code", code.UserCode)
                           .set("verification_uri_complete", address)
                           .value());
  } else {
    ctx.out.writeErr("\nTo sign in, open:\n\n    " + shownText(address) +
                     "\n\nand confirm the code  " + shownText(code.UserCode) +
                     "\n\nWaiting for approval\u2026\n");
  }
  if (!ctx.args.has("no-browser") && isWebAddress(address)) ctx.system.openBrowser(address);

  auto approved = pollDeviceToken(c, code, ctx.clock);
  if (approved.failed()) return approved.error();
  c.signIn(approved->Token, approved->User.Username);
  if (auto e = saveConfigTo(ctx.configPath, c.token(), c.api(), c.user(), noticeTo(ctx.out));
      e.failed())
    return e;

  std::string message = "Signed in as " + shownText(c.user());
  if (!approved->User.Creator) {
    message += "\nNote: your account isn't a creator yet. Become one at " + siteBase(c.api()) +
               "/creators";
  }
  ctx.out.result(message, json::toValue(approved->User));
  return {};
}

// "--token -" reads the token from standard input, which keeps it out of
// shell history and the process list.
Result<std::string> tokenFromStdin(System& system) {
  // No token comes near this; a longer input is the wrong file, or endless.
  constexpr size_t most = 64 * 1024;
  const std::string input = system.readInput(most);
  std::string_view text = input;
  if (text.size() > most)
    return Error::make("standard input holds more than 64 KiB: that is no token");
  // A byte-order mark, as some editors and shells on Windows write, is no
  // part of the token.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::string token(utf8::trimSpace(text));
  if (token.empty()) return Error::make("no token on standard input");
  return token;
}

Error cmdLogin(Context& ctx) {
  // Said before the service is asked: a sign-in that cannot be kept, or
  // whose token anyone on the way could read, is none.
  if (Error e = configFolderProblem(ctx.configPath); e.failed()) return e;
  if (Error e = ctx.client.checkSignIn(); e.failed()) return e;
  // An empty --token (as in "--token=") falls through to device approval.
  if (const std::string token = ctx.args.get("token"); !token.empty()) {
    if (token != "-") return tokenLogin(ctx, token);
    auto piped = tokenFromStdin(ctx.system);
    if (piped.failed()) return piped.error();
    return tokenLogin(ctx, *piped);
  }
  return deviceLogin(ctx);
}

}  // namespace tolvane
