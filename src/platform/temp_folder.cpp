#include "platform/temp_folder.h"

#include "platform/platform.h"

namespace tolvane::platform {

Result<TempFolder> TempFolder::create(const std::string& prefix) {
  auto path = makeTempDir(prefix);
  if (!path.ok()) return path.error();
  return TempFolder(*path);
}

TempFolder& TempFolder::operator=(TempFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

void TempFolder::remove() {
  if (path_.empty()) return;
  removeTree(path_);
  path_.clear();
}

}  // namespace tolvane::platform
