#include "publish/zip_dir.h"

#include "platform/files.h"
#include "platform/platform.h"
#include "publish/build_walk.h"
#include "publish/name_check.h"
#include "publish/sha256_follower.h"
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

Error addEntry(zip::ParallelWriter& writer, const buildEntry& entry, bool executable) {
  const platform::FileInfo& st = entry.Info;
  switch (entry.Kind) {
    case buildEntry::kind::folder:
      return writer.addFolder(entry.Name + "/", st.mode, st.mtime);
    case buildEntry::kind::link: {
      // An unreadable target is stored as an empty one.
      auto target = platform::readLink(entry.Path);
      return writer.addSymlink(entry.Name, st.mode, st.mtime, !target.failed() ? *target : "");
    }
    case buildEntry::kind::file:
      break;
  }
  uint32_t mode = st.mode;
  if (executable || wantsExecutable(entry.Path)) mode |= 0755;
  // The writer opens the file (small ones on its compressing threads).
  return writer.addFile(zip::EntryHeader(entry.Name, mode, st.size, st.mtime, zip::Method::Deflate),
                        entry.Path);
}

}  // namespace

Result<fileDigest> zipDir(const std::string& archivePath, const std::string& root,
                          const std::string& bundle, const ignoreRules& rules,
                          zip::ParallelOptions options, const packExtras& extras) {
  auto sha = Sha256Follower::start(archivePath, extras.beforeHash);
  if (sha.failed()) return sha.error();
  // Every byte is hashed once, while the archive is written: right behind
  // the writer, from what the system still holds in memory.
  options.writer.tap = [&](const unsigned char*, size_t size) { (*sha)->wrote(size); };
  // Where files carry no executable bits, programs are told by their content.
  if (!platform::filesHaveUnixModes()) options.execByContent = true;
  const std::string exec = execEntryName(bundle, extras.exec);
  auto writer = zip::ParallelWriter::create(archivePath, options);
  if (writer.failed()) return writer.error();
  auto walked = walkBuild(root, bundle, rules, [&](const buildEntry& entry) {
    if (extras.names) extras.names->see(entry);
    return addEntry(**writer, entry,
                    entry.Kind == buildEntry::kind::file && !exec.empty() && entry.Name == exec);
  });
  if (walked.failed()) {
    // A file added before may have failed on a compressing thread: that
    // failure came first.
    if (Error earlier = (*writer)->writePending(); earlier.failed()) return earlier;
    return walked.error();
  }
  if (Error e = (*writer)->finish(); e.failed()) return e;
  if (extras.ownLeftOut) *extras.ownLeftOut = walked->OwnLeftOut;
  auto hex = (*sha)->hex();
  if (hex.failed()) return hex.error();
  return fileDigest{*hex, static_cast<int64_t>((*writer)->size())};
}

}  // namespace tolvane
