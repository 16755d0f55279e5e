#pragma once

// Addresses as messages show them. A storage address carries its signature
// in the query (anyone who reads it may write to the object until it
// expires), so what a log keeps is the scheme, the host and the path, with
// the query and the fragment replaced by "?…". Only the request itself
// carries the whole address.

#include <string>

namespace tolvane::http {

// "https://store.test/b/1.zip?…" for "https://store.test/b/1.zip?sig=…#x".
std::string shownAddress(const std::string& address);

// `text` with every address in it (anything of the form scheme://…) shown
// as shownAddress shows it: for messages whose words come from elsewhere,
// such as a transport's failure or a redirect's target.
std::string withoutQueries(const std::string& text);

}  // namespace tolvane::http
