#pragma once
// "设备运维" as a page of its own, until the workspace shell hosts the board: the facility operations
// panel with the compact automatic records panel under it, for the current enterprise workspace.
//
// Element keys: "facility-operations-page".

#include "widgets/business/work_business_automatic_records.h"
#include "widgets/business/work_business_operations.h"

#include <QWidget>

namespace veltro::business {

inline constexpr char16_t kFacilityOperationsRoute[] = u"business.operations";

struct FacilityOperationsPageSetup {
  WorkBusinessOperationsInput operations;
  WorkBusinessAutomaticRecordsInput records;
};

class FacilityOperationsPage : public QWidget {
  Q_OBJECT

 public:
  explicit FacilityOperationsPage(FacilityOperationsPageSetup setup, QWidget *parent = nullptr);

  [[nodiscard]] WorkBusinessOperations *operations() const { return m_operations; }
  [[nodiscard]] WorkBusinessAutomaticRecords *records() const { return m_records; }

 private:
  WorkBusinessOperations *m_operations = nullptr;
  WorkBusinessAutomaticRecords *m_records = nullptr;
};

}  // namespace veltro::business
