// The packer's round trip: a small random tree (files, empty folders, links,
// odd names) is packed, the archive is read back with zlib's inflate, and each
// entry must match the tree, in walk order. One file is grown from the input
// into stretches of text, noise and repeats spanning several small chunks, so
// that chunks compressed apart are joined, with stored stretches among them,
// and small files go to the compressing threads in batches.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "publish/zip_dir.h"
#include "zip/parallel_writer.h"
#include "zip/zip_reader.h"

namespace fs = std::filesystem;

namespace {

const char* kNames[] = {
    "a",          "B",     "game.x86_64", "run.sh", ".git", ".gitignore", "\u00fcn\u00ef",
    "with space", "x.app", "Contents",    "MacOS",  "-",    "..x",        "\u6f22\u5b57"};

struct Expect {
  char kind;  // 'd' folder, 'f' file, 'l' link
  std::string content;
};

// What the archive must hold, found by an independent walk of the tree.
void walk(const fs::path& dir, const std::string& prefix,
          std::vector<std::pair<std::string, Expect>>& out) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    const fs::path p = dir / n;
    const std::string name = prefix + n;
    if (fs::is_symlink(p)) {
      out.push_back({name, {'l', fs::read_symlink(p).string()}});
    } else if (fs::is_directory(p)) {
      if (n == ".git") continue;
      out.push_back({name + "/", {'d', ""}});
      walk(p, name + "/", out);
    } else {
      std::ifstream in(p, std::ios::binary);
      out.push_back({name, {'f', std::string(std::istreambuf_iterator<char>(in), {})}});
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path base = [] {
    char tmpl[] = "/tmp/tolvane-fuzz-XXXXXX";
    return fs::path(mkdtemp(tmpl));
  }();
  const fs::path root = base / "tree";
  fs::remove_all(root);
  fs::create_directories(root);

  // Each step: [kind][parent][name][length] then `length` content bytes.
  std::vector<fs::path> dirs = {root};
  for (size_t i = 0; i + 4 <= size && dirs.size() < 24;) {
    const uint8_t kind = data[i] % 4, parent = data[i + 1], nameIx = data[i + 2],
                  len = data[i + 3] % 64;
    i += 4;
    const std::string content(reinterpret_cast<const char*>(data + i),
                              std::min<size_t>(len, size - i));
    i += content.size();
    const fs::path p = dirs[parent % dirs.size()] / kNames[nameIx % std::size(kNames)];
    std::error_code ec;
    if (fs::exists(fs::symlink_status(p, ec))) continue;
    if (kind == 0) {
      fs::create_directory(p, ec);
      if (!ec) dirs.push_back(p);
    } else if (kind == 3) {
      fs::create_symlink(content.empty() ? "target" : content.substr(0, content.find('\0')), p, ec);
    } else {
      std::ofstream(p, std::ios::binary) << content;
    }
  }

  // The large file: per input byte, a stretch of up to 16 KiB.
  std::string big;
  uint32_t noise = 1;
  for (size_t i = 0; i < size && i < 48; ++i) {
    const size_t n = (data[i] * 61u) % 16384;
    switch (data[i] % 3) {
      case 0:  // the input over and over: it shrinks
        for (size_t k = 0; k < n; ++k) big.push_back(static_cast<char>(data[k % size]));
        break;
      case 1:  // noise
        for (size_t k = 0; k < n; ++k) {
          noise = noise * 1103515245u + 12345u;
          big.push_back(static_cast<char>(noise >> 23));
        }
        break;
      default:  // a repeat of what came before
        big += big.substr(big.size() / 2, n);
    }
  }
  if (!big.empty()) std::ofstream(root / "big", std::ios::binary) << big;

  const std::string archive = (base / "out.zip").string();
  tolvane::zip::ParallelOptions options;
  options.threads = 2;
  options.chunkSize = 32 * 1024;
  options.chunks = 4;
  if (tolvane::zipDir(archive, root.string(), "", {}, options).failed()) std::abort();
  ziptest::Archive got;
  if (!ziptest::readArchive(archive, got).empty()) std::abort();
  std::vector<std::pair<std::string, Expect>> want;
  walk(root, "", want);
  if (got.entries.size() != want.size()) std::abort();
  for (size_t k = 0; k < want.size(); ++k) {
    const auto& entry = got.entries[k];
    const uint32_t mode = entry.external >> 16;
    if (entry.central.name != want[k].first) std::abort();
    switch (want[k].second.kind) {
      case 'd':
        if (!S_ISDIR(mode) || !entry.content.empty()) std::abort();
        break;
      case 'l':
        if (!S_ISLNK(mode) || entry.content != want[k].second.content) std::abort();
        break;
      default:
        if (!S_ISREG(mode) || entry.content != want[k].second.content) std::abort();
    }
  }
  return 0;
}
