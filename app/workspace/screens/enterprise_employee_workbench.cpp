/*
 * Builds the employee's work page around one EmployeeWorkbenchState. The state holds the loaded
 * workbench and the chosen view, and its changed signal drives render(), which compares viewKey()
 * with the key last shown and then either rebuilds the whole scroll content or refills just the
 * to-do list and the device cards. Clicks go back either to the state, as a new filter, page or
 * view, or to an opener coroutine that shows a detail surface. Several openers reload the
 * workbench once their surface closes. Because the page can be destroyed while an opener waits,
 * code that continues after a wait tests a QPointer before it touches members. Work lists share
 * one row type, one keyed model and one view helper.
 */
#include "workspace/screens/enterprise_employee_workbench.h"

#include "records/controllers/enterprise_record_screen_state.h"
#include "workspace/controllers/employee_workbench_state.h"
#include "workspace/controllers/employee_workbench_tiles.h"
#include "workspace/controllers/team_board_rows.h"
#include "foundation/async/clock.h"
#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "work/models/enterprise_rows.h"
#include "business/screens/enterprise_business_entry_screen.h"
#include "business/screens/enterprise_case_create_screen.h"
#include "business/screens/enterprise_case_screen.h"
#include "business/screens/enterprise_operating_record_screen.h"
#include "business/screens/enterprise_period_records_screen.h"
#include "business/screens/enterprise_record_screen.h"
#include "workspace/screens/enterprise_today_report_screen.h"
#include "workspace/screens/enterprise_workspace.h"
#include "records/services/enterprise_operation_reports420_repository.h"
#include "work/services/enterprise_work_exception.h"
#include "work/services/enterprise_work_service.h"
#include "work/services/work_log.h"
#include "workspace/enterprise_today_report_html.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_device_runtime_detail.h"
#include "business/widgets/enterprise_operation_records_workspace.h"
#include "business/widgets/enterprise_record_browser.h"
#include "business/widgets/enterprise_resource_visibility.h"
#include "business/widgets/enterprise_runtime_board.h"
#include "business/widgets/enterprise_telemetry_status.h"
#include "business/widgets/operation_reports420_view.h"
#include "kit/app_dropdown.h"
#include "kit/app_inline_search.h"
#include "kit/app_menu.h"
#include "kit/button.h"
#include "kit/retry_row.h"
#include "kit/chip.h"
#include "kit/clear_layout.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/model_row_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/view_state_store.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::workspace {

namespace {

// A page of the detail surface this page brings back itself after an ended sign-in (work-open).
QWidget *keptByOpener(QWidget *page) {
  // The case, routine and record pages carry this mark, the same three kinds that reopenPlace()
  // can rebuild from a saved place. The property is set inside the surface's page factory, so it
  // is already there when the surface receives the page.
  page->setProperty(kKeptByOpener, true);
  return page;
}

// A missing key and an explicit null both give an empty string, so callers need a single isEmpty()
// test to pick a fallback text.
QString text(const Json &row, std::string_view key) {
  const Json *value = json::find(row, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// The format is forced to plain text because many of these strings come from workbench rows. With
// Qt's automatic format, a title that happens to contain markup would be rendered as rich text
// instead of being shown as typed.
QLabel *label(const QString &value, QWidget *parent, const QString &name = {}, bool wrap = true) {
  auto *out = new QLabel(value, parent);
  if (!name.isEmpty()) out->setObjectName(name);
  out->setWordWrap(wrap);
  out->setTextFormat(Qt::PlainText);
  return out;
}

// One row of a work list: a title over a subtitle; the whole row is the button.
struct WorkRowEntry {
  // Identifies the row within its model. WorkRow::show() also makes it the widget's object name,
  // and the click handler finds the entry again through that name, so two entries of one model
  // must not share a key.
  QString key;
  QString title;
  QString subtitle;
  QString badge;
  // A WorkStatusTone as int; -1 for the plain text colour.
  int tone = -1;
  bool chevron = true;
  // Picks the opener in lists that mix several kinds of rows. Lists with a single kind may leave
  // the default, because their click handler does not look at it.
  TodoKind kind = TodoKind::Case;
  // The JSON document the opener receives on a click. For a maintenance reminder this is the
  // source entry when one was found, not the reminder row that gave the visible text.
  Json row;
  bool enabled = true;
  // Compares every field, the JSON row included, so two entries that look alike on screen still
  // count as different when the data their opener would receive has changed.
  friend bool operator==(const WorkRowEntry &, const WorkRowEntry &) = default;
};

// Maps a WorkRowEntry to the roles WorkRow reads. The key function given to the base list returns
// entry.key, and roles not handled here, KeyRole among them, fall through to the base class.
class WorkRowModel : public kit::KeyedListModel<WorkRowEntry> {
 public:
  enum Role { SubtitleRole = Qt::UserRole + 1, BadgeRole, ToneRole, ChevronRole };
  explicit WorkRowModel(QObject *parent)
      : kit::KeyedListModel<WorkRowEntry>([](const WorkRowEntry &entry) { return entry.key; }, parent) {}

  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override {
    // Turns away an invalid or out-of-range index, and one with a valid parent, before entry() is
    // called with its row number.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const WorkRowEntry &row = entry(index.row());
    switch (role) {
      case Qt::DisplayRole:
      case Qt::AccessibleTextRole:
        return row.title;
      case SubtitleRole:
        return row.subtitle;
      case BadgeRole:
        return row.badge;
      case ToneRole:
        return row.tone;
      case ChevronRole:
        // A disabled row cannot be opened, so it shows no arrow even when its entry asks for one.
        return row.chevron && row.enabled;
      default:
        return KeyedListModel::data(index, role);
    }
  }
};

// The order of the tests matters. A negative tone, such as the default -1, is tested before the
// cast because it is no WorkStatusTone. Overdue takes the theme's error colour before the fixed
// status colours are consulted, so it follows the current theme. A tone without a colour of its
// own ends in the muted surface colour.
QColor toneColour(int tone) {
  const kit::Theme &theme = kit::Theme::current();
  if (tone < 0) return theme.colors().onSurface;
  const auto value = static_cast<WorkStatusTone>(tone);
  if (value == WorkStatusTone::Overdue) return theme.colors().error;
  if (const std::optional<quint32> rgb = workStatusColour(value)) return QColor::fromRgb(*rgb);
  return theme.colors().onSurfaceVariant;
}

// A push button whose face is a layout of labels. The button's own text stays empty, so its size
// has to come from that layout, and the labels must let mouse events through for the whole row to
// act as one button.
class WorkRow : public QPushButton {
 public:
  explicit WorkRow(QWidget *parent) : QPushButton(parent) {
    setFlat(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12,
                               kit::tokens::kSpace8);
    auto *column = new QVBoxLayout;
    column->setSpacing(kit::tokens::kSpace2);
    m_title = label(QString(), this, QStringLiteral("work-row-title"));
    m_subtitle = label(QString(), this, QStringLiteral("work-row-subtitle"));
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    layout->addLayout(column, 1);
    m_badge = label(QString(), this, QStringLiteral("work-row-badge"), false);
    layout->addWidget(m_badge);
    m_chevron = label(QStringLiteral("›"), this, QStringLiteral("work-row-chevron"), false);
    layout->addWidget(m_chevron);
    // Without this a press on a label could be handled by the label, and the button underneath
    // would not get its click.
    for (QLabel *text : {m_title, m_subtitle, m_badge, m_chevron}) text->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  }

  // Sets every part on each call, including the visibility of optional ones, because the updater
  // can run again on a widget that already showed other values. A subtitle or badge left untouched
  // would otherwise survive from the earlier entry.
  void show(const QModelIndex &index) {
    // The click handler in rowView() reads this name back to find the entry, so the key has to be
    // written here before the row can open anything.
    setObjectName(index.data(kit::KeyRole).toString());
    m_title->setText(index.data(Qt::DisplayRole).toString());
    const QString subtitle = index.data(WorkRowModel::SubtitleRole).toString();
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.isEmpty());
    const QString badge = index.data(WorkRowModel::BadgeRole).toString();
    m_badge->setVisible(!badge.isEmpty());
    const int tone = index.data(WorkRowModel::ToneRole).toInt();
    // The row's style sheet colours its labels; the chip's colour goes with the text.
    if (tone < 0) {
      m_badge->setTextFormat(Qt::PlainText);
      m_badge->setText(badge);
    } else {
      // The badge text goes into markup here, so it is escaped first. The two-argument form of
      // arg() fills both places in one pass, which keeps a badge that itself contains a percent
      // sign and a digit from being taken for a place marker.
      m_badge->setTextFormat(Qt::RichText);
      m_badge->setText(QStringLiteral("<span style=\"color:%1\">%2</span>").arg(toneColour(tone).name(), badge.toHtmlEscaped()));
    }
    m_chevron->setVisible(index.data(WorkRowModel::ChevronRole).toBool());
    setAccessibleName(m_title->text());
  }

  // QPushButton computes its size from its own text, which is empty in this class. These four
  // overrides ask the layout instead, and height-for-width lets a wrapped title or subtitle make
  // the row taller when the list gets narrower.
  [[nodiscard]] QSize sizeHint() const override { return layout()->sizeHint(); }
  [[nodiscard]] QSize minimumSizeHint() const override { return layout()->minimumSize(); }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override { return layout()->heightForWidth(width); }

 private:
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  QLabel *m_badge = nullptr;
  QLabel *m_chevron = nullptr;
};

// Joins a model to a ModelRowView. The factory creates an empty WorkRow and connects its click
// once, and the updater fills it from the model index. The model is held through a QPointer
// because the lambdas may outlast it. The entry is looked up at click time, so a row that has
// moved since its creation still opens the right document.
kit::ModelRowView *rowView(WorkRowModel *model, QWidget *parent, std::function<void(const WorkRowEntry &)> onOpen) {
  auto *view = new kit::ModelRowView(model, parent);
  view->setSpacing(kit::tokens::kSpace4);
  const QPointer<WorkRowModel> held(model);
  view->setRowFactory([held, onOpen](const QModelIndex &, QWidget *rowParent) -> QWidget * {
    auto *row = new WorkRow(rowParent);
    QObject::connect(row, &QPushButton::clicked, row, [row, held, onOpen] {
      if (!held) return;
      // The lookup goes by key, not by a captured row number, which would go stale after an
      // insertion or removal. A key the model no longer holds gives a negative position and the
      // click does nothing.
      const int at = held->rowOf(row->objectName());
      if (at < 0) return;
      // A copy rather than a reference, so the handler keeps valid data even if it causes the
      // model to be filled again or deleted while it runs.
      const WorkRowEntry entry = held->entry(at);
      if (entry.enabled) onOpen(entry);
    });
    return row;
  });
  view->setRowUpdater([held](QWidget *row, const QModelIndex &index) {
    static_cast<WorkRow *>(row)->show(index);
    // Disabling the widget blocks the click itself. The enabled test in the click handler covers a
    // change in the model that the widget has not taken over yet.
    if (held) row->setEnabled(held->entry(index.row()).enabled);
  });
  return view;
}

QProgressBar *thinProgress(QWidget *parent, const QString &name) {
  auto *bar = new QProgressBar(parent);
  bar->setObjectName(name);
  // A range from 0 to 0 puts a QProgressBar into its busy state, which fits a load whose length is
  // unknown.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  return bar;
}

// Joins up to four parts: object name, status, delivery and due date. Parts without a value are
// left out before joining, so no separator is left hanging. An open case with object A, a returned
// delivery and a due date reads as A · status · delivery label · 截至 date.
QString caseSubtitle(const work::EnterpriseWorkbench &workbench, const work::EnterpriseCase &item) {
  QStringList segments;
  const QString object = records::enterpriseObjectName(workbench, item.data());
  if (!object.isEmpty()) segments << object;
  segments << item.statusLabel();
  const QString delivery = item.deliveryState();
  // The reported state's label already names its delivery ("已上报 · 待安排").
  if (!item.terminal() && (delivery == u"unassigned" || delivery == u"returned" || delivery == u"unavailable") &&
      !item.statusLabel().endsWith(item.deliveryLabel())) {
    segments << item.deliveryLabel();
  }
  const Json *due = json::find(item.data(), "dueAt");
  // Only a textual dueAt adds a segment; a missing key, a null or a number leaves the due date
  // out.
  if (due && due->is_string()) segments << QStringLiteral("截至 ") + records::enterpriseDate(due);
  return segments.join(QStringLiteral(" · "));
}

// A routine task's tile (18.130): wide rows at 900 px and more, else the narrow stacked form.
WorkRowEntry routineEntry(const work::EnterpriseRoutineTask &task, bool wide, const QDateTime &now) {
  // Wide rows put object, date and position on one line. Narrow rows stack them: object first,
  // then progress, cycle with date, and position labels separated by two spaces, then the reason
  // why the task is unavailable. Empty parts are dropped in both forms. The unavailable reason
  // appears in the narrow form only.
  WorkRowEntry entry;
  entry.key = QStringLiteral("routine-") + task.id();
  entry.title = routineDisplayTitle(task);
  entry.kind = TodoKind::Routine;
  entry.row = task.data();
  // An entry that cannot be opened stays in the list, but its row is disabled and loses its arrow.
  entry.enabled = routineOpenable(task);
  QStringList lines;
  if (wide) {
    QStringList segments{task.objectName(), task.occurredDate(), task.positionName()};
    // removeAll() with an empty string deletes the blank parts, so a task without a position gives
    // "object · date" and not a line ending in a separator.
    segments.removeAll(QString());
    lines << segments.join(QStringLiteral(" · "));
  } else {
    if (!task.objectName().isEmpty()) lines << task.objectName();
    QStringList labels;
    if (const std::optional<QString> progress = task.progressLabel()) labels << *progress;
    QStringList cycle{task.cycleLabel(), task.occurredDate()};
    cycle.removeAll(QString());
    if (!cycle.isEmpty()) labels << cycle.join(QStringLiteral(" · "));
    labels << routinePositionLabels(task.positionName());
    if (!labels.isEmpty()) lines << labels.join(QStringLiteral("  "));
    if (const std::optional<QString> reason = task.unavailableReason()) lines << *reason;
  }
  entry.subtitle = lines.join(QLatin1Char('\n'));
  // The wide form takes the overdue flag as the task reports it, while the narrow form works it
  // out against the given time. The same task can therefore get different badges on the two sides
  // of the width limit.
  const WorkStatus status = workStatus(task.state(), wide ? task.overdue() : routineOverdueNow(task, now));
  entry.badge = status.label;
  entry.tone = static_cast<int>(status.tone);
  return entry;
}

// A record's tile (18.131); the dot marks an unread record.
WorkRowEntry recordEntry(const work::EnterpriseWorkbench &bench, const Json &record) {
  // Title, object with date, and an optional note on a second line. Record ids become keys with a
  // fixed prefix, so a record and a routine task with the same id do not collide in a mixed list.
  WorkRowEntry entry;
  entry.key = QStringLiteral("work-record-") + text(record, "id");
  const Json *unread = json::find(record, "unread");
  entry.title = work::enterpriseRecordTitle(record);
  // The dot needs a JSON boolean that is true. A missing flag, a null or a value of another type
  // counts as read.
  if (unread && unread->is_boolean() && unread->get<bool>()) entry.title = QStringLiteral("● ") + entry.title;
  entry.subtitle = records::enterpriseObjectName(bench, record) + QStringLiteral(" · ") +
                   records::enterpriseDate(json::find(record, "occurredAt"));
  if (const std::optional<QString> note = recordTileNote(record)) entry.subtitle += QLatin1Char('\n') + *note;
  if (recordHidePending(bench, record)) entry.badge = QStringLiteral("待管理员确认");
  entry.kind = TodoKind::Record;
  entry.row = record;
  return entry;
}

// The records view's report repository, on the service's credentials.
std::shared_ptr<records::EnterpriseOperationReports420Repository> reportsFor(work::EnterpriseWorkService *service) {
  // Without a service there is no repository, and the records view is then handed a null pointer.
  // The address, context and token are read from the service once, at this moment, which is why
  // changeInputs() builds a new repository when the service object changes.
  if (!service) return nullptr;
  work::EnterpriseOperationReports420Repository::Config config;
  config.baseUrl = service->baseUrl();
  config.contextId = service->contextId();
  config.enterpriseId = service->enterpriseId();
  config.token = service->token();
  return std::make_shared<records::EnterpriseOperationReports420Repository>(config);
}

}  // namespace

// --- Today summary.

EnterpriseTodaySummary::EnterpriseTodaySummary(const Json &today, const QString &selected,
                                               std::function<void(QString key)> onFilter,
                                               std::function<void()> onMaintenance, std::function<void()> onReport,
                                               QWidget *parent)
    : QWidget(parent) {
  // Shows one snapshot of today's document and does not update itself. The page makes a new
  // summary whenever its content is rebuilt. The three callbacks may be empty, and each click
  // tests its own before calling it.
  setObjectName(QStringLiteral("employee-today-summary"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, kit::tokens::kSpace20);
  column->setSpacing(kit::tokens::kSpace8);
  auto *head = new QHBoxLayout;
  head->addWidget(label(QStringLiteral("今日进度"), this, QStringLiteral("employee-today-title")), 1);
  auto *report = new kit::Button(QStringLiteral("查看今日日报"), kit::ButtonVariant::Text, this);
  report->setObjectName(QStringLiteral("employee-today-report"));
  connect(report, &QPushButton::clicked, this, [onReport] {
    if (onReport) onReport();
  });
  head->addWidget(report);
  column->addLayout(head);
  const Json *summaryValue = today.is_object() ? json::find(today, "summary") : nullptr;
  // A today document without a summary object is replaced by an empty object. Each counter then
  // finds no value and shows a dash, so the panel keeps its four buttons.
  const Json summary = summaryValue && summaryValue->is_object() ? *summaryValue : Json::object();
  auto *panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("employee-today-counters"));
  auto *row = new QHBoxLayout(panel);
  row->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
  const QList<std::pair<QString, QString>> counters = {{QStringLiteral("total"), QStringLiteral("总任务")},
                                                       {QStringLiteral("completed"), kit::texts::done()},
                                                       {QStringLiteral("pending"), QStringLiteral("未完成")},
                                                       {QStringLiteral("maintenance"), QStringLiteral("维护保养")}};
  for (const auto &[key, caption] : counters) {
    const Json *value = json::find(summary, key.toStdString());
    // A dash stands for an unknown count, which keeps it apart from a real 0 sent by the service.
    const QString shown = value && !value->is_null() ? json::textOf(*value) : QStringLiteral("—");
    auto *counter = new kit::Button(shown + QLatin1Char('\n') + caption, kit::ButtonVariant::Text, panel);
    counter->setObjectName(QStringLiteral("employee-today-count-") + key);
    counter->setAccessibleName(caption + QLatin1Char(' ') + shown);
    counter->setCheckable(true);
    // The selection comes in from outside as a key. If it matches none of the four keys, no
    // counter is shown as checked.
    counter->setChecked(key == selected);
    counter->setProperty("primaryValue", key == u"pending");
    counter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The maintenance counter has its own callback, and the other three pass their key to the
    // filter callback. In todaySection() both end in chooseTodayFilter(), the former with the
    // fixed word maintenance.
    connect(counter, &QPushButton::clicked, this, [key, onFilter, onMaintenance] {
      if (key == u"maintenance") {
        if (onMaintenance) onMaintenance();
      } else if (onFilter) {
        onFilter(key);
      }
    });
    row->addWidget(counter, 1);
  }
  column->addWidget(panel);
}

// --- The page.

EnterpriseEmployeeWorkbench::EnterpriseEmployeeWorkbench(EnterpriseEmployeeWorkbenchInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  // The order of construction matters. The state is created first because the widgets' handlers
  // refer to it, the signals are connected before the state starts so that no change is missed,
  // and render() runs once before start() so the page has a defined look while the first load is
  // still under way.
  setObjectName(QStringLiteral("employee-workbench"));
  // now() dereferences the clock without a test, and the state and several detail screens receive
  // the same pointer, so a missing clock is replaced before anything copies it.
  if (!m_inputs.clock) m_inputs.clock = &async::Clock::system();
  EmployeeWorkbenchStateInputs stateInputs;
  stateInputs.service = m_inputs.service;
  stateInputs.contextId = m_inputs.contextId;
  stateInputs.isCurrent = m_inputs.isCurrent;
  stateInputs.adoptWorkbench = m_inputs.adoptWorkbench;
  stateInputs.loadDeviceFacts = m_inputs.loadDeviceFacts;
  stateInputs.clock = m_inputs.clock;
  stateInputs.materialMetadata = m_inputs.materialMetadata;
  m_state = new EmployeeWorkbenchState(std::move(stateInputs), this);
  m_reports = reportsFor(m_inputs.service);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_stale = label(QString::fromUtf16(kStaleText), this, QStringLiteral("employee-workbench-stale"));
  m_stale->setAlignment(Qt::AlignCenter);
  // The stale notice and the frame share the same layout with equal stretch. render() makes
  // exactly one of the two visible, and that one fills the page.
  layout->addWidget(m_stale, 1);

  m_frame = new QWidget(this);
  auto *frame = new QVBoxLayout(m_frame);
  frame->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16, 0);
  frame->setSpacing(kit::tokens::kSpace8);
  auto *header = new QHBoxLayout;
  m_selector = new QWidget(m_frame);
  m_selector->setObjectName(QStringLiteral("employee-workbench-selector"));
  new QHBoxLayout(m_selector);
  m_selector->layout()->setContentsMargins(0, 0, 0, 0);
  header->addWidget(m_selector, 1);
  m_more = new kit::AppPopupMenuButton(m_frame);
  m_more->setObjectName(QStringLiteral("work-more"));
  m_more->setIcon(kit::Icon::MoreVert);
  m_more->setTooltip(QStringLiteral("更多工作操作"));
  // The builder reads the state whenever it is called, so the enabled flags match the workbench
  // and loading state of that moment and not those at construction.
  m_more->setItemBuilder([this] {
    QList<kit::AppPopupMenuEntry> entries;
    const bool shown = m_state->workbench().has_value();
    for (const QVariant &value : menuValues()) {
      const QString id = value.toString();
      kit::AppPopupMenuEntry entry;
      if (id == u"proxy") entry = kit::AppPopupMenuEntry::item(value, QStringLiteral("代填待办"), {}, QStringLiteral("work-more-proxy"));
      if (id == u"create") {
        entry = kit::AppPopupMenuEntry::item(value, QStringLiteral("发起事项"), kit::Icon::Add, QStringLiteral("work-more-create"));
        // createCase() returns at once without a workbench, so the item is switched off in that
        // situation instead of doing nothing when chosen.
        entry.enabled = shown;
      }
      if (id == u"settings") entry = kit::AppPopupMenuEntry::item(value, QStringLiteral("管理设置"), kit::Icon::Settings, QStringLiteral("work-more-settings"));
      if (id == u"refresh") {
        entry = kit::AppPopupMenuEntry::item(value, QStringLiteral("刷新工作"), kit::Icon::Refresh, QStringLiteral("work-more-refresh"));
        entry.enabled = !m_state->loading();
      }
      entries.append(entry);
    }
    return entries;
  });
  // The menu reports the chosen value, and the ids compared here must match those from
  // menuValues(). An id without a branch does nothing.
  connect(m_more, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    const QString id = value.toString();
    if (id == u"proxy") m_state->chooseProxyView();
    if (id == u"create") async::runDetached(lcWork, createCase());
    if (id == u"settings" && m_inputs.openSettings) m_inputs.openSettings();
    if (id == u"refresh") async::runDetached(lcWork, m_state->load());
  });
  header->addWidget(m_more);
  frame->addLayout(header);
  m_progress = thinProgress(m_frame, QStringLiteral("employee-workbench-progress"));
  frame->addWidget(m_progress);
  m_errorRow = new kit::RetryRow(QStringLiteral("employee-workbench-error-row"), m_frame);
  m_errorRow->setTextObjectName(QStringLiteral("employee-workbench-error"));
  // The button belongs to the error row. The pointer is kept because render() disables it during a
  // load, so a second press cannot ask for another load in that time.
  m_retry = m_errorRow->retryButton();
  m_retry->setObjectName(QStringLiteral("employee-workbench-retry"));
  connect(m_errorRow, &kit::RetryRow::retryRequested, this, [this] { async::runDetached(lcWork, m_state->load()); });
  frame->addWidget(m_errorRow);
  m_scroll = new QScrollArea(m_frame);
  m_scroll->setObjectName(QStringLiteral("employee-workbench-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frame->addWidget(m_scroll, 1);
  layout->addWidget(m_frame, 1);

  // Pull-to-refresh on a desktop: F5 (and "刷新工作").
  auto *reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
  // With this context F5 reacts only while the focus is on the page or one of its children,
  // leaving the key to other pages in the same window.
  reload->setContext(Qt::WidgetWithChildrenShortcut);
  connect(reload, &QShortcut::activated, this, [this] { async::runDetached(lcWork, m_state->load()); });

  // render() writes to this object on every run, so it has to exist before the first call below.
  // It is shared with the board workspaces, which receive the same pointer.
  m_boardLive = std::make_shared<BoardLiveData>();
  connect(m_state, &EmployeeWorkbenchState::changed, this, &EnterpriseEmployeeWorkbench::render);
  connect(m_state, &EmployeeWorkbenchState::scrollToTop, this, [this] { m_scroll->verticalScrollBar()->setValue(0); });
  // The offset is kept per context and view, so a tab built anew comes back where it was left.
  connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int offset) {
    // Nothing is stored until the earlier offset has been restored. The bar starts at 0 while the
    // first content is being built, and storing that value would overwrite the very place that is
    // about to be read.
    if (m_scrollRestored && m_content) kit::ViewStateStore::shared().setScrollOffset(scrollKey(), QPoint(0, offset));
  });
  // The identity and refresh hooks keep their callbacks outside this class. The QPointer lets such
  // a callback arrive after the page is gone and do nothing.
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  if (m_inputs.identity) {
    m_inputs.identity(this, [self] {
      if (self) self->m_state->identityChanged();
    });
  }
  if (m_inputs.refreshRequests) {
    m_inputs.refreshRequests(this, [self] {
      if (self) async::runDetached(lcWork, self->m_state->load());
    });
  }
  // Shows the initial state, normally without a workbench, before start() sets the state to work.
  render();
  m_state->start();
}

