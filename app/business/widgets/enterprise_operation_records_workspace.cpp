/*
 * Switches one panel between a device view supplied by the host, a record browser and a report
 * view, under a segment bar when a report repository is given. m_kind decides what shows: setKind
 * changes it, showBody brings up the matching body, and refreshActions rebuilds the bar's delivery
 * widget to suit. Records are held in m_records and go whole to the browser, but filtered by
 * listedRecords to the bar. The device and report views are kept and hidden when left, while the
 * browser is deleted and built anew.
 */
#include "business/widgets/enterprise_operation_records_workspace.h"

#include "work/models/enterprise_rows.h"
#include "business/widgets/enterprise_record_browser.h"
#include "business/widgets/operation_reports420_view.h"
#include "kit/flow_layout.h"
#include "kit/segmented_button.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace veltro::business {

// m_options is declared before m_deviceView, so the device view is read from options already moved
// into the member. The starting kind is settled before the bar is built, because the bar selects
// m_kind and the closing showBody builds the body for it.
EnterpriseOperationRecordsWorkspace::EnterpriseOperationRecordsWorkspace(QList<Json> records,
                                                                         EnterpriseOperationRecordsWorkspaceOptions options,
                                                                         QWidget *parent)
    : QWidget(parent), m_records(std::move(records)), m_options(std::move(options)), m_deviceView(m_options.deviceView) {
  setObjectName(QStringLiteral("operation-records-workspace"));
  m_kind = m_options.deviceView ? QStringLiteral("devices") : QStringLiteral("records");
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(kit::tokens::kSpace12);
  if (m_deviceView) {
    m_deviceView->setParent(this);
    m_deviceView->hide();
  }
  if (m_options.reportRepository) {
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("operation-records-bar"));
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(0, 0, 0, 0);
    QList<kit::Segment> segments;
    if (m_deviceView) segments.append({QStringLiteral("devices"), QStringLiteral("设备运行"), {}, {}, true});
    segments.append({QStringLiteral("records"), QStringLiteral("运行记录"), {}, {}, true});
    segments.append({QStringLiteral("weekly"), QStringLiteral("周报表"), {}, {}, true});
    segments.append({QStringLiteral("monthly"), QStringLiteral("月报表"), {}, {}, true});
    m_segments = new kit::SegmentedButton(m_bar);
    m_segments->setObjectName(QStringLiteral("operation-records-segments"));
    m_segments->setShowSelectedIcon(false);
    m_segments->setSegments(segments);
    m_segments->setSelected({m_kind});
    connect(m_segments, &kit::SegmentedButton::selectionChanged, this, [this](const QStringList &selected) {
      if (!selected.isEmpty()) setKind(selected.first());
    });
    row->addWidget(m_segments);
    row->addStretch(1);
    m_actionsBox = new QWidget(m_bar);
    m_actionsBox->setObjectName(QStringLiteral("operation-records-actions"));
    m_actionsBox->setLayout(new QHBoxLayout);
    m_actionsBox->layout()->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_actionsBox);
    m_layout->addWidget(m_bar);
  }
  showBody();
}

// Empty without a bar, which makes setKind refuse every kind: such a panel stays on the kind the
// constructor chose.
QStringList EnterpriseOperationRecordsWorkspace::segmentValues() const {
  QStringList values;
  if (!m_segments) return values;
  for (const kit::Segment &segment : m_segments->segments()) values.append(segment.value);
  return values;
}

QList<Json> EnterpriseOperationRecordsWorkspace::listedRecords() const {
  QList<Json> listed;
  for (const Json &record : m_records) {
    bool shown = true;
    try {
      shown = work::enterpriseRecordListed(record);
    } catch (const std::exception &) {
      // A record whose check throws counts as listed, so one entry that cannot be judged neither
      // vanishes nor stops the rest from being delivered.
      shown = true;
    }
    if (shown) listed.append(record);
  }
  return listed;
}

void EnterpriseOperationRecordsWorkspace::setRecords(QList<Json> records) {
  m_records = std::move(records);
  // Outside the records segment there is no browser to update; showBody hands over m_records when
  // it next creates one.
  if (m_browser) m_browser->setRecords(m_records);
  refreshActions();
}

void EnterpriseOperationRecordsWorkspace::setKind(const QString &kind) {
  if (kind == m_kind || !segmentValues().contains(kind)) return;
  // Stored before the bar is touched: should setSelected report back through selectionChanged, the
  // nested setKind finds an equal kind and returns, so the body is not rebuilt twice.
  m_kind = kind;
  if (m_segments && m_segments->selectedValue() != kind) m_segments->setSelected({kind});
  showBody();
}

void EnterpriseOperationRecordsWorkspace::refreshActions() {
  if (!m_actionsBox) return;
  // The widget receives its records on construction, so it is replaced, not updated. The QPointer
  // turns null on delete, so the return below leaves no dangling pointer.
  delete m_actions;
  if (m_kind != u"records") return;
  m_actions = new OperationRecordDeliveryActions420(m_options.reportRepository, listedRecords(), QStringLiteral("records"), {},
                                                    m_options.services, m_actionsBox);
  m_actionsBox->layout()->addWidget(m_actions);
}

void EnterpriseOperationRecordsWorkspace::showBody() {
  if (m_deviceView) m_deviceView->hide();
  // Leaving the records segment discards the browser with its filters and selection.
  if (m_browser && m_kind != u"records") {
    delete m_browser;
  }
  if (m_kind == u"devices" && m_deviceView) {
    if (m_reports) m_reports->hide();
    // Added to the layout on the first showing only; later switches just hide and show the same
    // widget.
    if (m_layout->indexOf(m_deviceView) < 0) m_layout->addWidget(m_deviceView, 1);
    m_deviceView->show();
  } else if (m_kind != u"records" && m_options.reportRepository) {
    if (!m_reports) {
      m_reports = new OperationReports420View(m_options.reportRepository, m_kind, m_options.services, m_options.isCurrent, this);
      m_layout->addWidget(m_reports, 1);
    }
    // One report view serves both weekly and monthly, so a view kept from an earlier visit has to
    // be told the kind now chosen.
    m_reports->setKind(m_kind);
    m_reports->show();
  } else {
    if (m_reports) m_reports->hide();
    if (!m_browser) {
      EnterpriseRecordBrowserOptions options;
      options.onOpen = m_options.onOpen;
      options.searchable = m_options.searchable;
      options.outletFilters = true;
      if (m_options.reportRepository) {
        // Copies are captured instead of this, so the callback does not depend on the workspace's
        // lifetime and the shared pointer keeps the repository alive for it.
        const auto repository = m_options.reportRepository;
        const OperationDeliveryServices services = m_options.services;
        options.selectionActions = [repository, services](const QList<Json> &selected) -> QWidget * {
          QStringList ids;
          for (const Json &record : selected) {
            const Json *id = json::find(record, "id");
            // A missing or null id still adds an empty string, which keeps ids aligned with
            // selected: records with ids 7, null and 9 give three entries, the middle one empty.
            ids.append(id && !id->is_null() ? json::textOf(*id) : QString());
          }
          return new OperationRecordDeliveryActions420(repository, selected, QStringLiteral("records"), ids, services);
        };
      }
      m_browser = new EnterpriseRecordBrowser(options, this);
      m_browser->setRecords(m_records);
      m_layout->addWidget(m_browser, 1);
    }
    m_browser->show();
  }
  refreshActions();
}

}  // namespace veltro::business
