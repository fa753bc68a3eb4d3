/*
 * Builds the small widgets that project pages are put together from. The free functions return
 * plain widgets without a parent, which the caller must place in a layout or otherwise own. The
 * two row classes are push buttons with a layout of labels inside; the labels let mouse events
 * through so that the button gets the click, and sizeHint is overridden to measure that layout.
 * The expandable section reads and writes its open state through a pointer held by its owner, so
 * the state can outlast the widget.
 */
#include "projects/widgets/project_widgets.h"

#include "kit/button.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::projects {

QWidget *projectHeading(const QString &title, QWidget *button) {
  auto *row = new QWidget;
  auto *layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, kit::tokens::kSpace8, 0, 0);
  auto *label = new QLabel(title, row);
  QFont font = kit::Theme::current().font(kit::TextRole::TitleSmall);
  font.setWeight(QFont::Bold);
  label->setFont(font);
  label->setWordWrap(true);
  // The label takes all spare width, which pushes the button to the end and lets a long title wrap
  // instead of squeezing it.
  layout->addWidget(label, 1);
  if (button) {
    button->setParent(row);
    layout->addWidget(button, 0, Qt::AlignRight | Qt::AlignVCenter);
  }
  return row;
}

kit::Button *projectTextButton(const QString &text, const QString &key, QIcon icon) {
  auto *button = new kit::Button(text, kit::ButtonVariant::Text);
  button->setObjectName(key);
  if (!icon.isNull()) button->setIcon(icon);
  return button;
}

QLabel *projectNote(const QString &text, const QString &key) {
  auto *label = new QLabel(text);
  // Without a key the object name stays unset.
  if (!key.isEmpty()) label->setObjectName(key);
  label->setWordWrap(true);
  label->setFont(kit::Theme::current().font(kit::TextRole::BodySmall));
  return label;
}

QLabel *projectErrorLine(const QString &key) {
  auto *label = new QLabel;
  label->setObjectName(key);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kit::Theme::current().colors().error);
  label->setPalette(palette);
  // Starts hidden and empty; the caller sets the text and shows it when there is an error.
  label->hide();
  return label;
}

// Counts laid-out lines, wrapped ones included, and fixes the editor's height to that count within
// the limits. With limits 1 and 4, six lines are shown as four. At a line spacing of 18 and a
// document margin of 4 that makes 18 * 4 + 32 + 8 = 112.
void fitTextLines(QPlainTextEdit *edit, int minLines, int maxLines) {
  const auto fit = [edit, minLines, maxLines] {
    int lines = 0;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
      // A block whose layout is missing or has no lines yet still counts as one, so an empty text
      // is one line high.
      lines += qMax(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    const int shown = qBound(minLines, lines, maxLines);
    // The kit's frame and padding around the lines (the viewport's own size lags behind a change).
    constexpr int chrome = 32;
    const int margin = int(2 * edit->document()->documentMargin());
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * shown + chrome + margin);
  };
  QObject::connect(edit, &QPlainTextEdit::textChanged, edit, fit);
  // Wrapping can change without an edit, for instance when the editor gets narrower, so the
  // document's size is watched as well as its text. The editor is the context of both connections,
  // which therefore end with it.
  QObject::connect(edit->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, edit, fit);
  // Neither signal has fired yet for text that was set earlier, so the first height is set
  // directly.
  fit();
}

ProjectMaterialRow::ProjectMaterialRow(const QString &name, const QString &key, QWidget *trailing, QWidget *parent)
    : QPushButton(parent) {
  setObjectName(key);
  setFlat(true);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(name);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace6, kit::tokens::kSpace8, kit::tokens::kSpace6);
  layout->setSpacing(kit::tokens::kSpace10);
  const QColor color = palette().color(QPalette::WindowText);
  auto *icon = new QLabel(this);
  icon->setPixmap(kit::lineIcon(kit::Icon::Description, color, 20).pixmap(20, 20));
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(icon, 0, Qt::AlignVCenter);
  m_name = new QLabel(name, this);
  m_name->setObjectName(key + QStringLiteral("-name"));
  m_name->setWordWrap(true);
  m_name->setAttribute(Qt::WA_TransparentForMouseEvents);
  // At most two lines.
  m_name->setMaximumHeight(m_name->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlack);
  layout->addWidget(m_name, 1);
  // A given trailing widget is taken over as a child and keeps its own mouse handling, so a button
  // there can be clicked apart from the row. The default chevron lets clicks through to the row.
  if (trailing) {
    m_trailing = trailing;
    trailing->setParent(this);
  } else {
    auto *chevron = new QLabel(this);
    chevron->setPixmap(kit::lineIcon(kit::Icon::ChevronRight, color, 18).pixmap(18, 18));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_trailing = chevron;
  }
  layout->addWidget(m_trailing, 0, Qt::AlignVCenter);
}

