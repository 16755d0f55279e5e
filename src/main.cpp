// The process around one run: readies the standard streams and the
// interrupt clean-up, and hands the command line to runCommandLine with the
// real world.

#include <cstdio>
#include <string>
#include <vector>

#include "app/run.h"
#include "base/clock.h"
#include "cli/output.h"
#include "command/context.h"
#include "platform/interrupt.h"
#include "platform/platform.h"
#include "service/config.h"

using namespace tolvane;

namespace {

class StandardSink : public Sink {
 public:
  explicit StandardSink(platform::StdStream stream) : stream_(stream) {}
  Error write(const std::string& bytes) override { return platform::writeStandard(stream_, bytes); }

 private:
  platform::StdStream stream_;
};

class RealSystem : public System {
 public:
  std::optional<std::string> hostName() override { return platform::hostName(); }
  void openBrowser(const std::string& address) override { platform::openBrowser(address); }
  std::string readInput(size_t most) override {
    std::string text;
    char buf[4096];
    size_t n;
    while (text.size() <= most && (n = std::fread(buf, 1, sizeof buf, stdin)) > 0)
      text.append(buf, n);
    if (text.size() > most + 1) text.resize(most + 1);
    return text;
  }
};

}  // namespace

int main(int argc, char** argv) {
  platform::initStandardStreams();
  platform::installInterruptCleanup();
  const std::vector<std::string> argv8 = platform::arguments(argc, argv);
  StandardSink out(platform::StdStream::Out), err(platform::StdStream::Err);
  RealSystem system;
  World world{out, err, Clock::system(), platform::getEnv, configPath(), system};
  const std::vector<std::string> words =
      argv8.empty() ? argv8 : std::vector<std::string>(argv8.begin() + 1, argv8.end());
  return runCommandLine(words, world);
}
