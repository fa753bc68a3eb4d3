/*
 * Lets a user choose operating records or reports, generates them through the repository, and then
 * either saves the result as a file or shows it in a print preview. Two action bars build a
 * request and open the dialog, whose content widget keeps the choices in an OperationDeliveryState
 * and redraws its controls from that state whenever it changes. Running the dialog awaits the
 * state's delivery and then branches on the request's print flag: a saved file is offered in a
 * snack bar, while a print document goes to a page pushed on a navigator. The bar for one document
 * can also share it through a replaceable sheet. Most waits are followed by a guard check, because
 * the widget may be gone when the coroutine resumes.
 */
#include "business/widgets/operation_delivery420.h"

#include "foundation/activity/activity_registry.h"
#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "files/services/authenticated_file_download_service.h"
#include "records/services/operation_record_print_layout425.h"
#include "business/widgets/business_detail_surface.h"
#include "files/widgets/html_document_share.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/check_box.h"
#include "kit/chip.h"
#include "kit/date_pickers.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/fit_scroll_area.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/navigator.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/web_view_host.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcOperationDelivery, "veltro.business.operationDelivery")

namespace veltro::business {

namespace {

// The same value as QDialog::Accepted, so the dialog ends as accepted here and as
// QDialog::Rejected from the cancel button.
constexpr int kDone = 1;

// A missing id and a JSON null both give an empty string, so callers need no null check of their
// own.
QString idOf(const Json &record) {
  const Json *id = json::find(record, "id");
  return id && !id->is_null() ? json::textOf(*id) : QString();
}

// Treats a missing key like a JSON null. Callers test the empty result to choose a fallback, such
// as the title "运行记录".
QString textOf(const Json &record, const char *key) {
  const Json *value = json::find(record, key);
  return value && !value->is_null() ? json::textOf(*value) : QString();
}

// Record titles and error messages pass through here. Plain text format matters because QLabel
// otherwise guesses, and a title containing markup would be rendered as rich text. The key becomes
// the object name.
QLabel *plainLabel(const QString &text, const QString &key, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(key);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// Stands in when the services carry no save function. An empty result is passed on unchanged, and
// run() turns it into the message that the file could not be saved.
QCoro::Task<std::optional<QString>> defaultSave(QByteArray bytes, QString name) {
  co_return co_await files::savePublicFileBytesToPath(std::move(bytes), std::move(name));
}

void offerOpen(QWidget *anchor, const QString &path, const QString &name, std::function<bool(const QString &)> open) {
  kit::SnackBarOptions options;
  options.kind = kit::SnackBarKind::Success;
  // Never opened by itself: the user decides, and an executable type is not offered at all.
  if (!files::isExecutableFileName(name)) {
    options.actionLabel = kit::texts::open();
    // Path and callback are captured by value because the button can be pressed long after run()
    // has finished and the dialog has closed.
    options.onAction = [path, open] {
      if (open) {
        open(path);
      } else {
        files::launchWithSystemApp(path);
      }
    };
  }
  kit::showSnackBar(anchor, QStringLiteral("已保存：") + name, options);
}

// The coroutines behind the share request's operations: their parameters are their own, so nothing
// of a closure is read after the first wait.
QCoro::Task<QString> publishDocument(std::shared_ptr<records::EnterpriseOperationReports420Repository> repository,
                                     std::function<bool()> isCurrent, QString html, QString title, int days,
                                     std::optional<QString> password) {
  co_return co_await repository->shareHtmlDocument(std::move(html), std::move(title), days, std::move(password),
                                                   std::move(isCurrent));
}

// Asks for one id in exactly one format, replacing whatever formats the options hold by default:
// for "png" the list becomes {"png"}.
QCoro::Task<records::OperationRecordDelivery> documentFile(
    std::shared_ptr<records::EnterpriseOperationReports420Repository> repository, QString id, QString kind, QString format) {
  records::OperationDeliveryOptions options;
  options.formats = {format};
  co_return co_await repository->deliver({id}, kind, options);
}

// The share sheet's file, from the record delivery of that format.
QCoro::Task<files::HtmlShareFile> shareFileOf(std::function<QCoro::Task<records::OperationRecordDelivery>(QString)> make,
                                              QString format) {
  // The callable is a by-value parameter, so it stays alive in this coroutine's frame until the
  // awaited task is done, even if the closure that supplied it is gone.
  records::OperationRecordDelivery delivered = co_await make(std::move(format));
  co_return files::HtmlShareFile{std::move(delivered.bytes), std::move(delivered.name)};
}

QToolButton *roundIconButton(kit::Icon icon, const QString &tooltip, const QString &key, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(key);
  button->setToolTip(tooltip);
  // The button shows only an icon, so the tooltip text also serves as the name that assistive
  // technology reads.
  button->setAccessibleName(tooltip);
  button->setIcon(kit::lineIcon(icon, kit::Theme::current().colors().onSurfaceVariant, 22));
  button->setIconSize(QSize(22, 22));
  button->setAutoRaise(true);
  button->setMinimumSize(kit::tokens::kIconButtonSmallSize, kit::tokens::kIconButtonSmallSize);
  return button;
}

}  // namespace

// ---- dialog ----

OperationDeliveryDialog::OperationDeliveryDialog(std::shared_ptr<records::EnterpriseOperationReports420Repository> repository,
                                                 records::OperationDeliveryRequest request, OperationDeliveryServices services,
                                                 QWidget *parent)
    : QWidget(parent), m_repository(repository), m_services(std::move(services)) {
  setObjectName(QStringLiteral("operation-delivery-content"));
  // Created in the body, not in the initializer list: m_state is declared before m_services, so an
  // initializer would read the clock before m_services was constructed.
  m_state = std::make_unique<records::OperationDeliveryState>(
      std::move(repository), std::move(request), m_services.clock ? *m_services.clock : async::Clock::system());
  // Must come before the first refresh(), which uses the error label, progress bar and both
  // buttons without null checks. That refresh also gives the run button its text, which build()
  // leaves empty.
  build();
  connect(m_state.get(), &records::OperationDeliveryState::changed, this, [this] { refresh(); });
  refresh();
  // A delivery runs up to a minute: an update or an account switch waits for it.
  const QPointer<OperationDeliveryDialog> alive(this);
  // Holds a QPointer instead of a bare this, so the answer is false once the dialog no longer
  // exists.
  const auto busy = [alive] { return alive && alive->m_state->isBusy(); };
  ActivityRegistry::instance().registerOwner(this, ActivityRegistry::Callbacks{
                                                       .busy = busy,
                                                       .reasons = [] { return QStringList{QStringLiteral("operationDelivery.running")}; },
                                                       .identityBusy = busy,
                                                   });
}

// Unregistering in the destructor body matters: the members are still intact here, whereas the
// QPointer in the busy callback is cleared only later, by the base class. A callback running
// between the two would reach a destroyed m_state.
OperationDeliveryDialog::~OperationDeliveryDialog() { ActivityRegistry::instance().unregisterOwner(this); }

// Keeps the preferred width at kWidth whatever the contents ask for; only the height follows the
// layout.
QSize OperationDeliveryDialog::sizeHint() const { return QSize(kWidth, QWidget::sizeHint().height()); }

// Runs once and creates only the sections this request needs, so m_range and m_count may stay
// null. Controls that must follow the state are added to m_controls, and their object names double
// as data: refresh() cuts the outlet id, report id or format out of the name. Renaming a key here
// therefore means changing refresh() too.
void OperationDeliveryDialog::build() {
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *inner = new QWidget;
  m_body = new QVBoxLayout(inner);
  m_body->setContentsMargins(0, 0, 0, 0);
  m_body->setSpacing(kit::tokens::kSpace12);
  // As tall as the choice needs; it scrolls only in a low window.
  auto *scroll = new kit::FitScrollArea(inner, this);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll, 1);
  records::OperationDeliveryState &s = *m_state;
  const records::OperationDeliveryRequest &request = s.request();

