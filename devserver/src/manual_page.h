#pragma once

namespace devserver {

// The program's manual as an HTML fragment, generated from its roff source
// when the devserver is built.
const char* manualHtml();

// The program version the manual was made for.
const char* manualVersion();

}  // namespace devserver
