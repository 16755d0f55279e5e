#include <algorithm>
#include <cctype>

#include "http_util.h"
#include "routes.h"

namespace devserver {

void addUploadRoutes(httplib::Server& svr, Context& ctx) {
  svr.Post(std::string(kApiPrefix) + "/creator/games/([^/]+)/uploads",
           [&ctx](const httplib::Request& req, httplib::Response& res) {
             auto account = authenticate(ctx, req, res);
             if (!account) return;
             auto body = parseObject(req.body);
             if (body.failed()) return sendError(res, body.error());
             FieldReader in(body.value());
             in.allowOnly({"arch", "filename", "platform", "sha256", "size"});
             UploadRequest r;
             r.arch = in.text("arch", 50).value_or("");
             auto filename = in.text("filename", 255);
             auto platform = in.text("platform", 50);
             auto sha256 = in.text("sha256", 64);
             auto size = in.integer("size");
             if (in.error()) return sendError(res, *in.error());
             if (!filename || !platform || !sha256 || !size || *size < 0) {
               return sendError(res, badRequest("invalid_field",
                                                "filename, platform, sha256 and a size of 0 or "
                                                "more are required"));
             }
             r.filename = *filename;
             r.platform = *platform;
             r.sha256 = *sha256;
             std::transform(r.sha256.begin(), r.sha256.end(), r.sha256.begin(),
                            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
             r.size = static_cast<std::uint64_t>(*size);

             auto upload = ctx.catalog.createUpload(account->id, req.matches[1], r);
             if (upload.failed()) return sendError(res, upload.error());
             const Upload& u = upload.value();
             sendJson(
                 res, 201,
                 {{"upload_id", u.id},
                  {"put_url", ctx.siteBase + "/storage/" + u.id},
                  {"headers", {{"Content-Type", u.contentType}, {"X-Upload-Token", u.token}}}});
           });
}

}  // namespace devserver
