/*
 * Lets a user pick one business object from a searchable list and hands its id back to the calling
 * form. The form field starts a coroutine that opens the dialog. Inside, the typed query drives a
 * proxy filter over the option model, and a custom delegate measures and paints the rows that
 * remain. Choosing a row finishes the dialog with its id and the coroutine resumes, stores the
 * value and reports it, while the field's displayed text changes only when the caller passes the
 * id back. A separate search button folds and unfolds a filter field and shares nothing with the
 * picker but the inline search widget.
 */
#include "business/widgets/enterprise_object_picker.h"

#include "records/models/enterprise_daily_objects.h"
#include "kit/app_inline_search.h"
#include "kit/button.h"
#include "kit/dialog_host.h"
#include "kit/form_errors.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

namespace {

// These measures are used both where a row's height is computed and where it is painted, so a
// changed value reaches both. A spacing added in only one of the two would clip the text or leave
// a gap.
constexpr int kRowPaddingH = 16;
constexpr int kRowPaddingV = 10;
constexpr int kRowGap = 2;
constexpr int kTitleLines = 2;

QList<Json> contextList(const QList<Json> &rows, const EnterpriseObjectOptions &options) {
  // The given rows followed by every option's row; an object present in both stands twice, which
  // the picker texts allow for (they compare objects by key).
  QList<Json> list = rows;
  list.reserve(rows.size() + options.size());
  for (const EnterpriseObjectOption &option : options) list.append(option.row);
  return list;
}

// The fonts are read from the current theme at each call and not kept, so measuring and painting
// follow whatever theme is active at that moment.
QFont smallBodyFont() { return kit::Theme::current().font(kit::TextRole::BodySmall); }
QFont titleFont() { return kit::Theme::current().font(kit::TextRole::BodyLarge); }

// Lines of `text` wrapped at `width`, at most `maxLines`, the last one elided.
QStringList wrappedLines(const QString &text, const QFont &font, int width, int maxLines) {
  QStringList lines;
  // Without this exit a view that has no usable width yet would lay out text in a zero or negative
  // width. Callers get an empty list and must cope with it.
  if (text.isEmpty() || width <= 0) return lines;
  QTextLayout layout(text, font);
  QTextOption option;
  // Breaking anywhere is the fallback for long codes or names without a word boundary, which would
  // otherwise run past the row's edge.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  const QFontMetrics metrics(font);
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width has to be set before the line's length is read, since it decides how many
    // characters the line takes.
    line.setLineWidth(width);
    // The last permitted line takes all the remaining text and not just its wrapped share, so the
    // ellipsis shows that something was cut. With maxLines 2, the first line is wrapped normally
    // and the second is everything after it, elided to the width; a remainder that fits stays
    // unchanged.
    if (lines.size() == maxLines - 1) {
      lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

// An entry: the title on at most two lines, the subtitle under it, a one-pixel divider below.
class OptionDelegate : public QStyledItemDelegate {
 public:
  // The view is also the QObject parent. That matters because setItemDelegate does not take
  // ownership, and it means m_view stays valid for as long as the delegate lives.
  explicit OptionDelegate(QListView *view) : QStyledItemDelegate(view), m_view(view) {}

  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
    // The width comes from the viewport and not from the style option. It has to equal the text
    // width that paint derives from the row's rectangle, or a title could wrap to a different
    // number of lines than was reserved.
    const int width = textWidth();
    const QStringList title = wrappedLines(index.data(EnterpriseObjectOptionModel::TitleRole).toString(), titleFont(),
                                           width, kTitleLines);
    const QString subtitle = index.data(EnterpriseObjectOptionModel::SubtitleRole).toString();
    // The extra 1 is the divider's pixel, and a row without a title still reserves one line. For
    // example, with line spacings of 24 and 16, a two-line title with a subtitle gives 20 + 1 + 48
    // + 2 + 16 = 87.
    int height = kRowPaddingV * 2 + 1 + std::max<int>(1, static_cast<int>(title.size())) * QFontMetrics(titleFont()).lineSpacing();
    if (!subtitle.isEmpty()) height += kRowGap + QFontMetrics(smallBodyFont()).lineSpacing();
    return {m_view->viewport()->width(), height};
  }

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    painter->save();
    const QRect r = option.rect;
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
      // Selection is tested first, so a row that is both selected and hovered gets the stronger
      // tint.
      painter->fillRect(r, kit::withAlpha(colors.primary, option.state & QStyle::State_Selected ? 0x1F : 0x14));
    }
    int y = r.top() + kRowPaddingV;
    const int x = r.left() + kRowPaddingH;
    const int width = r.width() - 2 * kRowPaddingH;
    painter->setFont(titleFont());
    painter->setPen(colors.onSurface);
    const QFontMetrics titleMetrics(titleFont());
    for (const QString &line :
         wrappedLines(index.data(EnterpriseObjectOptionModel::TitleRole).toString(), titleFont(), width, kTitleLines)) {
      painter->drawText(QRect(x, y, width, titleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
      y += titleMetrics.lineSpacing();
    }
    const QString subtitle = index.data(EnterpriseObjectOptionModel::SubtitleRole).toString();
    if (!subtitle.isEmpty()) {
      y += kRowGap;
      painter->setFont(smallBodyFont());
      painter->setPen(colors.onSurfaceVariant);
      const QFontMetrics metrics(smallBodyFont());
      painter->drawText(QRect(x, y, width, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
                        metrics.elidedText(subtitle, Qt::ElideRight, width));
    }
    // The index belongs to the filter proxy, so the row without a divider is the last one that
    // matches the query, not the last option overall.
    if (index.row() + 1 < index.model()->rowCount()) {
      painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colors.outlineVariant);
    }
    // While the user types, the search field holds the focus, so the current row shows only its
    // tint. The frame appears once the list itself is focused. The inset of one pixel keeps the
    // two-pixel pen inside the row.
    if (option.state & QStyle::State_HasFocus && m_view->hasFocus()) {
      painter->setPen(QPen(colors.primary, 2));
      painter->drawRect(r.adjusted(1, 1, -1, -1));
    }
    painter->restore();
  }

 private:
  [[nodiscard]] int textWidth() const { return m_view->viewport()->width() - 2 * kRowPaddingH; }

  QListView *m_view;
};

// Hides the options that don't match the query. No sort is ever requested, so the remaining rows
// keep the caller's order.
class OptionFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void setQuery(const QString &query) {
    m_query = query;
    // The query must be stored before this call, because it runs filterAcceptsRow again over the
    // source rows.
    invalidateFilter();
  }

 protected:
  [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex &) const override {
    // The unchecked cast relies on the dialog's constructor, which sets an
    // EnterpriseObjectOptionModel as the source. Another source model would make this undefined
    // behaviour.
    const auto *model = static_cast<const EnterpriseObjectOptionModel *>(sourceModel());
    return model->matches(sourceRow, m_query);
  }

 private:
  QString m_query;
};

}  // namespace

