/*
 * Turns archive entries into rows on screen, in two forms that both report to a handler as a key
 * and an action name. One form is a real widget with labels, buttons and, for tasks, a progress
 * bar, filled again by present(). The other is a list whose rows are only painted: the delegate
 * draws them, and the list works out from the pointer's position which painted control was hit.
 * Drawing and hit testing both take their rectangles from rowParts(), so a control that is moved
 * there moves in both. The list is as tall as all its rows and follows the model's row count,
 * leaving the scrolling to the page around it.
 */
#include "archive/widgets/archive_rows.h"


#include "files/widgets/file_type_icon.h"
#include "foundation/async/guarded.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "shell/widgets/shell_icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPalette>
#include <QSet>
#include <QStyleOptionButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::archive {

// Uses steps of 1024 with one decimal above plain bytes: 1536 gives "1.5 KB". Zero and negative
// sizes give an empty string, which materialSubtitle() relies on to leave the size out.
QString archiveSizeText(qint64 bytes) {
  if (bytes < 1) return {};
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
  if (bytes < 1048576) return QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', 1));
  if (bytes >= 1073741824) return QStringLiteral("%1 GB").arg(QString::number(bytes / 1073741824.0, 'f', 1));
  return QStringLiteral("%1 MB").arg(QString::number(bytes / 1048576.0, 'f', 1));
}

// The key is an entry's identity: setRows() compares keys to tell a grown list from a reordered
// one, and the list finds its rows by key.
ArchiveRowModel::ArchiveRowModel(QObject *parent)
    : KeyedListModel<ArchiveRowEntry>([](const ArchiveRowEntry &entry) { return entry.key; }, parent) {}

// Takes a short path when the new list is the shown one with more rows at its end, as after
// loading a further page: changed rows are replaced in place and the tail is inserted. With a, b
// shown, the list a, b, c only inserts c at 2, while a, c, b goes through setEntries(). A list of
// equal or smaller length goes there too.
void ArchiveRowModel::setRows(const QList<ArchiveRowEntry> &rows) {
  const QList<ArchiveRowEntry> &shown = entries();
  const qsizetype present = shown.size();
  bool appends = rows.size() > present;
  for (qsizetype row = 0; appends && row < present; ++row) appends = rows.at(row).key == shown.at(row).key;
  // Keys in the tail must be new to the model and to each other. For a shown and a, b, b given,
  // the second b is already in the set, so the short path is given up.
  QSet<QString> added;
  for (qsizetype row = present; appends && row < rows.size(); ++row) {
    const QString &key = rows.at(row).key;
    appends = rowOf(key) < 0 && !added.contains(key);
    added.insert(key);
  }
  if (!appends) {
    setEntries(rows);
    return;
  }
  // Here `shown` refers to the model's own list and changes with it, while `present` keeps the old
  // count. Replacing comes before inserting, so these row numbers still mean the old rows; rows
  // that compare equal are left alone.
  for (qsizetype row = 0; row < present; ++row) {
    if (!(shown.at(row) == rows.at(row))) replaceEntry(int(row), rows.at(row));
  }
  // The positions are those in the finished list: with 2 rows present and 4 wanted they are 2 and
  // 3, paired with the last two entries.
  QList<qsizetype> at;
  at.reserve(rows.size() - present);
  for (qsizetype row = present; row < rows.size(); ++row) at.append(row);
  insertEntries(at, rows.mid(present));
}

QVariant ArchiveRowModel::data(const QModelIndex &index, int role) const {
  // Must come before entry(), which is given the row number without a further check.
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

// The Ignored policy keeps a long text from widening the row: the label wraps in whatever width
// the layout gives it, and the minimum width stops it from collapsing. An empty colour leaves the
// text style's own.
QLabel *makeLabel(QWidget *parent, kit::TextRole role, const QString &color = {}) {
  auto *label = new QLabel(parent);
  kit::setTextStyle(label, role);
  if (!color.isEmpty()) kit::setTextColor(label, color);
  label->setWordWrap(true);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label->setMinimumWidth(kit::tokens::kArchiveRowsLabelMinWidth);
  return label;
}

}  // namespace

