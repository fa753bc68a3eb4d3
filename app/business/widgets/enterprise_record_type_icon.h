#pragma once
// The small painted page that tells a record's kind (recording, daily report, production-period
// record, weekly or monthly report) in its colour; a plain business record shows the document badge
// of "记录.docx". Its height is width × 40 / 36. Used by the record browser, the report list and
// the report document's title.

#include "foundation/json/json.h"
#include "records/models/enterprise_record_kind.h"

#include <QWidget>
#include <optional>

class QPainter;

namespace veltro::business {

// Draws the kind's page into `box` (the shapes are on a 36 x 40 grid scaled to the box).
void paintRecordTypeIcon(QPainter &painter, const QRectF &box, records::EnterpriseRecordKind kind);
// The kind of a record for its icon; none for a plain record and for one whose period maps are not
// maps (that record's icon is not drawn).
[[nodiscard]] std::optional<records::EnterpriseRecordKind> recordIconKind(const Json &record, bool *unreadable = nullptr);
// Draws the icon of a record (the kind's page, else the document badge; nothing when unreadable).
void paintRecordIcon(QPainter &painter, const QRectF &box, const Json &record);

class EnterpriseRecordTypeIcon : public QWidget {
  Q_OBJECT

 public:
  EnterpriseRecordTypeIcon(const Json &record, int width, QWidget *parent = nullptr);
  [[nodiscard]] std::optional<records::EnterpriseRecordKind> kind() const { return m_kind; }
  [[nodiscard]] bool isBadge() const { return !m_kind && !m_unreadable; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
  // width × 40 / 36 (26.67 for 24).
  [[nodiscard]] static qreal heightFor(qreal width) { return width * 40.0 / 36.0; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  Json m_record;
  int m_width;
  std::optional<records::EnterpriseRecordKind> m_kind;
  bool m_unreadable = false;
};

}  // namespace veltro::business
