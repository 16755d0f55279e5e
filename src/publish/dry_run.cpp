#include "publish/dry_run.h"

#include "base/quote.h"
#include "publish/byte_count.h"
#include "publish/own_files.h"
#include "service/records.h"

namespace tolvane {
namespace {

std::string firstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string orDash(const std::string& s) { return s.empty() ? "-" : s; }

std::string describeGame(const pushPlan& plan, const gameLookup& game) {
  if (!game.Found)
    return plan.Slug + " (not found: would be created as " + quote(plan.Manifest->Title) + ")";
  if (game.Status.empty()) return plan.Slug;
  return plan.Slug + " (page status: " + game.Status + ")";
}

std::string describeBuild(const buildPlan& b) {
  const pushItem& item = b.Item;
  std::string text = "build    " + item.Path + "\n";
  text += "  platform  " + item.Platform + "\n";
  text += "  arch      " + orDash(item.Arch) + "\n";
  text += "  exec      " + orDash(item.Exec) + "\n";
  if (!b.Packed) {
    text += "  file      " + b.Archive + " (sent as it is)\n";
  } else {
    text += "  archive   " + b.Archive + "\n";
    text += "  entries   " + std::to_string(b.Tally.Entries);
    if (b.Tally.LeftOut > 0)
      text += " (" + std::to_string(b.Tally.LeftOut) + " left out by ignore patterns)";
    text += "\n";
  }
  text += "  bytes     " + std::to_string(b.Tally.Bytes) + " (" + humanBytes(b.Tally.Bytes) + ")\n";
  for (const std::string& line : nameNotices(b.Names, nameCheck::kKept)) text += "  " + line + "\n";
  return text;
}

json::Value buildJson(const buildPlan& b) {
  json::Value v = json::Value::object();
  v["path"] = b.Item.Path;
  v["platform"] = b.Item.Platform;
  v["arch"] = b.Item.Arch;
  v["exec"] = b.Item.Exec;
  v["packed"] = b.Packed;
  v["archive"] = b.Archive;
  v["entries"] = b.Tally.Entries;
  v["bytes"] = b.Tally.Bytes;
  v["left_out"] = b.Tally.LeftOut;
  if (b.Names.Total > 0) {
    json::Value names = json::Value::array();
    for (const nameFinding& f : b.Names.Findings) {
      json::Value one = json::Value::object();
      one["name"] = f.Name;
      one["problem"] = f.Problem;
      names.push_back(one);
    }
    v["name_warnings"] = names;
    v["name_warning_count"] = b.Names.Total;
  }
  return v;
}

// A version already out, with --skip-existing: the push would end there.
Error showSkip(Context& ctx, const pushPlan& plan, const userResp& me) {
  std::string text = "Dry run: nothing was packed, uploaded or created.\n";
  text += "account  " + me.Username + "\n";
  text += "release  " + alreadyOutNotice(plan);
  json::Value result = json::Value::object();
  result["dry_run"] = true;
  result["account"] = me.Username;
  result["game"] = plan.Slug;
  result["version"] = plan.Version;
  result["skipped"] = true;
  ctx.out.result(text, result);
  return {};
}

}  // namespace

Error showDryRun(Context& ctx, const pushPlan& plan) {
  // The game check alone may pass with a token the service no longer takes.
  userResp me;
  if (Error e = ctx.client.doRequest("GET", "/me", std::nullopt, &me); e.failed()) return e;
  auto check = checkGame(ctx.client, plan);
  if (check.failed()) return check.error();
  if (check->AlreadyOut) return showSkip(ctx, plan, me);
  const gameLookup* game = &check->Game;
  std::vector<std::string> warnings = plan.Warnings;
  warnings.insert(warnings.end(), check->Warnings.begin(), check->Warnings.end());

  const std::string& channel = plan.Channel;
  std::string text = "Dry run: nothing was packed, uploaded or created.\n";
  text += "account  " + me.Username + "\n";
  text += "game     " + describeGame(plan, *game) + "\n";
  json::Value list = json::Value::array();
  for (const auto& b : plan.Builds) {
    text += describeBuild(b);
    list.push_back(buildJson(b));
  }
  text += "release  " + plan.Slug + " " + plan.Version + "\n";
  text += "  channel   " + channel + "\n";
  text += std::string("  state     ") + (plan.Draft ? "draft" : "published") + "\n";
  if (plan.PublishGame) text += "  page      published by --publish-game\n";
  text += "  notes     " + orDash(firstLine(plan.Notes));
  for (const std::string& warning : warnings) text += "\nwarning: " + warning;

  json::Value gameJson = json::Value::object();
  gameJson["slug"] = plan.Slug;
  gameJson["exists"] = game->Found;
  gameJson["status"] = game->Status;
  gameJson["latest_version"] = game->LatestVersion;
  if (!game->Found) gameJson["title"] = plan.Manifest->Title;
  json::Value release = json::Value::object();
  release["version"] = plan.Version;
  release["channel"] = channel;
  release["draft"] = plan.Draft;
  release["publish_game"] = plan.PublishGame;
  release["notes"] = firstLine(plan.Notes);
  json::Value result = json::Value::object();
  result["dry_run"] = true;
  result["account"] = me.Username;
  result["game"] = gameJson;
  result["builds"] = list;
  result["release"] = release;
  // A left-out sign-in is a notice, as in the push; JSON mode drops
  // notices, so its warnings carry it.
  for (const auto& b : plan.Builds) {
    for (const std::string& path : b.Tally.OwnLeftOut) {
      warnings.push_back(ownFileLeftOut(path));
      ctx.out.notice("note: " + warnings.back());
    }
  }
  result["warnings"] = json::toValue(warnings);
  ctx.out.result(text, result);
  return {};
}

}  // namespace tolvane
