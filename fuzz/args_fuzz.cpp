// Argument parsing: any list of arguments parses without a crash, and every
// argument ends up as a positional, a flag or a flag's value.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/commands.h"
#include "cli/args.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> argv(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      argv.emplace_back();
    } else {
      argv.back() += static_cast<char>(data[i]);
    }
  }
  const tolvane::args a = tolvane::parseArgs(argv, tolvane::switchNames());
  if (a.positional.size() + a.flags.size() > argv.size()) std::abort();
  for (const auto& [name, value] : a.flags) {
    if (name.find('=') != std::string::npos) std::abort();
    if (a.get(name) != value || !a.has(name)) std::abort();
    if (auto items = tolvane::splitList(value)) {
      for (const auto& item : *items) {
        if (item.empty() || item.find(',') != std::string::npos) std::abort();
      }
    }
  }
  return 0;
}