// --- EnterpriseObjectOptionModel ---

EnterpriseObjectOptionModel::EnterpriseObjectOptionModel(const QList<Json> &rows, EnterpriseObjectOptions options,
                                                         QObject *parent)
    : QAbstractListModel(parent),
      m_options(std::move(options)),
      m_index(std::make_unique<records::EnterprisePickerIndex>(contextList(rows, m_options))),
      m_titles(m_options.size()),
      m_subtitles(m_options.size()) {}

// Defined here because the header only forward-declares EnterprisePickerIndex, and unique_ptr
// needs the complete type to delete it.
EnterpriseObjectOptionModel::~EnterpriseObjectOptionModel() = default;

int EnterpriseObjectOptionModel::rowCount(const QModelIndex &parent) const {
  // A flat list has children only under the invalid root index, so a valid parent reports none.
  return parent.isValid() ? 0 : static_cast<int>(m_options.size());
}

// Texts are computed on first request and cached. Nothing changes m_options after construction, so
// a cached text never goes stale, and rows nobody asks for cost nothing.
QVariant EnterpriseObjectOptionModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= m_options.size()) return {};
  const int row = index.row();
  const EnterpriseObjectOption &option = m_options.at(row);
  switch (role) {
    case IdRole:
      return option.id;
    case KeyRole:
      return QStringLiteral("enterprise-object-option-") + option.id;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
    case TitleRole:
      // The optional tells "not computed yet" apart from a title that is computed but empty, so an
      // empty one is not worked out again at every paint.
      if (!m_titles[row]) m_titles[row] = m_index->title(option.row);
      return *m_titles[row];
    case SubtitleRole:
      if (!m_subtitles[row]) m_subtitles[row] = m_index->subtitle(option.row);
      return *m_subtitles[row];
    default:
      return {};
  }
}