  if (s.choosesByFilter()) {
    auto *dates = new QWidget(inner);
    auto *flow = new kit::FlowLayout(dates, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    // Captures by reference because it is called only within build(). The action is copied into
    // the connection, which lives on with the chip.
    const auto dateChip = [&](const QString &label, const QString &key, std::function<void()> action) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Choice, label, dates);
      chip->setObjectName(key);
      connect(chip, &QAbstractButton::clicked, this, [action] { action(); });
      flow->addWidget(chip);
      m_controls.append(chip);
    };
    // No preset stands for no date limit; refresh() marks this chip while the state has no range.
    dateChip(QStringLiteral("全部日期"), QStringLiteral("operation-delivery-dates-all"), [this] { m_state->choosePreset(std::nullopt); });
    dateChip(QStringLiteral("近3天"), QStringLiteral("operation-delivery-dates-3"), [this] { m_state->choosePreset(3); });
    dateChip(QStringLiteral("近7天"), QStringLiteral("operation-delivery-dates-7"), [this] { m_state->choosePreset(7); });
    dateChip(QStringLiteral("自定义"), QStringLiteral("operation-delivery-dates-custom"),
             [this] { async::runDetached(pickCustomRange()); });
    m_body->addWidget(dates);
    m_range = plainLabel(QString(), QStringLiteral("operation-delivery-range"), inner);
    m_body->addWidget(m_range);
    auto *heading = plainLabel(QStringLiteral("排口"), QStringLiteral("operation-delivery-outlets-heading"), inner);
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    m_body->addWidget(heading);
    auto *outlets = new QWidget(inner);
    auto *outletFlow = new kit::FlowLayout(outlets, 8, 8);
    outletFlow->setContentsMargins(0, 0, 0, 0);
    auto *all = new kit::Chip(kit::Chip::Kind::Filter, QStringLiteral("全部排口"), outlets);
    all->setObjectName(QStringLiteral("operation-delivery-outlets-all"));
    // An empty outlet choice means all outlets, so this chip clears the set instead of adding
    // every id to it.
    connect(all, &QAbstractButton::clicked, this, [this] { m_state->clearOutlets(); });
    outletFlow->addWidget(all);
    m_controls.append(all);
    for (const auto &[id, name] : s.outlets()) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Filter, name, outlets);
      chip->setObjectName(QStringLiteral("operation-delivery-outlet-") + id);
      // The new value comes from the state, not from the chip's own look: if the set holds "7",
      // clicking outlet "7" sends false and removes it, and the next click sends true.
      connect(chip, &QAbstractButton::clicked, this, [this, id] { m_state->setOutlet(id, !m_state->chosenOutlets().contains(id)); });
      outletFlow->addWidget(chip);
      m_controls.append(chip);
    }
    m_body->addWidget(outlets);
  }
  if (s.isReports() && !s.isFixed()) {
    auto *list = new QScrollArea(inner);
    list->setObjectName(QStringLiteral("operation-delivery-reports"));
    // The fixed height keeps the dialog from growing with the number of reports; the rows scroll
    // inside the list.
    list->setFixedHeight(kit::tokens::kOperationDelivery420ListHeight);
    list->setWidgetResizable(true);
    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    for (const Json &report : request.records) {
      const QString id = idOf(report);
      auto *box = new kit::CheckBox(textOf(report, "dateFrom") + QStringLiteral(" 至 ") + textOf(report, "dateTo") +
                                        QStringLiteral("｜") + textOf(report, "title"),
                                    rows);
      box->setObjectName(QStringLiteral("operation-delivery-report-") + id);
      // This signal fires for programmatic changes as well as clicks, which is why refresh()
      // blocks signals while it sets the box.
      connect(box, &QCheckBox::toggled, this, [this, id](bool on) { m_state->setSelected(id, on); });
      column->addWidget(box);
      m_controls.append(box);
    }
    column->addStretch(1);
    list->setWidget(rows);
    m_body->addWidget(list);
  }
  // With a fixed selection there is nothing to tick, so one line states what will be delivered:
  // the record's title for a single document, or for three chosen records "已选 3 份记录".
  if (s.isFixed()) {
    QString line;
    if (request.single) {
      line = request.records.isEmpty() ? QString() : textOf(request.records.first(), "title");
      if (line.isEmpty()) line = QStringLiteral("运行记录");
    } else {
      line = QStringLiteral("已选 %1 份记录").arg(s.selected().size());
    }
    m_body->addWidget(plainLabel(line, QStringLiteral("operation-delivery-fixed"), inner));
  }
  // Print mode offers no format choice, since its result is read as HTML for the preview.
  if (!request.print) {
    auto *formats = new QWidget(inner);
    auto *flow = new kit::FlowLayout(formats, 8, 8);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const QString &format : {QStringLiteral("pdf"), QStringLiteral("png")}) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Filter, format.toUpper(), formats);
      chip->setObjectName(QStringLiteral("operation-delivery-format-") + format);
      connect(chip, &QAbstractButton::clicked, this, [this, format] {
        m_state->setFormat(format, !m_state->formats().contains(format));
        refresh();  // a refused deselection puts the chip back
      });
      flow->addWidget(chip);
      m_controls.append(chip);
    }
    m_body->addWidget(formats);
  }
  if (!request.single) {
    m_count = plainLabel(QString(), QStringLiteral("operation-delivery-count"), inner);
    m_body->addWidget(m_count);
  }
  m_error = plainLabel(QString(), QStringLiteral("operation-delivery-error"), inner);
  kit::setTextColor(m_error, QStringLiteral("error"));
  m_body->addWidget(m_error);
  m_progress = new QProgressBar(inner);
  m_progress->setObjectName(QStringLiteral("operation-delivery-progress"));
  // An equal minimum and maximum of zero puts QProgressBar in its indeterminate mode, as no
  // percentage is known during a delivery.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  m_body->addWidget(m_progress);
  m_body->addStretch(1);

  // Parented to the dialog content and added to the outer layout, so the buttons stay visible
  // while the choices above them scroll.
  auto *actions = new QWidget(this);
  auto *row = new QHBoxLayout(actions);
  row->setContentsMargins(0, kit::tokens::kSpace8, 0, 0);
  row->addStretch(1);
  m_cancel = new kit::Button(kit::texts::cancel(), kit::ButtonVariant::Text, actions);
  m_cancel->setObjectName(QStringLiteral("operation-delivery-cancel"));
  connect(m_cancel, &QPushButton::clicked, this, [this] {
    if (onFinish) onFinish(QDialog::Rejected);
  });
  row->addWidget(m_cancel);
  m_run = new kit::Button(QString(), kit::ButtonVariant::Filled, actions);
  m_run->setObjectName(QStringLiteral("operation-delivery-run"));
  m_run->setDefault(true);
  connect(m_run, &QPushButton::clicked, this, [this] { async::runDetached(run()); });
  row->addWidget(m_run);
  outer->addWidget(actions);
}

