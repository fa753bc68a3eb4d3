/*
 * Shows the map's facts as plain text on a rounded card: a title, a status line, an optional error
 * message, a loading ring and a row of chips. Data comes in through setInputs, which writes the
 * labels and rebuilds the chips; the widget keeps no copy of the config or points. The constructor
 * calls it with empty inputs, so the card has text before an owner supplies any. chipTexts reads
 * the chips back from the widget tree.
 */
#include "devices/widgets/ai_device_map_static_preview.h"

#include "kit/app_style.h"
#include "kit/chip.h"
#include "kit/flow_layout.h"
#include "kit/progress_ring.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace veltro::devices {

using monitoring::AiDeviceMapConfig;
using monitoring::AiDeviceMapPoint;

AiDeviceMapStaticPreview::AiDeviceMapStaticPreview(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ai-device-map-preview"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                             kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace8);
  m_title = new QLabel(this);
  m_title->setObjectName(QStringLiteral("ai-device-map-preview-title"));
  kit::setTextStyle(m_title, kit::TextRole::TitleMedium);
  column->addWidget(m_title);
  m_text = new QLabel(this);
  m_text->setObjectName(QStringLiteral("ai-device-map-preview-text"));
  m_text->setTextFormat(Qt::PlainText);
  m_text->setWordWrap(true);
  column->addWidget(m_text);
  m_message = new QLabel(this);
  m_message->setObjectName(QStringLiteral("ai-device-map-preview-message"));
  m_message->setTextFormat(Qt::PlainText);
  m_message->setWordWrap(true);
  kit::setTextColor(m_message, QStringLiteral("error"));
  column->addWidget(m_message);
  m_loading = new kit::ProgressRing(20, this);
  m_loading->setObjectName(QStringLiteral("ai-device-map-preview-loading"));
  column->addWidget(m_loading);
  column->addStretch(1);
  m_chips = new QWidget(this);
  m_chips->setObjectName(QStringLiteral("ai-device-map-preview-chips"));
  // setInputs fetches this layout through m_chips->layout(), so it must be installed before the
  // first call below.
  new kit::FlowLayout(m_chips, 8, 8);
  column->addWidget(m_chips);
  setMinimumHeight(kit::tokens::kAiDeviceMapStaticPreviewMinHeight);
  setInputs(AiDeviceMapConfig{}, {}, std::nullopt, false);
}

void AiDeviceMapStaticPreview::setInputs(const AiDeviceMapConfig &config, const QList<AiDeviceMapPoint> &points,
                                         const std::optional<QString> &message, bool loading) {
  m_title->setText(config.configured ? QStringLiteral("地图预览") : QStringLiteral("地图服务未配置"));
  m_text->setText(config.configured ? QStringLiteral("点位已加载") : config.message.value_or(QStringLiteral("地图服务未配置")));
  // Visibility follows the optional, not its text: an optional holding an empty string still shows
  // the label.
  m_message->setVisible(message.has_value());
  m_message->setText(message.value_or(QString()));
  m_loading->setVisible(loading);
  QLayout *flow = m_chips->layout();
  // takeAt hands over the item but does not delete its widget, so both are deleted here. Deleting
  // the chip at once also keeps old chips out of the findChildren search in chipTexts.
  while (QLayoutItem *item = flow->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  qsizetype hj212 = 0;
  for (const AiDeviceMapPoint &point : points) hj212 += point.isHj212() ? 1 : 0;
  QStringList texts{QStringLiteral("坐标：") + config.coordSystem, QStringLiteral("天地图"),
                    QStringLiteral("点位：%1").arg(points.size())};
  // Five points of which two answer isHj212() give 点位：5, VELTRO：3 and 212监测：2; a line without
  // points gets no chip.
  if (points.size() - hj212 > 0) texts << QStringLiteral("VELTRO：%1").arg(points.size() - hj212);
  if (hj212 > 0) texts << QStringLiteral("212监测：%1").arg(hj212);
  for (const QString &text : texts) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Action, text, m_chips);
    chip->setObjectName(QStringLiteral("ai-device-map-preview-chip"));
    chip->setFocusPolicy(Qt::NoFocus);
    // Facts of the map, nothing to press.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    flow->addWidget(chip);
    // A child created under a parent already on screen starts hidden.
    chip->show();
  }
}

QStringList AiDeviceMapStaticPreview::chipTexts() const {
  QStringList texts;
  for (auto *chip : m_chips->findChildren<kit::Chip *>()) texts << chip->text();
  return texts;
}

void AiDeviceMapStaticPreview::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  p.setPen(QPen(colors.outlineVariant, 1));
  p.setBrush(colors.surfaceContainerLow);
  // Half a pixel of inset puts the 1 px pen on pixel centres: a card 100 px wide gets its border
  // from 0.5 to 99.5, sharp and unclipped.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace veltro::devices
