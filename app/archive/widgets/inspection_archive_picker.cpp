/*
 * Lets the user search an archive, tick materials and hand the ticked ones back to whoever opened
 * the page. InspectionArchivePickerState holds the search text, the results and the choice; the
 * page writes into it and redraws on its two signals, one for results and status, one for the
 * choice alone. A row knows its key but not its material: a press travels as key and action name
 * to onRowAction(), which finds the material in the model and changes the state. Closing, Escape
 * and confirming all end in finish(), which delivers one result, once, by the first route that
 * applies.
 */
#include "archive/widgets/inspection_archive_picker.h"

#include "kit/retry_row.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/elided_label.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/model_row_view.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::archive {

namespace {

// File 42 gives "archive-picker-row-42", used both as the model's key for the row and as the
// widget's object name; the tick box and preview button append "-tick" and "-preview". Results
// with the same file id would share a key.
QString rowKey(qint64 fileId) { return QStringLiteral("archive-picker-row-%1").arg(fileId); }

// `color` is a theme colour name such as "onSurfaceVariant"; left empty, the label keeps what its
// text style gives it. With a null `parent` the caller has to put the label into a container that
// takes it over, as the identity message does.
QLabel *makeLabel(QWidget *parent, const QString &name, kit::TextRole role, const QString &color = {}) {
  auto *label = new QLabel(parent);
  label->setObjectName(name);
  kit::setTextStyle(label, role);
  if (!color.isEmpty()) kit::setTextColor(label, color);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// ---- model ----

InspectionArchivePickerModel::InspectionArchivePickerModel(QObject *parent)
    : KeyedListModel<InspectionArchivePickerRow>(
          [](const InspectionArchivePickerRow &row) { return rowKey(row.material.fileId); }, parent) {}

QVariant InspectionArchivePickerModel::data(const QModelIndex &index, int role) const {
  // An index out of range, or one with a parent, gets an empty value here, so entry() below is
  // reached with an existing row.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const InspectionArchivePickerRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return row.material.displayName;
    case Qt::CheckStateRole:
      return row.ticked ? Qt::Checked : Qt::Unchecked;
    case FileIdRole:
      return row.material.fileId;
    case TickedRole:
      return row.ticked;
    default:
      return KeyedListModel::data(index, role);
  }
}

// ---- row ----

InspectionArchivePickerRowWidget::InspectionArchivePickerRowWidget(
    std::function<void(const QString &, const QString &)> handler, QWidget *parent)
    : QFrame(parent), m_handler(std::move(handler)) {
  // The handler is called without a check, so it has to hold a function. The row is built empty
  // and says nothing about a material until present() has run.
  setMinimumHeight(kit::tokens::kInspectionArchivePickerRowMinHeight);
  setCursor(Qt::PointingHandCursor);
  auto *line = new QHBoxLayout(this);
  line->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace4, kit::tokens::kSpace4, kit::tokens::kSpace4);
  line->setSpacing(kit::tokens::kSpace8);
  m_tick = new kit::CheckBox(QString(), this);
  // clicked, unlike toggled, is not sent by setChecked(), so present() can set the box without
  // reporting a tick. The handler reads m_key at the time of the press, which lets one widget be
  // given another material without new connections.
  connect(m_tick, &QCheckBox::clicked, this, [this] { m_handler(m_key, QStringLiteral("tick")); });
  line->addWidget(m_tick);
  m_name = new kit::ElidedLabel(2, this);
  kit::setTextStyle(m_name, kit::TextRole::BodyMedium);
  // An ignored width hint keeps a long name from widening the row; the stretch of 1 gives the name
  // what the box and the button leave, and the rest is elided after two lines.
  m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  line->addWidget(m_name, 1);
  m_preview = new QToolButton(this);
  m_preview->setAutoRaise(true);
  m_preview->setMinimumSize(kit::tokens::kIconButtonSmallSize, kit::tokens::kIconButtonSmallSize);
  m_preview->setIcon(kit::lineIcon(kit::Icon::Visibility, kit::Theme::current().colors().primary, 20));
  connect(m_preview, &QToolButton::clicked, this, [this] { m_handler(m_key, QStringLiteral("preview")); });
  line->addWidget(m_preview);
}

