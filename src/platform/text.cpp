#include "base/utf8.h"
#include "platform/platform.h"

namespace tolvane::platform {

std::string lowerText(std::string_view text) { return utf8::mapCodePoints(text, lowerCodePoint); }

}  // namespace tolvane::platform
