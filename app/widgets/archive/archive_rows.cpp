/*
 * Shows the archive's rows and its message card. A row widget is built for one kind of entry, and
 * present() then fills it as often as needed, so a list can reuse it for another entry of the same
 * kind. Clicks leave through one handler as the entry's key and an action name; the row itself
 * changes nothing in the archive. For files, relayout() moves the details between columns and the
 * subtitle as the width changes.
 */
#include "widgets/archive/archive_rows.h"

#include "widgets/kit/elided_label.h"

#include "widgets/files/file_type_icon.h"
#include "widgets/kit/app_style.h"
#include "widgets/kit/button.h"
#include "widgets/kit/icons.h"
#include "widgets/shell/shell_icons.h"
#include "widgets/kit/theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::archive {

// Units step by 1024 with one decimal: 1536 gives "1.5 KB" and 1073741824 gives "1.0 GB". Zero and
// negative sizes give an empty text, which callers show as no size.
QString archiveSizeText(qint64 bytes) {
  if (bytes < 1) return {};
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1048576) return QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', 1));
  if (bytes >= 1073741824) return QStringLiteral("%1 GB").arg(QString::number(bytes / 1073741824.0, 'f', 1));
  return QStringLiteral("%1 MB").arg(QString::number(bytes / 1048576.0, 'f', 1));
}

// The key tells the base model which entries are the same row when the list changes.
ArchiveRowModel::ArchiveRowModel(QObject *parent)
    : KeyedListModel<ArchiveRowEntry>([](const ArchiveRowEntry &entry) { return entry.key; }, parent) {}

QVariant ArchiveRowModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ArchiveRowEntry &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return row.title;
    case Qt::ToolTipRole:
      return row.subtitle;
    default:
      return KeyedListModel::data(index, role);
  }
}

namespace {

// A wrapping label. The Ignored policy keeps a long text from widening the row: the label takes
// the width it is given and wraps within it.
QLabel *makeLabel(QWidget *parent, kit::TextRole role, const QString &color = {}) {
  auto *label = new QLabel(parent);
  kit::setTextStyle(label, role);
  if (!color.isEmpty()) kit::setTextColor(label, color);
  label->setWordWrap(true);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMinimumWidth(40);
  return label;
}

// The one-line counterpart of makeLabel(), for rows that occur in large numbers.
kit::ElidedLabel *makeLineLabel(QWidget *parent, kit::TextRole role, const QString &color = {}) {
  auto *label = new kit::ElidedLabel(1, parent);
  kit::setTextStyle(label, role);
  if (!color.isEmpty()) kit::setTextColor(label, color);
  label->setMinimumWidth(40);
  return label;
}

QToolButton *makeToolButton(QWidget *parent, const QString &text, const QString &tooltip) {
  auto *button = new QToolButton(parent);
  button->setText(text);
  button->setToolTip(tooltip);
  // The button's text is a bare symbol such as "↓", so the tooltip serves as the name for screen
  // readers.
  button->setAccessibleName(tooltip);
  button->setAutoRaise(true);
  button->setMinimumSize(40, 40);
  return button;
}

}  // namespace