// Can be called again and again on the same widget. The key changes first because the object names
// of the box and the button are built from it, and later presses report it.
void InspectionArchivePickerRowWidget::present(const InspectionArchivePickerRow &row) {
  m_key = rowKey(row.material.fileId);
  setObjectName(m_key);
  const QString name = row.material.displayName;
  m_tick->setObjectName(m_key + QStringLiteral("-tick"));
  m_tick->setChecked(row.ticked);
  // The box has no text of its own, the name being a separate label, so a screen reader needs this
  // one.
  m_tick->setAccessibleName(QStringLiteral("选择%1").arg(name));
  m_name->setFullText(name);
  m_preview->setObjectName(m_key + QStringLiteral("-preview"));
  m_preview->setToolTip(QStringLiteral("预览原件：") + name);
  m_preview->setAccessibleName(m_preview->toolTip());
}

void InspectionArchivePickerRowWidget::mouseReleaseEvent(QMouseEvent *event) {
  // The whole row ticks, as its box does.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    // click() flips the box and emits clicked, so a press on the row takes the same path as one on
    // the box: a single "tick" with this row's key.
    m_tick->click();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

// ---- page ----

InspectionArchivePicker::InspectionArchivePicker(std::shared_ptr<ApiEnvironmentalArchiveRepository> repository,
                                                 account::AuthProvider *account,
                                                 InspectionArchivePickerOptions options,
                                                 PreviewMaterial previewMaterial, QWidget *parent)
    : QWidget(parent),
      m_state(std::make_unique<InspectionArchivePickerState>(std::move(repository), account, std::move(options))),
      m_preview(std::move(previewMaterial)) {
  setObjectName(QStringLiteral("inspection-archive-picker"));
  setAutoFillBackground(true);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto *bar = new shell::VeltroAppBar(this);
  bar->setObjectName(QStringLiteral("archive-picker-bar"));
  // `options` has been moved into the state by now, so the title has to be read back from there.
  bar->setTitle(m_state->options().title);
  QToolButton *close = kit::makeCloseButton(QStringLiteral("archive-picker-close"), QStringLiteral("关闭选择"), bar);
  kit::setBackControl(close);
  connect(close, &QToolButton::clicked, this, [this] { finish(std::nullopt); });
  bar->setLeading(close);
  root->addWidget(bar);

  auto *searchRow = new QWidget(this);
  auto *searchLine = new QHBoxLayout(searchRow);
  searchLine->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16,
                                 kit::tokens::kSpace8);
  searchLine->setSpacing(kit::tokens::kSpace8);
  // Typing only passes the text on to the state. load() is called on submit, on clear and by the
  // search button, each time after the text has been set.
  m_search = new kit::AppInlineSearch(
      QStringLiteral("搜索档案名称或内容"), [this](const QString &text) { m_state->setSearchText(text); }, searchRow);
  m_search->setObjectName(QStringLiteral("archive-picker-search"));
  m_search->setOnSubmitted([this](const QString &text) {
    m_state->setSearchText(text);
    m_state->load();
  });
  m_search->setOnClear([this] {
    m_state->setSearchText(QString());
    m_state->load();
  });
  searchLine->addWidget(m_search, 1);
  m_searchButton = new kit::Button(QString(), kit::ButtonVariant::Tonal, searchRow);
  m_searchButton->setObjectName(QStringLiteral("archive-picker-search-button"));
  m_searchButton->setIcon(kit::lineIcon(kit::Icon::Search, kit::Theme::current().colors().onSecondaryContainer, 20));
  m_searchButton->setToolTip(QStringLiteral("搜索资料"));
  m_searchButton->setAccessibleName(QStringLiteral("搜索资料"));
  // The text is read from the field again, so the search matches what is visible at the moment of
  // the press.
  connect(m_searchButton, &QPushButton::clicked, this, [this] {
    m_state->setSearchText(m_search->text());
    m_state->load();
  });
  searchLine->addWidget(m_searchButton);
  root->addWidget(searchRow);

  m_progress = new QProgressBar(this);
  m_progress->setObjectName(QStringLiteral("archive-picker-loading"));
  // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  root->addWidget(m_progress);

  auto *failure = new kit::RetryRow(QStringLiteral("archive-picker-failed"), this);
  failure->retryButton()->setObjectName(QStringLiteral("archive-picker-retry"));
  // A retry searches for what the field holds now, which may differ from the text of the load that
  // failed.
  connect(failure, &kit::RetryRow::retryRequested, this, [this] {
    m_state->setSearchText(m_search->text());
    m_state->load();
  });
  // The message is set once; whether the row shows is decided by refresh(), which runs before the
  // constructor returns.
  failure->showError(QStringLiteral("资料未能加载"));
  m_failure = failure;
  root->addWidget(m_failure);

  // refresh() switches pages by number: 0 is the list, 1 the message that the identity has
  // changed. The order of the two addWidget() calls on m_body has to stay as it is.
  m_body = new QStackedWidget(this);
  auto *listPage = new QWidget;
  auto *listColumn = new QVBoxLayout(listPage);
  listColumn->setContentsMargins(kit::tokens::kSpace8, 0, kit::tokens::kSpace8, kit::tokens::kSpace8);
  listColumn->setSpacing(kit::tokens::kSpace4);
  m_model = new InspectionArchivePickerModel(this);
  m_rows = new kit::ModelRowView(m_model, listPage);
  m_rows->setObjectName(QStringLiteral("archive-picker-list"));
  // The factory makes an empty row and the updater below fills it. The updater's cast relies on
  // the factory making no other widget type.
  m_rows->setRowFactory([this](const QModelIndex &, QWidget *parent) {
    return new InspectionArchivePickerRowWidget(
        [this](const QString &key, const QString &action) { onRowAction(key, action); }, parent);
  });
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) {
    static_cast<InspectionArchivePickerRowWidget *>(row)->present(m_model->entry(index.row()));
  });
  // Enter and Space on a row press its first button, the box, which ticks: nothing more here, or
  // the row would tick and untick at once.
  listColumn->addWidget(m_rows);
  m_empty = makeLabel(listPage, QStringLiteral("archive-picker-empty"), kit::TextRole::BodyMedium,
                      QStringLiteral("onSurfaceVariant"));
  m_empty->setText(QStringLiteral("没有找到相关资料"));
  m_empty->setAlignment(Qt::AlignCenter);
  listColumn->addWidget(m_empty);
  m_more = new kit::Button(QStringLiteral("加载更多"), kit::ButtonVariant::Text, listPage);
  m_more->setObjectName(QStringLiteral("archive-picker-more"));
  connect(m_more, &QPushButton::clicked, this, [this] { m_state->load(true); });
  listColumn->addWidget(m_more, 0, Qt::AlignHCenter);
  listColumn->addStretch(1);
  m_scroll = new QScrollArea;
  m_scroll->setObjectName(QStringLiteral("archive-picker-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setWidget(listPage);
  // The key is one constant for the class, so pickers opened from different places share one
  // stored scroll position.
  kit::ViewStateStore::shared().bindScrollPosition(m_scroll, kScrollKey);
  m_body->addWidget(m_scroll);
  auto *lost = makeLabel(nullptr, QStringLiteral("archive-picker-identity-lost"), kit::TextRole::BodyLarge,
                         QStringLiteral("onSurfaceVariant"));
  lost->setText(QStringLiteral("身份已切换，请重新打开"));
  lost->setAlignment(Qt::AlignCenter);
  m_body->addWidget(lost);
  root->addWidget(m_body, 1);

  auto *divider = new QFrame(this);
  divider->setObjectName(QStringLiteral("archive-picker-divider"));
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  root->addWidget(divider);
  auto *footer = new QWidget(this);
  auto *footerLine = new QHBoxLayout(footer);
  footerLine->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16,
                                 kit::tokens::kSpace12);
  footerLine->setSpacing(kit::tokens::kSpace12);
  m_count = makeLabel(footer, QStringLiteral("archive-picker-count"), kit::TextRole::BodyMedium);
  footerLine->addWidget(m_count, 1);
  m_confirm = new kit::Button(QStringLiteral("使用这些资料"), kit::ButtonVariant::Filled, footer);
  m_confirm->setObjectName(QStringLiteral("archive-picker-confirm"));
  // An empty choice is passed on as an empty list, which is a result and not a cancellation. The
  // check covers a press that comes after the identity changed but before refresh() has disabled
  // the button.
  connect(m_confirm, &QPushButton::clicked, this, [this] {
    if (m_state->isCurrent()) finish(m_state->chosen());
  });
  footerLine->addWidget(m_confirm);
  root->addWidget(footer);

  // New results need both steps: refresh() for the status widgets and refreshChoice() for the
  // rows. A change of the choice alone, connected below, leaves the status widgets as they are.
  connect(m_state.get(), &InspectionArchivePickerState::changed, this, [this] {
    refresh();
    refreshChoice();
  });
  connect(m_state.get(), &InspectionArchivePickerState::chosenChanged, this, &InspectionArchivePicker::refreshChoice);
  kit::setInitialFocus(this, m_search->lineEdit());
  // The page is drawn once from the untouched state, and load() comes last, when the signals are
  // connected, so even a change reported during the call reaches the page.
  refresh();
  refreshChoice();
  m_state->load();
}

