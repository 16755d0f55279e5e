#pragma once

namespace tolvane {

// Fixed when the program is built, in one generated source file: the version
// text and the host of the built-in API base.
extern const char* const appVersion;
extern const char* const serviceHost;

}  // namespace tolvane