// Builds the fixed parts; texts and buttons come with present(). The glyph and the progress bar
// follow `kind` and are not revisited, so a widget must go on showing entries of the kind it was
// made for.
ArchiveRowWidget::ArchiveRowWidget(ArchiveRowEntry::Kind kind, ArchiveRowHandler handler, QWidget *parent)
    : QFrame(parent), m_handler(std::move(handler)) {
  setMinimumHeight(kit::tokens::kArchiveRowMinHeight);
  auto *line = new QHBoxLayout(this);
  line->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  line->setSpacing(kit::tokens::kSpace12);
  auto *glyph = new QLabel(this);
  glyph->setFixedSize(kit::tokens::kIconBadgeSize, kit::tokens::kIconBadgeSize);
  glyph->setAlignment(Qt::AlignCenter);
  const QColor tint = palette().color(QPalette::WindowText);
  const QIcon icon = kind == ArchiveRowEntry::Kind::task    ? shell::shellIcon(shell::ShellIcon::Hourglass, tint, 24)
                     : kind == ArchiveRowEntry::Kind::issue ? kit::lineIcon(kit::Icon::Info, tint, 24)
                                                            : kit::lineIcon(kit::Icon::CheckCircle, tint, 24);
  glyph->setPixmap(icon.pixmap(24, 24));
  line->addWidget(glyph);
  auto *column = new QVBoxLayout;
  column->setSpacing(kit::tokens::kSpace2);
  m_title = makeLabel(this, kit::TextRole::TitleSmall);
  m_subtitle = makeLabel(this, kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
  m_detail = makeLabel(this, kit::TextRole::BodySmall, QStringLiteral("error"));
  column->addWidget(m_title);
  column->addWidget(m_subtitle);
  column->addWidget(m_detail);
  m_note = makeLabel(this, kit::TextRole::BodySmall, QStringLiteral("onSurfaceVariant"));
  m_note->hide();
  column->addWidget(m_note);
  if (kind == ArchiveRowEntry::Kind::task) {
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 makes QProgressBar show movement without a percentage. The bar is created
    // for tasks alone, hence the pointer test in present().
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(kit::tokens::kLinearProgressSlimHeight);
    column->addWidget(m_progress);
  }
  line->addLayout(column, 1);
  m_buttonRow = new QWidget(this);
  auto *buttons = new QHBoxLayout(m_buttonRow);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(kit::tokens::kSpace8);
  // Wide rows keep their buttons at the end; there is room enough for them at 680 and beyond.
  line->addWidget(m_buttonRow);
}

// The key is read at the moment of the click, so the action goes out under the entry presented
// last.
void ArchiveRowWidget::emitAction(const QString &action) const {
  if (m_handler) m_handler(m_entry.key, action);
}

// May be called again and again on the same widget. Empty subtitle, detail and note lines are
// hidden rather than left blank, so they take no height.
void ArchiveRowWidget::present(const ArchiveRowEntry &entry) {
  // Has to be worked out before m_entry is overwritten, or the two keys would always be equal.
  const bool keyChanged = m_entry.key != entry.key;
  m_entry = entry;
  setObjectName(entry.key);
  setAccessibleName(entry.title);
  m_title->setText(entry.title);
  m_title->setToolTip(entry.title);
  m_subtitle->setVisible(!entry.subtitle.isEmpty());
  m_subtitle->setText(entry.subtitle);
  m_detail->setVisible(!entry.detail.isEmpty());
  m_detail->setText(entry.detail);
  if (m_progress) m_progress->setVisible(entry.busy);
  m_note->setVisible(!entry.note.isEmpty());
  m_note->setText(entry.note);
  // Buttons are rebuilt only when they differ, so a refresh that changes just the texts keeps the
  // existing ones, along with their focus. A new key forces a rebuild even with equal buttons,
  // because the key is part of their object names.
  if (keyChanged || entry.buttons != m_shownButtons) {
    m_shownButtons = entry.buttons;
    // takeAt() hands over the layout item but does not delete its widget. The widget is a child of
    // m_buttonRow and would stay there, so both are deleted.
    while (QLayoutItem *item = m_buttonRow->layout()->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const ArchiveRowButton &wanted : entry.buttons) {
      auto *button = new kit::Button(wanted.label, kit::ButtonVariant::Text, m_buttonRow);
      button->setObjectName(entry.key + QLatin1Char('-') + wanted.action);
      button->setEnabled(wanted.enabled);
      // The action is captured by value because `wanted` refers into the caller's entry, which may
      // be gone by the time of a click.
      connect(button, &QPushButton::clicked, this, [this, action = wanted.action] { emitAction(action); });
      m_buttonRow->layout()->addWidget(button);
    }
  }
  m_buttonRow->setVisible(!entry.buttons.isEmpty());
}

}  // namespace veltro::archive

