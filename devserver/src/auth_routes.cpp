#include "http_util.h"
#include "routes.h"

namespace devserver {

namespace {

Json accountJson(const Account& a) {
  return {{"id", a.id}, {"username", a.username}, {"role", a.role}, {"creator", a.creator}};
}

}  // namespace

void addAuthRoutes(httplib::Server& svr, Context& ctx) {
  const std::string api = kApiPrefix;

  svr.Get(api + "/me", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (auto account = authenticate(ctx, req, res)) sendJson(res, 200, accountJson(*account));
  });

  svr.Post(api + "/auth/logout", [&ctx](const httplib::Request& req, httplib::Response& res) {
    if (!authenticate(ctx, req, res)) return;
    ctx.accounts.revoke(bearerToken(req));
    sendJson(res, 200, {{"ok", true}});
  });

  // The device endpoints take no bearer token: they are how a client gets one,
  // and a stale token sent along must not stand in the way.
  svr.Post(api + "/auth/device", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = parseObject(req.body);
    if (body.failed()) return sendError(res, body.error());
    FieldReader fields(body.value());
    fields.allowOnly({"client", "device_name"});
    fields.text("client", 100);
    auto deviceName = fields.text("device_name", 200);
    if (fields.error()) return sendError(res, *fields.error());

    DeviceStart start = ctx.accounts.startDevice(deviceName.value_or(""));
    const std::string page = ctx.siteBase + "/device";
    sendJson(res, 200,
             {{"device_code", start.deviceCode},
              {"user_code", start.userCode},
              {"verification_uri", page},
              {"verification_uri_complete", page + "?code=" + start.userCode},
              {"interval", 2},
              {"expires_in", start.expiresIn}});
  });

  svr.Post(api + "/auth/device/token", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = parseObject(req.body);
    if (body.failed()) return sendError(res, body.error());
    FieldReader fields(body.value());
    auto deviceCode = fields.text("device_code", 200);
    if (fields.error()) return sendError(res, *fields.error());
    if (!deviceCode || deviceCode->empty()) {
      return sendError(res, badRequest("invalid_request", "device_code is required"));
    }
    res.set_header("Cache-Control", "no-store");
    auto issued = ctx.accounts.redeemDevice(*deviceCode);
    if (issued.failed()) return sendError(res, issued.error());
    sendJson(res, 200,
             {{"token", issued.value().token}, {"user", accountJson(issued.value().account)}});
  });
}

}  // namespace devserver
