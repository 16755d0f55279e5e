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

uint64_t archiveBound(const buildPlan& build) {
  if (!build.Packed) return 0;
  // An archive is hardly larger than its files: stored data grows by a few
  // bytes per 64 KiB, and each entry by its headers.
  const auto bytes = static_cast<uint64_t>(build.Tally.Bytes);
  return (uint64_t{1} << 20) + 512 * static_cast<uint64_t>(build.Tally.Entries) + bytes +
         bytes / 1024;
}

bool roomToPackAhead(uint64_t bytes) {
  if (bytes == 0) return true;
  std::error_code ec;
  const auto room = std::filesystem::space(std::filesystem::temp_directory_path(ec), ec);
  return !ec && room.available >= bytes;
}

PackAhead::PackAhead(const Output& out, Prepare prepare, RoomCheck room)
    : out_(out), prepare_(std::move(prepare)), room_(std::move(room)) {}

PackAhead::~PackAhead() { join(); }

void PackAhead::join() {
  if (thread_.joinable()) thread_.join();
}

void PackAhead::start(size_t index, uint64_t archiveBytes) {
  if (ahead_ || !room_(archiveBytes)) return;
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
