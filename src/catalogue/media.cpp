#include "base/path.h"
#include "catalogue/catalogue.h"
#include "catalogue/manifest.h"
#include "catalogue/which_game.h"
#include "http/multipart.h"
#include "platform/platform.h"

namespace tolvane {

struct mediaResp {
  std::string URL;
};

template <>
struct json::Record<mediaResp> {
  static const Fields<mediaResp>& fields() {
    static const Fields<mediaResp> f = {field("url", &mediaResp::URL)};
    return f;
  }
};

Error cmdMedia(Context& ctx) {
  client& c = ctx.client;
  const args& a = ctx.args;
  if (Error e = c.needAuth(); e.failed()) return e;
  std::string kind = a.get("kind");
  if (kind.empty()) kind = "screenshot";
  const auto loaded = loadManifestIf(a.get("game").empty(), ctx.out);
  if (loaded.failed()) return loaded.error();
  if (a.positional.empty())
    return Error::make(
        "usage: tolvane media FILE\u2026 --kind header|cover|screenshot [--game SLUG]");
  auto which = whichGame(a, *loaded ? &**loaded : nullptr);
  if (which.failed()) return which.error();
  const std::string& game = *which;

  std::vector<std::string> urls;
  for (const auto& path : a.positional) {
    // The whole file is read before anything is sent, so a read that fails
    // part-way never goes out as a truncated image.
    auto content = platform::readFile(path);
    if (content.failed()) return content.error();
    const std::string name = lastElement(path);
    http::MultipartForm form;
    form.addField("kind", kind);
    form.beginFile("file", name, "application/octet-stream");
    form.appendContent(content->data(), content->size());
    content->clear();
    const std::string body = form.finish();

    if (Error e = c.checkApi(); e.failed()) return e;
    http::Request req;
    req.method = "POST";
    req.url = c.api + "/creator/games/" + game + "/media";
    req.body = &body;
    c.setHeaders(req, form.contentType());
    auto answer = c.http.send(req);
    if (answer.failed()) return answer.error();
    mediaResp media;
    if (Error e = decodeResp(*answer, &media); e.failed()) return Error::wrap(path + ": ", e);
    ctx.out.notice("\u2713 " + name + " uploaded as " + kind);
    urls.push_back(media.URL);
  }
  json::Value result = json::Value::object();
  result["urls"] = json::toValue(urls);
  ctx.out.result("", result);
  return {};
}

}  // namespace tolvane
