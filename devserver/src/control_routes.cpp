#include "http_util.h"
#include "routes.h"

namespace devserver {

// Test hooks; the server listens on the loopback interface only.
void addControlRoutes(httplib::Server& svr, Context& ctx) {
  svr.Post("/_control/fail-uploads", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = parseObject(req.body);
    if (body.failed()) return sendError(res, body.error());
    FieldReader in(body.value());
    in.allowOnly({"count", "status"});
    auto count = in.integer("count");
    auto status = in.integer("status").value_or(500);
    if (in.error()) return sendError(res, *in.error());
    if (!count || *count < 0 || *count > 1000000 || !Faults::isFailureStatus(status)) {
      return sendError(
          res, badRequest("invalid_field", "send {\"count\": N >= 0, \"status\": 400 to 599}"));
    }
    ctx.faults.failUploads(static_cast<int>(*count), static_cast<int>(status));
    sendJson(res, 200, {{"count", *count}, {"status", status}});
  });

  svr.Post("/_control/delay", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto body = parseObject(req.body);
    if (body.failed()) return sendError(res, body.error());
    FieldReader in(body.value());
    in.allowOnly({"ms"});
    auto ms = in.integer("ms");
    if (in.error()) return sendError(res, *in.error());
    if (!ms || *ms < 0 || *ms > Faults::kMaxDelayMs) {
      return sendError(res, badRequest("invalid_field", "send {\"ms\": 0 to 600000}"));
    }
    ctx.faults.setDelay(std::chrono::milliseconds(*ms));
    sendJson(res, 200, {{"ms", *ms}});
  });
}

}  // namespace devserver
