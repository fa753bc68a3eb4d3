// The development service's readers of what a developer or a client sends it: the fault list of
// VELTRO_DEV_FAULTS and of "/dev/faults" (text and JSON) and the multipart bodies of uploads. The
// first byte picks the reader. A fault read has an endpoint and survives its own JSON form; a text
// that is refused says why; a multipart file is never longer than the body it came in.

#include "dev_service.h"
#include "fuzz_support.h"

using namespace veltro;
using dev::DevFault;
using dev::DevService;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const QByteArray bytes = fuzz::bytes(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      QString why;
      const QList<DevFault> faults = DevFault::parseList(QString::fromUtf8(bytes), &why);
      if (faults.isEmpty()) return 0;
      FUZZ_CHECK(why.isEmpty());
      for (const DevFault &fault : faults) {
        FUZZ_CHECK(!fault.endpoint.trimmed().isEmpty());
        FUZZ_CHECK(fault.remaining == -1 || fault.remaining > 0);
        const std::optional<DevFault> again = DevFault::fromJson(fault.toJson());
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->kind == fault.kind && again->endpoint == fault.endpoint && again->action == fault.action);
        FUZZ_CHECK(again->value == fault.value && again->remaining == fault.remaining && again->method == fault.method);
      }
      return 0;
    }
    case 1: {
      const nlohmann::ordered_json object = nlohmann::ordered_json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
      QString why;
      const std::optional<DevFault> fault = DevFault::fromJson(object, &why);
      FUZZ_CHECK(fault.has_value() || !why.isEmpty());
      if (fault) FUZZ_CHECK(!fault->endpoint.isEmpty());
      return 0;
    }
    default: {
      server::ServerRequest request;
      request.headers.emplaceBack("Content-Type", "multipart/form-data; boundary=XyZ");
      request.body = bytes;
      const DevService::MultipartUpload upload = DevService::readMultipart(request);
      FUZZ_CHECK(upload.fileSize == -1 || upload.fileSize == upload.fileBytes.size());
      FUZZ_CHECK(upload.fileSize <= bytes.size());
      return 0;
    }
  }
}
