/*
 * Lists the operation records generated automatically for a facility, opens one as a page, and
 * lets a caller pick one by id. The panel reads pages through its repository, merges them into
 * m_records and passes them to a keyed model whose rows open or pick a record. An opened page
 * loads the full record and shows a caller-supplied form screen, a table of the saved form, or a
 * form derived from the raw parameters. Both sides use a generation counter to drop late answers.
 * Raising the shared scope makes open pages discard their record when the panel is cleared or
 * destroyed.
 */
#include "business/widgets/work_business_automatic_records.h"

#include "foundation/async/guarded.h"
#include "records/models/enterprise_business_rows.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_record_value_table.h"
#include "kit/retry_row.h"
#include "kit/button.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/model_row_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/workspace_scopes.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

using monitoring::AiFacilityAutomaticRecord;

namespace {

// Sorts a caught error by rethrowing it: an authentication error or an API error with code 401 or
// 403 is a denial, anything else is an ordinary failure. The pointer must not be null; both
// callers ask only after their request has thrown.
bool isDenial(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const api::AuthException &) {
    return true;
  } catch (const api::ApiException &failure) {
    return failure.errorCode() == 401 || failure.errorCode() == 403;
  } catch (...) {
    return false;
  }
}

QColor muted() { return kit::Theme::current().colors().onSurfaceVariant; }

// Plain text format shows markup characters in record data literally. An invalid colour, a size of
// 0 and an empty name each leave the default in place. The size is written to the style sheet in
// px.
QLabel *plainLabel(const QString &text, QWidget *parent, const QColor &color = {}, bool bold = false, int pointSize = 0,
                   const QString &name = {}) {
  auto *label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QString css;
  if (color.isValid()) css += QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
  if (bold) css += QStringLiteral("font-weight: 600;");
  if (pointSize > 0) css += QStringLiteral("font-size: %1px;").arg(pointSize);
  label->setStyleSheet(css);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// The 0 to 0 range gives a busy indicator, as the length of a request is not known.
QProgressBar *thinProgress(QWidget *parent, const QString &name) {
  auto *bar = new QProgressBar(parent);
  bar->setObjectName(name);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  return bar;
}

// A record without a report title is listed under its facility's name.
QString recordTitle(const AiFacilityAutomaticRecord &record) {
  return record.reportTitle.isEmpty() ? record.facilityName : record.reportTitle;
}

// Snapshots can have other shapes than expected. A non-object yields null here, so callers need
// one null check and no type check of the parent.
const Json *member(const Json &object, std::string_view key) {
  return object.is_object() ? json::find(object, key) : nullptr;
}

// A missing or non-numeric value gives 0. A negative number is passed through, so callers test the
// result with > 0.
double positiveSeconds(const Json *value) {
  return value && value->is_number() ? value->get<double>() : 0.0;
}

// A row that answers a click anywhere on it.
class RecordRow : public QFrame {
 public:
  RecordRow(std::function<void()> onTap, QWidget *parent) : QFrame(parent), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override {
    // The tap counts on release inside the row, so dragging off before letting go cancels it.
    // Labels pass the mouse event on to the row, while a button inside keeps its own click, so one
    // click does not run the tap twice.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) m_onTap();
    QFrame::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> m_onTap;
};

// An expandable section: its toggle, then its content while open.
QWidget *expandable(const QString &title, const QString &key, QWidget *content, QWidget *parent) {
  auto *box = new QWidget(parent);
  box->setObjectName(key);
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *toggle = new kit::Button(title, kit::ButtonVariant::Text, box);
  toggle->setObjectName(key + QStringLiteral("-toggle"));
  toggle->setCheckable(true);
  toggle->setIcon(kit::lineIcon(kit::Icon::ExpandMore, muted(), 18));
  layout->addWidget(toggle, 0, Qt::AlignLeft);
  // Callers create the content without a parent; the box takes ownership here. It starts hidden to
  // agree with the unchecked toggle.
  content->setParent(box);
  content->setVisible(false);
  layout->addWidget(content);
  // With the content as context object, the connection ends when the content is destroyed, so the
  // lambda does not run on a dead widget.
  QObject::connect(toggle, &QAbstractButton::toggled, content, [content, toggle](bool open) {
    content->setVisible(open);
    toggle->setIcon(kit::lineIcon(open ? kit::Icon::ExpandLess : kit::Icon::ExpandMore, muted(), 18));
  });
  return box;
}

}  // namespace

// Shows the two largest fitting units: 59 gives "59秒", 125 gives "2分5秒", and 3725 gives "1小时2分"
// with the remaining 5 seconds dropped. A negative value means not recorded.
QString automaticRecordDuration(qint64 s) {
  if (s < 0) return QStringLiteral("未记录");
  if (s < 60) return QStringLiteral("%1秒").arg(s);
  if (s < 3600) return QStringLiteral("%1分%2秒").arg(s / 60).arg(s % 60);
  return QStringLiteral("%1小时%2分").arg(s / 3600).arg((s % 3600) / 60);
}

// Accepts the raw JSON value, which may be a number or text. Null, missing and unparseable values
// all read as not recorded, the same wording as for a negative duration.
QString automaticRecordDuration(const Json *value) {
  if (!value || value->is_null()) return QStringLiteral("未记录");
  if (value->is_number()) {
    const double seconds = value->get<double>();
    // Beyond what a whole number holds: not a duration anyone recorded.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e15) return QStringLiteral("未记录");
    // The range check above must come first, because converting NaN or an oversized double to an
    // integer is undefined. Fractions are cut toward zero, so 59.9 gives 59 seconds and -0.5 gives
    // 0.
    return automaticRecordDuration(static_cast<qint64>(std::trunc(seconds)));
  }
  // Durations stored as text are trimmed and parsed as whole numbers, so "90" becomes "1分30秒".
  const std::optional<qint64> parsed = json::parseWholeNumber(json::textOf(*value).trimmed());
  return parsed ? automaticRecordDuration(*parsed) : QStringLiteral("未记录");
}

QString automaticRecordDate(const std::optional<QDateTime> &time) {
  if (!time || !time->isValid()) return QStringLiteral("时间未提供");
  // A local time is shown as it stands; other times are moved to UTC+8. The date is taken after
  // the shift, so 16:30 UTC on 31 January reads "2/1 00:30".
  const QDateTime wall = time->timeSpec() == Qt::LocalTime ? *time : time->toOffsetFromUtc(8 * 3600);
  return QStringLiteral("%1/%2 %3").arg(wall.date().month()).arg(wall.date().day()).arg(wall.toString(QStringLiteral("HH:mm")));
}

QString automaticRecordNumber(const Json *value) {
  if (!value || !value->is_number()) return QStringLiteral("未测得");
  const double number = value->get<double>();
  if (!std::isfinite(number)) return QStringLiteral("未测得");
  // The search starts at the decimal point, so zeros of the whole part survive: "100.00" becomes
  // "100", "12.50" becomes "12.5", and "10.05" stays as it is.
  static const QRegularExpression trailing(QStringLiteral("\\.?0+$"));
  QString text = QString::number(number, 'f', 2);
  const QRegularExpressionMatch match = trailing.match(text, text.indexOf(u'.'));
  if (match.hasMatch()) text.truncate(match.capturedStart());
  // A small negative such as -0.001 rounds to "-0.00" and is cut to "-0"; it is shown without the
  // sign.
  return text == u"-0" ? QStringLiteral("0") : text;
}

// Turns the parameters of a raw snapshot into the field list and value map that
// EnterpriseRecordValueTable takes, so a record without a saved form can use the same table.
// Without parameters both stay empty.
AutomaticLegacyForm automaticLegacyForm(const Json &automaticRecord) {
  AutomaticLegacyForm form;
  const Json *parameters = member(automaticRecord, "parameters");
  const QList<Json> rows = parameters ? records::enterpriseRows(*parameters) : QList<Json>();
  static const std::pair<const char *, const char16_t *> kStatistics[] = {
      {"last", u"末次值"}, {"avg", u"有效采样均值"}, {"min", u"最小值"}, {"max", u"最大值"}, {"first", u"首次值"}};
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const Json &parameter = rows.at(i);
    const char *key = "last";
    QString label = QStringLiteral("末次值");
    // The table order is the priority, and the first key present wins. A parameter with "avg" and
    // "max" but no "last" is shown by its average. A present key with a null value still wins and
    // gets the missing reason below.
    for (const auto &[name, text] : kStatistics) {
      if (parameter.contains(name)) {
        key = name;
        label = QString::fromUtf16(text);
        break;
      }
    }
    const Json *unitValue = json::find(parameter, "unit");
    const QString unit = unitValue && !unitValue->is_null() ? json::textOf(*unitValue) : QString();
    const Json *nameValue = json::find(parameter, "name");
    const QString name = nameValue && !nameValue->is_null() ? json::textOf(*nameValue) : QStringLiteral("运行参数");
    // The id comes from the row's position and links the field to its entry in form.values, so
    // both must use the same text. The first row is "legacy-parameter-0".
    const QString id = QStringLiteral("legacy-parameter-%1").arg(i);
    // A unit of exactly "V" marks the label as a raw voltage. A parameter named "pH" with unit V
    // and an average reads "原始电压 · pH · 有效采样均值".
    form.fields.push_back(Json{{"id", json::str(id)},
                               {"label", json::str((unit == u"V" ? QStringLiteral("原始电压 · ") : QString()) + name +
                                                   QStringLiteral(" · ") + label)},
                               {"group", "已保存的运行参数"},
                               {"type", "number"},
                               {"source", "automatic"},
                               {"unit", json::str(unit)}});
    const Json *value = json::find(parameter, key);
    // An absent statistic is stored as null with a reason, so the field keeps its place in the
    // table instead of vanishing.
    Json entry{{"value", value ? *value : Json()}, {"source", "automatic"}, {"unit", json::str(unit)}};
    if (!value || value->is_null()) entry["missingReason"] = "原记录未保存此项有效值";
    form.values[id.toStdString()] = std::move(entry);
  }
  return form;
}

