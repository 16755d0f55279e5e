#include "support/command_fixture.h"

#include <stdlib.h>

#include <filesystem>

#include "app/run.h"
#include "support/string_sink.h"

namespace tolvane::test {

ScopedPlace::ScopedPlace(const std::string& dir, const std::string& tmp) {
  std::error_code ec;
  oldDir_ = std::filesystem::current_path(ec).string();
  if (const char* t = getenv("TMPDIR")) oldTmp_ = t;
  std::filesystem::current_path(dir, ec);
  if (ec) ADD_FAILURE() << "cannot work in " << dir << ": " << ec.message();
  setenv("TMPDIR", tmp.c_str(), 1);
}

ScopedPlace::~ScopedPlace() {
  std::error_code ec;
  std::filesystem::current_path(oldDir_, ec);
  if (oldTmp_) {
    setenv("TMPDIR", oldTmp_->c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

RunResult CommandTest::run(const std::vector<std::string>& words) {
  StringSink out, err;
  out.full = stdoutFull;
  const auto lookup = [this](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  World world{out, err, clock, lookup, configFile(), system, limits};
  const ScopedPlace place(folder.empty() ? project.str() : project.str() + "/" + folder, tmp.str());
  RunResult r;
  r.status = runCommandLine(words, world);
  r.out = out.text;
  r.err = err.text;
  return r;
}

}  // namespace tolvane::test