// ---- the painted file list ----

namespace veltro::archive {

namespace {

constexpr int kRowContentHeight = 40;  // the file badge's height
// Distance from a row's edge to its content on one side. The list needs it to work out, outside
// the delegate, the same content rectangle that the delegate paints in.
constexpr int kSpanH = kit::RowDelegate::kInsetH + kit::RowDelegate::kPaddingH;
constexpr int kSpanV = kit::RowDelegate::kInsetV + kit::RowDelegate::kPaddingV;

// Where the icon, texts and controls of a row sit in its content rectangle (the row less its padding).
struct RowParts {
  // Parts that a kind or width does not have keep a default QRect, which is invalid and contains
  // no point, so they can't be hit.
  bool wide = false;
  QRect tick, icon, text, size, time, download, menu, count, chevron;
};

// `content` is the row less its padding, but `rowWidth` is the full row: wide or narrow is decided
// on the full width. Painting and hit testing must pass the same pair, or clicks would land beside
// the drawn controls.
RowParts rowParts(const QRect &content, const ArchiveRowEntry &entry, int rowWidth) {
  RowParts p;
  p.wide = rowWidth >= ArchiveRowWidget::kWideWidth;
  int left = content.left();
  // QRect::right() is the last pixel inside, so one is added to get an edge that widths can be
  // subtracted from.
  int right = content.right() + 1;
  // Cuts a box off one end of the free space and moves that edge past a gap, 12 after a left box
  // and 8 before a right one. The order of calls is therefore the order on screen, from the
  // outside in.
  const auto box = [&](int width, bool atEnd) {
    QRect r = atEnd ? QRect(right - width, content.top(), width, content.height())
                    : QRect(left, content.top(), width, content.height());
    if (atEnd) {
      right -= width + 8;
    } else {
      left += width + 12;
    }
    return r;
  };
  if (entry.kind == ArchiveRowEntry::Kind::material) {
    if (entry.tickable) p.tick = box(24, false);
    p.icon = box(36, false);
    p.menu = box(40, true);
    // Traced for a wide, tickable row with content from 0 to 700: menu 660–700, download 612–652,
    // time 464–604, then 12 more of gap, size 344–444. Tick and icon take 0–24 and 36–72, which
    // leaves 84–336 for the text.
    if (p.wide) {
      p.download = box(40, true);
      p.time = box(140, true);
      right -= 12;
      p.size = box(100, true);
    }
  } else {
    p.icon = box(36, false);
    p.chevron = box(40, true);
    p.count = box(48, true);
  }
  // In a very narrow row the boxes can use up more than there is; the width then becomes 0 instead
  // of negative.
  p.text = QRect(left, content.top(), std::max(0, right - left), content.height());
  return p;
}

// Wide rows show size and time in columns of their own, so the subtitle names enterprise, project
// and the matched text, or the summary when nothing matched. Narrow rows have no such columns and
// fold them in: 2048 bytes, no date and 3 issues give "2.0 KB · 3项待处理".
QString materialSubtitle(const ArchiveMaterial &m, bool wide) {
  QStringList parts;
  if (wide) {
    for (const QString &part : {m.enterprise, m.project, m.matchedText.isEmpty() ? m.summary : m.matchedText}) {
      if (!part.isEmpty()) parts.append(part);
    }
  } else {
    if (const QString size = archiveSizeText(m.size); !size.isEmpty()) parts.append(size);
    // Keeps what stands before the first space or "T", which drops the time of day; a text with
    // neither is kept whole. The expression is static so that it is not compiled for every painted
    // row.
    static const QRegularExpression kDateEnd(QStringLiteral("[ T]"));
    const QString date = m.updatedAt.section(kDateEnd, 0, 0);
    if (!date.isEmpty()) parts.append(date);
    if (m.issueCount > 0) parts.append(QStringLiteral("%1项待处理").arg(m.issueCount));
  }
  return parts.join(QStringLiteral(" · "));
}

// Paints everything in a row, controls included, without child widgets. What a click on a painted
// control does is decided by ArchiveFileList, not here.
class ArchiveRowDelegate final : public kit::RowDelegate {
 public:
  ArchiveRowDelegate(ArchiveRowModel *model, QObject *parent) : kit::RowDelegate(parent), m_model(model) {
    // It elides its own lines (the layout check reads this).
    setProperty("veltro.elides", true);
  }

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &) const override {
    // Every row is one height: the list measures it once.
    return {ArchiveRowWidget::kWideWidth, kRowContentHeight};
  }

  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const override {
    if (index.row() >= m_model->rowCount()) return;
    const ArchiveRowEntry &entry = m_model->entry(index.row());
    const kit::ColorScheme &c = kit::Theme::current().colors();
    const RowParts p = rowParts(content, entry, option.rect.width());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool material = entry.kind == ArchiveRowEntry::Kind::material;
    if (material) {
      if (entry.tickable) {
        QStyleOptionButton box;
        box.rect = QRect(0, 0, 18, 18);
        box.rect.moveCenter(p.tick.center());
        box.state = QStyle::State_Enabled | (entry.ticked ? QStyle::State_On : QStyle::State_Off);
        // The view's own style is used so that the box looks like other check boxes there; the
        // application's style steps in when no widget is given.
        const QWidget *view = option.widget;
        (view ? view->style() : QApplication::style())->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, view);
      }
      const files::FileIconStyle style = files::fileIconStyle(entry.material.originalName.isEmpty()
                                                                  ? entry.material.displayName
                                                                  : entry.material.originalName);
      files::paintFileTypeIcon(*painter, QRectF(p.icon.left(), p.icon.top() + (p.icon.height() - 40) / 2.0, 36, 40),
                               style.kind, style.accent);
    } else {
      // Shared by all rows and remade only when the theme's colour changes. The isNull() test
      // covers the first paint.
      static QIcon folder;
      static QRgb folderColour = 0;
      if (folder.isNull() || folderColour != c.onSurface.rgba()) {
        folderColour = c.onSurface.rgba();
        folder = kit::lineIcon(kit::Icon::FolderShared, c.onSurface, 24);
      }
      folder.paint(painter, QRect(p.icon.center() - QPoint(12, 12), QSize(24, 24)));
    }
    const int titleHeight = metrics(kit::TextRole::TitleSmall).height();
    const int subtitleHeight = metrics(kit::TextRole::BodySmall).height();
    const QString subtitle = material ? materialSubtitle(entry.material, p.wide) : entry.subtitle;
    const int block = titleHeight + (subtitle.isEmpty() ? 0 : 2 + subtitleHeight);
    const int top = p.text.top() + (p.text.height() - block) / 2;
    drawLine(painter, QRect(p.text.left(), top, p.text.width(), titleHeight), entry.title, kit::TextRole::TitleSmall,
             c.onSurface);
    if (!subtitle.isEmpty()) {
      drawLine(painter, QRect(p.text.left(), top + titleHeight + 2, p.text.width(), subtitleHeight), subtitle,
               kit::TextRole::BodySmall, c.onSurfaceVariant);
    }
    const auto centred = [&](const QRect &rect, const QString &text, kit::TextRole role, const QColor &colour,
                             Qt::Alignment align = Qt::AlignCenter) {
      painter->setFont(font(role));
      painter->setPen(colour);
      painter->drawText(rect, int(align | Qt::AlignVCenter),
                        metrics(role).elidedText(text, Qt::ElideRight, rect.width()));
    };
    if (material) {
      if (p.wide) {
        centred(p.size, archiveSizeText(entry.material.size), kit::TextRole::BodySmall, c.onSurfaceVariant,
                Qt::AlignRight);
        centred(p.time, entry.material.updatedAt, kit::TextRole::BodySmall, c.onSurfaceVariant, Qt::AlignLeft);
        QColor down = c.onSurfaceVariant;
        // Without a file id there is nothing to download: the arrow is dimmed here, act() ignores
        // the click and menuFor() disables the entry. The three tests belong together.
        if (entry.material.fileId <= 0) down.setAlphaF(0.38);
        centred(p.download, QStringLiteral("↓"), kit::TextRole::TitleMedium, down);
      }
      // Made once per colour: a list repaints many rows at a time.
      static QIcon more;
      static QRgb moreColour = 0;
      if (more.isNull() || moreColour != c.onSurfaceVariant.rgba()) {
        moreColour = c.onSurfaceVariant.rgba();
        more = kit::lineIcon(kit::Icon::MoreVert, c.onSurfaceVariant, 20);
      }
      more.paint(painter, QRect(p.menu.center() - QPoint(10, 10), QSize(20, 20)));
    } else {
      centred(p.count, QStringLiteral("%1份").arg(entry.view.count), kit::TextRole::BodySmall, c.onSurfaceVariant);
      centred(p.chevron, QStringLiteral("›"), kit::TextRole::TitleMedium, c.onSurfaceVariant);
    }
    painter->restore();
  }