// Entries are keyed by record id, and load() lets an id into the list once.
AutomaticRecordsModel::AutomaticRecordsModel(QObject *parent)
    : kit::KeyedListModel<AutomaticRecordEntry>(
          [](const AutomaticRecordEntry &e) { return QString::number(e.record.id); }, parent) {}

QVariant AutomaticRecordsModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  // Screen readers get the same title as the display role; other roles are left to the base model.
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return recordTitle(entry(index.row()).record);
  return KeyedListModel::data(index, role);
}

// ---- panel ----

WorkBusinessAutomaticRecords::WorkBusinessAutomaticRecords(WorkBusinessAutomaticRecordsInput input, QWidget *parent)
    : QWidget(parent), m_input(std::move(input)) {
  setObjectName(QStringLiteral("work-business-automatic-records"));
  // Handed to the pages opened from the rows. Raising it tells them that their record no longer
  // belongs to what this panel shows.
  m_scope = new AutomaticRecordsScope(this);
  m_model = new AutomaticRecordsModel(this);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  m_content = new QWidget(this);
  outer->addWidget(m_content);
  auto *layout = new QVBoxLayout(m_content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace6);

  auto *header = new QHBoxLayout;
  m_caption = plainLabel(QString(), m_content, muted(), false, 13, QStringLiteral("automatic-records-caption"));
  header->addWidget(m_caption, 1);
  m_refresh = new kit::Button(QString(), kit::ButtonVariant::Icon, m_content);
  m_refresh->setObjectName(QStringLiteral("automatic-records-refresh"));
  m_refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, c.onSurfaceVariant, 20));
  m_refresh->setToolTip(QStringLiteral("刷新自动记录"));
  m_refresh->setAccessibleName(QStringLiteral("刷新自动记录"));
  connect(m_refresh, &QAbstractButton::clicked, this, [this] { async::runDetached(load(false)); });
  header->addWidget(m_refresh);
  layout->addLayout(header);
  m_progress = thinProgress(m_content, QStringLiteral("automatic-records-progress"));
  layout->addWidget(m_progress);

  m_failedRow = new kit::RetryRow(QStringLiteral("automatic-records-failed-row"), m_content);
  m_failedRow->setTextObjectName(QStringLiteral("automatic-records-failed"));
  m_failedRow->retryButton()->setObjectName(QStringLiteral("automatic-records-retry"));
  // With rows already held, retry continues from the current offset; with none it starts again at
  // the first page.
  connect(m_failedRow, &kit::RetryRow::retryRequested, this,
          [this] { async::runDetached(load(!m_records.isEmpty())); });
  layout->addWidget(m_failedRow);
  m_empty = plainLabel(QStringLiteral("暂无自动记录。管理员设置运行记录规则后，从下一次生产运行开始记录。"), m_content,
                       muted(), false, 0, QStringLiteral("automatic-records-empty"));
  layout->addWidget(m_empty);
  m_skippedLabel = plainLabel(QString(), m_content, muted(), false, 0, QStringLiteral("automatic-records-skipped"));
  layout->addWidget(m_skippedLabel);

  // The view asks the factory for a widget per model row, so filling the model in load() is what
  // makes rows appear.
  m_rows = new kit::ModelRowView(m_model, m_content);
  m_rows->setObjectName(QStringLiteral("automatic-records-list"));
  m_rows->setRowFactory([this](const QModelIndex &index, QWidget *parent) { return makeRow(index, parent); });
  layout->addWidget(m_rows);
  m_more = new kit::Button(QStringLiteral("加载更多自动记录"), kit::ButtonVariant::Text, m_content);
  m_more->setObjectName(QStringLiteral("automatic-records-more"));
  connect(m_more, &QAbstractButton::clicked, this, [this] { async::runDetached(load(true)); });
  layout->addWidget(m_more, 0, Qt::AlignLeft);
  // A page taller than the records (the picker in a sheet) keeps the rows at their own height.
  layout->addStretch(1);

  // The account is optional. The connection is kept so that setInput() can move it to another
  // account and the destructor can cut it.
  if (m_input.account) {
    m_accountConnection = connect(m_input.account, &account::AuthProvider::changed, this, [this] { identityChanged(); });
  }
  // load() returns without drawing when the panel is not current or has no repository, so the
  // first state is drawn here.
  render();
  async::runDetached(load(false));
}