// Copies the state into the widgets and never the other way round, so it can be called at any time
// after build(). It runs on each change of the state, once at construction and after every click
// on a format chip.
void OperationDeliveryDialog::refresh() {
  const records::OperationDeliveryState &s = *m_state;
  const bool busy = s.isBusy();
  if (s.choosesByFilter()) {
    for (QWidget *control : std::as_const(m_controls)) {
      auto *chip = qobject_cast<kit::Chip *>(control);
      if (!chip) continue;
      const QString key = chip->objectName();
      if (key == u"operation-delivery-dates-all") chip->setSelected(!s.range());
      // The preset is compared as an optional, so without one both this test and the one for 7 are
      // false.
      if (key == u"operation-delivery-dates-3") chip->setSelected(s.preset() == 3);
      if (key == u"operation-delivery-dates-7") chip->setSelected(s.preset() == 7);
      // A range without a preset can only be one the user picked. With preset 7 the chip for seven
      // days is marked and this one is not.
      if (key == u"operation-delivery-dates-custom") chip->setSelected(s.range() && !s.preset());
      if (key == u"operation-delivery-outlets-all") chip->setSelected(s.chosenOutlets().isEmpty());
      // The trailing hyphen keeps the "operation-delivery-outlets-all" chip out of this branch:
      // after "outlet" its name continues with "s", so it is not mistaken for an outlet whose id
      // is "all".
      if (key.startsWith(u"operation-delivery-outlet-")) {
        chip->setSelected(s.chosenOutlets().contains(key.mid(QStringLiteral("operation-delivery-outlet-").size())));
      }
    }
    m_range->setVisible(s.range().has_value());
    if (s.range()) {
      m_range->setText(s.range()->first.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 至 ") +
                       s.range()->last.toString(QStringLiteral("yyyy-MM-dd")));
    }
  }
  // Stands outside the filter branch because format chips and report boxes also exist in requests
  // that do not choose by date and outlet.
  for (QWidget *control : std::as_const(m_controls)) {
    if (auto *chip = qobject_cast<kit::Chip *>(control); chip && chip->objectName().startsWith(u"operation-delivery-format-")) {
      chip->setSelected(s.formats().contains(chip->objectName().mid(QStringLiteral("operation-delivery-format-").size())));
    }
    if (auto *box = qobject_cast<QCheckBox *>(control)) {
      // Without the blocker, setChecked() would emit toggled and call setSelected() on the state
      // from inside the redraw of that same state.
      const QSignalBlocker block(box);
      box->setChecked(s.selected().contains(box->objectName().mid(QStringLiteral("operation-delivery-report-").size())));
    }
    // Locks the choices during a run, so what is on screen keeps matching what is being generated.
    control->setEnabled(!busy);
  }
  if (m_count) m_count->setText(QStringLiteral("共 %1 份").arg(s.count()));
  m_error->setVisible(s.error().has_value());
  m_error->setText(s.error().value_or(QString()));
  m_progress->setVisible(busy);
  m_run->setText(busy ? QStringLiteral("正在生成") : (s.request().print ? QStringLiteral("打开打印预览") : QStringLiteral("导出")));
  m_run->setEnabled(s.canRun());
  m_cancel->setEnabled(!busy);
}