EnterpriseEmployeeWorkbench::~EnterpriseEmployeeWorkbench() = default;

QVariantMap EnterpriseEmployeeWorkbench::openPlace() const {
  // Starts from a copy of what the opener stored, so the addition made below does not alter
  // m_openPlace. The map is empty when no page of a restorable kind is open.
  QVariantMap place = m_openPlace;
  // A draft saved since the record opened comes back at its latest revision: the row it opened
  // with would make the next save meet a conflict with the user's own.
  if (place.value(QStringLiteral("kind")).toString() == u"record" && m_openRecord && *m_openRecord) {
    // Two pointers have to hold here: the shared one exists once a record was ever opened, and the
    // QPointer inside it is set only while that screen is alive. An empty record, as for a new
    // form that was never saved, leaves the row stored at opening in place.
    const std::optional<Json> &record = (*m_openRecord)->state().currentRecord();
    if (record && record->is_object() && !record->empty())
      place.insert(QStringLiteral("row"), QString::fromStdString(record->dump()));
  }
  return place;
}

void EnterpriseEmployeeWorkbench::reopenPlace(const QVariantMap &place) {
  // The place is stored first and opened only when the page is current and has its workbench. When
  // it comes too early, render() calls this method again after the load. A restart can thus ask
  // for the page at once, without knowing whether the data has arrived.
  m_wantedPlace = place;
  if (!m_state->isCurrent() || !m_state->workbench()) return;  // once the workbench is here (render)
  // The stored place is emptied before anything opens. Otherwise the next render() would find it
  // still set and open the same page a second time.
  const QVariantMap wanted = std::exchange(m_wantedPlace, QVariantMap());
  const QString kind = wanted.value(QStringLiteral("kind")).toString();
  const QString row = wanted.value(QStringLiteral("row")).toString();
  // The third argument turns exceptions off: unreadable text gives a discarded value that is no
  // object, and the tests below then open nothing.
  const auto parsed = [](const QString &text) { return Json::parse(text.toStdString(), nullptr, false); };
  if (kind == u"routine") {
    // For a routine the row holds the bare task id, while cases and records store a whole JSON
    // document.
    async::runDetached(lcWork, openRoutine(row));
  } else if (kind == u"case") {
    if (const Json caseRow = parsed(row); caseRow.is_object()) async::runDetached(lcWork, openCase(caseRow));
  } else if (kind == u"record") {
    const Json record = parsed(row);
    std::optional<Json> object;
    // The object is present only when the record was opened for one, for example as a new form for
    // a device. If its text does not parse, the record is still opened, without an object.
    if (wanted.contains(QStringLiteral("object"))) {
      if (Json value = parsed(wanted.value(QStringLiteral("object")).toString()); value.is_object())
        object = std::move(value);
    }
    if (record.is_object()) async::runDetached(lcWork, openRecord(record, object));
  }
}

void EnterpriseEmployeeWorkbench::changeInputs(work::EnterpriseWorkService *service, const QString &contextId) {
  // The comparison has to come before the assignment below, or the old and the new service would
  // be equal and the repository would keep the former credentials.
  if (service != m_inputs.service) m_reports = reportsFor(service);
  m_inputs.service = service;
  m_inputs.contextId = contextId;
  // The kept board view belongs to the former identity.
  if (m_boardView && service != m_state->inputs().service) delete m_boardView.data();
  // The state is changed last. The test above reads the service the state still holds in order to
  // notice the switch, and a render caused by the change already finds the new inputs in the page.
  m_state->changeInputs(service, contextId);
}

QDateTime EnterpriseEmployeeWorkbench::now() const { return m_inputs.clock->nowUtc(); }

std::function<bool()> EnterpriseEmployeeWorkbench::currentCheck() {
  // Gives detail screens a test they can call at any time. It holds a QPointer and not the page
  // itself, so it answers false both after the page was destroyed and once the state is no longer
  // current.
  return [self = QPointer<EnterpriseEmployeeWorkbench>(this)] { return self && self->m_state->isCurrent(); };
}

std::function<QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>>()> EnterpriseEmployeeWorkbench::picker() {
  // An empty function is returned when no picker was given, so a receiver can test whether picking
  // is possible at all. The returned lambda owns a copy of the picker and does not refer to the
  // page.
  if (!m_inputs.pickMaterials) return {};
  return [pick = m_inputs.pickMaterials]() { return pick(QStringLiteral("选择业务参考资料")); };
}

bool EnterpriseEmployeeWorkbench::hasProxyTasks() const {
  // One open task in the proxy part is enough. If a row cannot be read and the scope throws, the
  // answer is false, so a bad row costs the menu its proxy item but does not break the menu.
  const auto &bench = m_state->workbench();
  if (!bench) return false;
  try {
    for (const work::EnterpriseRoutineTask &task : EnterpriseRoutineScope(*bench).proxy()) {
      if (boardOpen(task.state())) return true;
    }
  } catch (const std::exception &) {
  }
  return false;
}

QList<QVariant> EnterpriseEmployeeWorkbench::menuValues() const {
  // The list sets both the content and the order of the menu. The proxy item is for users without
  // a board who have open tasks to fill for others; the settings item needs both a canConfigure
  // flag that is true and a hook to open the settings.
  QList<QVariant> values;
  if (!m_state->canViewBoard() && m_state->workbench() && hasProxyTasks()) values << QStringLiteral("proxy");
  values << QStringLiteral("create");
  const Json caps = m_state->capabilities();
  const Json *configure = json::find(caps, "canConfigure");
  if (configure && configure->is_boolean() && configure->get<bool>() && m_inputs.openSettings) values << QStringLiteral("settings");
  values << QStringLiteral("refresh");
  return values;
}

void EnterpriseEmployeeWorkbench::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The content's width: the page less its side margins (the viewport may not be laid out yet).
  const bool wide = event->size().width() - 32 >= kTwoColumnWidth;
  const bool chips = event->size().width() >= kChipsWidth;
  // Routine rows follow the width of the whole window, unlike the other two limits, which follow
  // the page. A side panel that narrows the page does not by itself change their form.
  const bool routineWide = window()->width() >= kRoutineWideWidth;
  // Work is done only when one of the three limits is crossed, so dragging the window edge between
  // two limits causes no rebuild. The new values are stored before render(), since viewKey() reads
  // them.
  if (wide != m_wide || chips != m_chips || routineWide != m_routineWide) {
    m_routineWide = routineWide;
    m_wide = wide;
    m_chips = chips;
    render();
  }
}

QString EnterpriseEmployeeWorkbench::viewKey() const {
  // A fingerprint of what the content is built from. A change in any part leads to a rebuild in
  // render(). The to-do query, to-do filter, device query and device page are left out on purpose
  // of the design: when just those differ, the key stays equal, the lists are refilled, and the
  // search field keeps its text and focus. New state that changes the structure of the content has
  // to be added here, or the page will go on showing the old form.
  const EmployeeWorkbenchState &s = *m_state;
  const auto &bench = s.workbench();
  return QStringLiteral("%1|%2|%3|%4%5%6|%7|%8|%9|%10|%11|%12")
      .arg(s.isCurrent())
      .arg(bench ? quintptr(&bench->data()) : 0)
      .arg(s.canViewBoard())
      .arg(s.teamView())
      .arg(s.recordsView())
      .arg(s.proxyView())
      .arg(s.section())
      .arg(s.today() ? QString::number(qHash(json::dumpCompact(*s.today()))) : QString())
      .arg(QStringLiteral("%1%2%3").arg(s.todayLoading()).arg(s.todayError().value_or(QString())).arg(s.todayFilter()))
      .arg(QStringLiteral("%1%2%3%4").arg(s.deviceFactsLoading()).arg(s.deviceFactsFailed()).arg(s.deviceFactsResolved()).arg(s.deviceFacts().size()))
      .arg(QStringLiteral("%1%2%3").arg(m_wide).arg(m_chips).arg(m_routineWide))
      .arg(QStringLiteral("%1|%2|%3|%4|%5|%6")
               .arg(s.completedTaskIds().size())
               .arg(s.selectedResponsibility())
               .arg(s.responsibilityMaterials().size())
               .arg(s.resolvingMaterials().size())
               .arg(s.failedMaterials().size())
               .arg(m_referencesExpanded));
}

void EnterpriseEmployeeWorkbench::render() {
  // Runs on every state change and must be cheap when little has changed. The header, error row
  // and selector are brought up to date each time, while the content goes through the key
  // comparison: a different key rebuilds it, an equal key refills the lists only.
  const bool current = m_state->isCurrent();
  // The board's pages follow the shown document and identity.
  if (current && m_state->workbench()) {
    // Boards hold on to this shared object, so setting it here passes the new document to a board
    // that already exists. Without a current workbench it is invalidated, which keeps a board from
    // showing the data of a former identity as live.
    m_boardLive->set(*m_state->workbench(), boardIdentityKey());
  } else {
    m_boardLive->invalidate();
  }
  m_stale->setVisible(!current);
  m_frame->setVisible(current);
  buildSelector();
  // The bar is for the first load only. A later reload leaves the existing content on screen
  // without a bar.
  m_progress->setVisible(m_state->loading() && !m_state->workbench());
  m_errorRow->showError(m_state->error().value_or(QString()));
  m_retry->setEnabled(!m_state->loading());
  const QString key = viewKey();
  if (key != m_shownKey) {
    // The key is stored before the rebuild. Code that needs a rebuild for something outside the
    // key, such as an expanded section, clears m_shownKey and then calls render().
    m_shownKey = key;
    rebuildContent();
  } else {
    refreshSections();
  }
  // The selector is made anew on every change: the chain runs selector, menu, content.
  kit::setReadingTabOrder(this);
  // The argument is the member itself, which reopenPlace() empties. That method works on the copy
  // it has taken out, so the shared reference does no harm.
  if (!m_wantedPlace.isEmpty() && current && m_state->workbench()) reopenPlace(m_wantedPlace);
}

