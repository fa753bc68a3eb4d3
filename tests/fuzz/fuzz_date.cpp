// The lenient ISO-8601 reader: a result with a zone, written back as UTC, reads as the same instant.

#include "foundation/text/date_time.h"
#include "fuzz_support.h"

#include <QString>

using namespace veltro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QString text = QString::fromUtf8(fuzz::bytes(data, size));
  const std::optional<QDateTime> value = time::parseIsoLenient(text);
  if (!value) return 0;
  FUZZ_CHECK(value->isValid());
  if (value->timeSpec() == Qt::LocalTime) return 0;  // wall time without a zone: no instant to compare
  const QString written = time::toIsoUtc(*value);
  const int year = value->toUTC().date().year();
  if (year < 0 || year > 9999) return 0;  // written with six digits, outside what the reader takes
  const std::optional<QDateTime> again = time::parseIsoLenient(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->toMSecsSinceEpoch() == value->toMSecsSinceEpoch());
  return 0;
}