// The account is disconnected first so that no identity change runs during teardown. Raising the
// scope makes open pages let go of their record, and the new generation stops a waiting load from
// touching this object.
WorkBusinessAutomaticRecords::~WorkBusinessAutomaticRecords() {
  disconnect(m_accountConnection);
  m_scope->raise();
  m_generation.next();
}

// Without a callback the panel counts as current.
bool WorkBusinessAutomaticRecords::current() const { return !m_input.isCurrent || m_input.isCurrent(); }

void WorkBusinessAutomaticRecords::setInput(WorkBusinessAutomaticRecordsInput input) {
  // Compared before m_input is replaced. Just these four fields decide which records are listed; a
  // change of the others, such as the callbacks, is taken over without reading again.
  const bool moved = input.contextId != m_input.contextId || input.repository != m_input.repository ||
                     input.facilityId != m_input.facilityId || input.objectId != m_input.objectId;
  if (input.account != m_input.account) {
    // The old account must stop reporting to this panel before the new one is connected.
    disconnect(m_accountConnection);
    if (input.account) {
      m_accountConnection = connect(input.account, &account::AuthProvider::changed, this, [this] { identityChanged(); });
    }
  }
  m_input = std::move(input);
  if (moved) {
    clear();
    render();
    async::runDetached(load(false));
  }
}

// Forgets the list and what is known about it. The new generation comes first: a load still
// waiting returns at its guard, which is why m_loading can be reset here without that load
// changing it later.
void WorkBusinessAutomaticRecords::clear() {
  m_generation.next();
  m_records.clear();
  m_model->setEntries({});
  m_received = 0;
  m_skipped = 0;
  // Pages opened from the old list compare the scope value and turn stale.
  m_scope->raise();
  m_hasMore = false;
  m_failed = false;
  m_loading = false;
  // Lets identityChanged() tell a list that was emptied from one that was read and found empty.
  m_loadedSinceClear = false;
}

void WorkBusinessAutomaticRecords::identityChanged() {
  // Records are dropped at once when the identity no longer fits, not merely hidden, so they
  // cannot reappear if the panel becomes current again.
  if (!current()) {
    clear();
    render();
    return;
  }
  // Current again after a clear: load instead of claiming there is nothing.
  if (!m_loadedSinceClear && !m_loading) async::runDetached(load(false));
}

// Called by an opened page when its record was refused. The rows go and the failure row appears,
// but unlike clear() this does not raise the scope, so the page stays current and can keep its own
// message.
void WorkBusinessAutomaticRecords::denied() {
  if (!current()) return;
  m_generation.next();
  m_records.clear();
  m_model->setEntries({});
  m_received = 0;
  m_failed = true;
  m_loading = false;
  m_hasMore = false;
  render();
}

// Reads the first page when more is false, or the page after the current offset when it is true. A
// call during a running load does nothing, so two answers cannot be merged at the same time.
QCoro::Task<> WorkBusinessAutomaticRecords::load(bool more) {
  if (!current() || m_loading || !m_input.repository) co_return;
  // Must precede taking the guard, which belongs to the generation current at that moment.
  // Continuing the list stays in the same generation.
  if (!more) m_generation.next();
  const async::Guard guard = m_generation.guard();
  m_loading = true;
  m_failed = false;
  render();
  std::optional<work::AiFacilityAutomaticRecordPage> page;
  std::exception_ptr failure;
  try {
    // The first read asks for 2 records and a continuation for 10. The offset is the running total
    // of received records, starting at 0.
    page = co_await m_input.repository->list(m_input.contextId, m_input.facilityId, more ? 10 : 2, m_input.objectId,
                                             more ? m_received : 0);
  } catch (...) {
    failure = std::current_exception();
  }
  // The guard is tested before current(), because the panel may have been destroyed or cleared
  // during the wait.
  if (!guard || !current()) co_return;
  m_loading = false;
  m_loadedSinceClear = true;
  // An ordinary failure keeps the rows already shown; a denial removes them, since the account may
  // not see them any more.
  if (!page) {
    m_failed = true;
    if (isDenial(failure)) {
      m_records.clear();
      m_received = 0;
    }
  } else {
    // The old rows are dropped only now that the new first page has arrived, so a failed refresh
    // leaves the list as it was.
    if (!more) {
      m_records.clear();
      m_received = 0;
      m_skipped = 0;
    }
    // Pages read by offset can overlap when the stored list shifts between two reads. Holding ids
    // 9 and 8 and receiving 8 and 7 adds just 7. Ids are also added while looping, which covers a
    // repeat within one page.
    QSet<qint64> shown;
    for (const AiFacilityAutomaticRecord &record : m_records) shown.insert(record.id);
    for (const AiFacilityAutomaticRecord &record : page->reports) {
      if (shown.contains(record.id)) continue;
      shown.insert(record.id);
      m_records.append(record);
    }
    // Grows by the page's own count and not by the rows added, so repeats skipped above do not
    // hold the offset back.
    m_received += page->received;
    m_skipped += page->refused;
    m_hasMore = page->hasMore;
  }
  // The whole list is handed over each time, including after a failure, so the model matches
  // m_records in every outcome that gets this far.
  QList<AutomaticRecordEntry> entries;
  for (const AiFacilityAutomaticRecord &record : m_records) entries.append({record});
  m_model->setEntries(entries);
  render();
}