QHash<int, QByteArray> EnterpriseObjectOptionModel::roleNames() const {
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(IdRole, "id");
  names.insert(TitleRole, "title");
  names.insert(SubtitleRole, "subtitle");
  names.insert(KeyRole, "key");
  return names;
}

bool EnterpriseObjectOptionModel::matches(int row, const QString &query) const {
  if (row < 0 || row >= m_options.size()) return false;
  // A query of spaces only counts as no query and accepts every row. Any other query goes on to
  // the index as typed, untrimmed.
  if (query.trimmed().isEmpty()) return true;
  return m_index->matches(m_options.at(row).row, query);
}

// --- EnterpriseObjectPickerDialog ---

EnterpriseObjectPickerDialog::EnterpriseObjectPickerDialog(const QString &title, const QList<Json> &rows,
                                                           EnterpriseObjectOptions options, QWidget *parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("enterprise-object-picker"));
  setMaximumWidth(kMaxWidth);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, kit::tokens::kSpace16, 0, kit::tokens::kSpace8);
  layout->setSpacing(kit::tokens::kSpace12);

  auto *header = new QHBoxLayout;
  header->setContentsMargins(kit::tokens::kSpace24, 0, kit::tokens::kSpace12, 0);
  auto *titleLabel = new QLabel(title, this);
  titleLabel->setObjectName(QStringLiteral("enterprise-object-picker-title"));
  titleLabel->setFont(kit::Theme::current().font(kit::TextRole::TitleLarge));
  titleLabel->setWordWrap(true);
  header->addWidget(titleLabel, 1);
  QToolButton *close =
      kit::makeCloseButton(QStringLiteral("enterprise-object-picker-close"), kit::texts::close(), this);
  connect(close, &QToolButton::clicked, this, &QDialog::reject);
  header->addWidget(close, 0, Qt::AlignTop);
  layout->addLayout(header);

  m_model = new EnterpriseObjectOptionModel(rows, std::move(options), this);
  auto *filter = new OptionFilter(this);
  filter->setSourceModel(m_model);
  m_filter = filter;

  m_search = new kit::AppInlineSearch(
      QStringLiteral("搜索名称、编号、位置或排口"), [this](const QString &text) { setQuery(text); }, this);
  m_search->setObjectName(QStringLiteral("enterprise-object-search"));
  // Key presses go to the focused line edit, so the dialog has to watch it to turn Up and Down
  // into moves in the list.
  m_search->lineEdit()->installEventFilter(this);
  // m_list does not exist yet at this point; the lambda reads the member only when the search is
  // submitted. With no match the current index is invalid and chooseIndex ignores it, so Enter
  // then leaves the dialog open.
  m_search->setOnSubmitted([this](const QString &) { chooseIndex(m_list->currentIndex()); });
  auto *searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(kit::tokens::kSpace24, 0, kit::tokens::kSpace24, 0);
  searchRow->addWidget(m_search);
  layout->addLayout(searchRow);

  m_body = new QStackedWidget(this);
  m_list = new QListView(m_body);
  m_list->setObjectName(QStringLiteral("enterprise-object-options"));
  m_list->setModel(m_filter);
  m_list->setItemDelegate(new OptionDelegate(m_list));
  m_list->setFrameShape(QFrame::NoFrame);
  // Row heights differ with one or two title lines and with or without a subtitle, so the view
  // must not apply the first row's height to all of them.
  m_list->setUniformItemSizes(false);
  // Titles wrap to the viewport's width, so a resize has to lay the rows out again for their
  // heights to stay right.
  m_list->setResizeMode(QListView::Adjust);
  m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_list->setMouseTracking(true);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  m_list->viewport()->setAutoFillBackground(false);
  connect(m_list, &QListView::clicked, this, &EnterpriseObjectPickerDialog::chooseIndex);
  connect(m_list, &QListView::activated, this, &EnterpriseObjectPickerDialog::chooseIndex);
  m_empty = new QLabel(QStringLiteral("未找到匹配对象"), m_body);
  m_empty->setObjectName(QStringLiteral("enterprise-object-empty"));
  m_empty->setAlignment(Qt::AlignCenter);
  m_empty->setFixedHeight(kEmptyHeight);
  m_body->addWidget(m_list);
  m_body->addWidget(m_empty);
  layout->addWidget(m_body, 1);
  // Runs last because it touches the filter, the list, the empty label, the stack and the search
  // field. It brings the dialog into its starting state, with all options listed and the first one
  // current.
  setQuery(QString());
}