void EnterpriseEmployeeWorkbench::buildSelector() {
  // The selector is drawn anew on every change: the keyboard focus goes to the same button again.
  QWidget *focused = QApplication::focusWidget();
  // The name is kept, not the pointer, because the focused button is removed a line later. It
  // stays empty when the focus is elsewhere, and then the focus is left alone.
  const QString focusedName = focused && m_selector->isAncestorOf(focused) ? focused->objectName() : QString();
  kit::clearLayout(m_selector->layout());
  const EmployeeWorkbenchState &s = *m_state;
  m_selector->setVisible(s.workbench().has_value());
  // Without a workbench the selector stays hidden and empty, since the user's rights, and with
  // them the kind of buttons, are not known yet.
  if (!s.workbench()) return;
  auto *row = static_cast<QHBoxLayout *>(m_selector->layout());
  const bool board = s.canViewBoard();
  const bool unread = s.hasUnreadRecords();
  int index = 0;
  for (const auto &[id, caption] : EmployeeWorkbenchState::viewButtons()) {
    auto *button = new kit::Button(caption, kit::ButtonVariant::Outlined, m_selector);
    button->setCheckable(true);
    bool selected = false;
    // The same list of buttons serves two roles. Users with a board switch between views by id,
    // and the buttons keep their natural width. Others switch between sections by position, and
    // the buttons share the width evenly. The object names follow the same split, which also makes
    // them stable enough to find the focused button again.
    if (board) {
      button->setObjectName(id + QStringLiteral("-work-view"));
      if (id == u"team") selected = s.teamView() && !s.recordsView();
      // Exactly one of the three is selected in a normal view, since the records view is excluded
      // from the other two. In the proxy view neither team nor personal is selected.
      if (id == u"personal") selected = !s.teamView() && !s.proxyView() && !s.recordsView();
      if (id == u"records") selected = s.recordsView();
      connect(button, &QPushButton::clicked, this, [this, id = id] { m_state->chooseView(id); });
    } else {
      button->setObjectName(QStringLiteral("worker-section-%1").arg(index));
      // The proxy view belongs to none of the sections, so no section button is checked while it
      // is open.
      selected = !s.proxyView() && s.section() == index;
      button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      connect(button, &QPushButton::clicked, this, [this, index] { m_state->chooseSection(index); });
    }
    button->setChecked(selected);
    if (selected) button->setVariant(kit::ButtonVariant::Tonal);
    // The page filters the button's key events so that the arrow keys move between neighbours; see
    // eventFilter().
    button->installEventFilter(this);
    row->addWidget(button, board ? 0 : 1);
    // The mark follows the records button directly in the row, and it carries an accessible name
    // because the dot alone says nothing to a screen reader.
    if (id == u"records" && unread) {
      auto *mark = new QLabel(QStringLiteral("●"), m_selector);
      mark->setObjectName(QStringLiteral("work-unread-mark"));
      mark->setAccessibleName(QStringLiteral("有未读记录"));
      QPalette palette = mark->palette();
      const kit::Theme &theme = kit::Theme::current();
      palette.setColor(QPalette::WindowText, theme.colors().error);
      mark->setPalette(palette);
      row->addWidget(mark);
    }
    ++index;
  }
  // Takes up the rest of the row, which keeps the board buttons together at the left.
  if (board) row->addStretch(1);
  if (!focusedName.isEmpty()) {
    if (auto *again = m_selector->findChild<QWidget *>(focusedName)) again->setFocus(Qt::TabFocusReason);
  }
}