// Derives the visible state from the members, so callers change the members first and then call
// this. When not current, the content is hidden and its texts are left alone.
void WorkBusinessAutomaticRecords::render() {
  const bool isCurrent = current();
  m_content->setVisible(isCurrent);
  if (!isCurrent) return;
  // An empty list is reported only when neither a load nor a failure explains it. In compact mode
  // the caption says so; otherwise the separate notice below does.
  const bool nothing = !m_loading && !m_failed && m_records.isEmpty();
  m_caption->setText(m_input.compact && nothing ? QStringLiteral("自动运行记录 · 暂无记录")
                                                : QStringLiteral("按生产启停自动生成运行记录"));
  m_refresh->setEnabled(!m_loading);
  m_progress->setVisible(m_loading);
  m_failedRow->showError(m_failed ? QStringLiteral("自动记录暂时无法加载") : QString());
  m_empty->setVisible(!m_failed && !m_input.compact && !m_loading && m_records.isEmpty());
  m_skippedLabel->setVisible(m_skipped > 0);
  m_skippedLabel->setText(QStringLiteral("有 %1 条自动记录无法识别，已略过").arg(m_skipped));
  m_rows->setVisible(!m_records.isEmpty());
  // The button stays in place but disabled during a load, so the layout does not jump.
  m_more->setVisible(m_hasMore);
  m_more->setEnabled(!m_loading);
}

QWidget *WorkBusinessAutomaticRecords::makeRow(const QModelIndex &index, QWidget *parent) {
  // Copied because the tap below can run after the model has replaced its entries.
  const AiFacilityAutomaticRecord record = m_model->entry(index.row()).record;
  const QString id = QString::number(record.id);
  const kit::ColorScheme &c = kit::Theme::current().colors();
  // Whether the panel picks or opens is fixed when the row is built, and also decides which button
  // the row gets.
  const bool pick = static_cast<bool>(m_input.onPick);
  const QPointer<WorkBusinessAutomaticRecords> self(this);
  const auto tap = [self, record, pick] {
    // The panel may be gone, or the identity may have changed, between building the row and the
    // click.
    if (!self || !self->current()) return;
    if (pick) {
      self->m_input.onPick(record);
    } else {
      async::runDetached(self->open(record.id));
    }
  };
  auto *row = new RecordRow(tap, parent);
  row->setObjectName(QStringLiteral("automatic-record-") + id);
  auto *layout = new QVBoxLayout(row);
  layout->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace4);
  layout->setSpacing(kit::tokens::kSpace2);
  auto *divider = new QFrame(row);
  divider->setFrameShape(QFrame::HLine);
  divider->setStyleSheet(QStringLiteral("color: %1;").arg(c.outlineVariant.name()));
  layout->addWidget(divider);
  auto *top = new QHBoxLayout;
  auto *texts = new QVBoxLayout;
  texts->setSpacing(kit::tokens::kSpace2);
  auto *title = plainLabel(shell::WorkspaceDisplayLabels::name(this, recordTitle(record)), row, c.onSurface, true, 0,
                           QStringLiteral("automatic-record-title"));
  // Limits the title to two lines: with a line spacing of 18 that is 36 plus the slack. The full
  // text stays reachable through the tooltip.
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlack);
  // Tooltips detect rich text on their own, so the title is escaped to be shown literally.
  title->setToolTip(title->text().toHtmlEscaped());
  texts->addWidget(title);
  // While a record is running its end time is ignored, even if one is stored.
  const bool running = record.recordStatus == u"running";
  texts->addWidget(plainLabel(automaticRecordDate(record.startedAt) + QStringLiteral(" → ") +
                                  (running ? QStringLiteral("尚未结束") : automaticRecordDate(record.endedAt)),
                              row, muted(), false, 0, QStringLiteral("automatic-record-times")));
  const bool complete = record.dataCompleteness == u"complete";
  // Incomplete data takes precedence: a running record with gaps is shown in the error colour, not
  // the primary one.
  const QColor stateColor = !complete ? c.error : running ? c.primary : muted();
  texts->addWidget(plainLabel((running ? QStringLiteral("记录中") : QStringLiteral("已结束")) + QStringLiteral(" · ") +
                                  automaticRecordDuration(record.durationSeconds) +
                                  (complete ? QString() : QStringLiteral(" · 数据不全")),
                              row, stateColor, false, 0, QStringLiteral("automatic-record-state")));
  top->addLayout(texts, 1);
  if (pick) {
    auto *add = new kit::Button(QString(), kit::ButtonVariant::Icon, row);
    add->setObjectName(QStringLiteral("automatic-record-pick-") + id);
    add->setIcon(kit::lineIcon(kit::Icon::Add, c.primary, 20));
    add->setToolTip(QStringLiteral("选择此记录"));
    add->setAccessibleName(QStringLiteral("选择此记录"));
    // The button runs the same tap as the row, with the row as context, so the connection ends
    // together with the row.
    connect(add, &QAbstractButton::clicked, row, tap);
    top->addWidget(add, 0, Qt::AlignVCenter);
  }
  layout->addLayout(top);
  if (!pick) {
    auto *form = new kit::Button(QStringLiteral("查看运行表"), kit::ButtonVariant::Text, row);
    form->setObjectName(QStringLiteral("automatic-form-open-") + id);
    form->setIcon(kit::lineIcon(kit::Icon::Description, c.primary, 18));
    connect(form, &QAbstractButton::clicked, row, tap);
    layout->addWidget(form, 0, Qt::AlignLeft);
  }
  return row;
}

