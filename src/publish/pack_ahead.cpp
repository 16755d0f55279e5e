#include "publish/pack_ahead.h"

#include <exception>
#include <filesystem>
#include <system_error>

namespace tolvane {

namespace {

// What a packing in the background says, kept for its turn.
class KeptText : public Sink {
 public:
  Error write(const std::string& bytes) override {
    text += bytes;
    return {};
  }
  std::string text;
};

}  // namespace

struct PackAhead::Ahead {
  Ahead(size_t index, bool json) : index(index), out(json, kept, keptErr) {}
  size_t index;
  KeptText kept;
  KeptText keptErr;
  Output out;
  std::optional<Result<preparedFile>> result;
};

bool roomToPackAhead(const std::string& buildPath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(buildPath, ec)) return true;
  // An archive is hardly larger than its files: stored data grows by a few
  // bytes per 64 KiB, and each entry by its headers.
  uintmax_t need = uintmax_t{1} << 20;
  for (fs::recursive_directory_iterator it(buildPath, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return false;
    need += 512;
    if (fs::is_regular_file(st)) need += it->file_size(ec) + it->file_size(ec) / 1024;
    if (ec) return false;
  }
  if (ec) return false;
  const fs::space_info room = fs::space(fs::temp_directory_path(ec), ec);
  return !ec && room.available >= need;
}

PackAhead::PackAhead(const Output& out, Prepare prepare, RoomCheck room)
    : out_(out), prepare_(std::move(prepare)), room_(std::move(room)) {}

PackAhead::~PackAhead() { join(); }

void PackAhead::join() {
  if (thread_.joinable()) thread_.join();
}

void PackAhead::start(size_t index, const std::string& buildPath) {
  if (ahead_ || !room_(buildPath)) return;
  ahead_ = std::make_unique<Ahead>(index, out_.json());
  Ahead* a = ahead_.get();
  const auto pack = [this, a] {
    // Nothing may end the process from here: whatever happens is the build's error.
    try {
      a->result.emplace(prepare_(a->index, a->out));
    } catch (const std::exception& e) {
      a->result.emplace(Error::make(std::string("packing failed: ") + e.what()));
    } catch (...) {
      a->result.emplace(Error::make("packing failed"));
    }
  };
  try {
    thread_ = std::thread(pack);
  } catch (const std::system_error&) {
    // No thread to spare: the build is packed in its turn.
    ahead_.reset();
  }
}

Result<preparedFile> PackAhead::take(size_t index) {
  if (!ahead_ || ahead_->index != index) return prepare_(index, out_);
  join();
  std::unique_ptr<Ahead> a = std::move(ahead_);
  if (!a->keptErr.text.empty()) out_.writeErr(a->keptErr.text);
  if (!a->kept.text.empty()) out_.writeOut(a->kept.text);
  if (!a->result) return Error::make("packing failed");
  return std::move(*a->result);
}

}  // namespace tolvane