bool EnterpriseEmployeeWorkbench::eventFilter(QObject *watched, QEvent *event) {
  // The filter acts on direct children of the selector and lets all other events pass to the base
  // class.
  if (event->type() == QEvent::KeyPress && watched->parent() == m_selector) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
      const QList<kit::Button *> buttons = m_selector->findChildren<kit::Button *>(QString(), Qt::FindDirectChildrenOnly);
      const int at = buttons.indexOf(static_cast<kit::Button *>(watched));
      // Moves one button to the side without wrapping. With three buttons, Right on the first goes
      // from 0 to 1, while Left would give -1 and moves nothing. The key counts as handled in both
      // cases, so it does not reach the scroll area at the ends of the row.
      const int next = at + (key == Qt::Key_Right ? 1 : -1);
      if (at >= 0 && next >= 0 && next < buttons.size()) buttons.at(next)->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QWidget *EnterpriseEmployeeWorkbench::todayStatus(QWidget *parent) {
  // Stands above each worker section, so a failed or running load of today's data is visible
  // there. The box is returned even when it is empty, and the caller can add it without a test.
  auto *box = new QWidget(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  if (m_state->todayLoading()) column->addWidget(thinProgress(box, QStringLiteral("employee-today-progress")));
  if (m_state->todayError()) {
    auto *row = new kit::RetryRow(QStringLiteral("employee-today-error-row"), box);
    row->setTextObjectName(QStringLiteral("employee-today-error"));
    row->retryButton()->setObjectName(QStringLiteral("employee-today-retry"));
    row->retryButton()->setEnabled(!m_state->todayLoading());
    connect(row, &kit::RetryRow::retryRequested, this, [this] { async::runDetached(lcWork, m_state->retryToday()); });
    // The error text is passed after the row's button and names are set up; each rebuild makes a
    // new row, so there is no old text to remove.
    row->showError(*m_state->todayError());
    column->addWidget(row);
  }
  return box;
}

void EnterpriseEmployeeWorkbench::rebuildContent() {
  // A rebuild of the same view (new data, a section opened or closed) keeps the reading place.
  const QString place = scrollKey() + QStringLiteral("|%1|%2|%3").arg(m_state->section()).arg(m_state->proxyView()).arg(m_state->recordsView());
  // While an earlier rebuild still settles, its place is the one to keep (the bar may be clamped).
  const int current = m_keepPlace ? m_keptOffset : m_scroll->verticalScrollBar()->value();
  // -1 means there is nothing to keep: either the view has changed or the stored offset has not
  // been restored yet.
  const int keptOffset = m_scrollRestored && place == m_shownPlace ? current : -1;
  m_shownPlace = place;
  // takeWidget() hands the old content over to this method. It stays alive until it is discarded
  // below, which leaves time to move the board view out of it.
  QWidget *old = m_scroll->takeWidget();
  // The board view comes from the shell and is kept across rebuilds. It is a child of the old
  // content, so without the new parent it would be destroyed together with it.
  if (m_boardView && old && old->isAncestorOf(m_boardView)) {
    m_boardView->hide();
    m_boardView->setParent(this);
  }
  kit::discardWidget(old);
  // Cleared right away, so the fill methods cannot write into the old content in case its widgets
  // are still alive for a moment. The builders below set those that their view needs.
  m_deviceCards.clear();
  m_todoBody.clear();
  m_todoHeader.clear();
  m_todoSearch.clear();
  m_deviceSearch.clear();
  // Created without a parent because setWidget() makes it the scroll area's child at the end.
  // Until then it is filled out of sight.
  m_content = new QWidget;
  m_content->setObjectName(QStringLiteral("employee-workbench-content"));
  auto *column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, kit::tokens::kSpace8, 0, kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace16);
  const EmployeeWorkbenchState &s = *m_state;
  if (s.isCurrent() && s.workbench()) {
    try {
      // The order of the branches matters for board users: the records view is tested before the
      // team view, and whatever remains is their own or the proxy board. Users without a board
      // reach the last branch, unless the proxy view is on.
      const bool board = s.canViewBoard();
      if (board && s.recordsView()) {
        column->addWidget(recordsSection(m_content, true));
      } else if (board && s.teamView()) {
        // The team's board above the view the shell gives (the runtime board for managers).
        if (QWidget *scope = scopeSummary(m_content)) column->addWidget(scope);
        column->addWidget(boardWorkspace(m_content, 0, QStringLiteral("team")));
        if (QWidget *gaps = configurationGapsSection(m_content)) column->addWidget(gaps);
        // The shell is asked once. Later rebuilds of the team view find the view still alive and
        // simply put it into the new content.
        if (!m_boardView && m_inputs.boardView) m_boardView = m_inputs.boardView(m_content);
        if (QWidget *view = m_boardView.data()) {
          column->addWidget(view);
          // The view was hidden when it was moved out of the old content, and a new parent does
          // not show it again.
          view->show();
        } else {
          column->addWidget(label(QStringLiteral("看板暂不可用"), m_content, QStringLiteral("employee-board-missing")));
        }
      } else if (board || s.proxyView()) {
        column->addWidget(boardWorkspace(m_content, 1, s.proxyView() ? QStringLiteral("proxy") : QStringLiteral("own")));
      } else {
        column->addWidget(todayStatus(m_content));
        // Section 0 holds the summary and the devices, 1 the tasks and the to-do list, and any
        // other number the records. Parts that read today's document are added only once it has
        // arrived, while the to-do list and the records come from the workbench alone.
        if (s.section() == 0) {
          if (s.today()) column->addWidget(todaySection(m_content));
          if (s.today()) column->addWidget(deviceSection(m_content));
        } else if (s.section() == 1) {
          if (s.today()) column->addWidget(todayTasksSection(m_content));
          column->addWidget(todoSection(m_content));
        } else {
          column->addWidget(recordsSection(m_content, false));
        }
      }
    } catch (const std::exception &) {
      // A mistyped row: the frame stays usable and says so.
      kit::clearLayout(column);
      // Takes the place of whatever had been built before the exception, so no half-made view is
      // left standing next to the message.
      column->addWidget(label(QString::fromUtf16(EmployeeWorkbenchState::kLoadFailedText), m_content,
                              QStringLiteral("employee-workbench-unreadable")));
    }
  }
  // Kept for a rebuild of the team view only: elsewhere it would go on reading out of sight.
  if (m_boardView && m_boardView->parentWidget() == this) delete m_boardView.data();
  column->addStretch(1);
  // Replaces the scroll area's widget and passes ownership of the content to it. The lists are
  // filled afterwards, because the fill methods look for containers the builders have just
  // created.
  m_scroll->setWidget(m_content);
  refreshSections();
  // Ends the following of an earlier rebuild before a new one may begin, so that two handlers with
  // different offsets never pull at the same bar.
  QObject::disconnect(m_keepPlace);
  QObject::disconnect(m_keepPlaceEnd);
  // An offset of 0 needs no following, since the bar starts at the top anyway.
  if (keptOffset > 0) {
    // The new content reaches its height over a few layout passes (wrapped rows first measure too
    // tall, then settle): follow them for a while, until the user scrolls.
    QScrollBar *bar = m_scroll->verticalScrollBar();
    bar->setValue(keptOffset);
    m_keptOffset = keptOffset;
    // Applied on each change of the range, limited to what is reachable at the time. With a kept
    // offset of 600, a maximum of 400 gives 400, and when the maximum later grows to 900 the bar
    // goes to 600.
    m_keepPlace = connect(bar, &QScrollBar::rangeChanged, this,
                          [bar, keptOffset](int, int max) { bar->setValue(std::min(keptOffset, max)); });
    // actionTriggered comes from the user's own use of the bar and not from setValue(), so the
    // correction above does not end itself, while a scroll by the user ends it at once.
    m_keepPlaceEnd = connect(bar, &QScrollBar::actionTriggered, this, [this] {
      QObject::disconnect(m_keepPlace);
      QObject::disconnect(m_keepPlaceEnd);
    });
    // Numbers this rebuild. If another one follows within two seconds, the older timer finds a
    // higher count and leaves the newer connections alone.
    const int held = ++m_keepPlaceCount;
    QTimer::singleShot(2000, this, [this, held] {
      if (held != m_keepPlaceCount) return;
      QObject::disconnect(m_keepPlace);
      QObject::disconnect(m_keepPlaceEnd);
    });
  } else if (!m_scrollRestored && s.workbench()) {
    // Once the first content has its height.
    const int offset = kit::ViewStateStore::shared().value(scrollKey()).toPoint().y();
    // Waits for the event loop so the content has a range to scroll in. The flag is set after the
    // value, which means the valueChanged handler starts storing offsets only from the next
    // movement on.
    QTimer::singleShot(0, this, [this, offset] {
      m_scroll->verticalScrollBar()->setValue(offset);
      m_scrollRestored = true;
    });
  }
}

QString EnterpriseEmployeeWorkbench::scrollKey() const {
  // One offset for the team view and one for everything else, per context. Sections and the proxy
  // view share the second, so a stored offset says nothing about which of them was open.
  return QStringLiteral("employee-workbench-") + m_inputs.contextId +
         (m_state->teamView() ? QStringLiteral("-team") : QStringLiteral("-personal"));
}

void EnterpriseEmployeeWorkbench::refreshSections() {
  // Both methods return at once when their container is not part of the current view, so they can
  // be called after any rebuild. An exception from an unreadable row ends the refill, and the rest
  // of the page stays usable.
  try {
    fillTodo();
    fillDeviceCards();
  } catch (const std::exception &) {
  }
}

// --- Today.

QWidget *EnterpriseEmployeeWorkbench::todaySection(QWidget *parent) {
  // The summary reports clicks through these lambdas and the state decides what they mean. The
  // caller has already tested that today's document is there, which is dereferenced here without a
  // test.
  return new EnterpriseTodaySummary(
      *m_state->today(), m_state->todayFilter(), [this](QString key) { m_state->chooseTodayFilter(key); },
      [this] { m_state->chooseTodayFilter(QStringLiteral("maintenance")); },
      [this] { async::runDetached(lcWork, openTodayReport()); }, parent);
}

QWidget *EnterpriseEmployeeWorkbench::todayTasksSection(QWidget *parent) {
  // Lists the tasks behind the chosen counter. The maintenance filter yields reminder rows that
  // open a business page, and the other filters yield routine rows that open the operating record.
  // Title and empty text follow the filter as well.
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  auto *model = new WorkRowModel(nullptr);
  model->setObjectName(QStringLiteral("employee-today-tasks-model"));
  QList<WorkRowEntry> entries;
  int n = 0;
  const QString filter = m_state->todayFilter();
  const QDateTime at = now();
  for (const Json &row : todayTasks(*m_state->today(), filter)) {
    WorkRowEntry entry;
    if (filter == u"maintenance") {
      const std::optional<Json> source = todayMaintenanceEntry(bench, row);
      // Maintenance rows are numbered by position, which makes the keys unique without relying on
      // an id in the row.
      entry.key = QStringLiteral("today-maintenance-%1").arg(n);
      entry.title = text(row, "title");
      if (entry.title.isEmpty()) entry.title = QStringLiteral("维护保养");
      entry.subtitle = text(row, "objectName") + QStringLiteral(" · ") + records::enterpriseDate(json::find(row, "dueAt"));
      entry.kind = TodoKind::Reminder;
      // A click needs the source entry. When none was found, the plain row is kept for display and
      // the entry is disabled in the next step.
      entry.row = source.value_or(row);
      entry.enabled = source.has_value();
    } else {
      entry = routineEntry(work::EnterpriseRoutineTask::fromJson(row), m_routineWide, at);
      // Ids need not be unique among today's rows; the key must be.
      if (std::any_of(entries.cbegin(), entries.cend(), [&](const WorkRowEntry &e) { return e.key == entry.key; })) {
        // The position is added to the key of a repeated task only. A second routine-7 at position
        // 3 becomes routine-7-3. Opening is not affected, because the click handler takes the id
        // from the row and not from the key.
        entry.key += QStringLiteral("-%1").arg(n);
      }
    }
    entries.append(entry);
    ++n;
  }
  model->setEntries(entries);
  auto *box = new QWidget(parent);
  // The model was created without a parent and now belongs to the box, so it goes away together
  // with the rows that show it.
  model->setParent(box);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  if (entries.isEmpty()) column->addWidget(label(todayTasksEmptyText(filter), box, QStringLiteral("employee-today-tasks-empty")));
  // Only the maintenance branch above sets the Reminder kind, so everything else in this list is a
  // routine task.
  auto *rows = rowView(model, box, [this](const WorkRowEntry &entry) {
    if (entry.kind == TodoKind::Reminder) {
      openEntry(entry.row);
    } else {
      async::runDetached(lcWork, openRoutine(text(entry.row, "id")));
    }
  });
  rows->setObjectName(QStringLiteral("employee-today-tasks-rows"));
  column->addWidget(rows);
  auto *section = new business::EnterpriseSection(todayTasksTitle(filter), box, std::nullopt, nullptr, parent);
  section->setObjectName(QStringLiteral("employee-today-tasks"));
  return section;
}

// --- Devices.

QWidget *EnterpriseEmployeeWorkbench::deviceSection(QWidget *parent) {
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  // Sorts the user's work into devices, duties and references, and builds one part for each group
  // that is not empty. The entries of duties and references are positions in responsibilities(),
  // so the groups are only valid together with the document they were made from.
  const WorkerDeviceGroups groups = groupWorkerDevices(*m_state->today(), bench.responsibilities());
  auto *box = new QWidget(parent);
  box->setObjectName(QStringLiteral("worker-devices"));
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  // Tested across all three groups, so a user with reference material alone still gets that group
  // and not the empty notice.
  if (groups.devices.isEmpty() && groups.duties.isEmpty() && groups.references.isEmpty()) {
    auto *empty = label(QStringLiteral("暂无分配的工作"), box, QStringLiteral("worker-devices-empty"));
    empty->setAlignment(Qt::AlignCenter);
    column->addWidget(empty);
    auto *hint = label(QStringLiteral("分配的设备与业务职责会显示在这里，可联系单位负责人确认。"), box);
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    return box;
  }
  if (!groups.devices.isEmpty()) {
    column->addWidget(label(QStringLiteral("我的设备 · %1").arg(groups.devices.size()), box, QStringLiteral("worker-devices-title")));
    // A short list can be read without a search field. The count is taken before filtering, so a
    // query that leaves few matches does not make its own field disappear.
    if (groups.devices.size() >= kDeviceSearchFrom) {
      auto *search = new kit::AppInlineSearch(QStringLiteral("查找设备、编号或排口"),
                                              [this](const QString &query) { m_state->setDeviceQuery(query); }, box,
                                              m_state->deviceQuery());
      search->setObjectName(QStringLiteral("worker-device-search"));
      m_deviceSearch = search;
      column->addWidget(search);
    }
    if (m_state->deviceFactsLoading()) column->addWidget(label(QStringLiteral("正在更新设备状态…"), box, QStringLiteral("worker-devices-facts-loading")));
    if (m_state->deviceFactsFailed()) {
      column->addWidget(label(QStringLiteral("设备状态暂时无法更新，可刷新重试。"), box, QStringLiteral("worker-devices-facts-failed")));
    }
    auto *cards = new QWidget(box);
    cards->setObjectName(QStringLiteral("worker-device-cards"));
    new QVBoxLayout(cards);
    cards->layout()->setContentsMargins(0, 0, 0, 0);
    // The container stays empty here. fillDeviceCards() puts the cards in after the content is
    // built and again on each change of query or page, without touching the search field above it.
    m_deviceCards = cards;
    column->addWidget(cards);
  }
  if (!groups.duties.isEmpty()) {
    column->addWidget(label(QStringLiteral("我的职责"), box, QStringLiteral("worker-duties-title")));
    auto *duties = new QWidget(box);
    auto *flow = new kit::FlowLayout(duties, 12, 12);
    for (const WorkerDuty &duty : groups.duties) {
      QWidget *card = dutyCardWidget(duty.business, duty.duties, duties);
      // On wide pages the minimum width sets how many cards the flow can put in a line. 0 lifts
      // the limit for narrow pages.
      card->setMinimumWidth(m_wide ? kit::tokens::kEnterpriseEmployeeWorkbenchDutyCardWideMinWidth : 0);
      flow->addWidget(card);
    }
    column->addWidget(duties);
  }
  if (!groups.references.isEmpty()) column->addWidget(referencesSection(groups.references, box));
  return box;
}

void EnterpriseEmployeeWorkbench::fillDeviceCards() {
  // Runs after every state change, so it returns unless the device section is on screen and both
  // documents are present. The cards are thrown away and made again for the current query and
  // page.
  if (!m_deviceCards || !m_state->workbench() || !m_state->today()) return;
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  const WorkerDeviceGroups groups = groupWorkerDevices(*m_state->today(), bench.responsibilities());
  const QList<WorkerDevice> matching = matchingDevices(groups.devices, m_state->deviceQuery(), bench.assets());
  auto *column = static_cast<QVBoxLayout *>(m_deviceCards->layout());
  kit::clearLayout(column);
  const int pages = devicePageCount(static_cast<int>(matching.size()));
  // A narrower query can leave the stored page beyond the end. With two pages left, a stored page
  // of 4 is shown as index 1. The clamp needs a page count of at least 1 even for an empty list,
  // because its upper limit must not fall below 0.
  const int page = std::clamp(m_state->devicePage(), 0, pages - 1);
  auto *grid = new QGridLayout;
  grid->setSpacing(kit::tokens::kSpace16);
  const int columns = m_wide ? 2 : 1;
  // Stops at the end of the page or the end of the list, whichever comes first. With two columns,
  // the card with i = 3 lands in row 1, column 1.
  for (int i = 0; i < kDevicesPerPage && page * kDevicesPerPage + i < matching.size(); ++i) {
    grid->addWidget(deviceCard(matching.at(page * kDevicesPerPage + i), m_deviceCards), i / columns, i % columns);
  }
  // Equal stretch keeps the columns the same width, also when the last row has a single card.
  for (int c = 0; c < columns; ++c) grid->setColumnStretch(c, 1);
  column->addLayout(grid);
  // Shown when the user has devices but the query matches none; having no devices at all is
  // handled by deviceSection().
  if (matching.isEmpty() && !groups.devices.isEmpty()) {
    column->addWidget(label(QStringLiteral("没有匹配的设备"), m_deviceCards, QStringLiteral("worker-devices-no-match")));
  }
  if (pages > 1) {
    auto *pager = new QHBoxLayout;
    auto *previous = new kit::Button(kit::texts::previousPage(), kit::ButtonVariant::Text, m_deviceCards);
    previous->setObjectName(QStringLiteral("worker-devices-previous"));
    previous->setEnabled(page > 0);
    // The captured page is the clamped one. After a stored page was pulled back to the last
    // existing one, the button leads to the page before the one on screen.
    connect(previous, &QPushButton::clicked, this, [this, page] { m_state->setDevicePage(page - 1); });
    auto *next = new kit::Button(kit::texts::nextPage(), kit::ButtonVariant::Text, m_deviceCards);
    next->setObjectName(QStringLiteral("worker-devices-next"));
    next->setEnabled(page + 1 < pages);
    connect(next, &QPushButton::clicked, this, [this, page] { m_state->setDevicePage(page + 1); });
    pager->addStretch(1);
    pager->addWidget(previous);
    pager->addWidget(label(QStringLiteral("%1 / %2").arg(page + 1).arg(pages), m_deviceCards, QStringLiteral("worker-devices-page"), false));
    pager->addWidget(next);
    pager->addStretch(1);
    column->addLayout(pager);
  }
}

QWidget *EnterpriseEmployeeWorkbench::deviceCard(const WorkerDevice &device, QWidget *parent) {
  // Builds the card in a fixed order: name and menu, current state, task line, action buttons, the
  // newest generated record, and the collapsible details. The main inputs are the operations duty,
  // the current task, whether a record can be filled by hand, and whether records arrive
  // automatically; they decide which buttons appear.
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  const QString key = device.key;
  auto *card = new QFrame(parent);
  card->setObjectName(QStringLiteral("worker-device-") + key);
  card->setProperty("surface", QStringLiteral("lowest"));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace16, kit::tokens::kSpace16,
                             kit::tokens::kSpace16);
  column->setSpacing(kit::tokens::kSpace8);
  const QList<Json> duties = bench.responsibilities();
  std::optional<Json> operationsDuty;
  // device.duties holds positions in responsibilities(). The first duty for operations supplies
  // the permissions and the object for the history, and any further one is ignored here.
  for (int index : device.duties) {
    if (text(duties.at(index), "business") == u"operations") {
      operationsDuty = duties.at(index);
      break;
    }
  }
  // Without an operations duty the list stays empty, which removes the maintenance and repair
  // actions from both the menu and the card.
  QStringList permissions;
  if (operationsDuty) {
    const Json *list = json::find(*operationsDuty, "permissions");
    if (list && list->is_array()) {
      for (const Json &item : *list) {
        if (item.is_string()) permissions << json::qstr(item.get<std::string>());
      }
    }
  }
  const DeviceTasks tasks = deviceTasks(bench, *m_state->today(), key, now());

  auto *head = new QHBoxLayout;
  auto *titles = new QVBoxLayout;
  titles->addWidget(label(records::enterpriseObjectName(bench, device.device), card, QStringLiteral("worker-device-name")));
  QString description = records::dailyObjectDescription(device.device, bench.assets());
  // onBehalf is taken to imply a current task, which is dereferenced without a test of its own.
  // The name shows for whom the task would be filled.
  if (tasks.onBehalf && !tasks.current->responsibleName().isEmpty()) description += QStringLiteral(" · ") + tasks.current->responsibleName();
  if (!description.isEmpty()) titles->addWidget(label(description, card, QStringLiteral("worker-device-description")));
  head->addLayout(titles, 1);
  auto *more = new kit::AppPopupMenuButton(card);
  more->setObjectName(QStringLiteral("worker-device-more-") + key);
  more->setIcon(kit::Icon::MoreVert);
  more->setTooltip(QStringLiteral("更多设备操作"));
  // A copy of the device with its business set to operations. openRecord() takes the domain from
  // that field when the record names none, and the other openers receive the same object.
  const Json deviceObject = [&] {
    Json object = device.device;
    object["business"] = "operations";
    return object;
  }();
  // Whether the user fills this device's operating record here: a daily object with one form.
  bool canFill = false;
  // The first daily object with this key decides. Exactly one form template allows filling; with
  // none there is nothing to fill, and with two the card could not tell which one is meant.
  for (const Json &object : records::enterpriseDailyObjects(bench)) {
    if (records::dailyObjectKey(object) != key) continue;
    canFill = records::enterpriseOperatingRecordTemplates(bench.formTemplates(), object).size() == 1;
    break;
  }
  const Json *automaticFlag = json::find(device.device, "automaticRecordConnected");
  const Json *automaticEnabled = json::find(device.device, "automaticRecordEnabled");
  // Either flag is enough, but it has to be a JSON boolean that is true. From here on an automatic
  // device offers a supplementary record in its menu and gets no fill button on the card.
  const bool automaticConnected = (automaticFlag && automaticFlag->is_boolean() && automaticFlag->get<bool>()) ||
                                  (automaticEnabled && automaticEnabled->is_boolean() && automaticEnabled->get<bool>());
  // The permissions and the supplement flag are copied into the builder, since it runs later, when
  // the local variables are gone.
  more->setItemBuilder([this, permissions, supplement = canFill && automaticConnected] {
    QList<kit::AppPopupMenuEntry> entries;
    if (supplement) entries << kit::AppPopupMenuEntry::item(QStringLiteral("supplement"), QStringLiteral("新建补充记录"));
    if (permissions.contains(QStringLiteral("fill"))) {
      entries << kit::AppPopupMenuEntry::item(QStringLiteral("maintenance"), QStringLiteral("维修/保养"));
    }
    if (permissions.contains(QStringLiteral("initiate"))) {
      entries << kit::AppPopupMenuEntry::item(QStringLiteral("report"), QStringLiteral("报修"));
    }
    if (m_inputs.openResponsibility) entries << kit::AppPopupMenuEntry::item(QStringLiteral("history"), QStringLiteral("全部业务记录"));
    entries << kit::AppPopupMenuEntry::item(QStringLiteral("archive"), QStringLiteral("查看设备档案"));
    return entries;
  });
  // The duty itself is preferred for the history and for maintenance. Only a device without an
  // operations duty falls back to the object made from the device row.
  const Json history = operationsDuty ? *operationsDuty : deviceObject;
  connect(more, &kit::AppPopupMenuButton::selected, this, [this, history, deviceObject](const QVariant &value) {
    const QString id = value.toString();
    if (id == u"history" && m_inputs.openResponsibility) m_inputs.openResponsibility(history);
    if (id == u"maintenance") async::runDetached(lcWork, maintain(history));
    if (id == u"report") async::runDetached(lcWork, createCase(deviceObject));
    if (id == u"archive") async::runDetached(lcWork, openAsset(deviceObject));
    // An empty record together with an object means a new record for that object; see
    // openRecord().
    if (id == u"supplement") async::runDetached(lcWork, openRecord(Json::object(), deviceObject));
  });
  head->addWidget(more);
  column->addLayout(head);

  // What is known right now about the device.
  const DeviceCurrentState current = deviceCurrentState(m_state->deviceFacts(), *m_state->today(), key,
                                                        m_state->deviceFactsResolved(), m_state->deviceFactsFailed(), now());
  // Each kind of state has its own display: live telemetry gets a widget with the page's clock,
  // loading and manual states a single line, and a score a block with status, sampling time and
  // items. Any other kind adds nothing to the card.
  if (current.kind == DeviceCurrentState::Kind::Telemetry) {
    auto *telemetry = new business::EnterpriseTelemetryStatus(current.telemetry, m_inputs.clock, card);
    telemetry->setObjectName(QStringLiteral("worker-device-current-") + key);
    column->addWidget(telemetry);
  } else if (current.kind == DeviceCurrentState::Kind::Loading || current.kind == DeviceCurrentState::Kind::Manual) {
    column->addWidget(label(current.status, card, QStringLiteral("worker-device-current-") + key));
  } else if (current.kind == DeviceCurrentState::Kind::Score) {
    auto *block = new QWidget(card);
    block->setObjectName(QStringLiteral("worker-device-current-") + key);
    auto *blockColumn = new QVBoxLayout(block);
    blockColumn->setContentsMargins(0, 0, 0, 0);
    blockColumn->setSpacing(kit::tokens::kSpace2);
    auto *statusRow = new QHBoxLayout;
    auto *status = new business::EnterpriseStatus(current.status, current.warning, std::nullopt, block);
    status->setObjectName(QStringLiteral("worker-device-status"));
    statusRow->addWidget(status);
    statusRow->addStretch(1);
    blockColumn->addLayout(statusRow);
    if (!current.sampled.isEmpty()) blockColumn->addWidget(label(current.sampled, block, QStringLiteral("worker-device-sampled")));
    // items and itemsOverdue run in parallel, so entry i of the second tells whether line i of the
    // first is marked as an error.
    for (int i = 0; i < current.items.size(); ++i) {
      auto *item = label(current.items.at(i), block, QStringLiteral("worker-device-item"));
      item->setProperty("error", current.itemsOverdue.at(i));
      blockColumn->addWidget(item);
    }
    column->addWidget(block);
  }

  // Done this period: without a current task, a submitted record of the device's current task.
  std::optional<QString> doneTaskId;
  // Looked up only when there is no task to do. The record has to be submitted, belong to the task
  // of the current period and carry this device's key; a draft or a record of an earlier period
  // does not count as done.
  if (!tasks.current) {
    if (const std::optional<QString> currentId = bench.currentRoutineTaskId(device.device, now())) {
      for (const Json &record : bench.recentRecords()) {
        if (text(record, "status") == u"submitted" && text(record, "routineTaskId") == *currentId &&
            records::dailyObjectKey(record) == key) {
          doneTaskId = currentId;
          break;
        }
      }
    }
  }
  if (tasks.current) {
    const work::EnterpriseRoutineTask &task = *tasks.current;
    const bool completed = task.state() == u"completed";
    // Overdue is tested first and wins over the completed state. A task that is neither is shown
    // as still to be filled.
    const QString stateText = task.overdue() ? QStringLiteral("逾期")
                              : completed    ? kit::texts::done()
                                             : QStringLiteral("待填");
    // Put together from three parts: a cycle label X on an open task of the user's own reads X待填 ·
    // 填写任务, and one filled for a colleague ends in 代填任务.
    auto *button = new kit::Button(task.cycleLabel() + stateText + QStringLiteral(" · ") +
                                       (tasks.onBehalf ? QStringLiteral("代填任务") : QStringLiteral("填写任务")),
                                   kit::ButtonVariant::Tonal, card);
    button->setObjectName(QStringLiteral("worker-device-task-") + key);
    const std::optional<QString> reason = task.unavailableReason();
    // A completed task stays clickable so its record can be viewed. An open one needs the right to
    // fill and no reason against it, and such a reason is written below the button.
    button->setEnabled(completed || (task.canFill() && !reason));
    connect(button, &QPushButton::clicked, this, [this, id = task.id()] { async::runDetached(lcWork, openRoutine(id)); });
    auto *row = new QHBoxLayout;
    row->addWidget(button);
    row->addStretch(1);
    column->addLayout(row);
    if (reason) column->addWidget(label(*reason, card, QStringLiteral("worker-device-task-reason")));
  } else {
    // One line explains why there is no task, in order of weight: done for this period, routine
    // tasks unavailable, a gap in the settings, automatic records, and finally nothing to fill.
    QString line;
    if (doneTaskId) {
      line = QStringLiteral("本周期已完成");
    } else if (!bench.routineTasksAvailable()) {
      line = QStringLiteral("例行任务暂不可用");
    } else {
      QList<Json> gaps;
      for (const Json &gap : bench.configurationGaps()) {
        if (records::dailyObjectKey(gap) == key) gaps << gap;
      }
      const Json *automatic = json::find(device.device, "automaticRecordConnected");
      const Json *enabled = json::find(device.device, "automaticRecordEnabled");
      const bool connected = (automatic && automatic->is_boolean() && automatic->get<bool>()) ||
                             (enabled && enabled->is_boolean() && enabled->get<bool>());
      if (!gaps.isEmpty()) {
        // When there are several gaps, the first one speaks for all here. The details section
        // lists each of them.
        line = text(gaps.first(), "message");
        if (line.isEmpty()) line = QStringLiteral("任务设置待完善");
      } else {
        line = connected ? QStringLiteral("自动运行记录") : QStringLiteral("暂无待填任务");
      }
    }
    column->addWidget(label(line, card, QStringLiteral("worker-device-task-line")));
  }

  auto *actions = new QHBoxLayout;
  actions->setSpacing(kit::tokens::kSpace8);
  // Left out for a device with a current task, whose own button leads to the form, and for an
  // automatic device, which has the supplement item in the menu.
  if (canFill && !automaticConnected && !tasks.current) {
    auto *fill = new kit::Button(QStringLiteral("填写运行记录"), kit::ButtonVariant::Filled, card);
    fill->setObjectName(QStringLiteral("worker-device-fill-") + key);
    connect(fill, &QPushButton::clicked, this, [this, deviceObject] {
      async::runDetached(lcWork, openRecord(Json::object(), deviceObject));
    });
    actions->addWidget(fill);
  }
  QList<Json> drafts;
  // Collects the user's own unfinished operations records for this device. A generationKey marks a
  // record made by an automatic rule, and those are shown separately further down.
  for (const Json &record : bench.mySignedRecords()) {
    if (text(record, "status") == u"draft" && text(record, "domain") == u"operations" && !json::find(record, "generationKey") &&
        records::dailyObjectKey(record) == key) {
      drafts << record;
    }
  }
  // One draft gets a direct button, several get a list to choose from. Both carry the same object
  // name because only one of them can exist on a card.
  if (canFill && drafts.size() == 1) {
    auto *draft = new kit::Button(QStringLiteral("继续填写"), kit::ButtonVariant::Text, card);
    draft->setObjectName(QStringLiteral("worker-device-draft-") + key);
    connect(draft, &QPushButton::clicked, this, [this, record = drafts.first(), deviceObject] {
      async::runDetached(lcWork, openRecord(record, deviceObject));
    });
    actions->addWidget(draft);
  } else if (canFill && drafts.size() > 1) {
    // Several drafts: offered in a list to choose from ("继续草稿").
    auto *choose = new kit::AppPopupMenuButton(card);
    choose->setObjectName(QStringLiteral("worker-device-draft-") + key);
    choose->setTooltip(QStringLiteral("继续草稿"));
    choose->setChild(label(QStringLiteral("继续草稿（%1）").arg(drafts.size()), choose, {}, false));
    choose->setItemBuilder([drafts] {
      QList<kit::AppPopupMenuEntry> entries;
      for (int i = 0; i < drafts.size(); ++i) {
        const QString when = records::enterpriseDate(json::find(drafts.at(i), "occurredAt"));
        // The menu value is the position in drafts. The builder and the handler below each hold a
        // copy of the same list, so the number means the same draft in both, even after a reload.
        entries << kit::AppPopupMenuEntry::item(i, work::enterpriseRecordTitle(drafts.at(i)) + QStringLiteral(" · ") + when);
      }
      return entries;
    });
    connect(choose, &kit::AppPopupMenuButton::selected, this, [this, drafts, deviceObject](const QVariant &value) {
      const int at = value.toInt();
      if (at >= 0 && at < drafts.size()) async::runDetached(lcWork, openRecord(drafts.at(at), deviceObject));
    });
    actions->addWidget(choose);
  }
  const std::optional<Json> fact = deviceFactOf(m_state->deviceFacts(), key);
  // A mixed source counts as automatic here, since it has automatic records to show as well.
  const bool automaticSource = fact && (text(*fact, "sourceMode") == u"automatic" || text(*fact, "sourceMode") == u"mixed");
  // Chooses the button for looking things up. A finished period leads to its record. Otherwise,
  // once the facts are known or the device can be filled, it leads to the automatic records or the
  // business records. In all other cases a disabled button tells that the facts are loading or
  // failed.
  if (doneTaskId) {
    auto *done = new kit::Button(QStringLiteral("查看本周期记录"), kit::ButtonVariant::Text, card);
    done->setObjectName(QStringLiteral("worker-device-task-") + key);
    connect(done, &QPushButton::clicked, this, [this, id = *doneTaskId] { async::runDetached(lcWork, openRoutine(id)); });
    actions->addWidget(done);
  } else if (m_state->deviceFactsResolved() || canFill) {
    if (automaticSource) {
      auto *automatic = new kit::Button(QStringLiteral("查看自动记录"), kit::ButtonVariant::Tonal, card);
      automatic->setObjectName(QStringLiteral("worker-device-automatic-") + key);
      // The button stays visible but disabled when the shell gives no way to open automatic
      // records.
      automatic->setEnabled(static_cast<bool>(m_inputs.openAutomaticFor));
      connect(automatic, &QPushButton::clicked, this, [this, row = *fact] {
        if (m_inputs.openAutomaticFor) m_inputs.openAutomaticFor(row);
      });
      actions->addWidget(automatic);
    } else if ((!canFill || automaticConnected) && m_inputs.openResponsibility) {
      auto *records = new kit::Button(QStringLiteral("查看业务记录"), kit::ButtonVariant::Tonal, card);
      records->setObjectName(QStringLiteral("worker-device-primary-") + key);
      // Called without a test because the button is created only when the hook exists, and
      // changeInputs() replaces the service and the context but not the hooks.
      connect(records, &QPushButton::clicked, this, [this, history] { m_inputs.openResponsibility(history); });
      actions->addWidget(records);
    }
  } else {
    auto *waiting = new kit::Button(m_state->deviceFactsFailed() ? QStringLiteral("设备状态暂不可用") : QStringLiteral("加载中…"),
                                    kit::ButtonVariant::Outlined, card);
    waiting->setObjectName(QStringLiteral("worker-device-waiting-") + key);
    waiting->setEnabled(false);
    actions->addWidget(waiting);
  }
  if (permissions.contains(QStringLiteral("fill"))) {
    auto *maintain = new kit::Button(QStringLiteral("维修/保养"), kit::ButtonVariant::Text, card);
    maintain->setObjectName(QStringLiteral("worker-device-maintain-") + key);
    // The explicit this is needed: the local button has the same name as the method and would
    // otherwise hide it.
    connect(maintain, &QPushButton::clicked, this, [this, history] { async::runDetached(lcWork, this->maintain(history)); });
    actions->addWidget(maintain);
  }
  actions->addStretch(1);
  column->addLayout(actions);

  // The newest record an automatic rule generated for the device.
  std::optional<Json> generated;
  // The time of the last update, or the time of occurrence when there was no update. The values
  // are compared as text below, which gives the right order as long as they share one sortable
  // format.
  const auto stamp = [](const Json &row) { return text(row, "updatedAt").isEmpty() ? text(row, "occurredAt") : text(row, "updatedAt"); };
  for (const Json &record : bench.mySignedRecords()) {
    if (!json::find(record, "generationKey") || records::dailyObjectKey(record) != key) continue;
    // Only a strictly later stamp replaces the kept record, so among equal stamps the first one in
    // the list stays.
    if (!generated || stamp(record) > stamp(*generated)) generated = record;
  }
  if (generated) {
    auto *model = new WorkRowModel(card);
    model->setObjectName(QStringLiteral("worker-device-generated-model-") + key);
    // A list with a single entry gives the record the same look and click handling as the rows of
    // the longer lists.
    model->setEntries({recordEntry(bench, *generated)});
    auto *tile = rowView(model, card, [this](const WorkRowEntry &entry) { async::runDetached(lcWork, openRecord(entry.row, std::nullopt)); });
    tile->setObjectName(QStringLiteral("worker-device-generated-") + key);
    column->addWidget(tile);
  }
  column->addWidget(deviceDetails(device, tasks, history, card));
  // A taller neighbour in the row leaves the room below the content.
  column->addStretch(1);
  return card;
}