// Builds the input for the record page and opens it. Its callbacks hold a QPointer to the panel,
// because the page can outlive it.
QCoro::Task<> WorkBusinessAutomaticRecords::open(qint64 id) {
  WorkBusinessAutomaticRecordPage::Input page;
  page.repository = m_input.repository;
  page.contextId = m_input.contextId;
  page.id = id;
  page.objectId = m_input.objectId;
  page.automaticForm = m_input.automaticForm;
  page.scope = m_scope;
  const QPointer<WorkBusinessAutomaticRecords> self(this);
  // The scope value at opening is what the page belongs to. A later clear() raises the scope, the
  // values differ, and the page is no longer current even if the panel is.
  const int seen = m_scope->value();
  page.isCurrent = [self, seen] { return self && self->current() && self->m_scope->value() == seen; };
  page.onDenied = [self] {
    if (self) self->denied();
  };
  page.detail = [](const AiFacilityAutomaticRecord &record, QWidget *parent) { return detailView(record, parent); };
  (void)co_await openBusinessDetailSurface(this, [page] { return new WorkBusinessAutomaticRecordPage(page); });
}

// Builds the collected details from the record alone, without panel members, so a page can call it
// after the panel is gone. Sections missing from the snapshot are left out.
QWidget *WorkBusinessAutomaticRecords::detailView(const AiFacilityAutomaticRecord &record, QWidget *parent) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *view = new QWidget(parent);
  view->setObjectName(QStringLiteral("automatic-record-collection"));
  auto *layout = new QVBoxLayout(view);
  layout->setContentsMargins(kit::tokens::kSpace12, 0, kit::tokens::kSpace12, kit::tokens::kSpace12);
  layout->setSpacing(kit::tokens::kSpace4);
  const auto divider = [view, &c](int height) {
    auto *line = new QFrame(view);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(height);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(c.outlineVariant.name()));
    return line;
  };
  // A missing or null value takes the fallback; the result then goes through the workspace's
  // display labels, with this view as context.
  const auto name = [view](const Json *value, const QString &fallback) {
    const QString text = value && !value->is_null() ? json::textOf(*value) : fallback;
    return shell::WorkspaceDisplayLabels::name(view, text);
  };
  const Json &snapshot = record.automaticRecord;
  layout->addWidget(divider(1));
  layout->addWidget(plainLabel(QStringLiteral("生产运行观测 · ") + automaticRecordDuration(record.durationSeconds), view,
                               c.onSurface, true));
  const Json *production = member(snapshot, "production");
  if (production && production->is_object()) {
    const Json *sensor = json::find(*production, "sensor_name");
    if (sensor && sensor->is_string() && !sensor->get<std::string>().empty()) {
      layout->addWidget(plainLabel(QStringLiteral("生产监测点：") + name(sensor, {}), view, c.onSurface));
    }
    const Json *unknown = json::find(*production, "unknown_seconds");
    // Missing, non-numeric, zero and negative values add no line, so the warning appears just for
    // a real gap.
    if (positiveSeconds(unknown) > 0) {
      layout->addWidget(plainLabel(QStringLiteral("其中") + automaticRecordDuration(unknown) +
                                       QStringLiteral("无有效生产数据"),
                                   view, c.error));
    }
  }
  // Silence from the sensor is not taken as a stop: a running record with unknown observation says
  // that no valid samples have arrived.
  if (record.recordStatus == u"running" && record.observationStatus == u"unknown") {
    layout->addWidget(plainLabel(QStringLiteral("暂未收到有效采样，尚不能确认生产已停止"), view, c.onSurface));
  }
  const Json *governance = member(snapshot, "governance");
  if (governance && governance->is_array() && !governance->empty()) {
    layout->addSpacing(12);
    layout->addWidget(plainLabel(QStringLiteral("同期治理设施"), view, c.onSurface, true));
    for (const Json &item : *governance) {
      // An entry that is not an object is skipped so that it does not spoil the rest of the list.
      if (!item.is_object()) continue;
      layout->addWidget(plainLabel(name(json::find(item, "name"), QStringLiteral("治理设施")), view, c.onSurface));
      // The three texts are filled in by one arg() call, so a percent sign in one of them is not
      // taken as a placeholder. A missing duration reads as not recorded.
      layout->addWidget(plainLabel(QStringLiteral("运行 %1 · 停止 %2 · 未知 %3")
                                       .arg(automaticRecordDuration(json::find(item, "running_seconds")),
                                            automaticRecordDuration(json::find(item, "stopped_seconds")),
                                            automaticRecordDuration(json::find(item, "unknown_seconds"))),
                                   view, muted(), false, 13));
    }
  }
  const Json *parameters = member(snapshot, "parameters");
  if (parameters && parameters->is_array() && !parameters->empty()) {
    layout->addWidget(divider(24));
    layout->addWidget(plainLabel(QStringLiteral("运行参数"), view, c.onSurface, true));
    for (const Json &item : *parameters) {
      if (!item.is_object()) continue;
      const Json *unitValue = json::find(item, "unit");
      const QString unit = unitValue && !unitValue->is_null() ? json::textOf(*unitValue) : QString();
      layout->addWidget(plainLabel(name(json::find(item, "name"), QStringLiteral("参数")), view, c.onSurface));
      // The unit is free text from the record; passing it in the same arg() call as the numbers
      // keeps it from being treated as a placeholder. Unmeasured values read "未测得".
      layout->addWidget(plainLabel(QStringLiteral("最小 %1 · 最大 %2 · 平均 %3 %4")
                                       .arg(automaticRecordNumber(json::find(item, "min")),
                                            automaticRecordNumber(json::find(item, "max")),
                                            automaticRecordNumber(json::find(item, "avg")), unit),
                                   view, muted(), false, 13));
      const Json *count = json::find(item, "count");
      // The sample count is appended outside arg() because its wording depends on whether a count
      // exists. A count of 0 is shown as such; a missing one says it was not recorded.
      layout->addWidget(plainLabel(QStringLiteral("首次 %1 · 末次 %2 %3 · ")
                                           .arg(automaticRecordNumber(json::find(item, "first")),
                                                automaticRecordNumber(json::find(item, "last")), unit) +
                                       (count && !count->is_null() ? json::textOf(*count) + QStringLiteral("次采样")
                                                                   : QStringLiteral("采样次数未记录")),
                                   view, muted(), false, 13));
      const Json *unknown = json::find(item, "unknown_seconds");
      if (positiveSeconds(unknown) > 0) {
        layout->addWidget(plainLabel(QStringLiteral("缺少有效数据 ") + automaticRecordDuration(unknown), view, c.error));
      }
    }
  }
  return view;
}

// ---- record page ----

