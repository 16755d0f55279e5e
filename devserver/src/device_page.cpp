#include "html.h"
#include "routes.h"

namespace devserver {

namespace {

const char kCodeForm[] =
    "<form method=\"get\" action=\"/device\"><label>Code <input name=\"code\" "
    "autocomplete=\"off\" autocapitalize=\"characters\"></label> <button>Continue</button></form>";

std::string decisionForm(const DeviceView& view) {
  std::string device = view.deviceName.empty() ? "a device" : htmlEscape(view.deviceName);
  return "<h1>Sign in a device</h1><p>" + device +
         " asks to sign in as you. Check that it shows this code:</p><p class=\"code\">" +
         htmlEscape(view.userCode) +
         "</p><form method=\"post\" action=\"/device\"><input type=\"hidden\" "
         "name=\"user_code\" value=\"" +
         htmlEscape(view.userCode) +
         "\"><div class=\"actions\"><button class=\"approve\" name=\"action\" "
         "value=\"approve\">Approve</button><button class=\"deny\" name=\"action\" "
         "value=\"deny\">Deny</button></div></form><p class=\"muted\">Deny if you did not "
         "start this sign-in.</p>";
}

std::string stateText(DeviceView::State state) {
  switch (state) {
    case DeviceView::State::Approved:
      return "This sign-in was approved.";
    case DeviceView::State::Denied:
      return "This sign-in was denied.";
    case DeviceView::State::Expired:
      return "This code has expired. Start the sign-in again.";
    case DeviceView::State::Pending:
      break;
  }
  return "";
}

}  // namespace

void addDevicePages(httplib::Server& svr, Context& ctx) {
  svr.Get("/device", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const std::string code = req.get_param_value("code");
    if (code.empty()) {
      return sendPage(res, 200, "Sign in a device",
                      std::string("<h1>Sign in a device</h1>") + kCodeForm);
    }
    auto view = ctx.accounts.findDevice(code);
    if (!view) {
      return sendPage(res, 404, "Unknown code",
                      std::string("<p>No sign-in is waiting for that code.</p>") + kCodeForm);
    }
    if (view->state == DeviceView::State::Pending) {
      return sendPage(res, 200, "Sign in a device", decisionForm(*view));
    }
    sendPage(res, 200, "Sign in a device", "<p>" + stateText(view->state) + "</p>");
  });

  // The browser on this machine stands for the signed-in creator; only a form
  // posted from this site may decide, never a link or another site's page.
  svr.Post("/device", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const std::string origin = req.get_header_value("Origin");
    if (!origin.empty() && origin != ctx.siteBase) {
      return sendPage(res, 403, "Refused", "<p>This form must be sent from the devserver.</p>");
    }
    const std::string action = req.get_param_value("action");
    if (action != "approve" && action != "deny") {
      return sendPage(res, 400, "Refused", "<p>Choose Approve or Deny.</p>");
    }
    if (auto err =
            ctx.accounts.decideDevice(req.get_param_value("user_code"), action == "approve")) {
      return sendPage(res, err->status, "Refused", "<p>" + htmlEscape(err->message) + "</p>");
    }
    sendPage(res, 200, "Sign in a device",
             action == "approve"
                 ? "<p>Approved. You can go back to the terminal; it finishes signing in.</p>"
                 : "<p>Denied. The device will not be signed in.</p>");
  });
}

}  // namespace devserver