InspectionArchivePicker::~InspectionArchivePicker() = default;

void InspectionArchivePicker::refresh() {
  const InspectionArchivePickerState &state = *m_state;
  const bool current = state.isCurrent();
  m_progress->setVisible(state.loading());
  m_failure->setVisible(state.failed());
  m_body->setCurrentIndex(current ? 0 : 1);
  // "Nothing found" shows when a search has ended well without results. A failed load with no
  // results shows the retry row alone, and a running one the progress bar.
  m_empty->setVisible(!state.loading() && !state.failed() && state.results().isEmpty());
  m_more->setVisible(state.hasMore());
  // The button stays in place during a load but cannot be pressed, so it does not start a second
  // one.
  m_more->setEnabled(!state.loading());
  m_confirm->setEnabled(current);
}

// Rebuilds the row list from the results and asks the state about each tick. setEntries() matches
// rows by key, so ticking one row of fifty changes that row and leaves the other widgets alone.
void InspectionArchivePicker::refreshChoice() {
  const InspectionArchivePickerState &state = *m_state;
  QList<InspectionArchivePickerRow> rows;
  rows.reserve(state.results().size());
  for (const ArchiveMaterial &material : state.results()) rows.append({material, state.isChosen(material.fileId)});
  m_model->setEntries(rows);
  // Counted from the choice and not from the rows, so chosen materials count whether or not the
  // current results show them.
  m_count->setText(QStringLiteral("已选 %1 份").arg(state.chosen().size()));
  m_confirm->setEnabled(state.isCurrent());
}

