#pragma once
// SHA-256 and HMAC-SHA-256 from the system's libcrypto, opened on the first digest rather than at
// start: the welcome page never hashes, and libcrypto mapped and relocated costs about 1.4 MiB of
// the start's memory. Debian's package still depends on it through the HTTP transport's libcurl.
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace veltro::platform::host {

struct OpenSslDigests {
  decltype(&EVP_MD_CTX_new) newContext = nullptr;
  decltype(&EVP_MD_CTX_free) freeContext = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) final = nullptr;
  decltype(&EVP_Digest) digest = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&HMAC) hmac = nullptr;
};

// The functions, loaded on the first call from any thread; nullptr when libcrypto is missing.
[[nodiscard]] const OpenSslDigests *openSslDigests();

}  // namespace veltro::platform::host
