#include <algorithm>

#include "html.h"
#include "manual_page.h"
#include "routes.h"
#include "slug.h"

namespace devserver {

namespace {

// Screenshots as thumbnails that open the full image.
std::string thumbnails(const Context& ctx, const Game& g) {
  std::string out;
  for (const auto& m : g.media) {
    if (m.kind != "screenshot") continue;
    const std::string url = htmlEscape(ctx.mediaUrl(m));
    out += "<a href=\"" + url + "\"><img src=\"" + url + "\" alt=\"screenshot " +
           htmlEscape(m.filename) + "\" loading=\"lazy\"></a>\n";
  }
  return out.empty() ? "" : "<h2>Screenshots</h2>\n<div class=\"thumbs\">\n" + out + "</div>\n";
}

std::string image(const Context& ctx, const Game& g, const std::string& kind,
                  const std::string& cssClass) {
  for (const auto& m : g.media) {
    if (m.kind == kind) {
      return "<img class=\"" + cssClass + "\" src=\"" + htmlEscape(ctx.mediaUrl(m)) + "\" alt=\"" +
             htmlEscape(kind) + "\">\n";
    }
  }
  return "";
}

std::string releaseTitle(const Release& r) {
  return htmlEscape(r.version) + " <span class=\"pill\">" + htmlEscape(r.channel) +
         (r.published ? "" : ", draft") + "</span>";
}

// One row per build: what it runs on, the file to download and its size. The
// link saves the file under a name that says which game it is.
std::string buildTable(const Context& ctx, const std::string& slug, const Release& r) {
  std::string out = "<table>\n";
  for (const auto& b : r.builds) {
    const std::string target = b.platform + (b.arch.empty() ? "" : " " + b.arch);
    const std::string name = htmlEscape(downloadName(slug, b.filename));
    out += "<tr><td>" + htmlEscape(target) + "</td><td><a href=\"" +
           htmlEscape(ctx.fileUrl(b.uploadId, b.filename)) + "\" download=\"" + name + "\">" +
           name + "</a></td><td class=\"size\">" + humanSize(b.size) + "</td></tr>\n";
  }
  return out + "</table>\n";
}

std::string notes(const Release& r) {
  if (r.notesMd.empty()) return "";
  return "<div style=\"white-space:pre-wrap\">" + htmlEscape(r.notesMd) + "</div>\n";
}

// The newest published release of a channel, if any.
const Release* latestOf(const Game& g, const std::string& channel) {
  for (auto r = g.releases.rbegin(); r != g.releases.rend(); ++r) {
    if (r->published && r->channel == channel) return &*r;
  }
  return nullptr;
}

std::string downloadBox(const Context& ctx, const Game& g, const Release& r,
                        const std::string& cssClass) {
  return "<section class=\"" + cssClass + "\">\n<h2>" +
         (r.channel == "beta" ? "Beta " : "Download ") + releaseTitle(r) + "</h2>\n" +
         buildTable(ctx, g.slug, r) + notes(r) + "</section>\n";
}

// The latest stable release's downloads near the top, as a store page shows
// them, with the latest beta beside it; every other release (older ones,
// drafts) follows the page's text.
std::string gamePage(const Context& ctx, const Game& g) {
  std::string out = image(ctx, g, "header", "header-img") + image(ctx, g, "cover", "cover") +
                    "<h1>" + htmlEscape(g.title) + "</h1>\n";
  if (!g.tagline.empty()) out += "<p>" + htmlEscape(g.tagline) + "</p>\n";
  out += "<p class=\"muted\">Status: " + htmlEscape(g.status);
  if (!g.latestVersion.empty()) out += " · latest " + htmlEscape(g.latestVersion);
  out += "</p>\n<div class=\"channels\">\n";
  const Release* stable = latestOf(g, "stable");
  const Release* beta = latestOf(g, "beta");
  if (stable) {
    out += downloadBox(ctx, g, *stable, "downloads");
  } else {
    out +=
        "<section class=\"downloads\">\n<h2>Download</h2>\n<p>No stable release yet.</p>\n"
        "</section>\n";
  }
  if (beta) out += downloadBox(ctx, g, *beta, "downloads beta");
  out += "</div>\n" + thumbnails(ctx, g);
  if (!g.descriptionMd.empty()) {
    out += "<h2>About</h2>\n<div style=\"white-space:pre-wrap\">" + htmlEscape(g.descriptionMd) +
           "</div>\n";
  }
  // Stored only with an http(s) scheme, so safe as a link.
  if (!g.website.empty()) {
    out += "<p><a href=\"" + htmlEscape(g.website) + "\">" + htmlEscape(g.website) + "</a></p>\n";
  }
  std::string others;
  std::for_each(g.releases.rbegin(), g.releases.rend(), [&](const Release& r) {
    if (&r == stable || &r == beta) return;
    others += "<section><h3>" + releaseTitle(r) + "</h3>\n" + buildTable(ctx, g.slug, r) +
              notes(r) + "</section>\n";
  });
  if (!others.empty()) out += "<h2>Other releases</h2>\n" + others;
  return out;
}

const char kCreatorsPage[] =
    "<h1>Creators</h1>\n"
    "<p>A creator account publishes games: it makes game pages, uploads builds and turns them "
    "into releases that players download.</p>\n"
    "<p>On this devserver the one account, <code>dev</code>, is a creator already; on the "
    "service, this is the page where an account becomes one.</p>\n"
    "<h2>Publish a game</h2>\n"
    "<pre>tolvane login\ntolvane init --title \"My Game\"\n"
    "tolvane push --version 1.0.0 --notes \"First release\"</pre>\n"
    "<p>The <a href=\"/docs/cli\">command-line manual</a> has every command and flag, and how "
    "to push from a CI pipeline.</p>\n";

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

  svr.Get("/creators", [](const httplib::Request&, httplib::Response& res) {
    sendPage(res, 200, "Creators", kCreatorsPage);
  });

  // The manual page of the program, made from its source when this was built.
  svr.Get("/docs/cli", [](const httplib::Request&, httplib::Response& res) {
    sendPage(res, 200, "tolvane(1)",
             std::string("<p class=\"muted\">The manual of tolvane ") +
                 htmlEscape(manualVersion()) + "</p>\n<div class=\"manual\">\n" + manualHtml() +
                 "</div>");
  });
}

}  // namespace devserver
