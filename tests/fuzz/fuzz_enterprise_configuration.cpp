// The configuration service's answers and snapshots: the replies fail only with the service's own
// errors; a snapshot written and read again writes the same; the row merge of three documents fails
// only with its refusals, and an edit equal to its base leaves the latest document as it is.

#include "members/controllers/enterprise_configuration_editor.h"
#include "fuzz_support.h"
#include "members/models/enterprise_configuration.h"
#include "api/api_type_error.h"
#include "members/services/enterprise_configuration_service.h"

using namespace veltro;
using namespace veltro::members;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);

  net::HttpResponse response;
  response.status = size > 0 ? 100 + data[0] * 2 : 200;
  response.body = input;
  try {
    (void)EnterpriseConfigurationService::readReply(response);
  } catch (const EnterpriseConfigurationApiException &) {
  } catch (const EnterpriseConfigurationFormatError &) {
  }
  try {
    FUZZ_CHECK(EnterpriseConfigurationService::readPreviewReply(response).is_object());
  } catch (const EnterpriseConfigurationApiException &) {
  }

  const std::optional<Json> parsed = json::tryParse(QByteArrayView(input));
  if (!parsed) return 0;
  try {
    const Json written = EnterpriseConfiguration::fromJson(*parsed).toJson();
    FUZZ_CHECK(json::dumpCompact(EnterpriseConfiguration::fromJson(written).toJson()) == json::dumpCompact(written));
  } catch (const api::ApiTypeError &) {
  }

  // An array of three documents: base, latest and edited.
  if (parsed->is_array() && parsed->size() == 3) {
    const Json &base = (*parsed)[0];
    const Json &latest = (*parsed)[1];
    const Json &edited = (*parsed)[2];
    try {
      FUZZ_CHECK(EnterpriseConfigurationEditor::mergeConfiguration(base, latest, edited).is_object());
    } catch (const EnterpriseConfigurationApiException &error) {
      FUZZ_CHECK(error.statusCode() == 409 || error.statusCode() == 400);
    }
    if (base.is_object() && latest.is_object()) {
      const Json merged = EnterpriseConfigurationEditor::mergeConfiguration(base, latest, base);
      FUZZ_CHECK(json::dumpCompact(merged) == json::dumpCompact(latest));
    }
  }
  return 0;
}
