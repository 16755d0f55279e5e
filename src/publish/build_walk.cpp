#include "publish/build_walk.h"

#include "publish/own_files.h"

namespace tolvane {
namespace {

class Walker {
 public:
  Walker(const ignoreRules& rules, const std::function<Error(const buildEntry&)>& each)
      : rules_(rules), each_(each) {}

  // `name` is the entry's name in the archive ("" for the walk's start when
  // the build folder itself is the root); `rel` its path below the packed
  // folder, which is what the ignore patterns match.
  // `known` is the entry's status when its folder's listing gave it.
  Error visit(const std::string& path, const std::string& name, const std::string& rel,
              bool isStart, const std::optional<platform::FileInfo>& known) {
    auto st = known     ? Result<platform::FileInfo>(*known)
              : isStart ? platform::status(path)
                        : platform::linkStatus(path);
    if (st.failed()) return st.error();
    const std::string base = rel.substr(rel.find_last_of('/') + 1);
    if (!isStart) {
      if (st->isDir && base == ".git") return {};  // version control stays out of builds
      if (rules_.ignores(rel, st->isDir)) {
        ++tally.LeftOut;
        return {};
      }
    }
    if (st->isDir) {
      if (!name.empty()) {
        if (Error e = emit(buildEntry::kind::folder, name, path, *st); e.failed()) return e;
      }
      auto entries = platform::listDir(path);
      if (entries.failed()) return entries.error();
      for (const auto& [child, status] : *entries) {
        const std::string childPath =
            path.empty() || path.back() == '/' ? path + child : path + "/" + child;
        if (Error e = visit(childPath, name.empty() ? child : name + "/" + child,
                            rel.empty() ? child : rel + "/" + child, false, status);
            e.failed())
          return e;
      }
      return {};
    }
    if (st->isLink) return emit(buildEntry::kind::link, name, path, *st);
    // A FIFO, socket or device is refused by the checked open, as it would be
    // when packed: opening one for reading could wait forever.
    if (!st->isRegular) {
      auto file = platform::InputFile::open(path);
      if (file.failed()) return file.error();
    }
    if (leaveOutProgramFile(path, *st)) {
      tally.OwnLeftOut.push_back(path);
      return {};
    }
    tally.Bytes += static_cast<int64_t>(st->size);
    return emit(buildEntry::kind::file, name, path, *st);
  }

  walkTally tally;

 private:
  Error emit(buildEntry::kind kind, const std::string& name, const std::string& path,
             const platform::FileInfo& info) {
    ++tally.Entries;
    return each_(buildEntry{kind, name, path, info});
  }

  const ignoreRules& rules_;
  const std::function<Error(const buildEntry&)>& each_;
};

}  // namespace

Result<walkTally> walkBuild(const std::string& root, const std::string& bundle,
                            const ignoreRules& rules,
                            const std::function<Error(const buildEntry&)>& each) {
  Walker walker(rules, each);
  const std::string start = bundle.empty() ? root : root + "/" + bundle;
  if (Error e = walker.visit(start, bundle, "", true, std::nullopt); e.failed()) return e;
  return walker.tally;
}

}  // namespace tolvane