WorkBusinessAutomaticRecordPage::WorkBusinessAutomaticRecordPage(Input input, QWidget *parent)
    : QWidget(parent), m_input(std::move(input)) {
  setObjectName(QStringLiteral("automatic-record-page"));
  setWindowTitle(QStringLiteral("运行记录表"));
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  if (m_input.scope) {
    // Taken before render() and load(), since both ask current(), which compares against this
    // value.
    m_scopeValue = m_input.scope->value();
    connect(m_input.scope, &AutomaticRecordsScope::changed, this, &WorkBusinessAutomaticRecordPage::scopeChanged);
  }
  render();
  async::runDetached(load());
}

// Moves to a new generation so that a waiting load stops at its guard.
WorkBusinessAutomaticRecordPage::~WorkBusinessAutomaticRecordPage() { m_generation.next(); }

// Without a scope the page counts as not current. With one, the value must still equal that from
// construction, and the caller's own check must agree if it is set.
bool WorkBusinessAutomaticRecordPage::current() const {
  if (!m_input.scope || m_input.scope->value() != m_scopeValue) return false;
  return !m_input.isCurrent || m_input.isCurrent();
}

void WorkBusinessAutomaticRecordPage::scopeChanged() {
  // A scope change that leaves this page current needs no action.
  if (current()) return;
  m_generation.next();
  // The record is dropped right away, though the redraw waits. The load in flight returns at its
  // guard without resetting m_loading, so that is done here as well.
  m_record.reset();
  m_loading = false;
  // After the current frame: the notification may come from inside the panel's own teardown.
  QTimer::singleShot(0, this, [this] { render(); });
}

// Reads the record, checks that it is the one asked for, and then decides between showing it,
// keeping the earlier one with an error, or removing it on denial.
QCoro::Task<> WorkBusinessAutomaticRecordPage::load() {
  if (m_loading || !current() || !m_input.repository) co_return;
  m_generation.next();
  const async::Guard guard = m_generation.guard();
  m_loading = true;
  // The earlier error is cleared before drawing, so a retry shows the progress bar and not the old
  // message. m_record is kept, which leaves its content on screen meanwhile.
  m_error.reset();
  render();
  std::optional<AiFacilityAutomaticRecord> record;
  std::exception_ptr failure;
  try {
    AiFacilityAutomaticRecord read = co_await m_input.repository->detail(m_input.contextId, m_input.id, m_input.objectId);
    // Tested before m_input is read again, since the page may have been destroyed during the wait.
    if (!guard) co_return;
    // An answer for another id is treated as a failed read and is not shown.
    if (read.id != m_input.id) throw std::runtime_error("Record identity mismatch");
    // Checked only when an object was requested and the record has a form. A form with a missing
    // or null objectId counts as a mismatch; otherwise both ids are compared as text, so the JSON
    // type does not matter.
    if (m_input.objectId && read.formRecord) {
      const Json *objectId = json::find(*read.formRecord, "objectId");
      if (!objectId || objectId->is_null() || json::textOf(*objectId) != *m_input.objectId) {
        throw std::runtime_error("运行表与所选对象不一致");
      }
    }
    record = std::move(read);
  } catch (...) {
    failure = std::current_exception();
  }
  // Needed a second time because a failed request jumps to the catch past the check above.
  if (!guard) co_return;
  if (!current()) {
    m_loading = false;
    co_return;
  }
  bool denial = false;
  if (record) {
    m_record = std::move(record);
  } else {
    denial = isDenial(failure);
    // A denial removes content read earlier. Other failures keep it, and the message says whether
    // old content is still on display.
    if (denial) {
      m_record.reset();
      m_error = QStringLiteral("当前账号无权查看此运行表");
    } else {
      m_error = m_record ? QStringLiteral("刷新失败，仍展示上次读取的内容") : QStringLiteral("运行表暂时无法读取，请重试");
    }
  }
  m_loading = false;
  render();
  // Comes last, after the page has drawn its own message, because it runs the panel's code, which
  // clears its list.
  if (denial && m_input.onDenied) m_input.onDenied();
}