// "历史与任务详情": collapsed at first; its open state is kept per context and device.
QWidget *EnterpriseEmployeeWorkbench::deviceDetails(const WorkerDevice &device, const DeviceTasks &tasks, const Json &history,
                                                    QWidget *parent) {
  // The toggle is built in both states, while everything below it is worked out only when the
  // section is open. Its parts are the last record with the reminders, other tasks and records as
  // rows, gaps in the settings, and actions for duties outside operations.
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  const QString key = device.key;
  // The context is part of the key, so the same device seen in another context keeps its own open
  // state.
  const QString stateKey = QStringLiteral("worker-device-details-%1-%2").arg(m_inputs.contextId, key);
  const bool open = kit::ViewStateStore::shared().isExpanded(stateKey);
  auto *box = new QWidget(parent);
  box->setObjectName(QStringLiteral("worker-device-details-") + key);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace4);
  auto *toggle = new kit::Button(QStringLiteral("历史与任务详情") + (open ? QStringLiteral("  ▴") : QStringLiteral("  ▾")),
                                 kit::ButtonVariant::Text, box);
  toggle->setObjectName(QStringLiteral("worker-device-details-toggle-") + key);
  // The open state lives in the ViewStateStore and is not part of viewKey(). Clearing m_shownKey
  // forces the rebuild that render() would otherwise skip.
  connect(toggle, &QPushButton::clicked, this, [this, stateKey, open] {
    kit::ViewStateStore::shared().setExpanded(stateKey, !open);
    m_shownKey.clear();
    render();
  });
  auto *head = new QHBoxLayout;
  head->addWidget(toggle);
  head->addStretch(1);
  column->addLayout(head);
  if (!open) return box;

  // The history block: the last submitted record and the maintenance reminders of the device (the
  // current state stands above, in the card).
  auto *facts = new QWidget(box);
  facts->setObjectName(QStringLiteral("worker-device-facts-") + key);
  auto *factsColumn = new QVBoxLayout(facts);
  factsColumn->setContentsMargins(0, 0, 0, 0);
  factsColumn->setSpacing(kit::tokens::kSpace2);
  // Collects the last submitted record and the reminders for this device. The time is passed in
  // from the page's clock.
  const DeviceHistory past = deviceHistory(bench, m_state->deviceFacts(), key, now().toUTC());
  // The notice waits until the facts are resolved and no automatic source is known. Before that,
  // the absence of a record could simply mean that it has not been loaded.
  if (!past.latestRecord && !past.automaticSource && m_state->deviceFactsResolved()) {
    factsColumn->addWidget(label(QStringLiteral("尚无运行记录"), facts, QStringLiteral("worker-device-no-record")));
  }
  if (past.latestRecord) {
    auto *record = new kit::Button(QStringLiteral("上次填报 · ") + past.summary, kit::ButtonVariant::Text, facts);
    record->setObjectName(QStringLiteral("worker-device-record-") + key);
    connect(record, &QPushButton::clicked, this,
            [this, row = *past.latestRecord] { async::runDetached(lcWork, openRecord(row, std::nullopt)); });
    auto *recordRow = new QHBoxLayout;
    recordRow->addWidget(record);
    recordRow->addStretch(1);
    factsColumn->addLayout(recordRow);
    factsColumn->addWidget(label(past.recordTime + QStringLiteral(" · ") + past.sourceLabel, facts,
                                 QStringLiteral("worker-device-record-source-") + key));
  }
  for (const DeviceHistory::Reminder &reminder : past.reminders) {
    auto *button = new kit::Button(QStringLiteral("维护 · ") + reminder.due, kit::ButtonVariant::Text, facts);
    button->setIcon(kit::lineIcon(kit::Icon::Calendar, kit::Theme::current().colors().primary, 18));
    button->setObjectName(QStringLiteral("worker-device-reminder-") + reminder.entryId);
    // The reminder carries its source entry, and that is what gets opened.
    connect(button, &QPushButton::clicked, this, [this, entry = reminder.entry] { openEntry(entry); });
    auto *reminderRow = new QHBoxLayout;
    reminderRow->addWidget(button);
    reminderRow->addStretch(1);
    factsColumn->addLayout(reminderRow);
  }
  column->addWidget(facts);

  // Other tasks, the device's records and entries: rows of one list.
  auto *model = new WorkRowModel(box);
  model->setObjectName(QStringLiteral("worker-device-rows-model-") + key);
  QList<WorkRowEntry> entries;
  const QDateTime at = now();
  for (const work::EnterpriseRoutineTask &task : tasks.tasks) {
    // The current task already has its button on the card, so it is not repeated here.
    if (tasks.current && task.id() == tasks.current->id()) continue;
    entries << routineEntry(task, m_routineWide, at);
  }
  for (const Json &record : bench.recentRecords()) {
    if (records::dailyObjectKey(record) == key) entries << recordEntry(bench, record);
  }
  int n = 0;
  for (const Json &entry : bench.businessEntries()) {
    if (records::dailyObjectKey(entry) != key) continue;
    WorkRowEntry row;
    // The counter goes up for each entry of this device, which gives two entries with the same id,
    // or with none, different keys.
    row.key = QStringLiteral("worker-device-entry-%1-%2").arg(text(entry, "id")).arg(n++);
    row.title = text(entry, "title").isEmpty() ? QStringLiteral("业务记录") : text(entry, "title");
    row.subtitle = records::enterpriseDate(json::find(entry, "occurredAt"));
    row.kind = TodoKind::Reminder;
    row.row = entry;
    entries << row;
  }
  // Keys must be unique in the model; a repeated record id keeps its first row.
  QSet<QString> seen;
  QList<WorkRowEntry> unique;
  // Keeps the first of several entries with the same key. With records A, B and A again, the model
  // gets A and B in that order.
  for (const WorkRowEntry &entry : entries) {
    if (seen.contains(entry.key)) continue;
    seen.insert(entry.key);
    unique << entry;
  }
  model->setEntries(unique);
  auto *rows = rowView(model, box, [this](const WorkRowEntry &entry) {
    switch (entry.kind) {
      case TodoKind::Routine:
        async::runDetached(lcWork, openRoutine(text(entry.row, "id")));
        break;
      case TodoKind::Record:
        async::runDetached(lcWork, openRecord(entry.row, std::nullopt));
        break;
      // Business entries were given the Reminder kind above and arrive here. The other kinds are
      // not produced by this list.
      default:
        openEntry(entry.row);
        break;
    }
  });
  rows->setObjectName(QStringLiteral("worker-device-rows-") + key);
  column->addWidget(rows);

  for (const Json &gap : bench.configurationGaps()) {
    if (records::dailyObjectKey(gap) != key) continue;
    QString message = text(gap, "message");
    if (message.isEmpty()) message = QStringLiteral("任务设置待完善");
    // The gap can be configured by this user only if its allowedActions is an array that contains
    // the word configure.
    const bool configurable = json::find(gap, "allowedActions") && json::find(gap, "allowedActions")->is_array() &&
                              std::any_of(json::find(gap, "allowedActions")->begin(), json::find(gap, "allowedActions")->end(),
                                          [](const Json &v) { return v.is_string() && v.get<std::string>() == "configure"; });
    auto *gapButton = new kit::Button(message + QLatin1Char('\n') + gapOwners(bench, gap), kit::ButtonVariant::Text, box);
    gapButton->setObjectName(QStringLiteral("worker-device-gap-") + key);
    // Kept visible when disabled, because its text also names the gap and those responsible for
    // it.
    gapButton->setEnabled(configurable && static_cast<bool>(m_inputs.configureGap));
    connect(gapButton, &QPushButton::clicked, this, [this, gap] { async::runDetached(lcWork, configureGap(gap)); });
    auto *gapRow = new QHBoxLayout;
    gapRow->addWidget(gapButton);
    gapRow->addStretch(1);
    column->addLayout(gapRow);
  }
  const QList<Json> duties = bench.responsibilities();
  for (int index : device.duties) {
    // Positions outside the list are skipped before they are used. Operations duties are left out
    // since the card itself offers their actions.
    if (index < 0 || index >= duties.size() || text(duties.at(index), "business") == u"operations") continue;
    column->addWidget(responsibilityActions(duties.at(index), box));
  }
  // Created only when the shell can open a responsibility, which is why the handler calls the hook
  // without a test.
  if (m_inputs.openResponsibility) {
    auto *all = new kit::Button(QStringLiteral("全部业务记录"), kit::ButtonVariant::Text, box);
    all->setObjectName(QStringLiteral("worker-device-history-") + key);
    connect(all, &QPushButton::clicked, this, [this, history] { m_inputs.openResponsibility(history); });
    auto *allRow = new QHBoxLayout;
    allRow->addWidget(all);
    allRow->addStretch(1);
    column->addLayout(allRow);
  }
  return box;
}

// --- Duty cards (我的职责).

QWidget *EnterpriseEmployeeWorkbench::dutyCardWidget(const QString &business, const QList<int> &positions, QWidget *parent) {
  // Shows a group of duties in the same business: entries in progress, the latest record, then the
  // buttons for filling and viewing. DutyCard refers to duties by their position in
  // responsibilities(), which is read once here and used for all lookups.
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  const DutyCard card = dutyCard(bench, business, positions);
  const QList<Json> all = bench.responsibilities();
  auto *box = new QWidget;
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);
  for (int i = 0; i < card.entries.size(); ++i) {
    const Json &entry = card.entries.at(i);
    const QString id = text(entry, "id");
    auto *row = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *title = label(dutyEntryTitle(entry), box, QStringLiteral("duty-entry-title"));
    // Limits a long title to two lines: with a line spacing of 20 the limit is 40 plus the small
    // slack, which leaves room so the second line is not cut.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlack);
    titles->addWidget(title);
    titles->addWidget(label(dutyEntryStateLabel(text(entry, "state")), box, QStringLiteral("duty-entry-state")));
    row->addLayout(titles, 1);
    const bool revisable = entryRevisable(entry);
    // The first entry gets the stronger caption and button style, provided it can still be
    // revised. An entry that cannot is offered for viewing only.
    const QString caption =
        revisable ? (i == 0 ? QStringLiteral("继续完善") : QStringLiteral("完善")) : kit::texts::view();
    auto *button = new kit::Button(caption, revisable && i == 0 ? kit::ButtonVariant::Tonal : kit::ButtonVariant::Text, box);
    button->setObjectName(QStringLiteral("duty-entry-%1-%2").arg(business).arg(i));
    // The flag is captured with the entry, so the click does exactly what the caption on the
    // button says.
    connect(button, &QPushButton::clicked, this, [this, entry, revisable] {
      if (revisable) {
        async::runDetached(lcWork, editDutyEntry(entry));
      } else {
        openEntry(entry);
      }
    });
    row->addWidget(button);
    column->addLayout(row);
  }
  if (card.latestRecord) {
    // A copy for the click handler, as the card is gone by the time the button is used.
    const Json record = *card.latestRecord;
    QString title = text(record, "title");
    if (title.isEmpty()) title = QStringLiteral("业务记录");
    auto *latest = new kit::Button(title + QLatin1Char('\n') + QStringLiteral("最近记录 · ") +
                                       records::enterpriseDate(json::find(record, "occurredAt")) + QStringLiteral("  ›"),
                                   kit::ButtonVariant::Text, box);
    latest->setObjectName(QStringLiteral("duty-latest-") + business);
    connect(latest, &QPushButton::clicked, this, [this, record] { async::runDetached(lcWork, openRecord(record, std::nullopt)); });
    column->addWidget(latest);
  }
  const bool canOpen = static_cast<bool>(m_inputs.openResponsibility);
  // True for exactly one duty. No duty at all goes to the other branch, whose loop then adds
  // nothing.
  if (card.responsibilities.size() <= 1 && !card.responsibilities.isEmpty()) {
    const Json first = all.at(card.responsibilities.first());
    auto *buttons = new QHBoxLayout;
    // singleFillable is the position of the one duty that can be filled. With entries already in
    // progress the button is left out, because those are to be continued first.
    if (card.singleFillable && !card.hasEntries) {
      auto *fill = new kit::Button(QStringLiteral("填写业务记录"), kit::ButtonVariant::Filled, box);
      fill->setIcon(kit::lineIcon(kit::Icon::Edit, kit::Theme::current().colors().onPrimary, 18));
      fill->setObjectName(QStringLiteral("duty-fill-") + business);
      const Json object = all.at(*card.singleFillable);
      connect(fill, &QPushButton::clicked, this, [this, object] { async::runDetached(lcWork, openRecord(Json::object(), object)); });
      buttons->addWidget(fill);
    }
    kit::Button *open = nullptr;
    // Viewing is the main action only when there is neither something to fill nor an entry in
    // progress, and then it gets the tonal style and an icon.
    if (card.singleFillable || card.hasEntries) {
      open = new kit::Button(card.hasEntries ? QStringLiteral("全部业务") : QStringLiteral("查看业务"), kit::ButtonVariant::Text, box);
    } else {
      open = new kit::Button(QStringLiteral("查看业务"), kit::ButtonVariant::Tonal, box);
      open->setIcon(kit::lineIcon(kit::Icon::ArrowForward, kit::Theme::current().colors().onSecondaryContainer, 18));
    }
    open->setObjectName(QStringLiteral("duty-open-") + business);
    open->setVisible(canOpen);
    connect(open, &QPushButton::clicked, this, [this, first] {
      if (m_inputs.openResponsibility) m_inputs.openResponsibility(first);
    });
    buttons->addWidget(open);
    buttons->addStretch(1);
    column->addLayout(buttons);
  } else {
    for (int i = 0; i < card.responsibilities.size(); ++i) {
      const int position = card.responsibilities.at(i);
      const Json duty = all.at(position);
      auto *row = new QHBoxLayout;
      row->addWidget(label(records::enterpriseObjectName(bench, duty), box, QStringLiteral("duty-object")), 1);
      kit::Button *button = nullptr;
      // fillable runs in parallel to card.responsibilities, so index i is used here and not the
      // position in the full list.
      if (card.fillable.at(i)) {
        button = new kit::Button(QStringLiteral("填写记录"), kit::ButtonVariant::Tonal, box);
        connect(button, &QPushButton::clicked, this, [this, duty] { async::runDetached(lcWork, openRecord(Json::object(), duty)); });
      } else {
        button = new kit::Button(QStringLiteral("查看业务"), kit::ButtonVariant::Text, box);
        button->setVisible(canOpen);
        connect(button, &QPushButton::clicked, this, [this, duty] {
          if (m_inputs.openResponsibility) m_inputs.openResponsibility(duty);
        });
      }
      // Named after the position in responsibilities(), which differs for each row, also across
      // several cards.
      button->setObjectName(QStringLiteral("duty-row-%1").arg(position));
      row->addWidget(button);
      column->addLayout(row);
    }
  }
  auto *section = new business::EnterpriseSection(card.title, box, std::nullopt, nullptr, parent);
  section->setObjectName(QStringLiteral("worker-business-") + business);
  return section;
}

// --- Reference materials (参考资料).

