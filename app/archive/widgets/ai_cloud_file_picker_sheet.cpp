/*
 * Shows a file picker as a bottom sheet over two sources, the cloud drive and the environmental
 * archive, and returns the ticked files to the caller. The sheet keeps no selection or paging data
 * of its own: clicks, typing and keys become calls on the state object, whose changed signal makes
 * render() read everything again. Each render turns views, folders and files into one keyed row
 * list for the model, and activation goes back from a row's key to the state's item. pick() wraps
 * the whole exchange in a coroutine that ends when the sheet closes.
 */
#include "archive/widgets/ai_cloud_file_picker_sheet.h"

#include "app_context.h"
#include "files/widgets/file_row_delegate.h"
#include "kit/app_inline_search.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/icons.h"
#include "kit/list_view.h"
#include "kit/progress_ring.h"
#include "kit/state_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "foundation/text/shared_texts.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace veltro::archive {

using files::FileSpaceAttachmentSelection;
using files::FileSpaceAttachmentSource;
namespace rows = files::file_rows;

namespace {

constexpr int kChipIcon = 17;

// Builds the outline from three overlapping filled circles and a bar. The bar runs from 0.28 to
// 0.74 of the width, about from the centre of the left circle to that of the right one, and ends
// at 0.78, level with the left circle's bottom, so the cloud gets a flat base.
QIcon cloudIcon(const QColor &color) {
  return kit::paintedIcon(
      [](QPainter &p, const QRectF &r, const QColor &c) {
        p.setRenderHint(QPainter::Antialiasing);
        // Without an outline the overlapping shapes merge into one silhouette.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const qreal s = r.width();
        p.drawEllipse(QRectF(r.left() + s * 0.1, r.top() + s * 0.42, s * 0.36, s * 0.36));
        p.drawEllipse(QRectF(r.left() + s * 0.3, r.top() + s * 0.22, s * 0.44, s * 0.44));
        p.drawEllipse(QRectF(r.left() + s * 0.56, r.top() + s * 0.4, s * 0.34, s * 0.34));
        p.drawRect(QRectF(r.left() + s * 0.28, r.top() + s * 0.52, s * 0.46, s * 0.26));
      },
      color, kChipIcon);
}

QIcon bookIcon(const QColor &color) {
  return kit::paintedIcon(
      [](QPainter &p, const QRectF &r, const QColor &c) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c, 1.6));
        p.setBrush(Qt::NoBrush);
        // Trims 18% from each side and 12% from top and bottom, which leaves 64% of the width and
        // 76% of the height: about 10.9 by 12.9 for a 17 by 17 rectangle.
        const QRectF b = r.adjusted(r.width() * 0.18, r.height() * 0.12, -r.width() * 0.18, -r.height() * 0.12);
        p.drawRoundedRect(b, 1.5, 1.5);
        p.drawLine(QPointF(b.left() + b.width() * 0.25, b.top()), QPointF(b.left() + b.width() * 0.25, b.bottom()));
      },
      color, kChipIcon);
}

QIcon clockIcon(const QColor &color) {
  return kit::paintedIcon(
      [](QPainter &p, const QRectF &r, const QColor &c) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c, 1.6));
        // For a 17 wide rectangle the dial is 13 across. The upright hand is then about 3.6 long
        // (6.5 less 22% of 13) and the level one 3.25.
        const QRectF b = r.adjusted(2, 2, -2, -2);
        p.drawEllipse(b);
        p.drawLine(b.center(), QPointF(b.center().x(), b.top() + b.height() * 0.22));
        p.drawLine(b.center(), QPointF(b.center().x() + b.width() * 0.25, b.center().y()));
      },
      color, kChipIcon);
}

// Draws a trunk from the root dot down to the height of the lowest dot, then one level branch to
// each of the two right-hand dots. The dots come last so that they cover the line ends; the brush
// fills them and has no effect on the lines.
QIcon treeIcon(const QColor &color) {
  return kit::paintedIcon(
      [](QPainter &p, const QRectF &r, const QColor &c) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(c, 1.6));
        p.setBrush(c);
        const qreal s = r.width();
        const QPointF root(r.left() + s * 0.25, r.top() + s * 0.22);
        const QPointF a(r.left() + s * 0.75, r.top() + s * 0.5);
        const QPointF b(r.left() + s * 0.75, r.top() + s * 0.8);
        p.drawLine(root, QPointF(root.x(), b.y()));
        p.drawLine(QPointF(root.x(), a.y()), a);
        p.drawLine(QPointF(root.x(), b.y()), b);
        p.drawEllipse(root, s * 0.1, s * 0.1);
        p.drawEllipse(a, s * 0.1, s * 0.1);
        p.drawEllipse(b, s * 0.1, s * 0.1);
      },
      color, kChipIcon);
}