// Awaits the date picker and hands the result to the state, whose change signal redraws the chips.
// Dismissing the picker leaves the earlier range or preset as it was.
QCoro::Task<> OperationDeliveryDialog::pickCustomRange() {
  const async::Guard guard(this);
  std::optional<kit::DateRangeChoice> initial;
  // A range that came from a preset is offered as the starting point too, so the user can adjust
  // it.
  if (m_state->range()) initial = kit::DateRangeChoice{m_state->range()->first, m_state->range()->last};
  const QDateTime now = m_services.clock ? m_services.clock->nowUtc() : QDateTime::currentDateTimeUtc();
  // Selectable days run from the start of 2000 to 366 days after the current UTC day, so somewhat
  // more than a year ahead can be chosen.
  const std::optional<kit::DateRangeChoice> picked =
      co_await kit::showDateRangePicker(this, initial, QDate(2000, 1, 1), now.addDays(366).date());
  if (!guard || !picked) co_return;
  m_state->chooseRange({picked->first, picked->last});
}

// Awaits the delivery, then takes one of two ways. Printing closes the dialog before the preview
// opens; exporting closes it only after the file has been saved. A failed save leaves the dialog
// open with an error, so the user can try again, which starts again from the state's run().
QCoro::Task<> OperationDeliveryDialog::run() {
  const async::Guard guard(this);
  // Checked here as well as through the button's enabled state, because this method is public and
  // can be called without the button.
  if (!m_state->canRun()) co_return;
  const std::optional<records::OperationRecordDelivery> delivery = co_await m_state->run();
  if (!guard || !delivery) co_return;
  if (m_state->request().print) {
    // The preview opens where the dialog was opened; the dialog closes first.
    const QPointer<QWidget> navigator = previewNavigator ? previewNavigator : QPointer<QWidget>(kit::Navigator::of(this));
    const QString html = QString::fromUtf8(delivery->bytes);
    const QString pdf = m_services.printToPdf;
    if (onFinish) onFinish(kDone);
    if (navigator) co_await showOperationRecordPrint420(navigator.data(), html, pdf);
    co_return;
  }
  // A copy kept in the coroutine frame, so the callable outlives the dialog should that close
  // during the save.
  const auto save = m_services.save ? m_services.save : defaultSave;
  std::optional<QString> path;
  // A save can fail in two ways: an exception is turned into text by the shared error helper,
  // while an empty path gets the fixed message below. Both appear in the dialog's error label.
  try {
    path = co_await save(delivery->bytes, delivery->name);
  } catch (...) {
    if (guard) m_state->setError(records::operationDeliveryErrorText(std::current_exception()));
    co_return;
  }
  if (!guard) co_return;
  if (!path) {
    m_state->setError(QStringLiteral("文件未能保存，请检查磁盘空间后重试"));
    co_return;
  }
  QWidget *anchor = window();
  // Shown before onFinish, which must stay last because it closes the dialog this object belongs
  // to.
  offerOpen(anchor, *path, delivery->name, m_services.open);
  if (onFinish) onFinish(kDone);
}

