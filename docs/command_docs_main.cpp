// Writes what the build makes from the command table: the manual page, from
// its source with the table's lists filled in, and the four shell
// completions.
//
//   command_docs MANUAL_SOURCE MANUAL_PAGE COMPLETIONS_DIR

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/command_docs.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (out) return true;
  std::cerr << "command_docs: " << path.string() << " could not be written\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tolvane;
  if (argc != 4) {
    std::cerr << "usage: command_docs MANUAL_SOURCE MANUAL_PAGE COMPLETIONS_DIR\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream source;
  source << in.rdbuf();
  if (!in) {
    std::cerr << "command_docs: " << argv[1] << " could not be read\n";
    return 1;
  }
  const auto manual = fillManual(source.str(), commandTable());
  if (manual.failed()) {
    std::cerr << "command_docs: " << argv[1] << ": " << manual.error().message() << "\n";
    return 1;
  }
  const std::filesystem::path dir = argv[3];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  const bool ok = writeFile(argv[2], *manual) &&
                  writeFile(dir / "tolvane.bash", bashCompletion(commandTable())) &&
                  writeFile(dir / "_tolvane", zshCompletion(commandTable())) &&
                  writeFile(dir / "tolvane.fish", fishCompletion(commandTable())) &&
                  writeFile(dir / "tolvane.ps1", powershellCompletion(commandTable()));
  return ok ? 0 : 1;
}
