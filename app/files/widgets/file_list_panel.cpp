/*
 * Builds a list page with an optional header, a "load more" button and state views, and floats one
 * button over the current row. The row buttons are children of the list's viewport, and
 * placeRowButtons() decides which one shows and where. Changes of the current row, scrolling and
 * resizing lead back to it. The event filter also turns a right click or the Menu key into the row
 * menu.
 */
#include "files/widgets/file_list_panel.h"

#include "files/widgets/file_row_delegate.h"
#include "foundation/async/guarded.h"
#include "foundation/log/logging.h"
#include "kit/app_menu.h"
#include "kit/button.h"
#include "kit/list_view.h"
#include "kit/state_view.h"
#include "foundation/text/shared_texts.h"
#include "foundation/lists/keyed_list_model.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QVBoxLayout>

VELTRO_DECLARE_LOG_AREA(lcFileListPanel)
VELTRO_LOG_AREA(lcFileListPanel, "FileListPanel")

namespace veltro::files {

namespace {
// Room at the end of a row for the button that stands over it.
constexpr int kRowButtonReserve = 44;
constexpr int kRowButtonInset = 4;
}  // namespace

FileListPanel::FileListPanel(const QString &key, QAbstractItemModel *model, QWidget *parent) : QWidget(parent) {
  auto *content = new QWidget(this);
  m_content = new QVBoxLayout(content);
  m_content->setContentsMargins(0, 0, 0, 0);
  m_content->setSpacing(0);
  m_list = new kit::ListView(content);
  m_list->setObjectName(key + QStringLiteral("-list"));
  m_delegate = new FileRowDelegate(m_list);
  m_delegate->setTrailingReserve(kRowButtonReserve);
  m_list->setItemDelegate(m_delegate);
  m_list->setModel(model);
  // Both are watched because key presses reach the list itself, while mouse presses and resizes
  // reach its viewport.
  m_list->installEventFilter(this);
  m_list->viewport()->installEventFilter(this);
  // Must follow setModel(), which gives the view a new selection model; a connection made earlier,
  // or a model set later, would leave this listening to the wrong one.
  connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { placeRowButtons(); });
  connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRowButtons(); });
  m_content->addWidget(m_list, 1);

  m_rowMenu = new kit::AppPopupMenuButton(m_list->viewport());
  m_rowMenu->setObjectName(key + QStringLiteral("-row-menu"));
  m_rowButtons << m_rowMenu;

  m_loadMore = new kit::Button(kit::texts::loadMore(), kit::ButtonVariant::Text, content);
  m_loadMore->setObjectName(key + QStringLiteral("-load-more"));
  m_content->addWidget(m_loadMore, 0, Qt::AlignHCenter);

  m_states = new kit::StateView(key, content, this);
  m_states->setPageNames({.message = key + QStringLiteral("-state-text"),
                          .contentError = key + QStringLiteral("-inline-error"),
                          .contentErrorText = key + QStringLiteral("-inline-error-text"),
                          .contentRetry = key + QStringLiteral("-inline-retry")});
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_states);
}

void FileListPanel::setHeader(QWidget *header) {
  header->setParent(m_list->parentWidget());
  m_content->insertWidget(0, header);
}

// The button becomes a child of the viewport so that its geometry shares the coordinates of
// visualRect(), and stays hidden until the chooser picks it.
void FileListPanel::addRowButton(QWidget *button) {
  button->setParent(m_list->viewport());
  button->hide();
  m_rowButtons << button;
}

// Shows at most one button. The chooser must return one that was registered, as the loop makes
// only those visible; without a chooser, a current row or a visible list, all are hidden.
void FileListPanel::placeRowButtons() {
  const QModelIndex current = m_list->currentIndex();
  QWidget *shown = current.isValid() && m_list->isVisible() && m_chooseRowButton ? m_chooseRowButton() : nullptr;
  for (QWidget *button : m_rowButtons) button->setVisible(button == shown);
  if (!shown) return;
  const QRect rect = m_list->visualRect(current);
  const QSize size = shown->sizeHint();
  // For a row from x 0 to 399 and a button 36 wide, x is 399 - 36 - 4 = 359; vertically the button
  // is centred on the row.
  shown->setGeometry(rect.right() - size.width() - kRowButtonInset, rect.center().y() - size.height() / 2, size.width(),
                     size.height());
  shown->raise();
}

void FileListPanel::showLoadMore(bool shown, bool enabled, bool loading, bool failed, const QString &idleText) {
  m_loadMore->setVisible(shown);
  m_loadMore->setEnabled(enabled);
  m_loadMore->setBusy(loading);
  // Loading wins over failed, and failed over the idle text.
  m_loadMore->setText(loading ? kit::texts::loading() : (failed ? kit::texts::reload() : idleText));
}

void FileListPanel::openRowMenu() {
  // A hidden menu button means the chooser gave the current row another button or none, so nothing
  // opens.
  if (m_rowMenu->isVisible()) async::runDetached(lcFileListPanel, m_rowMenu->showMenu());
}

bool FileListPanel::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
    const bool wide = m_list->viewport()->width() >= kWideRow;
    // Listeners hear only of a crossing of kWideRow, not of each resize; the button is placed
    // after they have been told.
    if (wide != m_wide) {
      m_wide = wide;
      Q_EMIT wideChanged();
    }
    placeRowButtons();
    Q_EMIT viewportResized();
  }
  if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
    const QModelIndex index = m_list->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
    if (index.isValid()) {
      m_list->setCurrentKey(index.data(kit::KeyRole).toString());
      // Called directly because currentChanged does not fire when the clicked row was already
      // current, and openRowMenu() depends on the button being visible by now.
      placeRowButtons();
      openRowMenu();
    }
    // Right presses are consumed even over empty space, so the list does not handle them itself.
    return true;
  }
  if (watched == m_list && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Menu) {
    openRowMenu();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace veltro::files