// Wraps the delivery content in a dialog and waits until it closes. Without a context or a
// repository it returns at once and shows nothing.
QCoro::Task<> openOperationDelivery420(QWidget *context, std::shared_ptr<records::EnterpriseOperationReports420Repository> repository,
                                       records::OperationDeliveryRequest request, OperationDeliveryServices services) {
  if (!context || !repository) co_return;
  auto *dialog = new kit::Dialog(context);
  dialog->setObjectName(QStringLiteral("operation-delivery420"));
  auto *content = new OperationDeliveryDialog(std::move(repository), std::move(request), std::move(services));
  // The title is worked out by the state, so the content has to be constructed before the dialog
  // can be labelled.
  dialog->setTitle(content->state().title());
  dialog->titleLabel()->setObjectName(QStringLiteral("operation-delivery-title"));
  dialog->setContent(content);
  // The window's width less the inset, raised to the floor and then capped at 640. If the
  // subtraction gives 500 and the floor is lower, the minimum is 500; if it gives 1200, it is 640.
  dialog->setMinimumWidth(
      std::min(OperationDeliveryDialog::kWidth,
               std::max(kit::tokens::kOperationDelivery420DialogMinWidthFloor,
                        context->window()->width() - kit::tokens::kOperationDelivery420WindowInset)));
  // Inside a business detail surface the preview stacks on the surface's pages.
  if (BusinessDetailHost *surface = BusinessDetailHost::of(context)) {
    content->previewNavigator = surface->navigator();
  } else {
    content->previewNavigator = kit::Navigator::of(context);
  }
  const QPointer<kit::Dialog> alive(dialog);
  // The content stores this callback, so it holds the dialog weakly; a call after the dialog has
  // gone does nothing.
  content->onFinish = [alive](int code) {
    if (alive) alive->done(code);
  };
  co_await kit::DialogHost::exec(dialog);
}