 private:
  ArchiveRowModel *m_model;
};

}  // namespace

// The list reads the model without null checks, so the model must outlive it. One menu button
// serves all rows: it lies hidden in the viewport and openMenu() moves it onto the row in
// question.
ArchiveFileList::ArchiveFileList(ArchiveRowModel *model, ArchiveRowHandler handler, QWidget *parent)
    : kit::ListView(parent), m_model(model), m_handler(std::move(handler)) {
  setItemDelegate(new ArchiveRowDelegate(model, this));
  setModel(model);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // The rows sit on the page's surface, as the rows around them do.
  QPalette surface = palette();
  surface.setColor(QPalette::Base, Qt::transparent);
  setPalette(surface);
  viewport()->setAutoFillBackground(false);
  setMouseTracking(true);
  viewport()->setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  m_menuButton = new kit::AppPopupMenuButton(viewport());
  m_menuButton->setObjectName(QStringLiteral("archive-file-menu"));
  m_menuButton->setTooltip(QStringLiteral("资料操作"));
  m_menuButton->hide();
  // The chosen value is the action name, and m_menuKey says which row it is for.
  connect(m_menuButton, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    if (m_handler && !m_menuKey.isEmpty()) m_handler(m_menuKey, value.toString());
  });
  // Hiding the button takes the focus from it, so the list gets it back and the arrow keys go on
  // working. m_menuKey is left set, so a choice is still matched to its row if it is reported
  // after the closing.
  connect(m_menuButton, &kit::AppPopupMenuButton::openChanged, this, [this](bool open) {
    if (open) return;
    m_menuButton->hide();
    setFocus(Qt::OtherFocusReason);
  });
  connect(this, &kit::ListView::rowActivated, this, [this](const QString &key) { act(key, QStringLiteral("open")); });
  // Only changes in the number of rows matter for the height, since every row is equally high;
  // changed data needs no handling here.
  for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(model, signal, this, [this] { rowsChangedSize(); });
  }
  connect(model, &QAbstractItemModel::modelReset, this, [this] { rowsChangedSize(); });
  // The model may already hold rows, for which no signal will come.
  rowsChangedSize();
}

