/*
 * Builds the bar's widgets once and afterwards changes just their text, visibility and enabled
 * state. The constructor wires the clicks and ends with refresh(), which derives what is shown
 * from m_parameters; setParameters() replaces those parameters and runs it again. The click
 * handlers read m_parameters at the moment of the click, so callbacks handed over later take
 * effect without reconnecting.
 */
#include "business/widgets/enterprise_record_form_actions.h"

#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

EnterpriseRecordFormActions::EnterpriseRecordFormActions(Parameters parameters, QWidget *parent)
    : QWidget(parent), m_parameters(std::move(parameters)) {
  setObjectName(QStringLiteral("record-form-actions"));
  // paintEvent() fills the background from the current theme, so no style sheet background is
  // asked for.
  setAttribute(Qt::WA_StyledBackground, false);
  auto *outer = new QHBoxLayout(this);
  outer->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace12, kit::tokens::kSpace24, kit::tokens::kSpace12);
  auto *content = new QWidget(this);
  content->setMaximumWidth(kMaxContentWidth);
  outer->addWidget(content);
  auto *row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kit::tokens::kSpace12);
  auto *left = new QWidget(content);
  auto *flow = new kit::FlowLayout(left, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  m_draft = new kit::Button(kit::texts::saveDraft(), kit::ButtonVariant::Text, left);
  m_draft->setObjectName(QStringLiteral("record-save-draft"));
  connect(m_draft, &QPushButton::clicked, this, [this] {
    if (m_parameters.onSaveDraft) m_parameters.onSaveDraft();
  });
  m_statusButton = new kit::Button(QString(), kit::ButtonVariant::Text, left);
  m_statusButton->setObjectName(QStringLiteral("record-form-status"));
  connect(m_statusButton, &QPushButton::clicked, this, [this] {
    if (m_parameters.onStatusTap) m_parameters.onStatusTap();
  });
  m_statusLabel = new QLabel(left);
  // Shares its object name with the status button. refresh() shows at most one of the two, so a
  // search by name has to check visibility as well.
  m_statusLabel->setObjectName(QStringLiteral("record-form-status"));
  m_statusLabel->setTextFormat(Qt::PlainText);
  kit::setTextColor(m_statusLabel, QStringLiteral("onSurfaceVariant"));
  // The flow puts its items at the top of the line: as tall as the button, the text stays level with it.
  m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_statusLabel->setMinimumHeight(m_draft->sizeHint().height());
  flow->addWidget(m_draft);
  flow->addWidget(m_statusButton);
  flow->addWidget(m_statusLabel);
  row->addWidget(left, 1);
  m_submit = new kit::Button(QString(), kit::ButtonVariant::Filled, content);
  m_submit->setObjectName(QStringLiteral("record-submit"));
  m_submit->setMinimumSize(kit::tokens::kEnterpriseRecordFormActionsSubmitMinWidth, kit::tokens::kButtonLargeHeight);
  m_submit->setDefault(true);
  connect(m_submit, &QPushButton::clicked, this, [this] {
    // Repeats the saving condition that refresh() applies to the enabled state, so no second
    // submit starts while a save is running, even if something else enabled the button.
    if (m_parameters.onSubmit && !m_parameters.saving) m_parameters.onSubmit();
  });
  row->addWidget(m_submit, 0, Qt::AlignRight | Qt::AlignVCenter);
  refresh();
}

void EnterpriseRecordFormActions::setParameters(Parameters parameters) {
  m_parameters = std::move(parameters);
  refresh();
}

void EnterpriseRecordFormActions::refresh() {
  const Parameters &p = m_parameters;
  m_draft->setVisible(p.showSaveDraft);
  m_draft->setEnabled(!p.saving && bool(p.onSaveDraft));
  const bool status = p.statusText.has_value();
  // A status text with a tap callback appears as the button, one without a callback as the label,
  // and no text hides both. An empty string still counts as a status, since has_value() decides.
  m_statusButton->setVisible(status && bool(p.onStatusTap));
  m_statusLabel->setVisible(status && !p.onStatusTap);
  m_statusButton->setText(p.statusText.value_or(QString()));
  m_statusLabel->setText(p.statusText.value_or(QString()));
  // submitLabel itself stays untouched in m_parameters, so the normal label returns with the first
  // parameters that have saving off.
  m_submit->setText(p.saving ? kit::texts::saving() : p.submitLabel);
  m_submit->setEnabled(!p.saving && bool(p.onSubmit));
}

void EnterpriseRecordFormActions::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  painter.fillRect(rect(), colors.surface);
  // The one-pixel divider goes on after the surface fill, which would otherwise cover it.
  painter.fillRect(QRect(0, 0, width(), 1), colors.outlineVariant);
}

}  // namespace veltro::business
