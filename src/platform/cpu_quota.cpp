#include <algorithm>
#include <sstream>
#include <vector>

#include "platform/cpus.h"
#include "platform/platform.h"

namespace tolvane::platform {
namespace {

std::optional<std::string> readText(const std::string& path) {
  auto text = readFile(path);
  if (text.failed()) return std::nullopt;
  return std::move(*text);
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::vector<std::string> split(std::string_view text, char sep) {
  std::vector<std::string> out;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(sep, from);
    out.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

std::optional<long long> number(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  long long v = 0;
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9' || v > (1LL << 50)) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return negative ? -v : v;
}

void lower(std::optional<unsigned>& best, std::optional<unsigned> v) {
  if (v && (!best || *v < *best)) best = v;
}

// The folder and each parent up to `top`, deepest first.
std::vector<std::string> upTo(std::string dir, const std::string& top) {
  std::vector<std::string> out;
  while (dir.size() > top.size() && dir.starts_with(top)) {
    out.push_back(dir);
    dir.erase(dir.find_last_of('/'));
  }
  out.push_back(top);
  return out;
}

std::string joined(const std::string& base, std::string_view rel) {
  if (rel == "/" || rel.empty()) return base;
  return base + (rel.front() == '/' ? "" : "/") + std::string(rel);
}

// cgroup v2: "max 100000" means no limit, "200000 100000" two CPUs.
std::optional<unsigned> cpuMax(const std::string& path) {
  auto text = readText(path);
  if (!text) return std::nullopt;
  auto fields = split(std::string_view(*text).substr(0, text->find('\n')), ' ');
  if (fields.size() != 2 || fields[0] == "max") return std::nullopt;
  auto quota = number(fields[0]);
  auto period = number(fields[1]);
  if (!quota || !period) return std::nullopt;
  return cpusOfQuota(*quota, *period);
}

std::optional<unsigned> cfsQuota(const std::string& dir) {
  auto quota = readText(dir + "/cpu.cfs_quota_us");
  auto period = readText(dir + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  auto q = number(*quota);
  auto p = number(*period);
  if (!q || !p) return std::nullopt;
  return cpusOfQuota(*q, *p);
}

// Where a cgroup hierarchy is mounted, and the cgroup path its root stands
// for (not "/" inside a container).
struct Mount {
  std::string point;
  std::string root;
};

// The cgroup v2 hierarchy ("cgroup2"), or the v1 one holding the cpu controller.
std::optional<Mount> findMount(const std::string& root, bool v2) {
  auto text = readText(root + "/proc/self/mountinfo");
  if (!text) return std::nullopt;
  for (const std::string& line : lines(*text)) {
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    auto before = split(line.substr(0, dash), ' ');
    auto after = split(line.substr(dash + 3), ' ');
    if (before.size() < 5 || after.size() < 3) continue;
    if (v2 ? after[0] != "cgroup2" : after[0] != "cgroup") continue;
    if (!v2) {
      auto options = split(after[2], ',');
      if (std::find(options.begin(), options.end(), "cpu") == options.end()) continue;
    }
    return Mount{root + before[4], before[3]};
  }
  return std::nullopt;
}

// The folders of the cgroup at `path` and of its parents, up to the mount.
std::vector<std::string> cgroupDirs(const Mount& mount, std::string path) {
  if (mount.root != "/" && path.starts_with(mount.root)) path.erase(0, mount.root.size());
  return upTo(joined(mount.point, path), mount.point);
}

}  // namespace

std::optional<unsigned> cpusOfQuota(long long quota, long long period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  const long long cpus = (quota + period - 1) / period;
  return static_cast<unsigned>(std::min<long long>(cpus, 1 << 20));
}

std::optional<unsigned> cgroupCpuLimit(const std::string& rootIn) {
  const std::string root = rootIn == "/" ? "" : rootIn;
  auto text = readText(root + "/proc/self/cgroup");
  if (!text) return std::nullopt;
  std::optional<unsigned> best;
  for (const std::string& line : lines(*text)) {
    // "hierarchy-ID:controllers:path"; the path may hold colons itself.
    const size_t a = line.find(':');
    const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string id = line.substr(0, a);
    const std::string controllers = line.substr(a + 1, b - a - 1);
    const std::string path = line.substr(b + 1);
    if (id == "0" && controllers.empty()) {
      const Mount mount = findMount(root, true).value_or(Mount{root + "/sys/fs/cgroup", "/"});
      for (const std::string& dir : cgroupDirs(mount, path)) lower(best, cpuMax(dir + "/cpu.max"));
      continue;
    }
    auto names = split(controllers, ',');
    if (std::find(names.begin(), names.end(), "cpu") == names.end()) continue;
    if (auto mount = findMount(root, false)) {
      for (const std::string& dir : cgroupDirs(*mount, path)) lower(best, cfsQuota(dir));
    }
  }
  return best;
}

}  // namespace tolvane::platform
