/*
 * Lays a filled record out as a bordered page: a centred title, metadata lines, the value table, a
 * source line and footer lines, stacked in one vertical layout. The constructor builds all of it
 * once from its arguments. Later resizes change only the margins, and painting draws the rounded
 * card behind the child widgets.
 */
#include "business/widgets/enterprise_record_document.h"

#include "records/enterprise_record_html.h"
#include "business/widgets/enterprise_record_value_table.h"
#include "kit/theme.h"
#include "kit/scaled_font.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

QLabel *line(const QString &text, const QString &key, QWidget *parent, bool small) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(key);
  // Record text is shown literally: QLabel's default format detection would render a value such as
  // "<b>x</b>" as bold markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (small) {
    QFont font = label->font();
    font = kit::scaledFont(font, 0.9);
    label->setFont(font);
  }
  return label;
}

}  // namespace

EnterpriseRecordDocument::EnterpriseRecordDocument(const QString &title, const records::TextPairs &metadata,
                                                   const records::TextPairs &footer, const Json &fields,
                                                   const Json &values, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("formal-record-document"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(m_padding, m_padding, m_padding, m_padding);
  m_layout->setSpacing(0);
  QLabel *heading = line(title, QStringLiteral("record-document-title"), this, false);
  heading->setAlignment(Qt::AlignCenter);
  QFont big = kit::scaledFont(heading->font(), 1.45);
  big.setWeight(QFont::DemiBold);
  heading->setFont(big);
  m_layout->addWidget(heading);
  m_layout->addSpacing(20);
  for (const auto &[key, value] : metadata) {
    // A value of only spaces counts as missing and gets the placeholder; other values keep their
    // own spacing. Footer values get no such placeholder.
    const QString shown = value.trimmed().isEmpty() ? QStringLiteral("未记录") : value;
    QLabel *meta = line(key + QStringLiteral("：") + shown, QStringLiteral("record-document-meta"), this, false);
    m_meta.append(meta);
    m_layout->addWidget(meta);
    m_layout->addSpacing(8);
  }
  m_layout->addSpacing(8);
  m_table = new EnterpriseRecordValueTable(fields, values, false, this);
  m_layout->addWidget(m_table);
  m_layout->addSpacing(16);
  QString source;
  // An exception here must not escape the constructor; the source line then still appears, with
  // nothing after its label.
  try {
    source = records::recordDocumentSource(fields, values);
  } catch (const std::exception &) {
    source.clear();
  }
  m_layout->addWidget(line(QStringLiteral("数据来源：") + source, QStringLiteral("record-document-source"), this, true));
  for (const auto &[key, value] : footer) {
    m_layout->addSpacing(8);
    QLabel *note = line(key + QStringLiteral("：") + value, QStringLiteral("record-document-footer"), this, true);
    m_footer.append(note);
    m_layout->addWidget(note);
  }
}

void EnterpriseRecordDocument::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const int padding = width() >= kWideFrom ? kWidePadding : kNarrowPadding;
  // Margins are set only when the width crosses kWideFrom, so ordinary resizes don't invalidate
  // the layout again.
  if (padding != m_padding) {
    m_padding = padding;
    m_layout->setContentsMargins(padding, padding, padding, padding);
  }
}

void EnterpriseRecordDocument::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  painter.setPen(QPen(colors.outlineVariant, 1));
  painter.setBrush(colors.surface);
  // The 1-wide pen is centred on the outline, so the half-pixel inset keeps it inside the widget:
  // at width 200 the outline runs from 0.5 to 199.5 and the stroke from 0 to 200.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace veltro::business
