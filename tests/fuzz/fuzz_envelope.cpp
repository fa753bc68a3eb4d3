// The service's answer envelope, the organization endpoint's reply reader and the test of a rejected
// session that every answer passes. The first two bytes choose the status and the content type; the
// rest is the body. Only the API failure family may leave the readers (anything else reaches
// libFuzzer as an uncaught exception), and every answer the envelope reads as an expired sign-in is
// one the session test reports.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "fuzz_support.h"
#include "account/services/account_api.h"
#include "api/api_exception.h"
#include "api/api_service.h"
#include "api/api_type_error.h"

#include <iterator>

using namespace veltro;

namespace {
constexpr int kStatuses[] = {200, 201, 204, 301, 400, 401, 403, 404, 409, 413, 426, 429, 500, 502, 503, 504};
constexpr const char *kContentTypes[] = {"application/json",
                                         "application/json; charset=utf-8",
                                         "application/json; charset=UTF-8",
                                         "application/json; charset=iso-8859-1",
                                         "text/plain",
                                         "text/html; charset=gbk",
                                         "application/problem+json",
                                         ""};

// Whether the envelope read the answer as an expired sign-in.
bool readEnvelope(const net::HttpResponse &response) {
  try {
    const Json data = api::ApiService::_handleResponse(response);
    (void)json::dumpCompact(data);
  } catch (const api::AuthException &) {
    return true;
  } catch (const api::ApiException &) {
  } catch (const api::ApiTypeError &) {
  }
  return false;
}

void readOrganizationReply(const net::HttpResponse &response) {
  try {
    const Json reply = account::AccountApi::parseOrganizationWorkspaceResponse(response);
    (void)json::dumpCompact(reply);
  } catch (const api::ApiException &) {
  } catch (const api::ApiTypeError &) {
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  net::HttpResponse response;
  response.status = kStatuses[data[0] % std::size(kStatuses)];
  const char *contentType = kContentTypes[data[1] % std::size(kContentTypes)];
  if (*contentType) response.headers.append(std::pair<QByteArray, QByteArray>("content-type", contentType));
  response.body = fuzz::bytes(data + 2, size - 2);
  const bool expired = readEnvelope(response);
  readOrganizationReply(response);
  const bool rejected = api::ApiService::rejectsSession(response.status, response.body, response.contentType());
  // Error objects are small; a larger answer is data, whatever it says.
  if (expired && response.body.size() <= 64 * 1024) FUZZ_CHECK(rejected);
  if (response.status == 401) FUZZ_CHECK(rejected);
  if (response.status != 200 && response.status != 401) FUZZ_CHECK(!rejected);
  return 0;
}
