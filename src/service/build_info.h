#pragma once

namespace tolvane {

// Fixed when the program is built, in one generated source file: the version
// text and the host of the built-in API base.
extern const char appVersion[];
extern const char serviceHost[];

}  // namespace tolvane
