// The Windows certificate store's root authorities as PEM text. Schannel left
// to check a server by itself may check nothing at all (Wine's does not), so
// the transport hands libcurl these roots and libcurl builds and checks the
// chain and the host name itself, against what the user and the company
// trust.

#include <windows.h>

#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "platform/platform.h"

namespace tolvane::platform {
namespace {

// Every certificate of one root store not taken yet, appended as PEM. A
// store that cannot be opened (no group policy set, say) adds nothing; the
// user's view repeats the machine's roots, handed over once.
void appendStore(DWORD location, std::set<std::string>& taken, std::string& pem) {
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                    location | CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG, L"ROOT");
  if (!store) return;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
    DWORD size = 0;
    const DWORD flags = CRYPT_STRING_BASE64HEADER | CRYPT_STRING_NOCR;
    if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, flags, nullptr, &size))
      continue;
    std::string text(size, '\0');
    if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, flags, text.data(), &size))
      continue;
    // Wine counts the closing NUL in the length for some certificates; a NUL
    // in the middle would end libcurl's reading of the list there.
    text.resize(std::min<size_t>(size, std::strlen(text.c_str())));
    if (taken.insert(text).second) pem += text;
  }
  CertCloseStore(store, 0);
}

}  // namespace

std::optional<std::string> trustedAuthorities() {
  std::string pem;
  std::set<std::string> taken;
  // The user's view holds the machine's roots too; the others are where a
  // company's authorities arrive through the domain.
  for (DWORD location :
       {DWORD(CERT_SYSTEM_STORE_CURRENT_USER), DWORD(CERT_SYSTEM_STORE_LOCAL_MACHINE),
        DWORD(CERT_SYSTEM_STORE_CURRENT_USER_GROUP_POLICY),
        DWORD(CERT_SYSTEM_STORE_LOCAL_MACHINE_GROUP_POLICY),
        DWORD(CERT_SYSTEM_STORE_LOCAL_MACHINE_ENTERPRISE)})
    appendStore(location, taken, pem);
  return pem;
}

}  // namespace tolvane::platform
