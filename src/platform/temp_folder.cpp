#include "platform/temp_folder.h"

#include "platform/interrupt.h"
#include "platform/platform.h"

namespace tolvane::platform {

Result<TempFolder> TempFolder::create(const std::string& prefix) {
  auto path = makeTempDir(prefix);
  if (path.failed()) return path.error();
  return TempFolder(*path);
}

TempFolder::TempFolder(std::string path)
    : path_(std::move(path)), slot_(registerForInterrupt(path_)) {}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    slot_ = other.slot_;
    other.path_.clear();
    other.slot_ = -1;
  }
  return *this;
}

void TempFolder::remove() {
  if (path_.empty()) return;
  removeTree(path_);
  unregisterForInterrupt(slot_);
  slot_ = -1;
  path_.clear();
}

}  // namespace tolvane::platform