// ---- print preview ----

OperationRecordPrintPage::OperationRecordPrintPage(const QString &html, QString printToPdf, QWidget *parent)
    : QWidget(parent), m_html(records::operationRecordPrintLayout425(html)), m_printToPdf(std::move(printToPdf)) {
  // The HTML was already converted to the print layout in the initializer list, so the web view
  // and layoutHtml() work from the same text.
  setObjectName(QStringLiteral("operation-print-preview"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("打印预览"));
  m_print = new kit::Button(QStringLiteral("打印"), kit::ButtonVariant::Text, bar);
  m_print->setObjectName(QStringLiteral("operation-print-button"));
  m_print->setIcon(kit::lineIcon(kit::Icon::Print, kit::Theme::current().colors().primary, 18));
  connect(m_print, &QPushButton::clicked, this, [this] { async::runDetached(print()); });
  bar->setActions({m_print});
  layout->addWidget(bar);
  kit::WebViewSettings settings;
  settings.feature = QStringLiteral("record_print");
  // The page is the server's: shown without scripts, and printed by the view, not by the page.
  settings.scriptsEnabled = false;
  settings.bridge = false;
  settings.loadTimeout = std::chrono::seconds(30);
  m_host = new kit::WebViewHost(settings, this);
  // Connected before loadHtml() is called, so the signal cannot be missed. Printing stays disabled
  // until it arrives.
  connect(m_host, &kit::WebViewHost::ready, this, [this] {
    m_loaded = true;
    refresh();
  });
  layout->addWidget(m_host, 1);
  m_host->loadHtml(m_html.toUtf8());
  refresh();
}

// Printing needs a loaded page and no print already under way; print() repeats the same test for
// callers that do not come through the button.
void OperationRecordPrintPage::refresh() { m_print->setEnabled(m_loaded && !m_printing); }

// Marks the page as printing before the wait, so a second call returns at once, and clears the
// mark afterwards. Of the possible outcomes only Failed produces a message; the others end
// silently.
QCoro::Task<> OperationRecordPrintPage::print() {
  if (!m_loaded || m_printing) co_return;
  const async::Guard guard(this);
  m_printing = true;
  refresh();
  platform::WebPrintRequest request;
  request.pdfPath = m_printToPdf;
  request.documentName = QStringLiteral("运行记录");
  const platform::WebPrintOutcome outcome = co_await m_host->print(request);
  // The page may have been closed during the print, so neither the snack bar nor the flags may be
  // touched before this check.
  if (!guard) co_return;
  if (outcome == platform::WebPrintOutcome::Failed) {
    kit::SnackBarOptions options;
    options.duration = std::chrono::seconds(4);
    options.kind = kit::SnackBarKind::Error;
    kit::showSnackBar(this, QString::fromUtf16(kPrintFailedText), options);
  }
  m_printing = false;
  refresh();
}

QCoro::Task<> showOperationRecordPrint420(QWidget *context, QString html, QString printToPdf) {
  // The context may itself be the navigator, as when run() passes previewNavigator, or any widget
  // inside one. The cast handles the first case and also accepts null; the lookup handles the
  // second.
  kit::Navigator *navigator = qobject_cast<kit::Navigator *>(context);
  if (!navigator && context) navigator = kit::Navigator::of(context);
  if (!navigator) co_return;
  auto *page = new OperationRecordPrintPage(html, std::move(printToPdf));
  // Waits until the page is popped, so a caller awaiting this function resumes when the preview
  // has closed.
  co_await navigator->pushForResult(page, kit::RouteSettings{QStringLiteral("operation-print-preview"), {}, {}, {}});
}

// ---- action bars ----

OperationRecordDeliveryActions420::OperationRecordDeliveryActions420(
    std::shared_ptr<records::EnterpriseOperationReports420Repository> repository, QList<Json> records, QString kind,
    QStringList ids, OperationDeliveryServices services, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("operation-delivery-actions420"));
  auto *flow = new kit::FlowLayout(this, 4, 4);
  flow->setContentsMargins(0, 0, 0, 0);
  const kit::ColorScheme &colors = kit::Theme::current().colors();
  // One pass builds the export button and the other the print button; the flag also travels in the
  // request, where it decides which way the dialog's run() goes.
  for (const bool print : {false, true}) {
    auto *button = new kit::Button(print ? QStringLiteral("打印") : QStringLiteral("导出"), kit::ButtonVariant::Text, this);
    button->setObjectName(print ? QStringLiteral("operation-print420") : QStringLiteral("operation-export420"));
    button->setIcon(kit::lineIcon(print ? kit::Icon::Print : kit::Icon::Download, colors.primary, 18));
    // This class has no members of its own: the repository, records, ids and services live as
    // copies inside each button's connection.
    connect(button, &QPushButton::clicked, this, [this, repository, records, kind, ids, services, print] {
      records::OperationDeliveryRequest request{ids, kind, records, print, false};
      async::runDetached(openOperationDelivery420(this, repository, request, services));
    });
    flow->addWidget(button);
  }
}