// The kind decides which parts exist and cannot change later. Code that fills the row must touch
// only the parts made for its kind.
ArchiveRowWidget::ArchiveRowWidget(ArchiveRowEntry::Kind kind, ArchiveRowHandler handler, QWidget *parent)
    : QFrame(parent), m_kind(kind), m_handler(std::move(handler)) {
  setMinimumHeight(58);
  auto *line = new QHBoxLayout(this);
  line->setContentsMargins(12, 8, 8, 8);
  line->setSpacing(12);
  if (kind == ArchiveRowEntry::Kind::material) {
    m_tick = new QCheckBox(this);
    // clicked comes from the user alone; toggled would also fire when present() sets the check
    // mark, and report a tick nobody made.
    connect(m_tick, &QCheckBox::clicked, this, [this] { emitAction(QStringLiteral("tick")); });
    line->addWidget(m_tick);
    m_icon = new files::FileTypeIcon(QString(), std::nullopt, 36, this);
    line->addWidget(m_icon);
  } else {
    auto *glyph = new QLabel(this);
    glyph->setFixedSize(36, 36);
    glyph->setAlignment(Qt::AlignCenter);
    // The tint is taken once, so the glyph keeps the colour the palette had when the row was
    // built.
    const QColor tint = palette().color(QPalette::WindowText);
    const QIcon icon = kind == ArchiveRowEntry::Kind::directory ? kit::lineIcon(kit::Icon::FolderShared, tint, 24)
                       : kind == ArchiveRowEntry::Kind::task    ? shell::shellIcon(shell::ShellIcon::Hourglass, tint, 24)
                       : kind == ArchiveRowEntry::Kind::issue   ? kit::lineIcon(kit::Icon::Info, tint, 24)
                                                                : kit::lineIcon(kit::Icon::CheckCircle, tint, 24);
    glyph->setPixmap(icon.pixmap(24, 24));
    line->addWidget(glyph);
  }
  auto *column = new QVBoxLayout;
  column->setSpacing(2);
  // Files and directories come by the thousand: their lines are one line each, cut with an
  // ellipsis (the whole text as the tooltip), so a long list lays out without measuring text.
  const bool listRow = kind == ArchiveRowEntry::Kind::material || kind == ArchiveRowEntry::Kind::directory;
  if (listRow) {
    // The line pointers and the general pointers name the same labels. setLine() needs the first
    // to set an elided text; visibility and tooltips go through the second.
    m_titleLine = makeLineLabel(this, kit::TextRole::TitleSmall);
    m_subtitleLine = makeLineLabel(this, kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
    m_title = m_titleLine;
    m_subtitle = m_subtitleLine;
  } else {
    m_title = makeLabel(this, kit::TextRole::TitleSmall);
    m_subtitle = makeLabel(this, kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
  }
  m_detail = makeLabel(this, kit::TextRole::BodySmall, QStringLiteral("error"));
  column->addWidget(m_title);
  column->addWidget(m_subtitle);
  column->addWidget(m_detail);
  m_note = makeLabel(this, kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
  m_note->hide();
  column->addWidget(m_note);
  if (kind == ArchiveRowEntry::Kind::task) {
    m_progress = new QProgressBar(this);
    // An empty range makes the bar a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(2);
    column->addWidget(m_progress);
  }
  // The text column takes all spare width, which pushes what follows to the right edge.
  line->addLayout(column, 1);
  if (kind == ArchiveRowEntry::Kind::material) {
    m_size = makeLabel(this, kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
    // Fixed widths for size and time keep the columns aligned from one row to the next.
    m_size->setFixedWidth(100);
    m_size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_size->setWordWrap(false);
    m_time = makeLabel(this, kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
    m_time->setFixedWidth(140);
    m_time->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_time->setWordWrap(false);
    line->addWidget(m_size);
    line->addSpacing(20);
    line->addWidget(m_time);
    m_download = makeToolButton(this, QStringLiteral("↓"), QStringLiteral("下载原件"));
    connect(m_download, &QToolButton::clicked, this, [this] { emitAction(QStringLiteral("download")); });
    line->addWidget(m_download);
    m_menu = makeToolButton(this, QStringLiteral("⋮"), QStringLiteral("文件操作"));
    m_menu->setPopupMode(QToolButton::InstantPopup);
    // The menu starts empty; fillMenu() adds the items once an entry is known.
    m_menu->setMenu(new QMenu(m_menu));
    line->addWidget(m_menu);
  } else if (kind == ArchiveRowEntry::Kind::directory) {
    m_size = makeLabel(this, kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
    m_size->setFixedWidth(48);
    m_size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    m_size->setAlignment(Qt::AlignCenter);
    line->addWidget(m_size);
    auto *chevron = new QLabel(QStringLiteral("›"), this);
    chevron->setFixedSize(48, 48);
    chevron->setAlignment(Qt::AlignCenter);
    line->addWidget(chevron);
    setCursor(Qt::PointingHandCursor);
  } else {
    // Only the container is made here, as the buttons depend on the entry and are made in
    // present().
    m_buttonRow = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_buttonRow);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(8);
    // Wide rows keep their buttons at the end; there is room enough for them at 680 and beyond.
    line->addWidget(m_buttonRow);
  }
}

// The key is read at the time of the click, so a reused row reports the entry it shows now. An
// empty handler is allowed and the click is dropped.
void ArchiveRowWidget::emitAction(const QString &action) const {
  if (m_handler) m_handler(m_entry.key, action);
}

// Fills the row from `entry`, whose kind must fit the one the row was built for, because the
// switch goes by the row's own kind.
void ArchiveRowWidget::present(const ArchiveRowEntry &entry) {
  // Must be compared before the entry is stored on the next line, or it would always be false.
  const bool keyChanged = m_entry.key != entry.key;
  m_entry = entry;
  setObjectName(entry.key);
  setAccessibleName(entry.title);
  setLine(m_title, m_titleLine, entry.title);
  m_title->setToolTip(entry.title);
  switch (m_kind) {
    case ArchiveRowEntry::Kind::directory:
      m_subtitle->setVisible(!entry.subtitle.isEmpty());
      setLine(m_subtitle, m_subtitleLine, entry.subtitle);
      m_detail->hide();
      m_size->setText(QStringLiteral("%1份").arg(entry.view.count));
      break;
    case ArchiveRowEntry::Kind::material: {
      const ArchiveMaterial &m = entry.material;
      m_icon->setName(m.displayName, m.originalName.isEmpty() ? std::nullopt : std::optional(m.originalName));
      // Hiding the box does not clear it, so the check mark is set as well, even for an entry that
      // cannot be ticked.
      m_tick->setVisible(entry.tickable);
      m_tick->setChecked(entry.ticked);
      m_tick->setAccessibleName(QStringLiteral("选择%1关联检查").arg(m.displayName));
      m_tick->setObjectName(entry.key + QStringLiteral("-tick"));
      m_size->setText(archiveSizeText(m.size));
      m_time->setText(m.updatedAt);
      m_time->setToolTip(m.updatedAt);
      // The download needs a positive file id; fillMenu() applies the same rule to its items.
      m_download->setEnabled(m.fileId > 0);
      m_download->setObjectName(entry.key + QStringLiteral("-download"));
      m_menu->setObjectName(entry.key + QStringLiteral("-menu"));
      fillMenu();
      m_detail->hide();
      setCursor(Qt::PointingHandCursor);
      break;
    }
    case ArchiveRowEntry::Kind::task:
    case ArchiveRowEntry::Kind::issue:
    case ArchiveRowEntry::Kind::conclusion:
      m_subtitle->setVisible(!entry.subtitle.isEmpty());
      m_subtitle->setText(entry.subtitle);
      m_detail->setVisible(!entry.detail.isEmpty());
      m_detail->setText(entry.detail);
      if (m_progress) m_progress->setVisible(entry.busy);
      m_note->setVisible(!entry.note.isEmpty());
      m_note->setText(entry.note);
      // Buttons are rebuilt only when they differ. The key counts too, because it is part of their
      // object names: the same buttons on another entry still need new names.
      if (keyChanged || entry.buttons != m_shownButtons) {
        m_shownButtons = entry.buttons;
        // takeAt() hands over the layout item but not its widget, so both are deleted here;
        // deleting the item alone would leave the old button on the row.
        while (QLayoutItem *item = m_buttonRow->layout()->takeAt(0)) {
          delete item->widget();
          delete item;
        }
        for (const ArchiveRowButton &wanted : entry.buttons) {
          auto *button = new kit::Button(wanted.label, kit::ButtonVariant::Text, m_buttonRow);
          button->setObjectName(entry.key + QLatin1Char('-') + wanted.action);
          button->setEnabled(wanted.enabled);
          // The action is captured by value, since `wanted` refers to an element that may be gone
          // by the time of the click.
          connect(button, &QPushButton::clicked, this, [this, action = wanted.action] { emitAction(action); });
          m_buttonRow->layout()->addWidget(button);
        }
      }
      m_buttonRow->setVisible(!entry.buttons.isEmpty());
      break;
  }
  // Last, because relayout() reads the stored entry and, for files, writes the subtitle that the
  // switch left alone.
  relayout();
}

// `line` is null for kinds with wrapping labels; an elided label must get its text through
// setFullText() instead.
void ArchiveRowWidget::setLine(QLabel *label, kit::ElidedLabel *line, const QString &text) {
  if (line) {
    line->setFullText(text);
  } else {
    label->setText(text);
  }
}

void ArchiveRowWidget::fillMenu() {
  // Only when it changes: a list of thousands of files re-presents its rows often.
  const ArchiveRowEntry &entry = m_entry;
  const ArchiveMaterial &m = entry.material;
  // A short text of everything the menu depends on. Key "m7" with a file id and checkable gives
  // "m7+c"; without a file id and not checkable it gives "m7-n". A new item that depends on
  // something else must add it here, or the menu will stay stale.
  const QString shape = entry.key + (m.fileId > 0 ? u'+' : u'-') + (entry.checkable ? u'c' : u'n');
  if (shape == m_menuShape) return;
  m_menuShape = shape;
  QMenu *menu = m_menu->menu();
  menu->clear();
  const auto add = [&](const QString &text, const QString &action, bool enabled) {
    // Items carry only the action name; emitAction() adds the key. The menu owns the actions, so
    // clear() above deletes the earlier ones.
    QAction *item = menu->addAction(text, this, [this, action] { emitAction(action); });
    item->setObjectName(entry.key + QLatin1Char('-') + action);
    item->setEnabled(enabled);
  };
  // The preview stays enabled without a file id, unlike the download and the question to the
  // assistant.
  add(QStringLiteral("预览"), QStringLiteral("open"), true);
  add(QStringLiteral("下载原件"), QStringLiteral("download"), m.fileId > 0);
  add(QStringLiteral("询问档案助手"), QStringLiteral("ask"), m.fileId > 0);
  if (entry.checkable) add(QStringLiteral("检查此文件"), QStringLiteral("check"), true);
}

// Chooses between the wide and the narrow form of a file row and writes its subtitle to suit.
// Other kinds look the same at each width and return at once.
void ArchiveRowWidget::relayout() {
  if (m_kind != ArchiveRowEntry::Kind::material) return;
  // Narrow tiles put size, date and pending issues under the name; the download stays in the menu.
  // A new row is not laid out yet: it takes the list's width, so that it shows as it will stay
  // (switching the parts of a shown row lays out the whole list once more).
  const int at = testAttribute(Qt::WA_Resized) || !parentWidget() ? width() : parentWidget()->width();
  const bool wide = at >= kWideWidth;
  const ArchiveMaterial &m = m_entry.material;
  // The columns are switched only when the row crosses kWideWidth, not at each resize. The stored
  // value starts without a choice, so the first call sets them in either case.
  if (m_wideShown != std::optional(wide)) {
    m_wideShown = wide;
    m_size->setVisible(wide);
    m_time->setVisible(wide);
    m_download->setVisible(wide);
  }
  QStringList parts;
  if (wide) {
    // The text that matched a search takes the place of the summary, and empty parts are left out
    // so that no separator stands alone.
    for (const QString &part : {m.enterprise, m.project, m.matchedText.isEmpty() ? m.summary : m.matchedText}) {
      if (!part.isEmpty()) parts.append(part);
    }
  } else {
    if (const QString size = archiveSizeText(m.size); !size.isEmpty()) parts.append(size);
    // Keeps what stands before the first blank or "T": "2024-05-01T08:30" gives "2024-05-01". A
    // text with neither is kept whole.
    const QString date = m.updatedAt.section(QRegularExpression(QStringLiteral("[ T]")), 0, 0);
    if (!date.isEmpty()) parts.append(date);
    if (m.issueCount > 0) parts.append(QStringLiteral("%1项待处理").arg(m.issueCount));
  }
  // A narrow row may read "1.5 KB · 2024-05-01 · 2项待处理".
  setLine(m_subtitle, m_subtitleLine, parts.join(QStringLiteral(" · ")));
  m_subtitle->setVisible(!parts.isEmpty());
}

// The base class goes first; relayout() then decides by the new width.
void ArchiveRowWidget::resizeEvent(QResizeEvent *event) {
  QFrame::resizeEvent(event);
  relayout();
}

void ArchiveRowWidget::mouseReleaseEvent(QMouseEvent *event) {
  QFrame::mouseReleaseEvent(event);
  // A press that is dragged off the row and released outside does not count as a click.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // Task, issue and conclusion rows act through their buttons alone, so a click on their surface
  // does nothing.
  if (m_kind == ArchiveRowEntry::Kind::directory || m_kind == ArchiveRowEntry::Kind::material)
    emitAction(QStringLiteral("open"));
}

// A card with a title, a message and one action. The key prefixes the names of its parts, and a
// click is passed on as actionTriggered, so the owner decides what it does.
ArchiveMessageCard::ArchiveMessageCard(const QString &key, QWidget *parent) : QFrame(parent) {
  setObjectName(key);
  kit::setStyleRole(this, QStringLiteral("card"));
  auto *line = new QHBoxLayout(this);
  line->setContentsMargins(16, 12, 12, 12);
  line->setSpacing(12);
  auto *column = new QVBoxLayout;
  m_title = makeLabel(this, kit::TextRole::TitleSmall);
  m_title->setObjectName(key + QStringLiteral("-title"));
  m_message = makeLabel(this, kit::TextRole::BodyMedium, QStringLiteral("onSurfaceVariant"));
  m_message->setObjectName(key + QStringLiteral("-message"));
  column->addWidget(m_title);
  column->addWidget(m_message);
  line->addLayout(column, 1);
  m_action = new kit::Button(QString(), kit::ButtonVariant::Tonal, this);
  m_action->setObjectName(key + QStringLiteral("-action"));
  connect(m_action, &QPushButton::clicked, this, &ArchiveMessageCard::actionTriggered);
  line->addWidget(m_action);
}

// Replaces all three texts at once and shows the card, so nothing from an earlier message remains.
void ArchiveMessageCard::present(const QString &title, const QString &message, const QString &actionLabel) {
  m_title->setText(title);
  m_message->setText(message);
  m_action->setText(actionLabel);
  QFrame::show();
}

QString ArchiveMessageCard::message() const { return m_message->text(); }

}  // namespace veltro::archive