QWidget *EnterpriseEmployeeWorkbench::referencesSection(const QList<int> &indexes, QWidget *parent) {
  // Collapsed by default, with the number of materials in the heading. When open, it lists one
  // tile for each duty, and the actions follow directly below the selected one.
  auto *box = new QWidget(parent);
  box->setObjectName(QStringLiteral("worker-references-group"));
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  auto *toggle = new kit::Button(QStringLiteral("参考资料（%1份）").arg(indexes.size()) +
                                     (m_referencesExpanded ? QStringLiteral("  ▴") : QStringLiteral("  ▾")),
                                 kit::ButtonVariant::Text, box);
  toggle->setObjectName(QStringLiteral("worker-references"));
  // The page is redrawn first and the state is told afterwards. It gets the new open state
  // together with the positions whose material is concerned.
  connect(toggle, &QPushButton::clicked, this, [this, indexes] {
    m_referencesExpanded = !m_referencesExpanded;
    m_shownKey.clear();
    render();
    m_state->expandReferenceMaterials(m_referencesExpanded, indexes);
  });
  auto *head = new QHBoxLayout;
  head->addWidget(toggle);
  head->addStretch(1);
  column->addLayout(head);
  if (!m_referencesExpanded) return box;
  const QList<Json> duties = m_state->workbench()->responsibilities();
  for (int index : indexes) {
    // A position beyond the current list is skipped, so a group made from other data cannot read
    // past the end.
    if (index < 0 || index >= duties.size()) continue;
    column->addWidget(responsibilityTile(duties.at(index), index, box));
    if (index == m_state->selectedResponsibility()) column->addWidget(responsibilityActions(duties.at(index), box));
  }
  return box;
}

QWidget *EnterpriseEmployeeWorkbench::responsibilityTile(const Json &duty, int index, QWidget *parent) {
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  const std::optional<qint64> fileId = responsibilityFileId(duty);
  // Points into the state's map of known materials and is used only while the tile is built. The
  // action that opens the file looks it up again by id.
  const archive::ArchiveMaterial *cached = nullptr;
  if (fileId) {
    const auto it = m_state->responsibilityMaterials().constFind(*fileId);
    if (it != m_state->responsibilityMaterials().constEnd()) cached = &*it;
  }
  const bool resolving = fileId && m_state->resolvingMaterials().contains(*fileId);
  // The title depends on what is known so far: a cached material, a name still being resolved, or
  // the duty alone.
  const QString title = responsibilityTitle(duty, cached, resolving);
  const bool selected = index == m_state->selectedResponsibility();
  auto *tile = new QPushButton(parent);
  tile->setObjectName(QStringLiteral("responsibility-%1").arg(index));
  tile->setFlat(!selected);
  tile->setCheckable(true);
  tile->setChecked(selected);
  tile->setProperty("expanded", selected);
  // The selector in the style sheet names the tile by its object name, which keeps the background
  // from spreading to other buttons.
  if (selected) {
    // The selected tile stands out on the theme's container colour.
    tile->setStyleSheet(QStringLiteral("QPushButton#%1 { background-color: %2; border-radius: 12px; }")
                            .arg(tile->objectName(), kit::Theme::current().colors().secondaryContainer.name()));
  }
  tile->setMinimumHeight(kit::tokens::kEnterpriseEmployeeWorkbenchTileMinHeight);
  tile->setAccessibleName(title);
  tile->setToolTip(title);
  auto *row = new QHBoxLayout(tile);
  row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace12, kit::tokens::kSpace8);
  auto *lines = new QVBoxLayout;
  lines->setSpacing(kit::tokens::kSpace2);
  auto *titleLabel = label(title, tile, QStringLiteral("responsibility-title"));
  QFont bold = titleLabel->font();
  bold.setWeight(QFont::DemiBold);
  titleLabel->setFont(bold);
  // Only titles of file materials are limited, here to four lines.
  if (fileId) titleLabel->setMaximumHeight(titleLabel->fontMetrics().lineSpacing() * 4 + kit::tokens::kLineClampSlack);
  lines->addWidget(titleLabel);
  // The file's own name is added when it differs from the title, so the same text does not appear
  // twice.
  if (cached && cached->displayName != title && !cached->displayName.isEmpty()) {
    lines->addWidget(label(cached->displayName, tile, QStringLiteral("responsibility-file-name"), false));
  }
  for (const Json &gap : objectGaps(bench, duty)) {
    auto *gapLabel = label(gapLine(bench, gap), tile, QStringLiteral("responsibility-gap"));
    gapLabel->setProperty("error", true);
    lines->addWidget(gapLabel);
  }
  const QString subtitle = responsibilitySubtitle(duty, title);
  if (!subtitle.isEmpty()) lines->addWidget(label(subtitle, tile, QStringLiteral("responsibility-subtitle")));
  row->addLayout(lines, 1);
  row->addWidget(label(selected ? QStringLiteral("▴") : QStringLiteral("▾"), tile, QStringLiteral("responsibility-expand"), false));
  // Lets a click on any text reach the tile. The loop runs after the last label was added, since
  // it only finds those that exist by then.
  for (QLabel *child : tile->findChildren<QLabel *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  // A push button does not take its height from an inner layout, so the height of the content is
  // set as its minimum, but never less than the floor. This replaces the minimum set earlier.
  tile->setMinimumHeight(
      std::max(kit::tokens::kEnterpriseEmployeeWorkbenchTileMinHeightFloor, row->sizeHint().height()));
  // Clearing the key first makes the render that follows the selection rebuild the tiles in any
  // case.
  connect(tile, &QPushButton::clicked, this, [this, index] {
    m_shownKey.clear();
    m_state->tapResponsibility(index);
  });
  return tile;
}

QWidget *EnterpriseEmployeeWorkbench::responsibilityActions(const Json &duty, QWidget *parent) {
  // Turns the list of permitted actions into text buttons. The actions come from the duty and from
  // whether its file name failed to load. Each handler owns a copy of the duty, as the bar may
  // outlive the document it was read from.
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  const std::optional<qint64> fileId = responsibilityFileId(duty);
  const bool failed = fileId && m_state->failedMaterials().contains(*fileId);
  auto *bar = new QWidget(parent);
  bar->setObjectName(QStringLiteral("responsibility-actions"));
  auto *flow = new kit::FlowLayout(bar, 8, 4);
  // The object name is made from the short key, which stays the same while the captions may vary.
  const auto add = [&](const QString &caption, const QString &key, std::function<void()> run) {
    auto *button = new kit::Button(caption, kit::ButtonVariant::Text, bar);
    button->setObjectName(QStringLiteral("responsibility-action-") + key);
    connect(button, &QPushButton::clicked, this, std::move(run));
    flow->addWidget(button);
  };
  // The leading namespace is needed: inside the class the plain name means this method, which
  // would hide the free function that picks the actions.
  for (ResponsibilityAction action : ::veltro::workspace::responsibilityActions(bench, duty, failed)) {
    switch (action) {
      case ResponsibilityAction::ViewFile:
        add(QStringLiteral("查看原件"), QStringLiteral("file"), [this, duty, fileId] {
          // Without a viewer or a file id the click does nothing.
          if (!m_inputs.openMaterial || !fileId) return;
          // Looked up at click time, because the details may have arrived after the button was
          // made. If they are still not there, a material with just the id and the duty's title is
          // enough to open the file.
          const auto it = m_state->responsibilityMaterials().constFind(*fileId);
          const archive::ArchiveMaterial material =
              it != m_state->responsibilityMaterials().constEnd()
                  ? *it
                  : archive::ArchiveMaterial::fromJson(Json{{"fileId", *fileId}, {"name", responsibilityTitle(duty, nullptr, false).toStdString()}});
          async::runDetached(lcWork, m_inputs.openMaterial(material));
        });
        break;
      case ResponsibilityAction::RetryName:
        add(QStringLiteral("重试名称"), QStringLiteral("retry"), [this, fileId] {
          m_shownKey.clear();
          // The id is dereferenced without a test. This relies on the action being offered only
          // for a duty that has a file.
          m_state->retryMaterialName(*fileId);
        });
        break;
      case ResponsibilityAction::Fill:
        add(text(duty, "business") == u"operations" ? QStringLiteral("填写运行记录") : QStringLiteral("填写业务记录"),
            QStringLiteral("fill"), [this, duty] { async::runDetached(lcWork, openRecord(Json::object(), duty)); });
        break;
      case ResponsibilityAction::Maintain:
        add(QStringLiteral("维修/保养"), QStringLiteral("maintain"), [this, duty] { async::runDetached(lcWork, maintain(duty)); });
        break;
      case ResponsibilityAction::Report:
        add(QStringLiteral("报修"), QStringLiteral("report"), [this, duty] { async::runDetached(lcWork, createCase(duty)); });
        break;
      case ResponsibilityAction::ViewBusiness:
        if (m_inputs.openResponsibility) {
          add(QStringLiteral("查看业务"), QStringLiteral("business"), [this, duty] { m_inputs.openResponsibility(duty); });
        }
        break;
    }
  }
  return bar;
}

// --- The team board.

QWidget *EnterpriseEmployeeWorkbench::scopeSummary(QWidget *parent) {
  // Returns null when there is nothing worth saying: no scope label, or the label for the whole
  // company. The caller then adds no widget. A scope with several parts is shortened behind a
  // toggle.
  const Json capabilities = m_state->capabilities();
  const QString scope = text(capabilities, "scopeLabel").trimmed();
  if (scope.isEmpty() || scope == u"本企业授权范围") return nullptr;
  auto *box = new QWidget(parent);
  box->setObjectName(QStringLiteral("work-scope-summary"));
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace4);
  // The label lists its parts with 、 between them. For 甲、乙、丙 the split is at 1 and the caption
  // reads 管理范围：甲等. A single part is shown in full without a toggle.
  const qsizetype split = scope.indexOf(QStringLiteral("、"));
  if (split < 0) {
    column->addWidget(label(scope, box, QStringLiteral("work-scope-label")));
    return box;
  }
  const QString caption = m_scopeExpanded ? QStringLiteral("收起管理范围")
                                          : QStringLiteral("管理范围：") + scope.left(split) + QStringLiteral("等");
  auto *toggle = new kit::Button(caption, kit::ButtonVariant::Text, box);
  toggle->setObjectName(QStringLiteral("work-scope-toggle"));
  toggle->setIcon(kit::lineIcon(m_scopeExpanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore,
                                kit::Theme::current().colors().primary, 18));
  // Keeps a long caption within the page, taken from its width at the time of building, with a
  // lower limit so the button remains usable while the page is still narrow.
  toggle->setMaximumWidth(std::max(kit::tokens::kEnterpriseEmployeeWorkbenchScopeToggleMaxWidthFloor,
                                   width() - kit::tokens::kEnterpriseEmployeeWorkbenchScopeToggleInset));
  connect(toggle, &QPushButton::clicked, this, [this] {
    m_scopeExpanded = !m_scopeExpanded;
    m_shownKey.clear();
    // The pressed button goes with the old content.
    QTimer::singleShot(0, this, [self = QPointer<EnterpriseEmployeeWorkbench>(this)] {
      // The page may have been destroyed between the click and this call.
      if (!self) return;
      self->render();
      // The focused button was replaced by the rebuild, so the focus is moved to its successor for
      // keyboard users.
      if (auto *again = self->findChild<QWidget *>(QStringLiteral("work-scope-toggle"))) again->setFocus(Qt::TabFocusReason);
    });
  });
  column->addWidget(toggle, 0, Qt::AlignLeft);
  if (m_scopeExpanded) column->addWidget(label(scope, box, QStringLiteral("work-scope-label")));
  return box;
}

