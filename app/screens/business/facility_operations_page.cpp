/*
 * Stacks an app bar over a scrolling column with the operations panel and the records panel. The
 * panels belong to the scrolled content; the page keeps plain pointers to them for its accessors.
 */
#include "screens/business/facility_operations_page.h"

#include "widgets/shell/veltro_app_bar.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace veltro::business {

FacilityOperationsPage::FacilityOperationsPage(FacilityOperationsPageSetup setup, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("facility-operations-page"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("设备运维"));
  layout->addWidget(bar);
  auto *scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *content = new QWidget(scroll);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(16);
  m_operations = new WorkBusinessOperations(std::move(setup.operations), content);
  column->addWidget(m_operations);
  // Set before the move, because the panel takes its input in the constructor; whatever value the
  // caller gave is overwritten. Moving setup.operations earlier left this half of the setup
  // untouched.
  setup.records.compact = true;
  m_records = new WorkBusinessAutomaticRecords(std::move(setup.records), content);
  column->addWidget(m_records);
  column->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
}

}  // namespace veltro::business