void InspectionArchivePicker::onRowAction(const QString &key, const QString &action) {
  const int row = m_model->rowOf(key);
  // The key may belong to a row that a reload has removed since; such an action is dropped.
  if (row < 0) return;
  // A copy and not a reference: choose() can emit a signal that runs refreshChoice() and replaces
  // the model's entries while the material is still in use.
  const ArchiveMaterial material = m_model->entry(row).material;
  if (action == u"tick") {
    m_state->choose(material, !m_state->isChosen(material.fileId));
    // A refused tick leaves the box as the choice says.
    refreshChoice();
    // The box has already flipped itself on the press. If the choice was refused, the entry is
    // unticked before and after, the model sees no change and would not update the widget, so the
    // row is presented again by hand.
    if (QWidget *widget = m_rows->rowWidget(row)) {
      static_cast<InspectionArchivePickerRowWidget *>(widget)->present(m_model->entry(row));
    }
  } else if (action == u"preview") {
    if (QWidget *focused = focusWidget()) focused->clearFocus();
    // The preview callback is optional; without one the action does nothing.
    if (m_state->isCurrent() && m_preview) m_preview(material);
  }
}

void InspectionArchivePicker::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    finish(std::nullopt);
    return;
  }
  QWidget::keyPressEvent(event);
}

void InspectionArchivePicker::finish(std::optional<QList<ArchiveMaterial>> result) {
  if (m_finished) return;
  // Set before anything is delivered, so a second call, even one made while the page is closing,
  // returns at once and the result goes out a single time.
  m_finished = true;
  if (m_closer) {
    // No result becomes an invalid QVariant and an empty list a valid one. The receiver needs this
    // difference to tell closing from confirming with nothing ticked.
    m_closer(result ? QVariant::fromValue(*result) : QVariant());
    return;
  }
  kit::Route *route = kit::Route::of(this);
  kit::Navigator *navigator = route ? route->navigator() : nullptr;
  // The route is popped only while it is the current one, as a pop is meant for the page on top.
  // Otherwise the result goes out by the finished signal.
  if (navigator && route->isCurrent()) {
    navigator->pop(result ? QVariant::fromValue(*result) : QVariant());
    return;
  }
  Q_EMIT finished(std::move(result));
}

// The parameters are taken by value because they have to outlive the caller's expression in the
// coroutine. The page's own finish() pops the route, and that resumes the wait below with its
// QVariant.
QCoro::Task<std::optional<QList<ArchiveMaterial>>> openInspectionArchivePicker(
    kit::Navigator *navigator, std::shared_ptr<ApiEnvironmentalArchiveRepository> repository,
    account::AuthProvider *account, InspectionArchivePickerOptions options,
    InspectionArchivePicker::PreviewMaterial previewMaterial) {
  if (!navigator) co_return std::nullopt;
  auto *page = new InspectionArchivePicker(std::move(repository), account, std::move(options),
                                           std::move(previewMaterial));
  const QVariant result = co_await navigator->pushForResult(page, kit::RouteSettings{});
  // Turns the QVariant back into what finish() was given: an invalid one means closed without a
  // result, while an empty list comes back as a list with no items.
  if (!result.isValid() || !result.canConvert<QList<ArchiveMaterial>>()) co_return std::nullopt;
  co_return result.value<QList<ArchiveMaterial>>();
}

}  // namespace veltro::archive
