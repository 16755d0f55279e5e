#pragma once

#include <string>

#include "base/error.h"

namespace tolvane::platform {

// A fresh folder in the system's temporary folder, removed with everything in
// it when the object goes or remove() is called, whichever comes first.
class TempFolder {
 public:
  static Result<TempFolder> create(const std::string& prefix);
  TempFolder(TempFolder&& other) noexcept : path_(std::move(other.path_)), slot_(other.slot_) {
    other.path_.clear();
    other.slot_ = -1;
  }
  TempFolder& operator=(TempFolder&& other) noexcept;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() { remove(); }

  const std::string& path() const { return path_; }
  void remove();

 private:
  explicit TempFolder(std::string path);
  std::string path_;
  int slot_ = -1;  // registration for removal on interrupt
};

}  // namespace tolvane::platform
