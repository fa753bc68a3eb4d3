// The record runtime curves' reading of server maps: the outlets an object reaches through the
// workbench's assets, the card's title and subtitle, and the runtime rows it keeps. The input is one
// JSON document whose members "object", "assets" and "rows" take those roles. Nothing may throw;
// the kept rows are maps of the input, in its order, and every outlet found is the id of an asset
// or listed by one.

#include "foundation/json/json.h"
#include "fuzz_support.h"
#include "business/widgets/enterprise_record_runtime.h"

using namespace veltro;

namespace {

QList<Json> listOf(const Json &document, const char *key) {
  QList<Json> list;
  const Json *value = json::find(document, key);
  if (value && value->is_array()) {
    for (const Json &entry : *value) list.append(entry);
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Json document;
  try {
    document = json::parse(QByteArrayView(fuzz::bytes(data, size)));
  } catch (const std::exception &) {
    return 0;
  }
  if (!document.is_object()) return 0;
  const Json *object = json::find(document, "object");
  const Json row = object && object->is_object() ? *object : Json::object();
  const QList<Json> assets = listOf(document, "assets");
  const QList<Json> rows = listOf(document, "rows");

  // Every outlet found is an asset's id or listed by one.
  QSet<QString> named;
  for (const Json &asset : assets) {
    if (!asset.is_object()) continue;
    if (const Json *id = json::find(asset, "id"); id && !id->is_null()) named.insert(json::textOf(*id));
    if (const Json *list = json::find(asset, "outletIds"); list && list->is_array()) {
      for (const Json &id : *list) {
        if (!id.is_null()) named.insert(json::textOf(id));
      }
    }
  }
  for (const QString &outlet : business::recordOutletIds(row, assets)) FUZZ_CHECK(named.contains(outlet));
  FUZZ_CHECK(!business::enterpriseRecordRuntimeTitle(row, assets).isEmpty());
  FUZZ_CHECK(business::enterpriseRecordRuntimeSubtitle(row).startsWith(QStringLiteral("人工补充 · ")));
  const QList<Json> kept = business::enterpriseRecordRuntimeRows(rows, row, assets);
  FUZZ_CHECK(kept.size() <= rows.size());
  qsizetype next = 0;
  for (const Json &entry : kept) {
    FUZZ_CHECK(entry.is_object());
    while (next < rows.size() && rows.at(next) != entry) ++next;
    FUZZ_CHECK(next < rows.size());
    ++next;
  }
  return 0;
}