void ArchiveFileList::rowsChangedSize() {
  const int rows = m_model->rowCount();
  const int height = rows > 0 ? rows * (kRowContentHeight + 2 * kSpanV) : 0;
  // The height may happen to fit before it has been fixed, so the minimum is compared as well.
  // When both fit, the call is skipped and no new layout is asked for.
  if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}

QSize ArchiveFileList::sizeHint() const {
  return {kit::ListView::sizeHint().width(), m_model->rowCount() * (kRowContentHeight + 2 * kSpanV)};
}

// The full height is also the minimum, since a list squeezed by its layout would cut off rows that
// no scroll bar could reach.
QSize ArchiveFileList::minimumSizeHint() const { return {200, sizeHint().height()}; }

QRect ArchiveFileList::rowRect(const QString &key) const {
  const int row = rowOfKey(key);
  return row < 0 ? QRect() : visualRect(m_model->index(row, 0));
}

// Names the part of a row under a point in viewport coordinates; empty when there is no row. Gaps,
// texts and icons count as "open". A dimmed download arrow still answers "download", so that
// clicking it does nothing instead of opening the row.
QString ArchiveFileList::hitAt(const QPoint &point) const {
  const QModelIndex index = indexAt(point);
  if (!index.isValid()) return {};
  const QRect row = visualRect(index);
  const ArchiveRowEntry &entry = m_model->entry(index.row());
  const RowParts p = rowParts(row.adjusted(kSpanH, kSpanV, -kSpanH, -kSpanV), entry, row.width());
  if (entry.kind == ArchiveRowEntry::Kind::material) {
    if (entry.tickable && p.tick.contains(point)) return QStringLiteral("tick");
    if (p.wide && p.download.contains(point)) return QStringLiteral("download");
    if (p.menu.contains(point)) return QStringLiteral("menu");
  }
  return QStringLiteral("open");
}