kit::Chip *sourceChip(const QString &name, const QString &label, const QIcon &icon, QWidget *parent) {
  // Selected without a check mark; a click runs its action whether or not it is selected.
  auto *chip = new kit::Chip(kit::Chip::Kind::Choice, label, parent);
  chip->setObjectName(name);
  chip->setAccessibleName(label);
  chip->setLeadingIcon(icon);
  return chip;
}

void markSelected(kit::Chip *chip, bool selected) {
  chip->setSelected(selected);
}

QString sourceLabel(FileSpaceAttachmentSource source) {
  return source == FileSpaceAttachmentSource::cloud ? QStringLiteral("云盘") : QStringLiteral("环保档案 AI");
}

}  // namespace

// Compares the extension exactly, so it has to arrive in lower case and without a dot: "pdf" gives
// "document", while "PDF", ".pdf" and an empty string all give "file". No extension stands in two
// sets, so the order of the tests does not matter.
QString _pickerFileIcon(const QString &extension) {
  static const QSet<QString> images{"png", "jpg", "jpeg", "gif", "webp", "bmp"};
  static const QSet<QString> tables{"xlsx", "xls", "csv", "tsv", "ods", "et"};
  static const QSet<QString> slides{"ppt", "pptx"};
  static const QSet<QString> documents{"doc", "docx", "pdf", "txt", "md", "rtf"};
  if (images.contains(extension)) return QStringLiteral("image");
  if (tables.contains(extension)) return QStringLiteral("table");
  if (slides.contains(extension)) return QStringLiteral("slides");
  if (documents.contains(extension)) return QStringLiteral("document");
  return QStringLiteral("file");
}

// ---- the row model ----

AiCloudFilePickerRowModel::AiCloudFilePickerRowModel(QObject *parent)
    : kit::KeyedListModel<AiCloudFilePickerRow>([](const AiCloudFilePickerRow &row) { return row.key; }, parent) {}

// Serves the row to the delegate through the roles in files::file_rows. When a role starts to read
// another field of the row, rolesChanged() has to list that role for the field as well.
QVariant AiCloudFilePickerRowModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const AiCloudFilePickerRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return row.title;
    case Qt::AccessibleTextRole:
      // A ticked file reads, for example, "报告.pdf，云盘 · PDF，已选择"; views and folders give just their
      // title. All three strings go into a single arg() call, which fills the places in one pass,
      // so a file name that itself contains "%2" stays as it is.
      return row.kind == AiCloudFilePickerRow::Kind::file
                 ? QStringLiteral("%1，%2%3").arg(row.title, row.subtitle, row.checked ? QStringLiteral("，已选择") : QString())
                 : row.title;
    case rows::SubtitleRole:
      return row.subtitle;
    case rows::LeadingRole:
      return static_cast<int>(row.kind == AiCloudFilePickerRow::Kind::view     ? rows::Leading::directory
                              : row.kind == AiCloudFilePickerRow::Kind::folder ? rows::Leading::folder
                                                                               : rows::Leading::fileBadge);
    // The title doubles as the icon name, which is why a changed title also reports this role in
    // rolesChanged().
    case rows::IconNameRole:
      return row.title;
    case rows::TrailingRole:
      return static_cast<int>(row.kind == AiCloudFilePickerRow::Kind::file ? rows::Trailing::check : rows::Trailing::chevron);
    case rows::CheckedRole:
      return row.checked;
    default:
      return kit::KeyedListModel<AiCloudFilePickerRow>::data(index, role);
  }
}

