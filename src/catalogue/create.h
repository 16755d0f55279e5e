#pragma once

#include <optional>
#include <string>

#include "catalogue/manifest.h"
#include "service/client.h"
#include "service/records.h"

namespace tolvane {

// Creates a game (a draft) on the service, with the page details of the
// manifest when one is given.
Result<gameResp> createGame(client& c, const std::string& title, const std::string& slug,
                            const manifest* m);

char32_t slugChar(char32_t ch);
// The slug a title gives when no one named it.
std::string slugFromTitle(const std::string& title);

}  // namespace tolvane