// An unknown key gives an empty menu. Actions that need the original file stay visible but
// disabled without a file id, while the check is left out altogether for rows that are not
// checkable.
QList<kit::AppPopupMenuEntry> ArchiveFileList::menuFor(const QString &key) const {
  QList<kit::AppPopupMenuEntry> entries;
  const int row = rowOfKey(key);
  if (row < 0) return entries;
  const ArchiveRowEntry &entry = m_model->entry(row);
  const ArchiveMaterial &m = entry.material;
  const auto add = [&](const QString &text, const QString &action, bool enabled) {
    kit::AppPopupMenuEntry item = kit::AppPopupMenuEntry::item(action, text, std::nullopt, key + QLatin1Char('-') + action);
    item.enabled = enabled;
    entries << item;
  };
  add(kit::texts::preview(), QStringLiteral("open"), true);
  add(QStringLiteral("下载原件"), QStringLiteral("download"), m.fileId > 0);
  add(QStringLiteral("询问档案助手"), QStringLiteral("ask"), m.fileId > 0);
  if (entry.checkable) add(QStringLiteral("检查此文件"), QStringLiteral("check"), true);
  return entries;
}

// Does nothing for an unknown key or while a menu is open, so m_menuKey can't change under an open
// menu.
void ArchiveFileList::openMenu(const QString &key) {
  const int row = rowOfKey(key);
  if (row < 0 || m_menuButton->isOpen()) return;
  const QRect rect = visualRect(m_model->index(row, 0));
  const RowParts p = rowParts(rect.adjusted(kSpanH, kSpanV, -kSpanH, -kSpanV), m_model->entry(row), rect.width());
  m_menuKey = key;
  // The builder holds the key, not the row number, so it finds the right entry even if rows have
  // moved by the time it is called.
  m_menuButton->setItemBuilder([this, key] { return menuFor(key); });
  // Rows without a menu box, such as views, get the last 48 pixels instead.
  m_menuButton->setGeometry(p.menu.isValid() ? p.menu : QRect(rect.right() - 48, rect.top(), 48, rect.height()));
  m_menuButton->show();
  m_menuButton->raise();
  // Nobody waits for the menu here; the choice arrives through the selected signal connected in
  // the constructor.
  async::runDetached(m_menuButton->showMenu());
}

// Clicks, keys and row activation all pass through here. "menu" is dealt with by the list itself,
// a download without a file id is dropped, and everything else goes to the handler. Without a
// handler not even the menu opens.
void ArchiveFileList::act(const QString &key, const QString &action) {
  if (key.isEmpty() || !m_handler) return;
  if (action == u"menu") {
    openMenu(key);
    return;
  }
  if (action == u"download") {
    const int row = rowOfKey(key);
    if (row < 0 || m_model->entry(row).material.fileId <= 0) return;
  }
  m_handler(key, action);
}

// Only a left click on a painted control is handled here. Other buttons, and clicks on the rest of
// the row, go to the base class, whose rowActivated then leads to "open".
void ArchiveFileList::mouseReleaseEvent(QMouseEvent *event) {
  const QPoint at = event->position().toPoint();
  const QString hit = event->button() == Qt::LeftButton ? hitAt(at) : QString();
  if (!hit.isEmpty() && hit != u"open") {
    // A control in the row, not the row: the row is not opened.
    const QModelIndex index = indexAt(at);
    // The index is valid here, because hitAt() answers empty where there is no row.
    act(keyOfRow(index.row()), hit);
    event->accept();
    return;
  }
  kit::ListView::mouseReleaseEvent(event);
}

// Gives the keyboard what the painted controls give the mouse: Space ticks, and Menu or Shift+F10
// opens the menu, through which a download is reached. Space on a row that can't be ticked falls
// through to the base class.
void ArchiveFileList::keyPressEvent(QKeyEvent *event) {
  const QModelIndex current = currentIndex();
  if (current.isValid() && current.row() < m_model->rowCount()) {
    const ArchiveRowEntry &entry = m_model->entry(current.row());
    if (event->key() == Qt::Key_Space && entry.tickable) {
      act(entry.key, QStringLiteral("tick"));
      return;
    }
    const bool menuKey = event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && event->modifiers() & Qt::ShiftModifier);
    if (menuKey && entry.kind == ArchiveRowEntry::Kind::material) {
      act(entry.key, QStringLiteral("menu"));
      return;
    }
  }
  kit::ListView::keyPressEvent(event);
}

// The list shows all its rows at once and has nothing to scroll itself, so moving with the arrow
// keys could otherwise take the current row out of the visible part of the page.
void ArchiveFileList::currentChanged(const QModelIndex &current, const QModelIndex &previous) {
  kit::ListView::currentChanged(current, previous);
  // The page scrolls, not the list.
  kit::keepRowInPageView(this, current);
}

}  // namespace veltro::archive