// A row with enabled off loses only the enabled flag. activate() tests the row's own field again
// and does not rely on the view to hold such rows back.
Qt::ItemFlags AiCloudFilePickerRowModel::flags(const QModelIndex &index) const {
  if (!index.isValid() || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return Qt::NoItemFlags;
  const AiCloudFilePickerRow &row = entry(index.row());
  return row.enabled ? (Qt::ItemIsEnabled | Qt::ItemIsSelectable) : Qt::ItemIsSelectable;
}

// Lists the roles whose values differ between two states of one row. Kind and id are not compared,
// because rows() builds the key from them: the prefix fixes the kind, and for folders and files
// the number is the id. The accessible text may appear twice, for instance when title and tick
// change together.
QList<int> AiCloudFilePickerRowModel::rolesChanged(const AiCloudFilePickerRow &before,
                                                   const AiCloudFilePickerRow &after) const {
  QList<int> roles;
  if (before.title != after.title) roles << Qt::DisplayRole << rows::IconNameRole << Qt::AccessibleTextRole;
  if (before.subtitle != after.subtitle) roles << rows::SubtitleRole << Qt::AccessibleTextRole;
  if (before.checked != after.checked) roles << rows::CheckedRole << Qt::AccessibleTextRole;
  if (before.enabled != after.enabled) roles << Qt::UserRole;  // flags: repaint only
  return roles;
}

// ---- the sheet ----

AiCloudFilePickerSheet::AiCloudFilePickerSheet(AppContext &context, AiCloudFilePickerOptions options, QWidget *parent)
    : QWidget(parent) {
  // The order in this constructor matters: the state comes first because the handlers below call
  // it, render() runs only once every widget it touches exists, and start() comes last so that its
  // first change already finds the connection to render().
  setObjectName(QStringLiteral("ai-cloud-file-picker"));
  setAccessibleName(kit::texts::chooseFile());
  m_state = new AiCloudFilePickerState(context.auth(), context.clock(), std::move(options), this);
  m_rows = new AiCloudFilePickerRowModel(this);
  // The chip and back icons are painted here once with the current colour. Only the load-more icon
  // is made again during render.
  const kit::ColorScheme &c = kit::Theme::current().colors();

  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(kit::tokens::kSpace16, 0, kit::tokens::kSpace16, kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace8);

  auto *titleRow = new QHBoxLayout();
  auto *title = new QLabel(kit::texts::chooseFile(), this);
  title->setObjectName(QStringLiteral("ai-cloud-picker-title"));
  title->setProperty("textRole", QStringLiteral("titleMedium"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  titleRow->addWidget(title, 1);
  QToolButton *close = kit::makeCloseButton(QStringLiteral("ai-cloud-picker-close"), kit::texts::close(), this);
  // Closes without emitting added, so pick() returns no value, as opposed to a list.
  connect(close, &QToolButton::clicked, this, [this] { kit::BottomSheet::close(this); });
  titleRow->addWidget(close);
  column->addLayout(titleRow);

  auto *sources = new QHBoxLayout();
  sources->setSpacing(kit::tokens::kSpace8);
  m_cloudChip = sourceChip(QStringLiteral("ai-cloud-picker-source-cloud"), QStringLiteral("云盘"), cloudIcon(c.primary), this);
  m_archiveChip =
      sourceChip(QStringLiteral("ai-cloud-picker-source-archive"), QStringLiteral("环保档案"), bookIcon(c.primary), this);
  connect(m_cloudChip, &kit::Chip::clicked, this, [this] { m_state->_selectSource(AiCloudFilePickerInitialSource::cloud); });
  connect(m_archiveChip, &kit::Chip::clicked, this,
          [this] { m_state->_selectSource(AiCloudFilePickerInitialSource::environmentalArchive); });
  sources->addWidget(m_cloudChip);
  sources->addWidget(m_archiveChip);
  sources->addStretch(1);
  column->addLayout(sources);

  // The two mode chips get a widget of their own so that render() can hide the entire row for the
  // cloud source with one call.
  m_modeRow = new QWidget(this);
  auto *modes = new QHBoxLayout(m_modeRow);
  modes->setContentsMargins(0, 0, 0, 0);
  modes->setSpacing(kit::tokens::kSpace8);
  m_recentChip = sourceChip(QStringLiteral("ai-archive-picker-recent"), QStringLiteral("最近"), clockIcon(c.primary), m_modeRow);
  m_viewsChip =
      sourceChip(QStringLiteral("ai-archive-picker-dynamic-views"), QStringLiteral("动态目录"), treeIcon(c.primary), m_modeRow);
  connect(m_recentChip, &kit::Chip::clicked, this, [this] { m_state->_selectArchiveMode(ArchivePickerMode::recent); });
  connect(m_viewsChip, &kit::Chip::clicked, this, [this] { m_state->_selectArchiveMode(ArchivePickerMode::dynamicViews); });
  modes->addWidget(m_recentChip);
  modes->addWidget(m_viewsChip);
  modes->addStretch(1);
  column->addWidget(m_modeRow);

  m_search = new kit::AppInlineSearch(QStringLiteral("搜索云盘"), [this](const QString &text) { m_state->_onSearchChanged(text); },
                                      this);
  m_search->setObjectName(QStringLiteral("ai-cloud-picker-search"));
  m_search->setOnSubmitted([this](const QString &) { m_state->submitSearch(); });
  m_search->setOnClear([this] { m_state->clearSearch(); });
  column->addWidget(m_search);

  // Two separate back buttons, since they leave different things: an open archive view or a cloud
  // folder. render() shows one of them at most, because the first needs the archive source and the
  // second the cloud source.
  m_viewBack = new kit::Button(QString(), kit::ButtonVariant::Text, this);
  m_viewBack->setObjectName(QStringLiteral("ai-archive-picker-back"));
  m_viewBack->setIcon(kit::lineIcon(kit::Icon::ArrowBack, c.primary, 18));
  connect(m_viewBack, &QPushButton::clicked, this, [this] { m_state->_closeArchiveView(); });
  m_folderBack = new kit::Button(QString(), kit::ButtonVariant::Text, this);
  m_folderBack->setObjectName(QStringLiteral("ai-cloud-picker-folder-back"));
  m_folderBack->setIcon(kit::lineIcon(kit::Icon::ArrowBack, c.primary, 18));
  connect(m_folderBack, &QPushButton::clicked, this, [this] { m_state->_goBack(); });
  for (kit::Button *back : {m_viewBack, m_folderBack}) {
    auto *row = new QHBoxLayout();
    row->addWidget(back);
    row->addStretch(1);
    column->addLayout(row);
  }

  // The body: one of loading, error, the list, or an empty text.
  m_list = new kit::ListView(this);
  m_list->setObjectName(QStringLiteral("ai-cloud-picker-list"));
  m_list->setAccessibleName(QStringLiteral("可选文件"));
  m_list->setItemDelegate(new files::FileRowDelegate(m_list));
  m_list->setModel(m_rows);
  m_list->setMinimumHeight(kit::tokens::kAiCloudFilePickerSheetListMinHeight);
  connect(m_list, &kit::ListView::rowActivated, this, &AiCloudFilePickerSheet::activate);
  m_body = new kit::StateView(QStringLiteral("ai-cloud-picker"), m_list, this);
  // Retry and F5 pass false to load the list anew; the load-more button passes true to continue
  // it.
  connect(m_body, &kit::StateView::retryRequested, this, [this] { m_state->_loadFiles(false); });
  column->addWidget(m_body, 1);

  m_examined = new QLabel(this);
  m_examined->setObjectName(QStringLiteral("ai-cloud-picker-examined"));
  m_examined->setAlignment(Qt::AlignCenter);
  m_examined->setProperty("textRole", QStringLiteral("bodySmall"));
  m_examined->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  column->addWidget(m_examined);

  m_loadMore = new kit::Button(kit::texts::loadMore(), kit::ButtonVariant::Outlined, this);
  m_loadMore->setObjectName(QStringLiteral("ai-cloud-picker-load-more"));
  connect(m_loadMore, &QPushButton::clicked, this, [this] { m_state->_loadFiles(true); });
  column->addWidget(m_loadMore, 0, Qt::AlignCenter);

  auto *footer = new QFrame(this);
  footer->setObjectName(QStringLiteral("ai-cloud-picker-footer"));
  footer->setFrameShape(QFrame::NoFrame);
  auto *footerRow = new QHBoxLayout(footer);
  footerRow->setContentsMargins(0, kit::tokens::kSpace8, 0, 0);
  // Created after the footer but added to the column before it; the order of the addWidget calls
  // is what places the line above the footer.
  auto *divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setObjectName(QStringLiteral("ai-cloud-picker-divider"));
  column->addWidget(divider);
  m_count = new QLabel(footer);
  m_count->setObjectName(QStringLiteral("ai-cloud-picker-count"));
  footerRow->addWidget(m_count, 1);
  m_add = new kit::Button(kit::texts::add(), kit::ButtonVariant::Filled, footer);
  m_add->setObjectName(QStringLiteral("ai-cloud-picker-add"));
  connect(m_add, &QPushButton::clicked, this, [this] {
    // The button is disabled at zero ticks, but that is only as recent as the last render, so the
    // count is checked again at the click.
    if (m_state->tickedCount() == 0) return;
    // Taken before close(), so the result does not depend on what the state still holds once
    // closed.
    const QList<FileSpaceAttachmentSelection> picked = m_state->selections();
    m_state->close();
    // Must come before the sheet closes: the slot in pick() stores the list during this emit, and
    // the closing is what lets pick() go on and read it.
    Q_EMIT added(picked);
    kit::BottomSheet::close(this, true);
  });
  footerRow->addWidget(m_add);
  column->addWidget(footer);

  connect(m_state, &AiCloudFilePickerState::changed, this, &AiCloudFilePickerSheet::render);
  connect(m_state, &AiCloudFilePickerState::searchTextReset, this, [this](const QString &text) {
    // The text comes from the state here, not from the user. Blocking the line edit's signals
    // keeps it from being reported back as typing, which would start another search.
    const QSignalBlocker block(m_search->lineEdit());
    m_search->setText(text);
  });
  // Gives the sheet a complete first picture from the initial state, even if start() has nothing
  // to report right away.
  render();
  m_state->start();
}

AiCloudFilePickerSheet::~AiCloudFilePickerSheet() {
  // The state is a child of this widget and is deleted only after this body has run, so the
  // pointer still holds. After an Add the state has been closed already, so its close() has to
  // bear a second call.
  m_state->close();
}

QSize AiCloudFilePickerSheet::sizeHint() const {
  // The height asks for more than a usual window offers, which leaves the limit to the
  // maxHeightFactor set in pick().
  return {640, 4000};
}

QCoro::Task<std::optional<QList<FileSpaceAttachmentSelection>>> AiCloudFilePickerSheet::pick(
    QWidget *anchor, AppContext &context, AiCloudFilePickerOptions options) {
  // Shared between this coroutine and the slot on the sheet, so the slot never writes into a
  // coroutine frame that is gone, and the value outlives the sheet.
  auto picked = std::make_shared<std::optional<QList<FileSpaceAttachmentSelection>>>();
  auto *sheet = new AiCloudFilePickerSheet(context, std::move(options));
  connect(sheet, &AiCloudFilePickerSheet::added, sheet,
          [picked](const QList<FileSpaceAttachmentSelection> &selections) { *picked = selections; });
  kit::BottomSheetOptions settings;
  settings.showDragHandle = true;
  settings.maxHeightFactor = 0.86;
  settings.objectName = QStringLiteral("ai-cloud-file-picker-sheet");
  settings.accessibleName = kit::texts::chooseFile();
  settings.routeName = QStringLiteral("ai-cloud-file-picker");
  // The sheet may be gone once this resumes, so nothing after it touches the sheet, the anchor or
  // the context.
  co_await kit::BottomSheet::show(anchor, sheet, settings);
  // No value if the sheet was closed in any way other than Add; otherwise the list that Add
  // emitted.
  co_return *picked;
}

// Flattens the state into one list, always views, then folders, then files; which of them are
// empty is up to the state. The key prefixes keep the three kinds apart, so folder 7 and file 7
// are different rows.
QList<AiCloudFilePickerRow> AiCloudFilePickerSheet::rows() const {
  QList<AiCloudFilePickerRow> out;
  for (const ArchiveLogicalView &view : m_state->views()) {
    AiCloudFilePickerRow row;
    // activate() builds this same string to find the view again, so the prefix has to change in
    // both places.
    row.key = QStringLiteral("ai-archive-view-") + view.viewId;
    row.kind = AiCloudFilePickerRow::Kind::view;
    row.title = view.title;
    // A subtitle of nothing but spaces counts as missing: a view with 12 entries then shows "12
    // 份资料".
    row.subtitle = view.subtitle.trimmed().isEmpty() ? QStringLiteral("%1 份资料").arg(view.count) : view.subtitle;
    out << row;
  }
  for (const files::CloudFolderItem &folder : m_state->_visibleFolders()) {
    AiCloudFilePickerRow row;
    row.key = QStringLiteral("ai-cloud-folder-") + QString::number(folder.id.value_or(0));
    row.kind = AiCloudFilePickerRow::Kind::folder;
    row.title = folder.name;
    row.id = folder.id.value_or(0);
    out << row;
  }
  for (const FileSpaceAttachmentSelection &file : m_state->files()) {
    AiCloudFilePickerRow row;
    row.id = file.item.id.value_or(0);
    row.key = QStringLiteral("ai-cloud-file-") + QString::number(row.id);
    row.kind = AiCloudFilePickerRow::Kind::file;
    row.title = file.item.name;
    // Held files are the ones shown as "已添加": they appear checked but can't be unticked here.
    const bool held = m_state->isHeld(row.id);
    row.checked = held || m_state->isTicked(row.id);
    // The maximum blocks only new ticks. With a maximum of 3 and 3 ticked, those three stay
    // enabled so that one can be released, while every other file row is disabled until then.
    row.enabled = !held && (row.checked || m_state->tickedCount() < m_state->options().maximumCount);
    if (held) {
      row.subtitle = QStringLiteral("已添加 · ") + sourceLabel(file.source);
    } else {
      row.subtitle = sourceLabel(file.source);
      const qint64 size = file.item.size.value_or(0);
      const QString extension = file.item.extension();
      // An unknown size is treated like 0, and the extension takes its place: "云盘 · PDF". With
      // neither of them the source stands alone.
      if (size > 0) {
        row.subtitle += QStringLiteral(" · ") + _pickerFileSize(size);
      } else if (!extension.isEmpty()) {
        row.subtitle += QStringLiteral(" · ") + extension.toUpper();
      }
    }
    out << row;
  }
  return out;
}

// Sets every widget from the state without looking at what changed, so it can run at any time and
// any number of times. New state that shows on screen belongs here, not in a click handler.
void AiCloudFilePickerSheet::render() {
  const AiCloudFilePickerState &s = *m_state;
  const bool archive = s.source() == AiCloudFilePickerInitialSource::environmentalArchive;
  markSelected(m_cloudChip, !archive);
  markSelected(m_archiveChip, archive);
  m_modeRow->setVisible(archive);
  markSelected(m_recentChip, s.archiveMode() == ArchivePickerMode::recent);
  markSelected(m_viewsChip, s.archiveMode() == ArchivePickerMode::dynamicViews);
  m_search->lineEdit()->setPlaceholderText(archive ? QStringLiteral("统一搜索环保档案") : QStringLiteral("搜索云盘"));

  // Hidden while a search text is present, even with a view open; a text of only spaces does not
  // count as a search.
  const bool viewBack = archive && s.openView() && s.searchText().trimmed().isEmpty();
  m_viewBack->setVisible(viewBack);
  if (viewBack) m_viewBack->setText(s.openView()->title);
  const bool folderBack = !archive && !s.folderPath().isEmpty();
  m_folderBack->setVisible(folderBack);
  if (folderBack) {
    // Shows the whole path from the outermost folder, such as "2024 / 报告".
    QStringList names;
    for (const files::CloudFolderItem &folder : s.folderPath()) names << folder.name;
    m_folderBack->setText(names.join(QStringLiteral(" / ")));
  }
  _buildBody();

  const int ticked = s.tickedCount();
  m_count->setText(ticked == 0 ? QStringLiteral("请选择文件") : QStringLiteral("已选择 %1 个").arg(ticked));
  m_add->setEnabled(ticked > 0);
}

// Hands the rows to the model in every case, then picks one body by priority: first load, error,
// rows, an empty page with more to come, nothing at all.
void AiCloudFilePickerSheet::_buildBody() {
  const AiCloudFilePickerState &s = *m_state;
  const QList<AiCloudFilePickerRow> entries = rows();
  m_rows->setEntries(entries);
  const bool anything = !entries.isEmpty();
  // A page still on its way counts as more, so the button stays in place and can show that it is
  // busy.
  const bool more = s.hasMore() || s.loadingMore();
  enum class Body { loading, error, list, moreOnly, empty };
  Body body = Body::empty;
  // Applies only without rows. A reload over an existing list keeps the list in view instead of
  // flashing the loading state.
  if (s.loading() && !anything) {
    body = Body::loading;
  } else if (s.errorText()) {
    // Wins over existing rows: with an error text set, the list gives way to the message even if
    // it has entries.
    body = Body::error;
  } else if (anything) {
    body = Body::list;
  } else if (more) {
    // The rows so far hold nothing to choose, yet further pages exist. This must differ from the
    // empty case, since the user can still go on with the load-more button.
    body = Body::moreOnly;
  }
  switch (body) {
    case Body::loading: m_body->showLoading(); break;
    case Body::error: m_body->showError(*s.errorText()); break;
    case Body::list: m_body->showContent(); break;
    case Body::moreOnly: m_body->showEmpty(QStringLiteral("当前结果中暂无可选文件")); break;
    case Body::empty:
      m_body->showEmpty(
          QStringLiteral("暂无") + (s.source() == AiCloudFilePickerInitialSource::cloud ? QStringLiteral("云盘")
                                                                                        : QStringLiteral("环保档案")),
          kit::Icon::CloudOff);
      break;
  }
  // Compares only the files, not folders or views, with the total. With 12 files listed, 30 rows
  // examined and a total of 80 the label reads "已检查 30 / 80 项"; once the files reach the total it
  // disappears.
  const bool examined = body == Body::list && s.files().size() < s.total();
  m_examined->setVisible(examined);
  if (examined) m_examined->setText(QStringLiteral("已检查 %1 / %2 项").arg(s.rowsExamined()).arg(s.total()));
  // Stays hidden during the first load and on an error, where the body offers its own retry, even
  // if the state still reports more.
  m_loadMore->setVisible((body == Body::list || body == Body::moreOnly) && more);
  _buildLoadMoreButton();
}

// Only text, icon and busy state change here. After a failed page the label turns to reload, but
// the click still asks for the next page through the same connection.
void AiCloudFilePickerSheet::_buildLoadMoreButton() {
  const AiCloudFilePickerState &s = *m_state;
  const kit::ColorScheme &c = kit::Theme::current().colors();
  m_loadMore->setBusy(s.loadingMore());
  if (s.loadingMore()) {
    m_loadMore->setText(kit::texts::loading());
    return;
  }
  m_loadMore->setIcon(kit::lineIcon(kit::Icon::ExpandMore, c.primary, 18));
  m_loadMore->setText(s.loadMoreFailed() ? kit::texts::reload() : kit::texts::loadMore());
}

// Resolves the key to a row and then to the state's own item, since the row carries only what is
// displayed. A key that is no longer in the model, or an item the state has dropped meanwhile,
// does nothing.
void AiCloudFilePickerSheet::activate(const QString &key) {
  const int row = m_rows->rowOf(key);
  if (row < 0) return;
  // A copy, because the state calls below may emit changed, and render() then replaces the model's
  // entries.
  const AiCloudFilePickerRow entry = m_rows->entry(row);
  switch (entry.kind) {
    case AiCloudFilePickerRow::Kind::view:
      for (const ArchiveLogicalView &view : m_state->views()) {
        if (QStringLiteral("ai-archive-view-") + view.viewId == key) {
          m_state->_openArchiveView(view);
          // Leaves the loop at once, as opening the view can change the very list being walked;
          // the folder branch does the same.
          return;
        }
      }
      return;
    case AiCloudFilePickerRow::Kind::folder:
      for (const files::CloudFolderItem &folder : m_state->_visibleFolders()) {
        if (folder.id.value_or(0) == entry.id) {
          m_state->_openFolder(folder);
          return;
        }
      }
      return;
    case AiCloudFilePickerRow::Kind::file:
      // Stops both held files and new ticks beyond the maximum, since rows() disables exactly
      // those.
      if (entry.enabled) m_state->_toggleFile(entry.id);
      return;
  }
}

void AiCloudFilePickerSheet::keyPressEvent(QKeyEvent *event) {
  // F5 and Alt+Left are used up here by returning early; other keys go to QWidget, which passes
  // them on to the parent.
  if (event->key() == Qt::Key_F5) {
    m_state->_loadFiles(false);
    return;
  }
  // The modifiers must be Alt alone, so Ctrl+Alt+Left is not taken as back.
  if (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier) {
    // Works whether or not a back button is visible, so both state methods must cope with having
    // nothing to leave.
    if (m_state->source() == AiCloudFilePickerInitialSource::cloud) {
      m_state->_goBack();
    } else {
      m_state->_closeArchiveView();
    }
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace veltro::archive