OperationDocumentActions420::OperationDocumentActions420(
    std::shared_ptr<records::EnterpriseOperationReports420Repository> repository, Json document, QString html, QString kind,
    std::function<bool()> isCurrent, OperationDeliveryServices services, QWidget *parent)
    : QWidget(parent),
      m_repository(std::move(repository)),
      m_document(std::move(document)),
      m_html(std::move(html)),
      m_kind(std::move(kind)),
      m_isCurrent(std::move(isCurrent)),
      m_services(std::move(services)) {
  setObjectName(QStringLiteral("operation-document-actions420"));
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const QString id = idOf(m_document);
  for (const bool print : {false, true}) {
    QToolButton *button = roundIconButton(print ? kit::Icon::Print : kit::Icon::Download,
                                          print ? QStringLiteral("打印本份") : QStringLiteral("导出本份"),
                                          print ? QStringLiteral("operation-document-print420")
                                                : QStringLiteral("operation-document-export420"),
                                          this);
    connect(button, &QToolButton::clicked, this, [this, id, print] {
      // Built at click time from the members, with this one document as the whole selection and
      // the last flag set, unlike in the bar for a set of records.
      records::OperationDeliveryRequest request{{id}, m_kind, {m_document}, print, true};
      async::runDetached(openOperationDelivery420(this, m_repository, request, m_services));
    });
    row->addWidget(button);
  }
  m_share = roundIconButton(kit::Icon::Share, QStringLiteral("分享本份"), QStringLiteral("operation-document-share420"), this);
  connect(static_cast<QToolButton *>(m_share), &QToolButton::clicked, this, [this] { async::runDetached(share()); });
  row->addWidget(m_share);
  // Assigns m_html to itself, which changes nothing, but sets the share button's initial
  // visibility. It must follow the creation of m_share, which setHtml() uses without a check.
  setHtml(m_html);
}