QWidget *EnterpriseEmployeeWorkbench::configurationGapsSection(QWidget *parent) {
  // Lists settings that are incomplete, collapsed at first. Returns null when there are none, and
  // the caller leaves the section out.
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  const QList<Json> gaps = bench.configurationGaps();
  if (gaps.isEmpty()) return nullptr;
  // The key includes the context, so each context remembers its own open state. A value that was
  // never stored reads as false, which means collapsed.
  const QString key = QStringLiteral("work-configuration-gaps-%1-false").arg(m_inputs.contextId);
  const bool expanded = kit::ViewStateStore::shared().value(key).toBool();
  auto *box = new QWidget(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  auto *toggle = new kit::Button(QStringLiteral("设置待完善（%1项）").arg(gaps.size()), kit::ButtonVariant::Text, box);
  toggle->setObjectName(QStringLiteral("work-configuration-gaps-toggle"));
  toggle->setIcon(kit::lineIcon(expanded ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, kit::Theme::current().colors().primary, 18));
  connect(toggle, &QPushButton::clicked, this, [this, key, expanded] {
    kit::ViewStateStore::shared().setValue(key, !expanded);
    m_shownKey.clear();
    // The redraw waits for the click to finish, because the rebuild removes the very button that
    // sent it.
    QTimer::singleShot(0, this, [self = QPointer<EnterpriseEmployeeWorkbench>(this)] {
      if (!self) return;
      self->render();
      if (auto *again = self->findChild<QWidget *>(QStringLiteral("work-configuration-gaps-toggle"))) again->setFocus(Qt::TabFocusReason);
    });
  });
  auto *head = new QHBoxLayout;
  head->addWidget(toggle);
  head->addStretch(1);
  column->addLayout(head);
  if (expanded) {
    int n = 0;
    for (const Json &gap : gaps) {
      const Json *actions = json::find(gap, "allowedActions");
      // The same test as in the device details: an array that contains the word configure.
      const bool configurable = actions && actions->is_array() &&
                                std::any_of(actions->begin(), actions->end(),
                                            [](const Json &v) { return v.is_string() && v.get<std::string>() == "configure"; });
      auto *row = new QWidget(box);
      row->setObjectName(QStringLiteral("work-configuration-gap-%1").arg(n++));
      auto *line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      auto *texts = new QVBoxLayout;
      QString title = records::enterpriseObjectName(bench, gap);
      // This title is the general name for an object without one of its own, so the row says
      // instead that the name is still to be completed.
      if (title == u"关联业务对象") title = QStringLiteral("对象名称待完善");
      texts->addWidget(label(title, row, QStringLiteral("work-configuration-gap-title")));
      QString message = text(gap, "message");
      if (message.isEmpty()) message = QStringLiteral("该设备的任务设置待完善");
      // Those responsible are named only to users who cannot change the setting themselves; the
      // others get a button.
      if (!configurable) message += QLatin1Char('\n') + gapOwners(bench, gap);
      texts->addWidget(label(message, row, QStringLiteral("work-configuration-gap-message")));
      line->addLayout(texts, 1);
      if (configurable && m_inputs.configureGap) {
        auto *configure = new kit::Button(QStringLiteral("去设置"), kit::ButtonVariant::Tonal, row);
        configure->setObjectName(QStringLiteral("work-configuration-gap-configure"));
        connect(configure, &QPushButton::clicked, this, [this, gap] { async::runDetached(lcWork, configureGap(gap)); });
        line->addWidget(configure, 0, Qt::AlignVCenter);
      }
      column->addWidget(row);
    }
  }
  box->setObjectName(QStringLiteral("work-configuration-gaps"));
  return box;
}


QString EnterpriseEmployeeWorkbench::boardIdentityKey() const {
  // Context and user id joined by a colon, for example c1:42, with 0 while no workbench is loaded.
  // Boards use it to notice that the data they show belongs to another user or context.
  const auto &bench = m_state->workbench();
  return m_inputs.contextId + QLatin1Char(':') + QString::number(bench ? bench->userId() : 0);
}

QWidget *EnterpriseEmployeeWorkbench::boardWorkspace(QWidget *parent, int section, const QString &scope) {
  // Sets up a board for the team, for the user's own work or for the proxy view. The board reaches
  // the page only through callbacks guarded by a QPointer, reads its data from the shared live
  // object, and finds its earlier settings in a memory object that outlives it.
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  // Done before the board is created, so the board finds the document that belongs to its identity
  // key from the start.
  m_boardLive->set(bench, boardIdentityKey());
  // Section 0 gives the same key for every scope, ending in board. Otherwise the scope is the
  // ending, so the own and the proxy board remember their settings separately.
  const QString key = QStringLiteral("board-workspace-%1-%2").arg(m_inputs.contextId, section == 0 ? QStringLiteral("board") : scope);
  // A reference into the map, so the object created below is stored there and found again at the
  // next rebuild.
  std::shared_ptr<BoardMemory> &memory = m_boardMemory[key];
  if (!memory) memory = std::make_shared<BoardMemory>();
  EnterpriseBoardInputs inputs;
  inputs.identityKey = boardIdentityKey();
  inputs.initialSection = section;
  inputs.initialScope = scope;
  inputs.initialStatus = QStringLiteral("open");
  inputs.proxyView = m_state->proxyView();
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  // The callback receives a task but hands on its id alone; openRoutine() reads the rest from the
  // current workbench.
  inputs.onOpenRoutine = [self](const work::EnterpriseRoutineTask &task) {
    if (self) async::runDetached(lcWork, self->openRoutine(task.id()));
  };
  inputs.onOpenCase = [self](const Json &caseRow) {
    if (self) async::runDetached(lcWork, self->openCase(caseRow));
  };
  inputs.onOpenRecord = [self](const Json &record) {
    if (self) async::runDetached(lcWork, self->openRecord(record, std::nullopt));
  };
  inputs.onOpenEntry = [self](const Json &entry) {
    if (self) self->openEntry(entry);
  };
  inputs.onReviewPeriod = [self](const Json &period) {
    if (self) async::runDetached(lcWork, self->openPeriod(period));
  };
  // Worked out once for this board. A flag that is missing or no boolean counts as no permission.
  const bool canConfirm = [&] {
    const Json capabilities = m_state->capabilities();
    const Json *confirm = json::find(capabilities, "canConfirmResourceHide");
    return confirm && confirm->is_boolean() && confirm->get<bool>();
  }();
  // Reads its capture before the wait and not after it, because the captures of a lambda live in
  // the lambda object and not in the coroutine's frame.
  const auto reload = [self]() -> QCoro::Task<> {
    if (self) co_await self->m_state->load();
  };
  work::EnterpriseWorkService *service = m_inputs.service;
  const std::function<bool()> current = currentCheck();
  inputs.requestTileBuilder = [service, canConfirm, current, reload, open = m_inputs.openMaterial](const Json &request,
                                                                                                   QWidget *rowParent) -> QWidget * {
    // A null tile tells the board that this request has nothing to show.
    if (!business::EnterpriseResourceRequestTile::shows(request)) return nullptr;
    business::ResourceRequestInput input;
    input.service = service;
    input.canConfirm = canConfirm;
    input.isCurrent = current;
    input.onChanged = reload;
    if (open) {
      // Offered only when the shell can open materials. The attachment's JSON is turned into a
      // material at click time.
      input.openAttachment = [open](const Json &attachment) { async::runDetached(lcWork, open(archive::ArchiveMaterial::fromJson(attachment))); };
    }
    return new business::EnterpriseResourceRequestTile(request, std::move(input), rowParent);
  };
  // Taken as a copy, since the builder below runs whenever the board draws a row and must not
  // depend on the document of this moment still being there.
  const QList<Json> requests = bench.resourceRequests();
  inputs.recordActionsBuilder = [service, canConfirm, current, reload, requests](const Json &record, QWidget *rowParent) -> QWidget * {
    business::EnterpriseResourceVisibility::Input input;
    input.service = service;
    input.resource = record;
    input.resourceKind = QStringLiteral("records");
    input.isCurrent = current;
    input.onChanged = reload;
    input.canConfirm = canConfirm;
    input.compact = true;
    const QString id = text(record, "id");
    // True when a hide request for exactly this record is still pending. Kind, id and state all
    // have to match, because requests for other kinds of resources are in the same list.
    input.hidePending = std::any_of(requests.cbegin(), requests.cend(), [&id](const Json &request) {
      return text(request, "resourceKind") == u"records" && text(request, "resourceId") == id && text(request, "state") == u"pending";
    });
    return new business::EnterpriseResourceVisibility(std::move(input), rowParent);
  };
  // Captures the workbench by value although the local name is a reference, so the lambda owns
  // what it reads.
  inputs.recordTrailing = [bench](const Json &record) {
    return recordHidePending(bench, record) ? QStringLiteral("待管理员确认") : QString();
  };
  auto *board = new EnterpriseBoardWorkspace(std::move(inputs), m_boardLive, memory, parent);
  board->setObjectName(key);
  // The board replaces its widgets on its own, without a render() of the page, so the tab order
  // has to be set again after that.
  connect(board, &EnterpriseBoardWorkspace::rebuilt, this, [this] { kit::setReadingTabOrder(this); });
  return board;
}


// --- To-do list.

QWidget *EnterpriseEmployeeWorkbench::todoSection(QWidget *parent) {
  // Builds the frame of the list: header, search field, notices and rows. All values come later
  // from fillTodo(), which finds the model and both notices by their object names. Those names
  // have to stay the same in both methods.
  auto *box = new QWidget(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  auto *header = new QWidget(box);
  header->setObjectName(QStringLiteral("work-todo-header"));
  new QVBoxLayout(header);
  header->layout()->setContentsMargins(0, 0, 0, 0);
  m_todoHeader = header;
  column->addWidget(header);
  // The field is a sibling of the header and the body, which are refilled on each change, so
  // typing does not remove it or its focus.
  auto *search = new kit::AppInlineSearch(QStringLiteral("查找事项或负责对象"),
                                          [this](const QString &query) { m_state->setTodoQuery(query); }, box,
                                          m_state->todoQuery());
  search->setObjectName(QStringLiteral("work-todo-search"));
  m_todoSearch = search;
  column->addWidget(search);
  auto *body = new QWidget(box);
  body->setObjectName(QStringLiteral("work-todo-body"));
  auto *bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  // A child of the body, because fillTodo() searches for it there.
  auto *model = new WorkRowModel(body);
  model->setObjectName(QStringLiteral("work-todo-model"));
  auto *unavailable = label(QStringLiteral("例行任务暂不可用"), body, QStringLiteral("work-todo-routine-unavailable"));
  bodyColumn->addWidget(unavailable);
  auto *empty = label(QString(), body, QStringLiteral("work-todo-empty"));
  bodyColumn->addWidget(empty);
  auto *rows = rowView(model, body, [this](const WorkRowEntry &entry) {
    switch (entry.kind) {
      case TodoKind::Case:
        async::runDetached(lcWork, openCase(entry.row));
        break;
      case TodoKind::Routine:
        async::runDetached(lcWork, openRoutine(text(entry.row, "id")));
        break;
      case TodoKind::Record:
        async::runDetached(lcWork, openRecord(entry.row, std::nullopt));
        break;
      case TodoKind::Reminder:
        openEntry(entry.row);
        break;
      // A request cannot be opened from this list. Its row is disabled as well, so this branch
      // exists to cover the kind.
      case TodoKind::Request:
        break;
    }
  });
  rows->setObjectName(QStringLiteral("work-todo-rows"));
  bodyColumn->addWidget(rows);
  m_todoBody = body;
  column->addWidget(body);
  auto *section = new business::EnterpriseSection(QStringLiteral("我的待办"), box, std::nullopt, nullptr, parent);
  section->setObjectName(QStringLiteral("work-todo"));
  return section;
}

void EnterpriseEmployeeWorkbench::fillTodo() {
  // Refreshes header, notices and rows in place whenever the state changes. It returns when the
  // to-do section is not on screen. The index of the list is kept between calls, while the header
  // controls are made anew each time.
  if (!m_todoBody || !m_todoHeader || !m_state->workbench()) return;
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  auto *model = m_todoBody->findChild<WorkRowModel *>(QStringLiteral("work-todo-model"));
  auto *empty = m_todoBody->findChild<QLabel *>(QStringLiteral("work-todo-empty"));
  auto *unavailable = m_todoBody->findChild<QLabel *>(QStringLiteral("work-todo-routine-unavailable"));
  QList<WorkRowEntry> entries;
  const QDateTime at = now();
  // Header: filter chips (or the drop-down on narrow windows) and the reminder shortcut.
  kit::clearLayout(m_todoHeader->layout());
  const QStringList labels = todoFilterLabels();
  const int filter = m_state->todoFilter();
  // Wide pages get one chip for each filter, narrow ones a drop-down with the same labels. In
  // both, the position in the list of labels is the filter number given to the state.
  if (m_chips) {
    auto *chips = new QWidget(m_todoHeader);
    auto *flow = new kit::FlowLayout(chips, 8, 8);
    for (int i = 0; i < labels.size(); ++i) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Choice, labels.at(i), chips);
      chip->setObjectName(QStringLiteral("work-filter-todo-%1").arg(i));
      chip->setCheckable(true);
      chip->setSelected(i == filter);
      connect(chip, &QAbstractButton::clicked, this, [this, i] { m_state->setTodoFilter(i); });
      flow->addWidget(chip);
    }
    m_todoHeader->layout()->addWidget(chips);
  } else {
    auto *dropdown = new kit::AppDropdownButton(m_todoHeader);
    dropdown->setObjectName(QStringLiteral("work-filter-todo"));
    dropdown->setAccessibleName(QStringLiteral("待办筛选"));
    QList<kit::AppDropdownItem> items;
    for (int i = 0; i < labels.size(); ++i) items << kit::AppDropdownItem{i, labels.at(i)};
    dropdown->setItems(items);
    dropdown->setValue(filter);
    dropdown->setDense(true);
    // Installed after the items and the value are set, so filling the control cannot be taken for
    // a choice by the user.
    dropdown->setOnChanged([this](const QVariant &value) {
      if (value.isValid()) m_state->setTodoFilter(value.toInt());
    });
    m_todoHeader->layout()->addWidget(dropdown);
  }
  const QList<Json> reminders = bench.maintenanceReminders();
  // The shortcut appears under the first filter only and leads to filter 2, which holds the
  // reminders.
  if (filter == 0 && !reminders.isEmpty()) {
    auto *reminder = new kit::Button(QStringLiteral("维护提醒（%1）").arg(reminders.size()), kit::ButtonVariant::Text, m_todoHeader);
    reminder->setObjectName(QStringLiteral("work-maintenance-reminders"));
    connect(reminder, &QPushButton::clicked, this, [this] { m_state->setTodoFilter(2); });
    m_todoHeader->layout()->addWidget(reminder);
  }

  // Read once per document or completion change: a keystroke only compares the kept texts.
  const QString indexKey = QString::number(quintptr(&bench.data())) + QLatin1Char('|') +
                           QStringList(m_state->completedTaskIds().values()).join(QLatin1Char(','));
  // The index is built again when the document has another address or the set of completed tasks
  // has changed. Neither the query nor the filter is part of the key; both are applied to the
  // finished index below.
  if (!m_todoIndex || indexKey != m_todoIndexKey) {
    m_todoIndex = std::make_shared<TodoIndex>(todoIndex(bench, m_state->completedTaskIds()));
    m_todoIndexKey = indexKey;
  }
  const TodoList list = todoList(*m_todoIndex, filter, m_state->todoQuery());
  for (const TodoItem &item : list.items) {
    WorkRowEntry entry;
    entry.kind = item.kind;
    entry.row = item.row;
    switch (item.kind) {
      case TodoKind::Case: {
        const work::EnterpriseCase view = work::EnterpriseCase::fromJson(item.row);
        // The overdue flag is computed from the row and the time taken at the start, so all rows
        // of one fill are judged by the same moment.
        const WorkStatus status = workStatus(view.state(), caseOverdue(item.row, at), view.statusLabel());
        entry.key = QStringLiteral("enterprise-case-") + view.id();
        entry.title = view.title();
        entry.subtitle = caseSubtitle(bench, view);
        entry.badge = status.label;
        entry.tone = static_cast<int>(status.tone);
        break;
      }
      case TodoKind::Routine: {
        entry = routineEntry(work::EnterpriseRoutineTask::fromJson(item.row), m_routineWide, at);
        break;
      }
      case TodoKind::Reminder: {
        // The reminder names its entry, but only the entry itself can be opened. If it cannot be
        // found, the row says so and is disabled.
        const std::optional<Json> source = maintenanceEntry(bench, item.row);
        entry.key = QStringLiteral("work-reminder-") + text(item.row, "entryId");
        entry.title = text(item.row, "title");
        if (entry.title.isEmpty()) entry.title = QStringLiteral("维护提醒");
        entry.subtitle = maintenanceDue(json::find(item.row, "dueAt"), at) + QStringLiteral(" · ") + text(item.row, "basis");
        if (!source) entry.subtitle += QStringLiteral("\n来源条目暂不可用");
        // The source entry goes with the row: a tap opens it.
        if (source) entry.row = *source;
        entry.enabled = source.has_value();
        break;
      }
      case TodoKind::Record:
        entry = recordEntry(bench, item.row);
        break;
      // A request is shown for information, with its reason as the subtitle.
      case TodoKind::Request:
        entry.key = QStringLiteral("work-request-") + text(item.row, "id");
        entry.title = text(item.row, "title");
        entry.subtitle = text(item.row, "reason");
        entry.enabled = false;
        break;
    }
    entries << entry;
  }
  model->setEntries(entries);
  const bool nothing = entries.isEmpty();
  // The notice concerns the first two filters, whose lists would contain routine tasks.
  unavailable->setVisible((filter == 0 || filter == 1) && list.routineUnavailable);
  empty->setText(todoEmptyText(filter, m_state->todoQuery()));
  // The empty text gives way to the notice above when that already explains the empty list. With
  // filter 0, no routines and no query, only the notice is shown; with a query typed, both appear,
  // since the query may be the reason as well.
  empty->setVisible(nothing && !((filter == 0 || filter == 1) && list.routineUnavailable && m_state->todoQuery().isEmpty()));
  // A field with text in it stays visible however few items there are, because hiding it would
  // leave the user with a filter that cannot be removed.
  if (m_todoSearch) m_todoSearch->setVisible(!m_state->todoQuery().isEmpty() || list.listedCount >= kTodoSearchFrom);
}

// --- Records list.

QWidget *EnterpriseEmployeeWorkbench::recordsSection(QWidget *parent, bool team) {
  // Shows operation records in a searchable workspace and maintenance entries as plain rows below
  // it. The team flag selects the range of records and the heading.
  const work::EnterpriseWorkbench &bench = *m_state->workbench();
  const QList<RecordsItem> items = recordsListItems(bench, team);
  auto *box = new QWidget(parent);
  auto *column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace8);
  // Users with a board do not get this button.
  if (!m_state->canViewBoard()) {
    auto *reports = new kit::Button(QStringLiteral("历史日报"), kit::ButtonVariant::Text, box);
    reports->setObjectName(QStringLiteral("worker-history-reports"));
    connect(reports, &QPushButton::clicked, this, [this] { async::runDetached(lcWork, openTodayReport()); });
    auto *row = new QHBoxLayout;
    row->addWidget(reports);
    row->addStretch(1);
    column->addLayout(row);
  }
  if (items.isEmpty()) column->addWidget(label(QStringLiteral("当前授权范围暂无运行记录。"), box, QStringLiteral("work-records-empty")));
  QList<Json> recordRows;
  QList<WorkRowEntry> maintenance;
  // Splits the mixed list in two while keeping the order within each part.
  for (const RecordsItem &item : items) {
    if (!item.maintenance) {
      recordRows << item.row;
      continue;
    }
    WorkRowEntry entry;
    entry.key = QStringLiteral("work-entry-") + text(item.row, "id");
    entry.title = text(item.row, "title");
    if (entry.title.isEmpty()) entry.title = QStringLiteral("维护保养");
    entry.subtitle = maintenanceSubtitle(item.row);
    entry.row = item.row;
    // These rows have one way to open, the shell's hook, so without it they are shown but
    // disabled.
    entry.enabled = static_cast<bool>(m_inputs.openResponsibility);
    maintenance << entry;
  }
  business::EnterpriseOperationRecordsWorkspaceOptions options;
  // May be null when the page has no service.
  options.reportRepository = m_reports;
  options.searchable = true;
  options.onOpen = [this](const Json &record) { async::runDetached(lcWork, openRecord(record, std::nullopt)); };
  auto *workspace = new business::EnterpriseOperationRecordsWorkspace(recordRows, options, box);
  workspace->setObjectName(QStringLiteral("work-records"));
  column->addWidget(workspace);
  auto *model = new WorkRowModel(box);
  model->setEntries(maintenance);
  auto *rows = rowView(model, box, [this](const WorkRowEntry &entry) {
    if (m_inputs.openResponsibility) m_inputs.openResponsibility(entry.row);
  });
  rows->setObjectName(QStringLiteral("work-maintenance-rows"));
  column->addWidget(rows);
  auto *section = new business::EnterpriseSection(team ? QStringLiteral("运行记录") : QStringLiteral("授权范围内记录"), box,
                                                  std::nullopt, nullptr, parent);
  section->setObjectName(QStringLiteral("work-records-section"));
  return section;
}

// --- Openers.

QCoro::Task<> EnterpriseEmployeeWorkbench::openCase(Json caseRow) {
  // Shows a case on the detail surface and reloads the workbench after it closes, whether or not
  // anything was changed. The coroutine waits as long as the surface is open, so the page may be
  // gone when it continues.
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  if (!m_state->isCurrent() || !m_state->workbench()) co_return;
  // A copy, because a reload during the wait can replace the state's document.
  const work::EnterpriseWorkbench bench = *m_state->workbench();
  const work::EnterpriseCase item = work::EnterpriseCase::fromJson(caseRow);
  business::EnterpriseCaseScreenSetup screen;
  business::EnterpriseCaseInputs &inputs = screen.inputs;
  inputs.service = m_inputs.service;
  inputs.initialCase = item;
  // Ties a draft to context and user, so that another user in the same context does not find it.
  inputs.draftScope = m_inputs.contextId + QLatin1Char(':') + QString::number(bench.userId());
  inputs.objectName = records::enterpriseObjectName(bench, caseRow);
  inputs.materialMetadata = m_inputs.materialMetadata;
  inputs.participants = bench.participants();
  inputs.formTemplates = bench.formTemplates();
  inputs.isCurrent = currentCheck();
  inputs.pickMaterials = picker();
  inputs.captureEvidence = m_inputs.captureEvidence;
  if (m_inputs.openMaterial) {
    screen.openMaterial = [open = m_inputs.openMaterial](const archive::ArchiveMaterial &material) {
      async::runDetached(lcWork, open(material));
    };
  }
  if (m_inputs.identity) screen.identity = m_inputs.identity;
  const QVariantMap place{{QStringLiteral("kind"), QStringLiteral("case")},
                          {QStringLiteral("row"), QString::fromStdString(caseRow.dump())}};
  // Recorded before the surface opens, so openPlace() can report the case for as long as it is
  // shown.
  m_openPlace = place;
  co_await business::openBusinessDetailSurface(
      this, [screen]() -> QWidget * { return keptByOpener(new business::EnterpriseCaseScreen(screen)); });
  if (!self) co_return;
  // Cleared only if it is still the place set above. Another page may have been opened meanwhile,
  // and its place has to stay.
  if (m_openPlace == place) m_openPlace.clear();
  if (!m_state->isCurrent()) co_return;
  co_await m_state->load();
}

QCoro::Task<> EnterpriseEmployeeWorkbench::openRoutine(QString taskId) {
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  // Opens the operating record of a routine task. Saving inside the screen already triggers a
  // reload, and the write counter shows at the end whether another one is needed.
  if (taskId.isEmpty() || !m_state->isCurrent() || !m_state->workbench() || !m_inputs.service) co_return;
  // The count before opening. Comparing it after closing tells whether anything was written
  // through the service in that time.
  const int writes = m_inputs.service->writeCount();
  business::EnterpriseOperatingRecordSetup setup;
  setup.inputs.service = m_inputs.service;
  setup.inputs.workbench = *m_state->workbench();
  setup.inputs.routineTaskId = taskId;
  setup.inputs.isCurrent = currentCheck();
  setup.inputs.identityNotifier = m_inputs.identityNotifier;
  // Runs while the screen is still open. The task is marked as completed only if the reply names
  // this very task in the completed state, so a saved draft or another task's completion leaves it
  // open.
  setup.inputs.onSaved = [self, taskId](const Json &reply) {
    if (!self || !self->m_state->isCurrent()) return;
    const Json *completion = json::find(reply, "taskCompletion");
    if (completion && completion->is_object() && text(*completion, "id") == taskId &&
        text(*completion, "state") == u"completed") {
      self->m_state->markTaskCompleted(taskId);
    }
    // The record stays open on its document: the task's count behind it is read again now.
    async::runDetached(lcWork, self->m_state->load());
  };
  if (m_inputs.pickMaterials) {
    // The screen works with JSON rows, so picked materials are reduced to file id and name. A
    // cancelled choice is passed on as no value, which differs from an empty list.
    setup.pickMaterials = [pick = m_inputs.pickMaterials]() -> QCoro::Task<std::optional<QList<Json>>> {
      const std::optional<QList<archive::ArchiveMaterial>> picked = co_await pick(QStringLiteral("选择业务参考资料"));
      if (!picked) co_return std::nullopt;
      QList<Json> rows;
      for (const archive::ArchiveMaterial &material : *picked) rows << Json{{"fileId", material.fileId}, {"name", material.displayName.toStdString()}};
      co_return rows;
    };
  }
  if (m_inputs.openMaterial) {
    setup.openMaterial = [open = m_inputs.openMaterial](Json material) -> QCoro::Task<> {
      co_await open(archive::ArchiveMaterial::fromJson(material));
    };
  }
  setup.pickAutomatic = m_inputs.pickAutomatic;
  setup.captureEvidence = m_inputs.captureEvidence;
  setup.configureRecordTemplates = m_inputs.configureRecordTemplates;
  // The workspace's own archive evidence, when it gave one, over the conversion above.
  if (m_inputs.pickRecordMaterials) setup.pickMaterials = m_inputs.pickRecordMaterials;
  // Replaces the conversion set above when the shell has its own way to open record materials.
  if (m_inputs.openRecordMaterial) setup.openMaterial = m_inputs.openRecordMaterial;
  const QVariantMap place{{QStringLiteral("kind"), QStringLiteral("routine")}, {QStringLiteral("row"), taskId}};
  m_openPlace = place;
  co_await business::openBusinessDetailSurface(
      this, [setup]() -> QWidget * { return keptByOpener(new business::EnterpriseOperatingRecordScreen(setup)); });
  if (!self) co_return;
  if (m_openPlace == place) m_openPlace.clear();
  if (!m_state->isCurrent() || !m_inputs.service) co_return;
  // Closing without having written anything keeps the present document and saves a request.
  if (m_inputs.service->writeCount() != writes) co_await m_state->load();
}

