#include "options.h"

#include <charconv>

#include "faults.h"

namespace devserver {

const char kUsage[] =
    "usage: tolvane-devserver [--port N] [--data DIR] [--token TOKEN]\n"
    "                         [--fail-uploads N[:STATUS]] [--delay-ms N]\n"
    "\n"
    "A local stand-in for the Tolvane Games API and storage, on 127.0.0.1.\n"
    "  --port N                 port to listen on (default: a free one)\n"
    "  --data DIR               keep uploads and media in DIR (default: a temporary\n"
    "                           folder, removed at exit)\n"
    "  --token TOKEN            bearer token of the creator account (default dev-token)\n"
    "  --fail-uploads N[:S]     the next N storage uploads answer status S (default 500)\n"
    "  --delay-ms N             wait N milliseconds before answering each request\n"
    "At run time: POST /_control/fail-uploads {\"count\":N,\"status\":S} and\n"
    "POST /_control/delay {\"ms\":N}.\n";

namespace {

bool toInt(const std::string& text, long min, long max, int& out) {
  long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

bool isHeaderSafe(const std::string& token) {
  if (token.empty()) return false;
  for (char c : token) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  return true;
}

std::optional<std::string> apply(Options& o, const std::string& name, const std::string& value) {
  if (name == "--port") {
    if (!toInt(value, 0, 65535, o.port)) return "--port needs a number from 0 to 65535";
  } else if (name == "--data") {
    if (value.empty()) return "--data needs a folder";
    o.dataDir = value;
  } else if (name == "--token") {
    if (!isHeaderSafe(value)) return "--token needs a value without blanks";
    o.token = value;
  } else if (name == "--fail-uploads") {
    auto colon = value.find(':');
    bool ok = toInt(value.substr(0, colon), 0, 1000000, o.failUploads);
    if (ok && colon != std::string::npos) {
      ok = toInt(value.substr(colon + 1), 0, 999, o.failStatus) &&
           Faults::isFailureStatus(o.failStatus);
    }
    if (!ok) return "--fail-uploads needs N or N:STATUS, with STATUS from 400 to 599";
  } else if (name == "--delay-ms") {
    if (!toInt(value, 0, Faults::kMaxDelayMs, o.delayMs)) {
      return "--delay-ms needs a number from 0 to 600000";
    }
  }
  return std::nullopt;
}

bool isKnown(const std::string& name) {
  for (const char* known : {"--port", "--data", "--token", "--fail-uploads", "--delay-ms"}) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

Result<Options, std::string> parseOptions(const std::vector<std::string>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      continue;
    }
    auto eq = arg.find('=');
    std::string name = arg.substr(0, eq);
    if (!isKnown(name)) return "unknown argument " + arg;
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return name + " needs a value";
    }
    if (auto err = apply(o, name, value)) return *err;
  }
  return o;
}

}  // namespace devserver
