#include <algorithm>

#include "html.h"
#include "routes.h"

namespace devserver {

namespace {

std::string media(const Context& ctx, const Game& g, const std::string& kind) {
  std::string out;
  for (const auto& m : g.media) {
    if (m.kind == kind) {
      out += "<img src=\"" + htmlEscape(ctx.mediaUrl(m)) + "\" alt=\"" + htmlEscape(kind) +
             "\" style=\"max-width:100%\">\n";
    }
  }
  return out;
}

std::string releaseHtml(const Context& ctx, const Release& r) {
  std::string out = "<section><h3>" + htmlEscape(r.version) + " <small>" + htmlEscape(r.channel) +
                    (r.published ? "" : ", draft") + "</small></h3>\n";
  if (!r.notesMd.empty()) {
    out += "<div style=\"white-space:pre-wrap\">" + htmlEscape(r.notesMd) + "</div>\n";
  }
  out += "<ul>\n";
  for (const auto& b : r.builds) {
    std::string target = b.platform + (b.arch.empty() ? "" : " " + b.arch);
    out += "<li>" + htmlEscape(target) + ": <a href=\"" +
           htmlEscape(ctx.fileUrl(b.uploadId, b.filename)) + "\">" + htmlEscape(b.filename) +
           "</a> (" + std::to_string(b.size) + " bytes)</li>\n";
  }
  return out + "</ul></section>\n";
}

std::string gamePage(const Context& ctx, const Game& g) {
  std::string out = media(ctx, g, "header") + "<h1>" + htmlEscape(g.title) + "</h1>\n<p>" +
                    htmlEscape(g.tagline) + "</p>\n<p>Status: " + htmlEscape(g.status);
  if (!g.latestVersion.empty()) out += " · latest " + htmlEscape(g.latestVersion);
  out += "</p>\n" + media(ctx, g, "cover");
  if (!g.descriptionMd.empty()) {
    out += "<div style=\"white-space:pre-wrap\">" + htmlEscape(g.descriptionMd) + "</div>\n";
  }
  // Stored only with an http(s) scheme, so safe as a link.
  if (!g.website.empty()) {
    out += "<p><a href=\"" + htmlEscape(g.website) + "\">" + htmlEscape(g.website) + "</a></p>\n";
  }
  out += media(ctx, g, "screenshot") + "<h2>Releases</h2>\n";
  if (g.releases.empty()) out += "<p>No releases yet.</p>\n";
  std::for_each(g.releases.rbegin(), g.releases.rend(),
                [&](const Release& r) { out += releaseHtml(ctx, r); });
  return out;
}

}  // namespace

// The site as the local creator sees it: drafts included, like the approval
// page, which also stands for the signed-in creator.
void addSitePages(httplib::Server& svr, Context& ctx) {
  svr.Get("/", [&ctx](const httplib::Request&, httplib::Response& res) {
    std::string body = "<h1>Games</h1>\n<ul>\n";
    for (const auto& g : ctx.catalog.allGames()) {
      body += "<li><a href=\"/games/" + htmlEscape(g.slug) + "\">" + htmlEscape(g.title) +
              "</a> (" + htmlEscape(g.status) + ")</li>\n";
    }
    sendPage(res, 200, "Games", body + "</ul>");
  });

  svr.Get("/games/([^/]+)", [&ctx](const httplib::Request& req, httplib::Response& res) {
    auto game = ctx.catalog.findGame(req.matches[1]);
    if (!game) return sendPage(res, 404, "Not found", "<p>No such game.</p>");
    sendPage(res, 200, game->title, gamePage(ctx, *game));
  });
}

}  // namespace devserver