void EnterpriseEmployeeWorkbench::openEntry(const Json &entry) {
  // Opens the business page of the object an entry belongs to, not the entry itself. Without the
  // shell's hook nothing happens.
  if (!m_state->isCurrent() || !m_inputs.openResponsibility) return;
  // The business page of the entry's object, in the entry's domain.
  Json row = Json::object();
  // An entry without a domain is treated as an operations entry.
  row["business"] = entry.value("domain", Json("operations"));
  // Copies just the fields that identify the object, and leaves out those the entry does not have.
  for (const char *key : {"objectType", "objectId", "objectName"}) {
    if (const Json *value = json::find(entry, key)) row[key] = *value;
  }
  m_inputs.openResponsibility(row);
}

QCoro::Task<> EnterpriseEmployeeWorkbench::editDutyEntry(Json entry) {
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  // Tests again whether the entry can be revised, so the method keeps its rule for any caller and
  // not just for the button that checked before.
  if (!m_state->isCurrent() || !m_state->workbench() || !entryRevisable(entry)) co_return;
  business::EnterpriseBusinessEntryParameters parameters = entryParameters();
  parameters.entry = entry;
  parameters.domain = text(entry, "domain");
  parameters.kind = text(entry, "kind");
  // Copied into a local variable, so the page factory holds the hook itself and no reference to
  // this page.
  const auto identity = m_inputs.identity;
  co_await business::openBusinessDetailSurface(
      this, [parameters, identity]() -> QWidget * { return new business::EnterpriseBusinessEntryScreen(parameters, identity); });
  if (!self || !m_state->isCurrent()) co_return;
  co_await m_state->load();
}

QCoro::Task<> EnterpriseEmployeeWorkbench::maintain(Json object) {
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  if (!m_state->isCurrent() || !m_state->workbench()) co_return;
  // A new entry with fixed domain and kind for the given object, without an existing entry to
  // continue. This is what sets it apart from editDutyEntry().
  business::EnterpriseBusinessEntryParameters parameters = entryParameters();
  parameters.domain = QStringLiteral("operations");
  parameters.kind = QStringLiteral("maintenance");
  parameters.initialObject = object;
  const auto identity = m_inputs.identity;
  co_await business::openBusinessDetailSurface(
      this, [parameters, identity]() -> QWidget * { return new business::EnterpriseBusinessEntryScreen(parameters, identity); });
  if (!self || !m_state->isCurrent()) co_return;
  co_await m_state->load();
}

business::EnterpriseBusinessEntryParameters EnterpriseEmployeeWorkbench::entryParameters() {
  // The common part for editDutyEntry() and maintain(). It dereferences the workbench, so callers
  // have to test for it first, as both of them do.
  business::EnterpriseBusinessEntryParameters parameters;
  parameters.service = m_inputs.service;
  parameters.workbench = *m_state->workbench();
  parameters.isCurrent = currentCheck();
  parameters.onPickMaterials = picker();
  parameters.onMaterial = m_inputs.openMaterial;
  parameters.onMaterialMetadata = m_inputs.materialMetadata;
  parameters.clock = m_inputs.clock;
  return parameters;
}

QCoro::Task<> EnterpriseEmployeeWorkbench::openRecord(Json record, std::optional<Json> object) {
  // Serves both existing and new records: an empty row together with an object starts a new form
  // for that object. The domain decides whether the screen works in its operating mode.
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  if (!m_state->isCurrent() || !m_state->workbench() || !m_inputs.service) co_return;
  const work::EnterpriseWorkbench bench = *m_state->workbench();
  // Taken from the record, else from the object's business, else operations. A new record for an
  // object with another business therefore opens in that business.
  QString domain = text(record, "domain");
  if (domain.isEmpty() && object) domain = text(*object, "business");
  if (domain.isEmpty()) domain = QStringLiteral("operations");
  business::EnterpriseRecordScreenSetup setup;
  setup.inputs.service = m_inputs.service;
  setup.inputs.workbench = bench;
  setup.inputs.isCurrent = currentCheck();
  // An empty object means there is no record yet, and the screen is told so by an empty optional.
  setup.inputs.record = record.is_object() && !record.empty() ? std::optional<Json>(record) : std::nullopt;
  setup.inputs.object = object;
  setup.inputs.operating = domain == u"operations";
  setup.inputs.clock = m_inputs.clock;
  setup.inputs.captureEvidence = m_inputs.captureEvidence;
  setup.inputs.pickAutomatic = m_inputs.pickAutomatic;
  setup.inputs.configureRecordTemplates = m_inputs.configureRecordTemplates;
  setup.pickMaterials = m_inputs.pickRecordMaterials;
  setup.openMaterial = m_inputs.openRecordMaterial;
  QVariantMap place{{QStringLiteral("kind"), QStringLiteral("record")},
                    {QStringLiteral("row"), QString::fromStdString(record.dump())}};
  // Stored only when given, because reopenPlace() takes the presence of this key as the sign that
  // the record was opened for an object.
  if (object) place.insert(QStringLiteral("object"), QString::fromStdString(object->dump()));
  m_openPlace = place;
  // The screen is created later, inside the factory. This shared holder lets openPlace() reach it,
  // and the QPointer in it turns null when the screen is destroyed.
  const auto shown = std::make_shared<QPointer<business::EnterpriseRecordScreen>>();
  m_openRecord = shown;
  co_await business::openBusinessDetailSurface(this, [setup, shown]() -> QWidget * {
    auto *screen = new business::EnterpriseRecordScreen(setup);
    *shown = screen;
    return keptByOpener(screen);
  });
  if (!self) co_return;
  if (m_openPlace == place) m_openPlace.clear();
  if (!m_state->isCurrent()) co_return;
  // The reload comes after every closing, as a record may have been saved, sent or marked as read
  // in the meantime.
  co_await m_state->load();
}

QCoro::Task<> EnterpriseEmployeeWorkbench::createCase(std::optional<Json> repairObject) {
  // Starts a new case, or a repair report when an object is given. After closing, the workbench is
  // loaded again and a case that was really created is opened at once.
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  if (!m_state->isCurrent() || !m_state->workbench()) co_return;
  business::EnterpriseCaseCreateInputs inputs;
  inputs.service = m_inputs.service;
  inputs.workbench = *m_state->workbench();
  inputs.isCurrent = currentCheck();
  inputs.pickMaterials = picker();
  inputs.captureEvidence = m_inputs.captureEvidence;
  inputs.configureWorkflowTemplates = m_inputs.configureWorkflowTemplates;
  inputs.initialObject = repairObject;
  inputs.deviceRepair = repairObject.has_value();
  const QVariant result = co_await business::openBusinessDetailSurface(
      this, [inputs]() -> QWidget * { return new business::EnterpriseCaseCreateScreen(inputs); });
  if (!self || !m_state->isCurrent()) co_return;
  co_await m_state->load();
  // An invalid result means the screen was closed without creating anything. The page is tested
  // again because the reload was another wait.
  if (!self || !result.isValid()) co_return;
  const std::optional<Json> created = json::tryParse(result.toString().toUtf8());
  // Only an object with an id is opened. Other text as a result ends here without a message.
  if (created && created->is_object() && json::find(*created, "id")) co_await openCase(*created);
}

QCoro::Task<> EnterpriseEmployeeWorkbench::openTodayReport() {
  // Nothing follows the wait below, so no guard for the page is needed. The screen gets functions
  // to load a day and to share the finished document.
  if (!m_state->isCurrent() || !m_inputs.service) co_return;
  EnterpriseTodayReportInputs inputs;
  work::EnterpriseWorkService *service = m_inputs.service;
  inputs.load = [service](QString date) -> QCoro::Task<QString> {
    const Json document = co_await service->loadEmployeeToday(date);
    // Loads the given day, brings it into the form of a today document and renders that as HTML.
    co_return enterpriseTodayReportHtml(employeeTodayDocument(document));
  };
  inputs.share = [service](QString html, QString title, int days, std::optional<QString> password) {
    return service->shareHtmlDocument(std::move(html), std::move(title), days, std::move(password));
  };
  inputs.isCurrent = currentCheck();
  inputs.clock = m_inputs.clock;
  co_await business::openBusinessDetailSurface(this, [inputs]() -> QWidget * { return new EnterpriseTodayReportScreen(inputs); });
}

QCoro::Task<> EnterpriseEmployeeWorkbench::openPeriod(Json summary) {
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  // Shows the records of one period. The screen can open a record or confirm the period through
  // the two callbacks, which come back to this page only while it exists.
  if (!m_state->isCurrent() || !m_state->workbench() || !m_inputs.service) co_return;
  // Computed before the surface opens, since the factory must not depend on the workbench that is
  // current later.
  const QString heading = records::enterpriseObjectName(*m_state->workbench(), summary);
  work::EnterpriseWorkService *service = m_inputs.service;
  const std::function<bool()> current = currentCheck();
  const auto identity = m_inputs.identity;
  auto open = [self](Json record) -> QCoro::Task<> {
    if (self) co_await self->openRecord(std::move(record), std::nullopt);
  };
  auto review = [self](Json reviewed) -> QCoro::Task<> {
    if (self) co_await self->reviewPeriod(std::move(reviewed));
  };
  // Captures copies of all the values it uses. The state is created inside the factory, so each
  // page gets its own and takes ownership of it.
  co_await business::openBusinessDetailSurface(this, [=]() -> QWidget * {
    auto state = std::make_unique<records::PeriodRecordsState>(records::PeriodRecordsState::serviceLoader(service), summary,
                                                               current, open, review);
    return new business::EnterprisePeriodRecordsScreen(std::move(state), heading, identity);
  });
}

QCoro::Task<> EnterpriseEmployeeWorkbench::reviewPeriod(Json summary) {
  // Asks for the basis of the confirmation in a dialog and sends it to the service. An error is
  // shown on the page and then passed on, so the period screen that waits for this coroutine
  // learns of the failure too.
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  auto *field = new QPlainTextEdit;
  field->setObjectName(QStringLiteral("period-review-basis"));
  field->setAccessibleName(QStringLiteral("核实依据及发现的问题"));
  // Tab leaves the field instead of inserting a tab character, which keeps the buttons reachable
  // by keyboard.
  field->setTabChangesFocus(true);
  // The field is between two and five lines high: with a line spacing of 20, from 40 to 100 plus
  // the frame's padding.
  const int line = field->fontMetrics().lineSpacing();
  field->setMinimumHeight(line * 2 + kit::tokens::kTextEditFramePadding);
  field->setMaximumHeight(line * 5 + kit::tokens::kTextEditFramePadding);
  auto *content = new QWidget;
  auto *stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(kit::tokens::kSpace6);
  auto *caption = label(QStringLiteral("核实依据及发现的问题"), content, QStringLiteral("period-review-label"));
  caption->setBuddy(field);
  stack->addWidget(caption);
  field->setParent(content);
  stack->addWidget(field);
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("period-review-dialog"));
  dialog->setTitle(QStringLiteral("周期记录核实"));
  dialog->setContent(content);
  dialog->addAction(kit::texts::back(), QStringLiteral("period-review-back"), QDialog::Rejected);
  QPushButton *confirm = dialog->addButton(QStringLiteral("确认核实"), QStringLiteral("period-review-confirm"), QStringLiteral("filled"));
  // Only a text that is not blank closes the dialog; until there is one the button says so by
  // being off, rather than looking ready and doing nothing.
  confirm->setEnabled(false);
  connect(field, &QPlainTextEdit::textChanged, confirm, [confirm, field] {
    confirm->setEnabled(!field->toPlainText().trimmed().isEmpty());
  });
  connect(confirm, &QPushButton::clicked, dialog, [dialog, field] {
    // The text is trimmed once more here and sent without surrounding blanks. This is the same
    // condition that enables the button.
    const QString reason = field->toPlainText().trimmed();
    if (!reason.isEmpty()) kit::DialogHost::finish(dialog, reason);
  });
  const QVariant answer = co_await kit::DialogHost::execForValue(dialog);
  // Leaving the dialog by the back button gives no text, and nothing is sent. The state is tested
  // again because the identity may have changed while the dialog was open.
  if (!self || !answer.isValid() || answer.toString().isEmpty() || !m_state->isCurrent()) co_return;
  try {
    // The fingerprint goes along with the id, so the service is told which version of the period
    // the user has looked at.
    co_await m_inputs.service->reviewPeriod(text(summary, "fingerprint"), answer.toString(), text(summary, "id"));
    if (!self) co_return;
    co_await m_state->load();
  } catch (const work::EnterpriseWorkException &error) {
    // The page is tested first, as the request may have outlasted it. The exception continues to
    // the caller either way.
    if (self) m_state->showError(error.message());
    throw;
  } catch (...) {
    if (self) m_state->showError(QStringLiteral("周期核实未保存，请重试。"));
    throw;
  }
}

QCoro::Task<> EnterpriseEmployeeWorkbench::configureGap(Json gap) {
  // Opens the settings for a gap, reloads, and goes straight on to the task if the change has left
  // exactly one to fill. Errors are shown and not passed on, unlike in reviewPeriod().
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  if (!m_state->isCurrent() || !m_inputs.configureGap) co_return;
  try {
    co_await m_inputs.configureGap(gap);
    if (!self || !m_state->isCurrent()) co_return;
    co_await m_state->load();
    // The reloaded document, not the one the gap came from.
    if (!self || !m_state->isCurrent() || !m_state->workbench()) co_return;
    const work::EnterpriseWorkbench &bench = *m_state->workbench();
    const QString objectId = text(gap, "objectId");
    const QString objectType = text(gap, "objectType");
    QStringList fillable;
    int unnamed = 0;
    // The same task can be in both lists. Looking for its id before adding counts it once.
    for (const QList<work::EnterpriseRoutineTask> &list : {bench.routineTasks(), bench.routineOverview()}) {
      for (const work::EnterpriseRoutineTask &task : list) {
        // Tasks of other objects and completed ones are not candidates. Type and id both have to
        // match, since ids may repeat between types.
        if (task.objectId() != objectId || task.objectType() != objectType || task.state() == u"completed") continue;
        if (!task.allows(QStringLiteral("fill")) && !task.allows(QStringLiteral("fill_on_behalf"))) continue;
        // Tasks without an id stay apart (and cannot be opened).
        if (task.id().isEmpty()) {
          ++unnamed;
        } else if (!fillable.contains(task.id())) {
          fillable << task.id();
        }
      }
    }
    // One task in both lists gives one id and is opened. Two different tasks, or one without an id
    // beside it, leave the choice to the user.
    if (fillable.size() == 1 && unnamed == 0) co_await openRoutine(fillable.first());
  } catch (const work::EnterpriseWorkException &error) {
    // Nothing is shown once the page is gone or no longer current, because the message would
    // belong to a former identity.
    if (self && m_state->isCurrent()) m_state->showError(error.message());
  } catch (...) {
    if (self && m_state->isCurrent()) m_state->showError(QStringLiteral("设置暂未更新，请重试。"));
  }
}

QCoro::Task<> EnterpriseEmployeeWorkbench::openAsset(Json device) {
  // Collects what the workbench knows about a device and shows it on the detail surface. Nothing
  // is written here, so there is no reload afterwards.
  if (!m_state->isCurrent() || !m_state->workbench() || !m_inputs.service) co_return;
  const work::EnterpriseWorkbench bench = *m_state->workbench();
  const QString id = text(device, "id");
  // An outlet is part of a larger item, so it is looked for in each item's list of outlets. Any
  // other object is compared with the item's own object id.
  const bool outlet = text(device, "type") == u"outlet";
  QList<Json> items;
  for (const Json &item : business::enterpriseAssetRuntimeItems(bench.assets())) {
    bool belongs = false;
    if (outlet) {
      const Json *outlets = json::find(item, "outlets");
      // An item without a list of outlets cannot contain the one sought and is left out.
      if (outlets && outlets->is_array()) {
        belongs = std::any_of(outlets->begin(), outlets->end(), [&id](const Json &row) { return text(row, "id") == id; });
      }
    } else {
      belongs = text(item, "objectId") == id;
    }
    if (belongs) items << item;
  }
  business::DeviceRuntimeDetailInput input;
  input.object = device;
  input.runtimeItems = items;
  input.records = bench.recordsForBrowsing();
  input.clock = m_inputs.clock;
  work::EnterpriseWorkService *service = m_inputs.service;
  // The service is captured as a plain pointer and asked for history only when the detail page
  // wants a range of time.
  input.loadHistory = [service](QDateTime from, QDateTime to) { return service->loadAssetHistory(std::move(from), std::move(to)); };
  const QPointer<EnterpriseEmployeeWorkbench> self(this);
  input.openRecord = [self](const Json &record) {
    if (self) async::runDetached(lcWork, self->openRecord(record, std::nullopt));
  };
  if (m_inputs.materialMetadata) {
    // The outer lambda calls an inner coroutine and passes it the reader and the ids by value.
    // Parameters are kept in the coroutine's frame, whereas captures would stay in the lambda
    // object and could be gone after the first wait.
    input.loadMaterials = [read = m_inputs.materialMetadata](QList<qint64> fileIds) -> QCoro::Task<QList<archive::ArchiveMaterial>> {
      return [](auto read, QList<qint64> fileIds) -> QCoro::Task<QList<archive::ArchiveMaterial>> {
        std::vector<QCoro::Task<archive::ArchiveMaterial>> reads;
        // Every read is started here, before any is awaited, so they run side by side. The results
        // are collected below in the order of the ids, whichever read finishes first.
        for (qint64 fileId : fileIds) reads.push_back(read(fileId));
        QList<archive::ArchiveMaterial> materials;
        for (auto &pending : reads) materials << co_await std::move(pending);
        co_return materials;
      }(read, std::move(fileIds));
    };
  }
  if (m_inputs.openMaterial) {
    input.openMaterial = [open = m_inputs.openMaterial](const archive::ArchiveMaterial &material) {
      async::runDetached(lcWork, open(material));
    };
  }
  // The factory owns a copy of the input, so the page can be built independently of this
  // coroutine's local variables.
  co_await business::openBusinessDetailSurface(this, [input]() -> QWidget * { return new business::EnterpriseDeviceRuntimeDetail(input); });
}

}  // namespace veltro::workspace
