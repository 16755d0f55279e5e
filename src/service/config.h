#pragma once

#include <functional>
#include <string>

#include "base/env.h"
#include "base/error.h"
#include "json/record.h"

namespace tolvane {

// The stored sign-in.
struct config {
  std::string Token;
  std::string API;
  std::string User;
};

template <>
struct json::Record<config> {
  static const Fields<config>& fields() {
    static const Fields<config> f = {
        field("token", &config::Token),
        field("api", &config::API, Empty::Omit),
        field("user", &config::User, Empty::Omit),
    };
    return f;
  }
};

// The built-in API base, from the build-time service host.
std::string defaultAPIBase();

// The API base with every trailing "/" removed.
std::string trimTrailingSlashes(std::string api);

// The configuration file's path, given the system's configuration folder
// ("" when it names none) and the environment; "" when there is no absolute
// folder for it (HOME unset, empty or relative; no %APPDATA% on Windows), and
// then nothing is read and a sign-in is refused.
std::string configPathFor(const std::string& systemDir, const EnvLookup& env, char sep);
std::string configPath();

// Token, API base and user name in effect, from the file at `path` and the
// environment overrides.
config loadConfigFrom(const std::string& path, const EnvLookup& env);

// Why no sign-in can be stored at `path` (the configuration path found no
// folder for it), or no error.
Error configFolderProblem(const std::string& path);

// Writes the sign-in; the file ends readable by its owner alone. `notice`
// hears when a token goes into a folder, which we did not make, that other
// users may read.
Error saveConfigTo(const std::string& path, const std::string& token, const std::string& api,
                   const std::string& user,
                   const std::function<void(const std::string&)>& notice = {});

// The service's web site address for an API base.
std::string siteBase(const std::string& api);

}  // namespace tolvane
