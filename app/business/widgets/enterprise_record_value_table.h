#pragma once
// A record's fields and values as a three-column table ("记录项目", "记录值", "单位") built from
// the record's document rows, with the data-source line under it when asked. It is the read-only
// form of the record field form and part of the document card.
//
// Element keys: "record-value-table", each value cell "record-value-<row key>" and its selectable
// text "record-text-<row key>", the source line "record-value-source".

#include "foundation/json/json.h"
#include "records/enterprise_record_html.h"

#include <QWidget>

class QGridLayout;
class QLabel;

namespace veltro::business {

class EnterpriseRecordValueTable : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kUnitMinWidth = 68;

  EnterpriseRecordValueTable(const Json &fields, const Json &values, bool showSource, QWidget *parent = nullptr);

  [[nodiscard]] const QList<records::RecordDocumentRow> &rows() const { return m_rows; }
  [[nodiscard]] QLabel *sourceLabel() const { return m_source; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QList<records::RecordDocumentRow> m_rows;
  QWidget *m_grid = nullptr;
  QGridLayout *m_layout = nullptr;
  QLabel *m_source = nullptr;
};

}  // namespace veltro::business
