#pragma once
// The detail page of one outlet or one piece of equipment: its name and facts, the documents filed
// for it, its recent runtime curves (the runtime card) and the automatic operating records generated
// for it. The page sends no request itself: its owner hands it loaders and openers. The document ids
// and the documents' future are worked out once for the life of the page.
//
// Element keys: "device-runtime-detail", "device-detail-title", "device-detail-edit",
// "device-detail-name", "device-detail-facts", "device-detail-materials-heading", the chips
// "device-detail-material-<file id>", "device-detail-records-heading", the runtime card
// "runtime-tooltip" and the record browser.

#include "foundation/async/guard.h"
#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"
#include "business/widgets/enterprise_runtime_tooltip.h"

#include <QHash>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace veltro::kit {
class Chip;
}

namespace veltro::business {

class EnterpriseRecordBrowser;

// The records generated automatically ("generationKey") for the object: its id equals the record's
// "objectId" or the "objectId" of one of the record's "devices", all as text.
[[nodiscard]] QList<Json> enterpriseDeviceAutomaticRecords(const Json &object, const QList<Json> &records);
// The object's "fileIds" read as whole numbers above 0, repeats dropped, order kept.
[[nodiscard]] QList<qint64> enterpriseDeviceFileIds(const Json &object);
// Outlet by "type", "objectType" or a "visual3d" model of "outlet" or "chimney".
[[nodiscard]] bool enterpriseDeviceIsOutlet(const Json &object);
// The equipment type label: "equipmentType", the label of the "visual3d" model, "typeLabel"; none.
[[nodiscard]] std::optional<QString> enterpriseDeviceTypeLabel(const Json &object);
// The fact texts of the page: type, code, location and the linked outlets of equipment.
[[nodiscard]] QStringList enterpriseDeviceFacts(const Json &object, const QList<Json> &runtimeItems);

struct DeviceRuntimeDetailInput {
  Json object;
  QList<Json> runtimeItems;
  QList<Json> records;
  RuntimeHistoryLoader loadHistory;
  std::function<void(const Json &record)> openRecord;
  std::function<QCoro::Task<QList<archive::ArchiveMaterial>>(QList<qint64> fileIds)> loadMaterials;
  std::function<void(const archive::ArchiveMaterial &material)> openMaterial;
  std::function<void()> edit;  // none: no edit button
  async::Clock *clock = nullptr;
};

class EnterpriseDeviceRuntimeDetail : public QWidget {
  Q_OBJECT

 public:
  explicit EnterpriseDeviceRuntimeDetail(DeviceRuntimeDetailInput input, QWidget *parent = nullptr);
  ~EnterpriseDeviceRuntimeDetail() override;

  [[nodiscard]] const QList<qint64> &fileIds() const { return m_ids; }
  [[nodiscard]] EnterpriseRuntimeTooltip *runtimeCard() const { return m_card; }
  [[nodiscard]] EnterpriseRecordBrowser *recordBrowser() const { return m_browser; }
  // Opens the document of a chip as a press would.
  void openMaterial(qint64 fileId);

 private:
  QCoro::Task<> loadMaterials();
  [[nodiscard]] QString fallbackLabel(qsizetype position) const;

  DeviceRuntimeDetailInput m_input;
  QList<qint64> m_ids;
  QHash<qint64, archive::ArchiveMaterial> m_loaded;
  QHash<qint64, kit::Chip *> m_chips;
  EnterpriseRuntimeTooltip *m_card = nullptr;
  EnterpriseRecordBrowser *m_browser = nullptr;
  async::Generation m_life;
};

}  // namespace veltro::business
