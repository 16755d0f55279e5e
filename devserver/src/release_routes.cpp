#include "http_util.h"
#include "routes.h"

namespace devserver {

namespace {

Result<BuildRequest> readBuild(const Json& entry) {
  if (!entry.is_object()) return badRequest("invalid_field", "each build must be an object");
  FieldReader in(entry);
  in.allowOnly({"upload_id", "platform", "arch", "exec"});
  BuildRequest b;
  auto uploadId = in.text("upload_id", 100);
  auto platform = in.text("platform", 50);
  b.arch = in.text("arch", 50).value_or("");
  b.exec = in.text("exec", 500).value_or("");
  if (in.error()) return *in.error();
  if (!uploadId || !platform) {
    return badRequest("invalid_field", "each build needs upload_id and platform");
  }
  b.uploadId = *uploadId;
  b.platform = *platform;
  return b;
}

Result<ReleaseRequest> readRelease(const Json& body) {
  FieldReader in(body);
  in.allowOnly({"builds", "channel", "notes_md", "publish", "version"});
  ReleaseRequest r;
  r.version = in.text("version", 100).value_or("");
  r.channel = in.text("channel", 20).value_or("stable");
  r.notesMd = in.text("notes_md", 100000).value_or("");
  r.publish = in.boolean("publish").value_or(false);
  if (in.error()) return *in.error();
  auto builds = body.find("builds");
  if (builds == body.end() || !builds->is_array()) {
    return badRequest("invalid_field", "\"builds\" must be a list");
  }
  for (const auto& entry : *builds) {
    auto b = readBuild(entry);
    if (b.failed()) return b.error();
    r.builds.push_back(b.value());
  }
  return r;
}

}  // namespace

void addReleaseRoutes(httplib::Server& svr, Context& ctx) {
  svr.Post(std::string(kApiPrefix) + "/creator/games/([^/]+)/releases",
           [&ctx](const httplib::Request& req, httplib::Response& res) {
             auto account = authenticate(ctx, req, res);
             if (!account) return;
             auto body = parseObject(req.body);
             if (body.failed()) return sendError(res, body.error());
             auto request = readRelease(body.value());
             if (request.failed()) return sendError(res, request.error());
             const std::string slug = req.matches[1];
             auto release = ctx.catalog.createRelease(account->id, slug, request.value());
             if (release.failed()) return sendError(res, release.error());

             const Release& r = release.value();
             Json builds = Json::array();
             for (const auto& b : r.builds) {
               builds.push_back({{"platform", b.platform},
                                 {"arch", b.arch},
                                 {"filename", b.filename},
                                 {"exec", b.exec},
                                 {"size", b.size},
                                 {"url", ctx.fileUrl(b.uploadId, b.filename)}});
             }
             sendJson(res, 201,
                      {{"version", r.version},
                       {"channel", r.channel},
                       {"published", r.published},
                       {"notes_md", r.notesMd},
                       {"builds", builds},
                       {"url", ctx.gameUrl(slug)}});
           });
}

}  // namespace devserver
