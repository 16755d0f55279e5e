// Any bytes read into every record type: no crash, no leak, no undefined
// behaviour; and whatever a record holds after a read writes out as JSON that
// reads back to the same record.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "account/login.h"
#include "catalogue/manifest.h"
#include "json/record.h"
#include "service/config.h"
#include "service/records.h"

namespace {

template <class R>
void roundTrip(std::string_view text) {
  R first;
  (void)tolvane::json::read(text, first);
  const std::string written = tolvane::json::compact(tolvane::json::toValue(first));
  R second;
  if (tolvane::json::read(written, second).failed()) std::abort();
  if (tolvane::json::compact(tolvane::json::toValue(second)) != written) std::abort();
  (void)tolvane::json::indented(tolvane::json::toValue(second));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip<tolvane::config>(text);
  roundTrip<tolvane::userResp>(text);
  roundTrip<tolvane::gameResp>(text);
  roundTrip<tolvane::manifest>(text);
  roundTrip<tolvane::deviceCodeResp>(text);
  roundTrip<tolvane::deviceTokenResp>(text);
  tolvane::apiError e;
  (void)tolvane::json::read(text, e);
  (void)e.text();
  return 0;
}
