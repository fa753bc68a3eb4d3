/*
 * Binds the libcrypto functions at run time into one table, filled at most once per process; a
 * missing library or symbol gives nullptr instead of a failed start.
 */
#include "openssl_digests.h"

#include <dlfcn.h>

namespace veltro::platform::host {

namespace {

template <typename Function>
bool resolve(void *library, const char *name, Function &function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

const OpenSslDigests *load() {
  // Never closed: the process keeps hashing uploads and updates.
  void *library = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  static OpenSslDigests functions;
  // The first missing symbol ends the chain and the half-filled table is not handed out, so
  // callers check just one pointer.
  if (resolve(library, "EVP_MD_CTX_new", functions.newContext) &&
      resolve(library, "EVP_MD_CTX_free", functions.freeContext) &&
      resolve(library, "EVP_DigestInit_ex", functions.init) && resolve(library, "EVP_DigestUpdate", functions.update) &&
      resolve(library, "EVP_DigestFinal_ex", functions.final) && resolve(library, "EVP_Digest", functions.digest) &&
      resolve(library, "EVP_sha256", functions.sha256) && resolve(library, "HMAC", functions.hmac)) {
    return &functions;
  }
  return nullptr;
}

}  // namespace

const OpenSslDigests *openSslDigests() {
  // A local static is initialised once, even with several threads calling, so a failed load is
  // remembered and not retried.
  static const OpenSslDigests *const functions = load();
  return functions;
}

}  // namespace veltro::platform::host
