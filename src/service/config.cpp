#include "service/config.h"

#include <cctype>
#include <cstdio>

#include "http/url.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "service/build_info.h"

namespace tolvane {

std::string defaultAPIBase() { return std::string("https://") + serviceHost + "/api/v1"; }

std::string trimTrailingSlashes(std::string api) {
  while (!api.empty() && api.back() == '/') api.pop_back();
  return api;
}

namespace {

bool isAbsolute(const std::string& dir, char sep) {
  if (sep == '/') return dir.starts_with('/');
  // "C:\..." or "\\server\share"
  const bool drive = dir.size() >= 3 && std::isalpha(static_cast<unsigned char>(dir[0])) &&
                     dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/');
  return drive || dir.starts_with("\\\\");
}

}  // namespace

std::string configPathFor(const std::string& systemDir, const EnvLookup& env, char sep) {
  std::string dir = systemDir;
  // Windows names its folder or none; elsewhere HOME is the fall-back. A
  // folder that is not absolute would follow the current one, where a
  // build or a commit picks the sign-in up: no path then.
  if (dir.empty() && sep == '/') {
    const auto home = env("HOME");
    if (home && !home->empty()) dir = *home + sep + ".config";
  }
  if (dir.empty() || !isAbsolute(dir, sep)) return "";
  return dir + sep + "tolvane" + sep + "config.json";
}

std::string configPath() {
  return configPathFor(platform::systemConfigDir(), platform::getEnv, platform::pathSeparator());
}

config loadConfigFrom(const std::string& path, const EnvLookup& env) {
  config c;
  // Never waited on (a FIFO) nor read without end (a link to a device).
  if (auto text = platform::readRegularFile(path, 1 << 20); !text.failed()) {
    // A broken file is as good as none; a wrongly typed member is skipped.
    (void)json::read(*text, c);
  }
  if (auto t = env("TOLVANE_TOKEN"); t && !t->empty()) c.Token = *t;
  if (auto a = env("TOLVANE_API"); a && !a->empty()) c.API = *a;
  if (c.API.empty()) c.API = defaultAPIBase();
  c.API = trimTrailingSlashes(c.API);
  return c;
}

Error configFolderProblem(const std::string& path) {
  if (!path.empty()) return {};
  return Error::make(platform::pathSeparator() == '/'
                         ? "no folder to keep the sign-in in: HOME is unset, empty or not an "
                           "absolute path; set it (or XDG_CONFIG_HOME), or give the token as "
                           "TOLVANE_TOKEN"
                         : "no folder to keep the sign-in in: %APPDATA% is unset or not an "
                           "absolute path; set it, or give the token as TOLVANE_TOKEN");
}

Error saveConfigTo(const std::string& path, const std::string& token, const std::string& api,
                   const std::string& user, const std::function<void(const std::string&)>& notice) {
  if (Error e = configFolderProblem(path); e.failed()) return e;
  const auto sep = path.find_last_of(platform::pathSeparator());
  if (sep != std::string::npos) {
    const std::string dir = path.substr(0, sep);
    // A folder made here is private; one that was there is the user's to keep
    // as they like, but they hear when others may list it beside a token.
    if (auto st = platform::status(dir); !token.empty() && !st.failed() && st->isDir &&
                                         platform::filesHaveUnixModes() && (st->mode & 044) != 0 &&
                                         notice) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st->mode & 07777));
      notice("note: " + dir + " is readable by other users (mode " + mode +
             "); the sign-in in it is not, and `chmod 700 " + dir + "` keeps the folder private");
    }
    if (auto e = platform::makeDirs(dir, 0700); e.failed()) return e;
  }
  const config c{token, api == defaultAPIBase() ? "" : api, user};
  return platform::writePrivateFile(path, json::indented(json::toValue(c)));
}

std::string siteBase(const std::string& api) {
  static const std::string suffix = "/api/v1";
  // A login in the API address is for the API alone, never printed.
  const std::string base = http::withoutLogin(api);
  if (base.ends_with(suffix)) return base.substr(0, base.size() - suffix.size());
  return base;
}

}  // namespace tolvane