// QPushButton derives its own hint from its text and icon, both unset here, so the hint comes from
// the layout. The height is computed for the current width, but for no less than 240, so a row not
// yet laid out does not ask for the height of a very narrow one.
QSize ProjectMaterialRow::sizeHint() const {
  const QSize inner = layout()->sizeHint();
  return {qMax(160, inner.width()), qMax(40, heightForWidth(qMax(width(), 240)))};
}

int ProjectMaterialRow::heightForWidth(int width) const {
  // What is left for the name after the fixed parts and the trailing widget. For a row 240 wide
  // with a trailing widget of 18 that is 240 - 16 - 20 - 20 - 18 = 166. These numbers must follow
  // the margins, spacing and icon size set in the constructor.
  const int nameWidth = qMax(40, width - 16 - 20 - 20 - (m_trailing ? m_trailing->sizeHint().width() : 0));
  return qMax(40, qMin(m_name->heightForWidth(nameWidth), m_name->maximumHeight()) + 12);
}

// Delegates with a null icon, so the other constructor adds no mark, and then adds the calendar
// itself. Passing the calendar on would need the palette before the base widget exists.
ProjectDateRow::ProjectDateRow(const QString &label, const QString &value, const QString &key, QWidget *parent)
    : ProjectDateRow(label, value, key, QIcon(), parent) {
  addMark(kit::lineIcon(kit::Icon::Calendar, palette().color(QPalette::WindowText), 20));
}

ProjectDateRow::ProjectDateRow(const QString &label, const QString &value, const QString &key, const QIcon &icon, QWidget *parent)
    : QPushButton(parent) {
  setObjectName(key);
  setFlat(true);
  setAccessibleName(label);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace6, kit::tokens::kSpace8, kit::tokens::kSpace6);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  auto *caption = new QLabel(label, this);
  caption->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(caption);
  m_value = new QLabel(value, this);
  m_value->setObjectName(key + QStringLiteral("-value"));
  m_value->setFont(kit::Theme::current().font(kit::TextRole::BodySmall));
  m_value->setAttribute(Qt::WA_TransparentForMouseEvents);
  texts->addWidget(m_value);
  layout->addLayout(texts, 1);
  if (!icon.isNull()) addMark(icon);
}

// Needs the row's layout to be in place already. The mark is added after the texts, which take the
// spare width, so it ends up at the far end.
void ProjectDateRow::addMark(const QIcon &icon) {
  auto *mark = new QLabel(this);
  mark->setPixmap(icon.pixmap(20, 20));
  mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout()->addWidget(mark);
}

// As in the material row, the layout inside decides the size, with a minimum of 160 by 48.
QSize ProjectDateRow::sizeHint() const {
  const QSize inner = layout()->sizeHint();
  return {qMax(160, inner.width()), qMax(48, inner.height())};
}

// The pointer must not be null and must stay valid as long as this widget, since it is read here
// and written on each toggle.
ProjectExpandable::ProjectExpandable(const QString &title, const QString &key, bool *open, QIcon icon, QWidget *parent)
    : QWidget(parent), m_open(open) {
  setObjectName(key);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace8);
  m_header = new QToolButton(this);
  m_header->setObjectName(key + QStringLiteral("-header"));
  m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_header->setAutoRaise(true);
  m_header->setCheckable(true);
  m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (!icon.isNull()) m_header->setIcon(icon);
  m_header->setText(title);
  layout->addWidget(m_header);
  m_content = new QWidget(this);
  m_content->setObjectName(key + QStringLiteral("-content"));
  m_contentLayout = new QVBoxLayout(m_content);
  m_contentLayout->setContentsMargins(kit::tokens::kSpace8, 0, 0, 0);
  m_contentLayout->setSpacing(kit::tokens::kSpace8);
  layout->addWidget(m_content);
  connect(m_header, &QToolButton::toggled, this, [this](bool checked) {
    *m_open = checked;
    apply();
  });
  m_header->setChecked(*m_open);
  // setChecked emits toggled only when the state changes. A section that starts closed gets no
  // signal, so the content has to be hidden and the arrow set here.
  apply();
}

void ProjectExpandable::setTitle(const QString &title) { m_header->setText(title); }

// Brings the content and the arrow in line with the stored state, the single source for both.
void ProjectExpandable::apply() {
  m_content->setVisible(*m_open);
  m_header->setArrowType(*m_open ? Qt::DownArrow : Qt::RightArrow);
}

}  // namespace veltro::projects