// Call this when the document arrives or changes. An empty text hides the share button again.
void OperationDocumentActions420::setHtml(const QString &html) {
  m_html = html;
  m_share->setVisible(offersSharing());
}

// Sharing needs all three: an identity check, a loaded document and a repository to publish
// through. The button's visibility and share() both rely on this one test.
bool OperationDocumentActions420::offersSharing() const {
  return bool(m_isCurrent) && !m_html.isEmpty() && bool(m_repository);
}

QCoro::Task<> OperationDocumentActions420::share() {
  if (!offersSharing()) co_return;
  // The closures below capture these local copies and not this, so the sheet can still publish or
  // create a file after the bar has been destroyed.
  const std::shared_ptr<records::EnterpriseOperationReports420Repository> repository = m_repository;
  const std::function<bool()> isCurrent = m_isCurrent;
  HtmlShareRequest request;
  request.html = m_html;
  request.title = textOf(m_document, "title");
  if (request.title.isEmpty()) request.title = QStringLiteral("运行记录");
  request.isCurrent = isCurrent;
  // An ordinary function that returns the task of a separate coroutine. Were the lambda itself a
  // coroutine, its captures would be lost if the closure were destroyed during a wait.
  request.publish = [repository, isCurrent](QString html, QString title, int days, std::optional<QString> password) {
    return publishDocument(repository, isCurrent, std::move(html), std::move(title), days, std::move(password));
  };
  const QString id = idOf(m_document);
  const QString kind = m_kind;
  request.createFile = [repository, id, kind](QString format) { return documentFile(repository, id, kind, std::move(format)); };
  const HtmlDocumentShare sheet = m_services.share ? m_services.share : showRecordHtmlShare;
  co_await sheet(this, std::move(request));
}

// ---- the share sheet ----

QCoro::Task<> showRecordHtmlShare(QWidget *context, HtmlShareRequest request) {
  if (!context) co_return;
  files::HtmlShareCreateFile createFile;
  // Left empty when the request cannot create files. Otherwise the wrapper converts each record
  // delivery into the file type the sheet expects, keeping its bytes and name.
  if (request.createFile) {
    createFile = [make = request.createFile](QString format) { return shareFileOf(make, std::move(format)); };
  }
  // The request is a by-value parameter, so its text and callbacks stay alive in this coroutine's
  // frame for as long as the sheet is awaited.
  co_await files::showHtmlDocumentShare(context, request.html, request.isCurrent, request.publish, request.title,
                                        std::move(createFile));
}

}  // namespace veltro::business
