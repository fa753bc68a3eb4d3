#pragma once
// One record as a formal document card: the title, the metadata lines, the value table, the data
// sources and the footer notes. Padding 28 from 600 pixels of width, 12 below.
// Element keys: "formal-record-document", "record-document-title", "record-document-meta",
// "record-document-source", "record-document-footer".

#include "foundation/json/json.h"
#include "records/models/enterprise_form_values.h"

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace veltro::business {

class EnterpriseRecordValueTable;

class EnterpriseRecordDocument : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidePadding = 28;
  static constexpr int kNarrowPadding = 12;
  static constexpr int kWideFrom = 600;

  EnterpriseRecordDocument(const QString &title, const records::TextPairs &metadata, const records::TextPairs &footer,
                           const Json &fields, const Json &values, QWidget *parent = nullptr);

  [[nodiscard]] int padding() const { return m_padding; }
  [[nodiscard]] EnterpriseRecordValueTable *valueTable() const { return m_table; }
  [[nodiscard]] QList<QLabel *> metadataLines() const { return m_meta; }
  [[nodiscard]] QList<QLabel *> footerLines() const { return m_footer; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  QVBoxLayout *m_layout = nullptr;
  EnterpriseRecordValueTable *m_table = nullptr;
  QList<QLabel *> m_meta;
  QList<QLabel *> m_footer;
  int m_padding = kWidePadding;
};

}  // namespace veltro::business
