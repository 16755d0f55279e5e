#pragma once

#include <cstdint>
#include <string>

#include "catalog.h"
#include "result.h"

namespace devserver {

inline constexpr std::uint64_t kMaxUploadBytes = 8ull << 30;

bool isPlatform(const std::string& name);
bool isMediaKind(const std::string& kind);

// Checks of what a client sends, before any state is looked at.
MaybeError checkGameFields(const GameFields& fields, bool creating);
MaybeError checkUploadRequest(const UploadRequest& request);
MaybeError checkReleaseRequest(const ReleaseRequest& request);

}  // namespace devserver