// Applies a query typed by the user or set from code, then brings the visible page, the current
// row and the search text in line with the result.
void EnterpriseObjectPickerDialog::setQuery(const QString &query) {
  // The member has the base type because OptionFilter is local to this source file. The
  // constructor creates no other kind of filter, which is what the cast depends on.
  static_cast<OptionFilter *>(m_filter)->setQuery(query);
  const bool none = m_filter->rowCount() == 0;
  m_body->setCurrentWidget(none ? static_cast<QWidget *>(m_empty) : m_list);
  // The empty block is 104 high; the list takes what the dialog allows.
  m_body->setMaximumHeight(none ? kEmptyHeight : QWIDGETSIZE_MAX);
  // Making the first match current lets Enter choose it without touching the arrow keys.
  if (!none) m_list->setCurrentIndex(m_filter->index(0, 0));
  // When the call comes from typing, the field already holds this text. Writing only on a
  // difference leaves the cursor alone and keeps setText and the search callback from calling each
  // other endlessly.
  if (m_search->text() != query) m_search->setText(query);
  // The size hint depends on the filtered rows, so the layout has to be told that it may have
  // changed.
  updateGeometry();
}

int EnterpriseObjectPickerDialog::extraListHeight() const {
  if (showsNoMatch()) return 0;
  // Enough entries to fill the largest dialog is enough to know.
  const int cap = 2000;
  int entries = 0;
  // Adding stops with the row that reaches the cap, which keeps a very long list from measuring
  // every entry's text.
  for (int row = 0; row < m_filter->rowCount() && entries < cap; ++row) entries += m_list->sizeHintForRow(row);
  // The base hints already contain the list's own hint, so only the difference is returned, with 2
  // pixels to spare. It can be negative: with a list hint of 192, three rows of 40 give 120 + 2 -
  // 192 = -70, and the dialog becomes smaller.
  return entries + 2 - m_list->sizeHint().height();
}

QSize EnterpriseObjectPickerDialog::sizeHint() const {
  return {kMaxWidth, QDialog::sizeHint().height() + extraListHeight()};
}

int EnterpriseObjectPickerDialog::heightForWidth(int width) const {
  const int base = QDialog::heightForWidth(width);
  // A negative base means the layout has no height for this width, and that answer is passed on
  // untouched. Adding the list's height could turn it into a false positive value.
  return base < 0 ? base : base + extraListHeight();
}

QStringList EnterpriseObjectPickerDialog::shownIds() const {
  QStringList ids;
  for (int row = 0; row < m_filter->rowCount(); ++row) {
    ids << m_filter->index(row, 0).data(EnterpriseObjectOptionModel::IdRole).toString();
  }
  return ids;
}

bool EnterpriseObjectPickerDialog::showsNoMatch() const { return m_body->currentWidget() == m_empty; }

// The id is passed on without checking that it is among the options or matches the current query.
void EnterpriseObjectPickerDialog::choose(const QString &id) { kit::DialogHost::finish(this, id); }

void EnterpriseObjectPickerDialog::chooseIndex(const QModelIndex &index) {
  if (!index.isValid()) return;
  choose(index.data(EnterpriseObjectOptionModel::IdRole).toString());
}

void EnterpriseObjectPickerDialog::showEvent(QShowEvent *event) {
  // At most 80 % of the window's height; it shrinks to its content below that.
  if (QWidget *top = parentWidget() ? parentWidget()->window() : nullptr) {
    // A window 1000 high allows 800. The floor takes over for low windows, and without a parent
    // widget no limit is set here.
    setMaximumHeight(
        std::max(kit::tokens::kEnterpriseObjectPickerMaxHeightFloor, static_cast<int>(top->height() * 0.8)));
  }
  QDialog::showEvent(event);
  m_search->lineEdit()->setFocus(Qt::PopupFocusReason);
}

