#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dev_server.h"
#include "options.h"

namespace fs = std::filesystem;

namespace {

// The data folder; removed at exit when this run made it.
class DataDir {
 public:
  explicit DataDir(const std::string& given) : path_(given) {}
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;
  ~DataDir() {
    if (owned_) {
      std::error_code ignored;
      fs::remove_all(path_, ignored);
    }
  }

  // Makes a fresh temporary folder when none was given; false on failure.
  bool prepare() {
    if (!path_.empty()) return true;
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / "tolvane-devserver-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    path_ = pattern;
    owned_ = true;
    return true;
  }

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool owned_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  auto parsed = devserver::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (parsed.failed()) {
    std::fprintf(stderr, "tolvane-devserver: %s\n%s", parsed.error().c_str(), devserver::kUsage);
    return 2;
  }
  const devserver::Options& opts = parsed.value();
  if (opts.help) {
    std::fputs(devserver::kUsage, stdout);
    return 0;
  }

  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only the sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  DataDir data(opts.dataDir);
  if (!data.prepare()) {
    std::perror("tolvane-devserver: cannot create a temporary folder");
    return 1;
  }
  devserver::ServerConfig config;
  config.dataDir = data.path();
  config.token = opts.token;
  config.failUploads = opts.failUploads;
  config.failStatus = opts.failStatus;
  config.delayMs = opts.delayMs;
  config.logRequests = true;
  devserver::DevServer server(config);
  if (auto err = server.bind(opts.port)) {
    std::fprintf(stderr, "tolvane-devserver: %s\n", err->c_str());
    return 1;
  }

  // Scripts read the first two lines, so they come first and are flushed at
  // once; they can be given to tolvane as its environment.
  std::printf("TOLVANE_API=%s\nTOLVANE_TOKEN=%s\n", server.apiBase().c_str(), opts.token.c_str());
  std::printf("site: %s\ndata: %s\n", server.siteBase().c_str(), data.path().c_str());
  std::printf(
      "faults: POST %s/_control/fail-uploads {\"count\":N,\"status\":S}, "
      "POST %s/_control/delay {\"ms\":N}\n",
      server.siteBase().c_str(), server.siteBase().c_str());
  std::fflush(stdout);

  if (auto err = server.start()) {
    std::fprintf(stderr, "tolvane-devserver: %s\n", err->c_str());
    return 1;
  }
  int sig = 0;
  sigwait(&stopSignals, &sig);
  std::fprintf(stderr, "tolvane-devserver: stopping\n");
  server.stop();
  return 0;
}
