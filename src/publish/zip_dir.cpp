#include "platform/files.h"
#include "platform/platform.h"
#include "publish/package.h"
#include "publish/sha256.h"
#include "zip/parallel_writer.h"

namespace tolvane {
namespace {

// Linux executables, shell scripts and the programs inside macOS bundles are
// stored executable, whatever the build machine's file system said.
bool wantsExecutable(const std::string& walkPath) {
  const std::string p = platform::lowerText(walkPath);
  return p.ends_with(".x86_64") || p.ends_with(".sh") ||
         p.find(".app/contents/macos/") != std::string::npos;
}

class TreeZipper {
 public:
  TreeZipper(zip::ParallelWriter& writer, std::string root)
      : writer_(writer), root_(std::move(root)) {}

  // Visits `walkPath` (whose name inside the archive is `name`, "" for the
  // walk's start when it is the root itself) and, for a folder, everything
  // below it in ascending byte order. The walk's start may be a link to a
  // folder (build/latest -> v1.2.3), and then the folder it leads to is
  // packed; every link below it is stored as a link, never followed.
  Error visit(const std::string& walkPath, const std::string& name, const std::string& base,
              bool isStart = false) {
    auto st = isStart ? platform::status(walkPath) : platform::linkStatus(walkPath);
    if (st.failed()) return st.error();
    if (st->isDir) {
      if (base == ".git") return {};  // version control stays out of builds
      if (!name.empty()) {
        if (Error e = writer_.addFolder(name + "/", st->mode, st->mtime); e.failed()) return e;
      }
      auto names = platform::listDir(walkPath);
      if (names.failed()) return names.error();
      for (const auto& child : *names) {
        const std::string childName = name.empty() ? child : name + "/" + child;
        const std::string childPath =
            walkPath.empty() || walkPath.back() == '/' ? walkPath + child : walkPath + "/" + child;
        if (Error e = visit(childPath, childName, child); e.failed()) return e;
      }
      return {};
    }
    if (st->isLink) {
      // An unreadable target is stored as an empty one.
      auto target = platform::readLink(walkPath);
      return writer_.addSymlink(name, st->mode, st->mtime, !target.failed() ? *target : "");
    }
    return addFile(walkPath, name, *st);
  }

 private:
  Error addFile(const std::string& walkPath, const std::string& name,
                const platform::FileInfo& st) {
    uint32_t mode = st.mode;
    if (wantsExecutable(walkPath)) mode |= 0755;
    // A FIFO, socket or device is refused by the checked open.
    if (!st.isRegular) {
      auto file = platform::InputFile::open(walkPath);
      if (file.failed()) return file.error();
    }
    // The writer opens the file (small ones on its compressing threads).
    return writer_.addFile(zip::EntryHeader(name, mode, st.size, st.mtime, zip::Method::Deflate),
                           walkPath);
  }

  zip::ParallelWriter& writer_;
  std::string root_;
};

}  // namespace

Result<fileDigest> zipDir(const std::string& archivePath, const std::string& root,
                          const std::string& bundle, zip::ParallelOptions options) {
  auto sha = Sha256::start();
  if (sha.failed()) return sha.error();
  // Every byte is hashed once, as it goes to the file: the archive is never read back.
  options.writer.tap = [&](const unsigned char* data, size_t size) { sha->update(data, size); };
  auto writer = zip::ParallelWriter::create(archivePath, options);
  if (writer.failed()) return writer.error();
  TreeZipper zipper(**writer, root);
  const std::string start = bundle.empty() ? root : root + "/" + bundle;
  // The walk's start is never left out, whatever its name.
  if (Error e = zipper.visit(start, bundle, "", true); e.failed()) {
    // A file added before may have failed on a compressing thread: that
    // failure came first.
    if (Error earlier = (*writer)->writePending(); earlier.failed()) return earlier;
    return e;
  }
  if (Error e = (*writer)->finish(); e.failed()) return e;
  auto hex = sha->hex();
  if (hex.failed()) return hex.error();
  return fileDigest{*hex, static_cast<int64_t>((*writer)->size())};
}

}  // namespace tolvane
