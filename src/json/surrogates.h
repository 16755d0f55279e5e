#pragma once

#include <string>

namespace tolvane::json {

// Rewrites, inside the texts of a JSON document, every \u escape of a UTF-16
// surrogate that is not half of a high-low pair into \ufffd, so that it reads
// as the replacement character, as an invalid UTF-8 byte does. The length is
// kept, so byte positions in a later parse error stay true.
void replaceLoneSurrogates(std::string& text);

}  // namespace tolvane::json