// Rebuilds the page from the current state in one of two ways: a screen supplied by the caller for
// a generated form, or the view built below. The new view replaces m_view in both.
void WorkBusinessAutomaticRecordPage::render() {
  const bool isCurrent = current();
  const kit::ColorScheme &c = kit::Theme::current().colors();
  // The caller's screen needs a current page, a loaded record with a form, and a callback to build
  // it. If one is missing, the built-in view is used.
  const bool generated = isCurrent && m_record && m_record->formRecord && m_input.automaticForm;
  const QPointer<WorkBusinessAutomaticRecordPage> self(this);
  if (generated) {
    const Json &form = *m_record->formRecord;
    // Id and revision together name the form: id 7 with revision 2 gives "generated-form-7:2". A
    // new revision gives another key and so a new screen.
    const QString key = QStringLiteral("generated-form-%1:%2")
                            .arg(json::textOf(form.value("id", Json())), json::textOf(form.value("revision", Json())));
    // The same form revision keeps its screen, and so what the user typed into it.
    if (m_formScreen && key == m_formKey) return;
    // Made without a parent because automaticForm receives it. If that returns no screen, the
    // header is deleted here and the previous view stays.
    auto *header = new QWidget;
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    if (m_loading) headerLayout->addWidget(thinProgress(header, QStringLiteral("automatic-record-progress")));
    if (m_error) headerLayout->addWidget(plainLabel(*m_error, header, c.error, false, 0, QStringLiteral("automatic-record-error")));
    headerLayout->addWidget(expandable(QStringLiteral("采集明细"), QStringLiteral("automatic-technical-details"),
                                       m_input.detail ? m_input.detail(*m_record, nullptr) : new QWidget, header));
    // The reload callback may be kept by the screen, so it holds a QPointer and does nothing once
    // the page is gone.
    QWidget *screen = m_input.automaticForm(this, form, header, [self] {
      if (self) async::runDetached(self->load());
    });
    if (!screen) {
      delete header;
      return;
    }
    // Deleted later and not at once, because this render may have been started from within the old
    // view. The old view goes only when the new screen exists.
    if (m_view) m_view->deleteLater();
    m_view = screen;
    m_formScreen = screen;
    m_formKey = key;
    m_layout->addWidget(screen);
    return;
  }
  // The generated screen is being replaced. Forgetting it makes the next generated render build a
  // new one; otherwise an unchanged key would return early and leave this plain view in place.
  m_formScreen = nullptr;
  auto *view = new QWidget(this);
  auto *column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new QHBoxLayout;
  bar->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace4, kit::tokens::kSpace8, kit::tokens::kSpace4);
  auto *back = new kit::Button(QString(), kit::ButtonVariant::Icon, view);
  back->setObjectName(QStringLiteral("automatic-record-back"));
  back->setIcon(kit::lineIcon(kit::Icon::ArrowBack, c.onSurface, 20));
  back->setToolTip(kit::texts::back());
  back->setAccessibleName(kit::texts::back());
  connect(back, &QAbstractButton::clicked, this, [this] { popBusinessPage(this); });
  bar->addWidget(back);
  auto *title = plainLabel(QStringLiteral("运行记录表"), view, c.onSurface, true);
  title->setFont(kit::Theme::current().font(kit::TextRole::TitleLarge));
  bar->addWidget(title, 1);
  auto *refresh = new kit::Button(QString(), kit::ButtonVariant::Icon, view);
  refresh->setObjectName(QStringLiteral("automatic-record-refresh"));
  refresh->setIcon(kit::lineIcon(kit::Icon::Refresh, c.onSurfaceVariant, 20));
  refresh->setToolTip(QStringLiteral("刷新运行表"));
  refresh->setAccessibleName(QStringLiteral("刷新运行表"));
  refresh->setEnabled(!m_loading && isCurrent);
  connect(refresh, &QAbstractButton::clicked, this, [this] { async::runDetached(load()); });
  bar->addWidget(refresh);
  column->addLayout(bar);

  // A page that is no longer current shows the notice alone, with no record data and with refresh
  // disabled above.
  if (!isCurrent) {
    column->addWidget(plainLabel(kit::texts::contextChanged(), view, muted(), false, 0,
                                 QStringLiteral("automatic-record-not-current")),
                      1, Qt::AlignCenter);
  } else {
    auto *scroll = new QScrollArea(view);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *holder = new QWidget(scroll);
    auto *holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace20, kit::tokens::kSpace20,
                                     kit::tokens::kSpace20);
    auto *body = new QWidget(holder);
    // Keeps lines readable on wide windows; the stretches around the body share the remaining
    // width.
    body->setMaximumWidth(kit::tokens::kWorkBusinessAutomaticRecordsBodyMaxWidth);
    auto *content = new QVBoxLayout(body);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->setAlignment(Qt::AlignTop);
    if (m_loading) content->addWidget(thinProgress(body, QStringLiteral("automatic-record-progress")));
    if (m_error) {
      auto *errorRow = new kit::RetryRow(QStringLiteral("automatic-record-error-row"), body);
      errorRow->setTextObjectName(QStringLiteral("automatic-record-error"));
      errorRow->retryButton()->setObjectName(QStringLiteral("automatic-record-retry"));
      errorRow->retryButton()->setEnabled(!m_loading);
      connect(errorRow, &kit::RetryRow::retryRequested, this, [this] { async::runDetached(load()); });
      errorRow->showError(*m_error);
      content->addWidget(errorRow);
    }
    // The details widget is created without a parent, since expandable() takes it over. Without a
    // detail callback the section is empty.
    const auto details = [this, body](const AiFacilityAutomaticRecord &record) {
      QWidget *inner = m_input.detail ? m_input.detail(record, nullptr) : new QWidget;
      return expandable(QStringLiteral("采集明细"), QStringLiteral("automatic-technical-details"), inner, body);
    };
    // Reached when a saved form exists but no callback builds a screen for it; the form is then
    // shown as a read-out of its fields and values.
    if (m_record && m_record->formRecord) {
      const Json &form = *m_record->formRecord;
      const Json *formTitle = json::find(form, "title");
      auto *heading = plainLabel(formTitle && formTitle->is_string() && !formTitle->get<std::string>().empty()
                                     ? json::textOf(*formTitle)
                                     : QStringLiteral("运行记录表"),
                                 body, c.onSurface, false, 0, QStringLiteral("automatic-record-title"));
      heading->setFont(kit::Theme::current().font(kit::TextRole::HeadlineSmall));
      content->addWidget(heading);
      content->addSpacing(16);
      const Json *snapshot = json::find(form, "formSnapshot");
      const Json *fields = snapshot && snapshot->is_object() ? json::find(*snapshot, "fields") : nullptr;
      const Json *values = json::find(form, "values");
      // Entries that are not objects are left out, and a missing field list stays an empty array,
      // so the table receives the same shape in each case.
      Json fieldList = Json::array();
      if (fields && fields->is_array()) {
        for (const Json &field : *fields) {
          if (field.is_object()) fieldList.push_back(field);
        }
      }
      content->addWidget(new EnterpriseRecordValueTable(fieldList, values && values->is_object() ? *values : Json::object(),
                                                        true, body));
      content->addWidget(details(*m_record));
    } else if (m_record) {
      // A record without a saved form gets one derived from its raw parameters, with the same
      // details section below it.
      content->addWidget(legacyForm(*m_record, body));
      content->addSpacing(16);
      content->addWidget(details(*m_record));
    }
    content->addStretch(1);
    // Centred once the body reaches its widest.
    holderLayout->addStretch(1);
    // Stretches of 1, 1000 and 1 give the body 1000 of 1002 parts until it reaches its maximum
    // width; beyond that the two sides split the rest evenly.
    holderLayout->addWidget(body, 1000);
    holderLayout->addStretch(1);
    scroll->setWidget(holder);
    column->addWidget(scroll, 1);
  }
  if (m_view) {
    // Hidden at once because deleteLater() waits for the event loop, and until then both views
    // would share the layout.
    m_view->hide();
    m_view->deleteLater();
  }
  m_view = view;
  m_layout->addWidget(view);
}

