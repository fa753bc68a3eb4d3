/*
 * Builds and runs a rounded one-line search bar: an icon, a text field and a clear button. What
 * the user types goes to the change callback at once, while text set from code updates the bar
 * without a report. The clear button calls the callbacks itself, as emptying the field from code
 * is silent too. Once a results view is attached, an event filter on the field turns Down and
 * Enter into actions on that view.
 */
#include "kit/app_inline_search.h"

#include "kit/theme.h"
#include "kit/icons.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include "foundation/text/shared_texts.h"

namespace veltro::kit {

AppInlineSearch::AppInlineSearch(const QString &hint, TextCallback onChanged, QWidget *parent, const QString &initialText)
    : QWidget(parent), m_onChanged(std::move(onChanged)) {
  setObjectName(QStringLiteral("app-inline-search"));
  setFixedHeight(56);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(12);
  auto *icon = new QLabel(this);
  icon->setPixmap(lineIcon(Icon::Search, c.onSurfaceVariant, 24).pixmap(24, 24));
  icon->setFixedSize(24, 24);
  row->addWidget(icon);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QStringLiteral("app-inline-search-field"));
  m_edit->setPlaceholderText(hint);
  m_edit->setAccessibleName(hint);
  // Set before the signals are connected, so the starting text is not reported as a change.
  m_edit->setText(initialText);
  // The bar itself is the field's surface.
  m_edit->setFrame(false);
  m_edit->setProperty("kitRole", QStringLiteral("search-field"));
  row->addWidget(m_edit, 1);
  m_clear = new QToolButton(this);
  m_clear->setObjectName(QStringLiteral("app-inline-search-clear"));
  m_clear->setToolTip(kit::texts::clearSearch());
  m_clear->setAccessibleName(kit::texts::clearSearch());
  m_clear->setIcon(lineIcon(Icon::Close, c.onSurfaceVariant, 20));
  m_clear->setIconSize(QSize(20, 20));
  m_clear->setProperty("kitVariant", QStringLiteral("icon"));
  m_clear->setCursor(Qt::PointingHandCursor);
  row->addWidget(m_clear);
  // textEdited fires for the user's edits and not for setText() or clear(), so a caller may write
  // the text from within its own callback without setting off another report.
  connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) {
    refresh();
    if (m_onChanged) m_onChanged(text);
  });
  connect(m_edit, &QLineEdit::textChanged, this, [this] { refresh(); });
  connect(m_edit, &QLineEdit::returnPressed, this, [this] {
    if (m_onSubmitted) m_onSubmitted(m_edit->text());
  });
  connect(m_clear, &QToolButton::clicked, this, [this] {
    // clear() emits textChanged, which hides this button, but not textEdited, so the callback
    // below has to be called by hand. A clear callback takes the place of the change callback; the
    // two are not both called.
    m_edit->clear();
    if (m_onClear) {
      m_onClear();
    } else if (m_onChanged) {
      m_onChanged(QString());
    }
  });
  refresh();
}

QString AppInlineSearch::text() const { return m_edit->text(); }

void AppInlineSearch::setText(const QString &text) { m_edit->setText(text); }

void AppInlineSearch::setResults(QAbstractItemView *results) {
  // Held in a QPointer, so a view that is destroyed first reads as null and the filter lets the
  // keys through.
  m_results = results;
  m_edit->installEventFilter(this);
}

bool AppInlineSearch::eventFilter(QObject *watched, QEvent *event) {
  if (watched != m_edit || event->type() != QEvent::KeyPress || !m_results || !m_results->isVisible() ||
      !m_results->model()) {
    return QWidget::eventFilter(watched, event);
  }
  auto *key = static_cast<QKeyEvent *>(event);
  // Enter on the number pad carries KeypadModifier, so that bit is masked out; with Shift, Ctrl or
  // Alt held the field keeps the key.
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return QWidget::eventFilter(watched, event);
  const bool down = key->key() == Qt::Key_Down;
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  // A field that submits its text keeps Enter for that.
  if (!down && !(enter && !m_onSubmitted)) return QWidget::eventFilter(watched, event);
  const QModelIndex root = m_results->rootIndex();
  if (m_results->model()->rowCount(root) == 0) return QWidget::eventFilter(watched, event);
  if (!m_results->currentIndex().isValid()) m_results->setCurrentIndex(m_results->model()->index(0, 0, root));
  if (down) {
    m_results->setFocus(Qt::TabFocusReason);
    m_results->scrollTo(m_results->currentIndex());
  } else {
    // The list opens its current row as if Enter had been pressed on it.
    QKeyEvent press(QEvent::KeyPress, key->key(), Qt::NoModifier);
    QCoreApplication::sendEvent(m_results, &press);
  }
  return true;
}

void AppInlineSearch::refresh() { m_clear->setVisible(!m_edit->text().isEmpty()); }

void AppInlineSearch::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  QPainterPath path;
  // Half the fixed height of 56 gives a radius of 28, so both ends are half circles.
  path.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  painter.fillPath(path, c.surfaceContainerHigh.isValid() ? c.surfaceContainerHigh : c.surface);
}

}  // namespace veltro::kit