bool EnterpriseObjectPickerDialog::eventFilter(QObject *watched, QEvent *event) {
  // Up and Down move through the list while typing.
  if (watched == m_search->lineEdit() && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && m_filter->rowCount() > 0) {
      const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
      // With no current row the start is -1, so both keys land on row 0. At either end the clamp
      // keeps the row where it is instead of wrapping around; with 5 matches, Down on row 4 stays
      // on 4.
      const int next = std::clamp(current + (key->key() == Qt::Key_Down ? 1 : -1), 0, m_filter->rowCount() - 1);
      m_list->setCurrentIndex(m_filter->index(next, 0));
      // Consuming the key keeps the line edit from handling it as well.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void EnterpriseObjectPickerDialog::setSearchHint(const QString &hint) {
  m_search->lineEdit()->setPlaceholderText(hint);
  m_search->lineEdit()->setAccessibleName(hint);
}

// The arguments are taken by value so that the coroutine owns them while it is suspended. The
// context is used only as the dialog's parent, before the first suspension.
QCoro::Task<std::optional<QString>> showEnterpriseObjectPicker(QWidget *context, QList<Json> rows,
                                                               EnterpriseObjectOptions options, QString title,
                                                               QString searchHint) {
  auto *dialog = new EnterpriseObjectPickerDialog(title, rows, std::move(options), context);
  if (!searchHint.isEmpty()) dialog->setSearchHint(searchHint);
  co_return co_await kit::showDialog<QString>(dialog);
}

// --- EnterpriseObjectSelect ---

EnterpriseObjectSelect::EnterpriseObjectSelect(const QString &label, std::optional<QString> selectedId,
                                               QList<Json> rows, EnterpriseObjectOptions options,
                                               ChangeCallback onChanged, Validator validator, QWidget *parent)
    : QWidget(parent),
      m_label(label),
      m_selectedId(selectedId),
      m_value(selectedId),
      m_rows(std::move(rows)),
      m_options(std::move(options)),
      m_onChanged(std::move(onChanged)),
      m_validator(std::move(validator)) {
  setObjectName(QStringLiteral("enterprise-object-select"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace4);
  m_floatingLabel = new QLabel(label, this);
  m_floatingLabel->setObjectName(QStringLiteral("enterprise-object-select-label"));
  m_floatingLabel->setFont(smallBodyFont());
  layout->addWidget(m_floatingLabel);

  m_box = new QWidget(this);
  m_box->setObjectName(QStringLiteral("enterprise-object-select-box"));
  // A plain QWidget needs this attribute to draw the border that refresh sets by style sheet.
  m_box->setAttribute(Qt::WA_StyledBackground, true);
  m_box->setAccessibleName(label);
  auto *row = new QHBoxLayout(m_box);
  row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  m_title = new QLabel(m_box);
  m_title->setObjectName(QStringLiteral("enterprise-object-select-title"));
  m_title->setWordWrap(true);
  // Object names are data, so markup characters in them are shown as they are and not interpreted
  // as rich text.
  m_title->setTextFormat(Qt::PlainText);
  texts->addWidget(m_title);
  m_subtitle = new QLabel(m_box);
  m_subtitle->setObjectName(QStringLiteral("enterprise-object-select-subtitle"));
  m_subtitle->setFont(smallBodyFont());
  m_subtitle->setTextFormat(Qt::PlainText);
  m_subtitle->setWordWrap(true);
  texts->addWidget(m_subtitle);
  row->addLayout(texts, 1);
  auto *arrow = new QLabel(m_box);
  arrow->setPixmap(kit::lineIcon(kit::Icon::ExpandMore, kit::Theme::current().colors().onSurfaceVariant, 24).pixmap(24, 24));
  row->addWidget(arrow, 0, Qt::AlignVCenter);
  layout->addWidget(m_box);
  // The box is a plain widget without a click signal, so mouse and keyboard reach pick through
  // this object's event filter.
  m_box->installEventFilter(this);

  m_error = new QLabel(this);
  m_error->setObjectName(QStringLiteral("enterprise-object-select-error"));
  m_error->setFont(smallBodyFont());
  m_error->setWordWrap(true);
  QPalette palette = m_error->palette();
  palette.setColor(QPalette::WindowText, kit::Theme::current().colors().error);
  m_error->setPalette(palette);
  m_error->hide();
  layout->addWidget(m_error);
  refresh();
}

// The comparison is with the id last passed in, not with the picked value. Passing the same id
// again therefore changes nothing, and a shown error stays.
void EnterpriseObjectSelect::setSelectedId(const std::optional<QString> &selectedId) {
  if (selectedId == m_selectedId) return;
  m_selectedId = selectedId;
  m_value = selectedId;
  // The error must be gone before refresh, which takes the border colour from the error text.
  m_error->clear();
  m_error->hide();
  refresh();
}

// The value and any shown error are kept. A picker that is already open goes on with the lists it
// was given, as it received its own copies.
void EnterpriseObjectSelect::setOptions(QList<Json> rows, EnterpriseObjectOptions options) {
  m_rows = std::move(rows);
  m_options = std::move(options);
  refresh();
}

// Derives the whole look of the field from the callback, the selected id, the options and the
// error text. It has to be called after any of these changes.
void EnterpriseObjectSelect::refresh() {
  const bool enabled = static_cast<bool>(m_onChanged);
  m_box->setEnabled(enabled);
  m_box->setFocusPolicy(enabled ? Qt::StrongFocus : Qt::NoFocus);
  m_box->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
  QString title = QStringLiteral("请选择");
  QString subtitle;
  if (m_selectedId) {
    const auto it = std::find_if(m_options.cbegin(), m_options.cend(),
                                 [&](const EnterpriseObjectOption &option) { return option.id == *m_selectedId; });
    // An id that is not among the options is treated like no selection and leaves the prompt text
    // in place. The index is built only on a hit, over the full context, so the texts match those
    // in the picker.
    if (it != m_options.cend()) {
      const records::EnterprisePickerIndex index(contextList(m_rows, m_options));
      title = index.title(it->row);
      subtitle = index.subtitle(it->row);
    }
  }
  m_title->setText(title);
  m_subtitle->setText(subtitle);
  m_subtitle->setVisible(!subtitle.isEmpty());
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  kit::markFieldError(this, !m_error->text().isEmpty());
  const QColor border = !m_error->text().isEmpty() ? colors.error : colors.outline;
  // The selectors name the box's object name, so renaming the box would silently drop its border.
  m_box->setStyleSheet(QStringLiteral("#enterprise-object-select-box { border: 1px solid %1; border-radius: 8px; }"
                                      "#enterprise-object-select-box:focus { border: 2px solid %2; }")
                           .arg(border.name(), colors.primary.name()));
}

QString EnterpriseObjectSelect::shownTitle() const { return m_title->text(); }
// isHidden is true only for a label hidden explicitly, so this also answers correctly before the
// field has ever been on screen, when isVisible would still be false.
QString EnterpriseObjectSelect::shownSubtitle() const { return m_subtitle->isHidden() ? QString() : m_subtitle->text(); }
QString EnterpriseObjectSelect::error() const { return m_error->text(); }

bool EnterpriseObjectSelect::validate() {
  // The validator sees m_value, which already holds a fresh choice even if the caller has not
  // passed it back yet. A missing validator, no message and an empty message all count as valid.
  const std::optional<QString> message = m_validator ? m_validator(m_value) : std::nullopt;
  m_error->setText(message.value_or(QString()));
  m_error->setVisible(message.has_value() && !message->isEmpty());
  refresh();
  return !message || message->isEmpty();
}

bool EnterpriseObjectSelect::eventFilter(QObject *watched, QEvent *event) {
  // Without a callback the events go on to the default handling and are not swallowed.
  if (watched == m_box && m_onChanged) {
    const bool click = event->type() == QEvent::MouseButtonRelease &&
                       static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
    bool key = false;
    if (event->type() == QEvent::KeyPress) {
      const int k = static_cast<QKeyEvent *>(event)->key();
      key = k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_F4;
    }
    if (click || key) {
      // The returned task is dropped on purpose: a QCoro task starts at once and runs on after its
      // handle is gone.
      pick();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QCoro::Task<> EnterpriseObjectSelect::pick() {
  // m_picking stays true while the dialog is open, so a second click or key press cannot open
  // another one.
  if (!m_onChanged || m_picking) co_return;
  m_picking = true;
  // The widget may be destroyed while the coroutine is suspended. The guard lives in the coroutine
  // frame, so it can be tested afterwards without touching the object.
  QPointer<EnterpriseObjectSelect> self(this);
  const std::optional<QString> chosen = co_await showEnterpriseObjectPicker(this, m_rows, m_options, m_label, m_searchHint);
  if (!self) co_return;  // the page closed meanwhile: the answer is dropped
  // Reset before the check for a choice, so that a cancelled dialog doesn't leave the field
  // blocked.
  m_picking = false;
  if (!chosen) co_return;
  // Only the value changes here. m_selectedId, and with it the shown title, waits for the caller's
  // setSelectedId.
  m_value = chosen;
  if (!m_error->text().isEmpty()) {
    m_error->clear();
    m_error->hide();
    refresh();
  }
  Q_EMIT changed(*chosen);
  // The copy in the coroutine frame keeps the callable alive during its own call, even if the call
  // deletes this field.
  const ChangeCallback onChanged = m_onChanged;
  if (onChanged) onChanged(*chosen);
}

// --- EnterpriseSearchAction ---

EnterpriseSearchAction::EnterpriseSearchAction(const QString &query, const QString &label, ChangeCallback onChanged,
                                               QWidget *parent)
    : QWidget(parent), m_query(query), m_label(label), m_onChanged(std::move(onChanged)), m_open(!query.isEmpty()) {
  setObjectName(QStringLiteral("enterprise-search-action"));
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
}

void EnterpriseSearchAction::setOpen(bool open) {
  // rebuild replaces the whole content, so repeating the current state must not reach it, or an
  // open field would lose its cursor and focus.
  if (m_open == open) return;
  m_open = open;
  rebuild();
}

void EnterpriseSearchAction::rebuild() {
  // The click that leads here comes from a button inside the old content. Deleting it at once
  // would destroy the sender while its signal is still being delivered.
  if (m_content) m_content->deleteLater();
  m_content = new QWidget(this);
  auto *row = new QHBoxLayout(m_content);
  row->setContentsMargins(0, 0, 0, 0);
  if (!m_open) {
    auto *button = new QToolButton(m_content);
    button->setObjectName(QStringLiteral("daily-search-open"));
    button->setIcon(kit::lineIcon(kit::Icon::Search, kit::Theme::current().colors().onSurfaceVariant, 24));
    button->setToolTip(m_label);
    button->setAccessibleName(m_label);
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, [this] { setOpen(true); });
    row->addWidget(button, 0, Qt::AlignLeft);
    row->addStretch(1);
  } else {
    m_search = new kit::AppInlineSearch(
        m_label,
        [this](const QString &text) {
          // Keeping the typed text here lets a later rebuild start the new field with it.
          m_query = text;
          if (m_onChanged) m_onChanged(text);
        },
        m_content, m_query);
    m_search->setObjectName(QStringLiteral("daily-search-field"));
    row->addWidget(m_search, 1);
    auto *close = new QToolButton(m_content);
    close->setObjectName(QStringLiteral("daily-search-close"));
    close->setIcon(kit::lineIcon(kit::Icon::Close, kit::Theme::current().colors().onSurfaceVariant, 24));
    close->setToolTip(QStringLiteral("收起搜索"));
    close->setAccessibleName(QStringLiteral("收起搜索"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] {
      // The filter is cleared before the field folds away.
      m_query.clear();
      if (m_onChanged) m_onChanged(QString());
      setOpen(false);
    });
    row->addWidget(close);
  }
  layout()->addWidget(m_content);
  // During construction the widget is not visible yet, so a field that starts open does not take
  // the focus; unfolding it on a visible page does.
  if (m_open && m_search && isVisible()) m_search->lineEdit()->setFocus(Qt::OtherFocusReason);
}

}  // namespace veltro::business