QWidget *WorkBusinessAutomaticRecordPage::legacyForm(const AiFacilityAutomaticRecord &record, QWidget *parent) {
  const kit::ColorScheme &c = kit::Theme::current().colors();
  auto *view = new QWidget(parent);
  view->setObjectName(QStringLiteral("automatic-record-legacy"));
  auto *layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The fallback is a general title and not the facility name, which has its own line below.
  const QString titleText = record.reportTitle.isEmpty() ? QStringLiteral("运行记录") : record.reportTitle;
  auto *title = plainLabel(titleText, view, c.onSurface, true, 0, QStringLiteral("automatic-record-title"));
  title->setFont(kit::Theme::current().font(kit::TextRole::HeadlineSmall));
  title->setToolTip(titleText.toHtmlEscaped());
  layout->addWidget(title);
  layout->addSpacing(10);
  auto *facility = plainLabel(record.facilityName, view, muted(), false, 0, QStringLiteral("automatic-record-facility"));
  facility->setToolTip(record.facilityName.toHtmlEscaped());
  layout->addWidget(facility);
  layout->addSpacing(10);
  auto *chips = new QWidget(view);
  auto *flow = new kit::FlowLayout(chips, 8, 6);
  const bool running = record.recordStatus == u"running";
  flow->addWidget(new EnterpriseStatus(running ? QStringLiteral("运行中") : QStringLiteral("已结束"), false, std::nullopt, chips));
  // Only the exact value "complete" counts as complete. Anything else, including an empty value,
  // marks the chip as a warning about missing measurements.
  const bool complete = record.dataCompleteness == u"complete";
  flow->addWidget(new EnterpriseStatus(complete ? QStringLiteral("数据完整") : QStringLiteral("存在缺测"), !complete,
                                       std::nullopt, chips));
  flow->addWidget(new EnterpriseStatus(QStringLiteral("自动采集"), false, std::nullopt, chips));
  layout->addWidget(chips);
  layout->addSpacing(14);
  layout->addWidget(plainLabel(QStringLiteral("开始：") +
                                   (record.startedAt ? records::enterpriseDate(*record.startedAt)
                                                     : QStringLiteral("时间未记录")),
                               view, c.onSurface, false, 0, QStringLiteral("automatic-record-start")));
  // Running is tested before the end time, so a stored end time is not shown for a record still in
  // progress.
  layout->addWidget(plainLabel(QStringLiteral("结束：") +
                                   (running ? QStringLiteral("尚未结束")
                                    : record.endedAt ? records::enterpriseDate(*record.endedAt)
                                                     : QStringLiteral("时间未记录")),
                               view, c.onSurface, false, 0, QStringLiteral("automatic-record-end")));
  layout->addSpacing(12);
  const AutomaticLegacyForm form = automaticLegacyForm(record.automaticRecord);
  // Without parameter rows a sentence replaces the table, so the reader does not face an empty
  // frame.
  if (form.fields.empty()) {
    layout->addSpacing(16);
    layout->addWidget(plainLabel(QStringLiteral("此记录尚未保存可展示的运行参数"), view, muted(), false, 0,
                                 QStringLiteral("automatic-record-no-parameters")));
    layout->addSpacing(16);
  } else {
    auto *table = new EnterpriseRecordValueTable(form.fields, form.values, true, view);
    table->setObjectName(QStringLiteral("automatic-record-values"));
    layout->addWidget(table);
  }
  return view;
}

QWidget *WorkBusinessAutomaticRecordPage::technicalDetails(const AiFacilityAutomaticRecord &record, QWidget *parent) {
  return WorkBusinessAutomaticRecords::detailView(record, parent);
}

// ---- pages ----

namespace {

// Builds a page with a back button, a heading and the scrolling panel. The page has no parent, so
// the caller or the surface that shows it must take it over.
QWidget *titledPage(const QString &title, const QString &name, WorkBusinessAutomaticRecordsInput input,
                    std::function<void(QWidget *page, WorkBusinessAutomaticRecordsInput &)> adapt) {
  auto *page = new QWidget;
  page->setObjectName(name);
  page->setWindowTitle(title);
  auto *layout = new QVBoxLayout(page);
  layout->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace16);
  auto *bar = new QHBoxLayout;
  auto *back = new kit::Button(QString(), kit::ButtonVariant::Icon, page);
  back->setObjectName(name + QStringLiteral("-back"));
  back->setIcon(kit::lineIcon(kit::Icon::ArrowBack, kit::Theme::current().colors().onSurface, 20));
  back->setToolTip(kit::texts::back());
  back->setAccessibleName(kit::texts::back());
  QObject::connect(back, &QAbstractButton::clicked, page, [page] { popBusinessPage(page); });
  bar->addWidget(back);
  auto *heading = new QLabel(title, page);
  heading->setFont(kit::Theme::current().font(kit::TextRole::TitleLarge));
  bar->addWidget(heading, 1);
  layout->addLayout(bar);
  // Runs when the page exists but before the panel does. The picker's callback needs the page in
  // order to close it, and the panel starts loading in its constructor and builds rows according
  // to onPick.
  if (adapt) adapt(page, input);
  auto *scroll = new QScrollArea(page);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Created without a parent; the scroll area takes ownership.
  scroll->setWidget(new WorkBusinessAutomaticRecords(std::move(input)));
  layout->addWidget(scroll, 1);
  return page;
}

}  // namespace

// Shows the panel as a picker and waits for the page to close. The result is the chosen record id,
// or nothing when the page was closed without a choice.
QCoro::Task<std::optional<qint64>> pickAutomaticRecord(QWidget *context, WorkBusinessAutomaticRecordsInput input) {
  // Picking does not open a record, so the form builder is dropped. Compact mode is switched off
  // so that an empty list gets its full explanation.
  input.automaticForm = {};
  input.compact = false;
  const QVariant chosen = co_await openBusinessDetailSurface(context, [input] {
    return titledPage(QStringLiteral("选择要补充的自动运行记录"), QStringLiteral("automatic-record-picker"), input,
                      [](QWidget *page, WorkBusinessAutomaticRecordsInput &in) {
                        const QPointer<QWidget> target(page);
                        in.onPick = [target](const AiFacilityAutomaticRecord &record) {
                          // Closing the page with a value is what ends the wait below; the
                          // QPointer covers a page that is already gone.
                          if (target) popBusinessPage(target, QVariant::fromValue(record.id));
                        };
                      });
  });
  // Closing with the back button passes no value, which arrives as an invalid variant. Ids of 0 or
  // less are treated as no choice.
  if (!chosen.isValid() || chosen.toLongLong() <= 0) co_return std::nullopt;
  co_return chosen.toLongLong();
}

QWidget *automaticRecordsPage(WorkBusinessAutomaticRecordsInput input, const QString &title) {
  // A leftover pick callback would turn the rows into pick rows, so it is cleared and a click
  // opens the record.
  input.onPick = {};
  return titledPage(title.isEmpty() ? QStringLiteral("设备自动运行记录") : title, QStringLiteral("automatic-records-page"),
                    std::move(input), {});
}

}  // namespace veltro::business
