/*
 * Builds the column of buttons under a failed preview and keeps its texts and arrangement current.
 * The constructor picks one of two layouts by whether an open callback was given, and refresh()
 * tests that same callback, so the two agree on whether m_retry exists. Changes of the opening
 * state go through refresh(), changes of width through arrange().
 */
#include "files/widgets/preview_error_actions.h"

#include "kit/button.h"
#include "foundation/text/shared_texts.h"
#include "kit/tokens.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace veltro::files {

PreviewErrorActions::PreviewErrorActions(Actions actions, QWidget *parent)
    : QWidget(parent), m_actions(std::move(actions)) {
  setObjectName(QStringLiteral("file-preview-error-actions"));
  setMaximumWidth(kMaximumWidth);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  m_primary = new kit::Button(QString(), kit::ButtonVariant::Filled, this);
  m_primary->setSize(kit::ButtonSize::Large);
  m_primary->setMinimumHeight(kit::tokens::kButtonLargeHeight);
  column->addWidget(m_primary);
  m_secondary = new QBoxLayout(QBoxLayout::LeftToRight);
  m_secondary->setSpacing(kit::tokens::kSpace12);
  column->addLayout(m_secondary);
  // With an open callback the large button opens and retry moves to the secondary row. Without one
  // the large button is itself the retry and m_retry stays null.
  if (m_actions.openWithLocalApp) {
    m_primary->setObjectName(QStringLiteral("file-preview-open-with"));
    connect(m_primary, &QPushButton::clicked, this, [this] { m_actions.openWithLocalApp(); });
    m_retry = new kit::Button(kit::texts::retry(), kit::ButtonVariant::Outlined, this);
    m_retry->setObjectName(QStringLiteral("file-preview-retry"));
    m_retry->setMinimumHeight(kit::tokens::kButtonLargeHeight);
    connect(m_retry, &QPushButton::clicked, this, [this] {
      // Calling an empty std::function throws, so retry and download are tested at the click. The
      // open callback was already tested by the branch.
      if (m_actions.retry) m_actions.retry();
    });
    m_secondary->addWidget(m_retry, 1);
  } else {
    m_primary->setObjectName(QStringLiteral("file-preview-retry"));
    connect(m_primary, &QPushButton::clicked, this, [this] {
      if (m_actions.retry) m_actions.retry();
    });
  }
  m_download = new kit::Button(QStringLiteral("下载原文件"), kit::ButtonVariant::Outlined, this);
  m_download->setObjectName(QStringLiteral("file-preview-error-download"));
  m_download->setMinimumHeight(kit::tokens::kButtonLargeHeight);
  connect(m_download, &QPushButton::clicked, this, [this] {
    if (m_actions.download) m_actions.download();
  });
  m_secondary->addWidget(m_download, 1);
  // The primary button was made with an empty text; this gives it its first one.
  refresh();
}

void PreviewErrorActions::setOpening(bool opening) {
  m_opening = opening;
  refresh();
}

void PreviewErrorActions::refresh() {
  if (m_actions.openWithLocalApp) {
    m_primary->setText(m_opening ? QStringLiteral("正在打开…") : QStringLiteral("用本机应用打开"));
    m_primary->setBusy(m_opening);
    m_retry->setEnabled(!m_opening);
  } else {
    m_primary->setText(kit::texts::retry());
  }
  // Set again on each refresh, so the accessible name follows the text while opening.
  m_primary->setAccessibleName(m_primary->text());
}

void PreviewErrorActions::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  arrange(event->size().width());
}

void PreviewErrorActions::arrange(int width) {
  const bool sideBySide = width >= kSideBySideWidth;
  // Only crossing the threshold touches the layout. m_sideBySide starts true, matching the
  // LeftToRight row of the constructor: a first width of 336 changes nothing, 335 stacks the row.
  if (sideBySide == m_sideBySide) return;
  m_sideBySide = sideBySide;
  m_secondary->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

}  // namespace veltro::files
