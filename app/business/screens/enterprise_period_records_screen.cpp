/*
 * Lists the records of one period on a stack of four pages and lets the user open a record or
 * review the period. The records state holds the data and runs the work; its changed signal and
 * the identity listener both lead to rebuild(), which picks the page and refills it. The rows go
 * through a keyed model into row widgets, and a click returns to the state with the record id
 * carried in the widget's object name. The index numbers in rebuild() depend on the order in which
 * the constructor adds the pages.
 */
#include "business/screens/enterprise_period_records_screen.h"

#include "foundation/async/guarded.h"
#include "business/widgets/enterprise_business_ui.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/model_row_view.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

namespace {

// Plain text format shows markup characters in record titles and error messages literally. A
// pixelSize of 0 keeps the inherited font; a positive one, such as 22 for the heading, also makes
// the text semi-bold.
QLabel *textLabel(const QString &text, const QString &key, QWidget *parent, int pixelSize = 0) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(key);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  if (pixelSize > 0) {
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
  }
  return label;
}

// One record of the period: a document icon and a chevron when it may be opened, a lock otherwise.
class PeriodRow : public QAbstractButton {
 public:
  explicit PeriodRow(QWidget *parent) : QAbstractButton(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace10, kit::tokens::kSpace12, kit::tokens::kSpace10);
    row->setSpacing(kit::tokens::kSpace12);
    m_icon = new QLabel(this);
    row->addWidget(m_icon);
    auto *texts = new QVBoxLayout;
    m_title = textLabel(QString(), QStringLiteral("period-record-title"), this);
    kit::setTextColor(m_title, QStringLiteral("onSurface"));
    m_subtitle = textLabel(QString(), QStringLiteral("period-record-subtitle"), this);
    kit::setTextColor(m_subtitle, QStringLiteral("onSurfaceVariant"));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    m_chevron = new QLabel(this);
    row->addWidget(m_chevron);
    // Lets presses on the icon and the texts reach the button itself; otherwise a label could be
    // the target of the click. Must stay after the last child is created, as it covers only
    // children that exist by now.
    for (QWidget *child : findChildren<QWidget *>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  // Fills the row from the model and sets every record-dependent part in both cases, so a row that
  // turns unavailable loses its chevron and its click. This overload hides QWidget::show() for
  // calls through a PeriodRow pointer.
  void show(const QModelIndex &index) {
    const bool available = index.data(PeriodRecordRowModel::AvailableRole).toBool();
    // The name is also data: the click handler cuts the id back out of it, so the prefix must
    // match the one there.
    setObjectName(QStringLiteral("period-record-") + index.data(PeriodRecordRowModel::IdRole).toString());
    const kit::ColorScheme &colors = kit::Theme::current().colors();
    m_icon->setPixmap(kit::lineIcon(available ? kit::Icon::Description : kit::Icon::Lock, colors.onSurfaceVariant, 22).pixmap(22, 22));
    m_title->setText(index.data(PeriodRecordRowModel::TitleRole).toString());
    m_subtitle->setText(index.data(PeriodRecordRowModel::SubtitleRole).toString());
    m_chevron->setPixmap(available ? kit::lineIcon(kit::Icon::ChevronRight, colors.onSurfaceVariant, 22).pixmap(22, 22) : QPixmap());
    // A disabled button emits no clicked signal, and this is what keeps a locked record from being
    // opened.
    setEnabled(available);
    setAccessibleName(m_title->text());
  }
  [[nodiscard]] QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  // QAbstractButton leaves painting to its subclasses. The labels draw themselves, so only the
  // separator is painted: at a height of 48 it fills the pixel row y = 47.
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.fillRect(QRect(0, height() - 1, width(), 1), kit::Theme::current().colors().outlineVariant);
  }

 private:
  QLabel *m_icon = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  QLabel *m_chevron = nullptr;
};

}  // namespace

// The record id is the row key, so a row's identity follows its record and not its position in the
// list.
PeriodRecordRowModel::PeriodRecordRowModel(QObject *parent)
    : kit::KeyedListModel<records::PeriodRecordRow>([](const records::PeriodRecordRow &row) { return row.id; }, parent) {}

QVariant PeriodRecordRowModel::data(const QModelIndex &index, int role) const {
  // Rejects foreign, out-of-range and child indexes before entry() uses the row number; such a
  // request gets an empty QVariant.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const records::PeriodRecordRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return row.title;
    case SubtitleRole: return row.subtitle;
    case AvailableRole: return row.available;
    case IdRole: return row.id;
    default: return KeyedListModel::data(index, role);
  }
}

// Takes over the state and builds all pages at once; later changes only refill labels and switch
// the visible page. Pages are added in the order changed context (0), loading (1), failure (2),
// records (3), and a page inserted between them shifts the numbers rebuild() uses.
EnterprisePeriodRecordsScreen::EnterprisePeriodRecordsScreen(std::unique_ptr<records::PeriodRecordsState> state,
                                                             QString heading, IdentityListener identity, QWidget *parent)
    : QWidget(parent), m_state(std::move(state)), m_heading(std::move(heading)) {
  setObjectName(QStringLiteral("enterprise-period-records"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("本周期记录"));
  layout->addWidget(bar);
  m_pages = new QStackedWidget(this);
  layout->addWidget(m_pages, 1);

  m_changed = textLabel(kit::texts::contextChanged(), QStringLiteral("period-records-changed"), m_pages);
  m_changed->setAlignment(Qt::AlignCenter);
  m_pages->addWidget(m_changed);

  auto *loading = new QWidget(m_pages);
  auto *loadingColumn = new QVBoxLayout(loading);
  loadingColumn->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24,
                                    kit::tokens::kSpace24);
  // The records page has its own heading and period labels under the same object names, so a
  // lookup by name has to start from the wanted page.
  loadingColumn->addWidget(textLabel(m_heading, QStringLiteral("period-records-heading"), loading, 22));
  m_loadingPeriod = textLabel(QString(), QStringLiteral("period-records-period"), loading);
  loadingColumn->addWidget(m_loadingPeriod);
  m_progress = new QProgressBar(loading);
  m_progress->setObjectName(QStringLiteral("period-records-progress"));
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  loadingColumn->addWidget(m_progress);
  loadingColumn->addStretch(1);
  m_pages->addWidget(loading);

  auto *failed = new QWidget(m_pages);
  auto *failedColumn = new QVBoxLayout(failed);
  failedColumn->addStretch(1);
  m_error = textLabel(QString(), QStringLiteral("period-records-error"), failed);
  m_error->setAlignment(Qt::AlignCenter);
  failedColumn->addWidget(m_error);
  auto *retry = new kit::Button(QStringLiteral("重新读取"), kit::ButtonVariant::Tonal, failed);
  retry->setObjectName(QStringLiteral("period-records-retry"));
  connect(retry, &QPushButton::clicked, this, [this] { m_state->retry(); });
  failedColumn->addWidget(retry, 0, Qt::AlignHCenter);
  failedColumn->addStretch(1);
  m_pages->addWidget(failed);

  auto *scroll = new QScrollArea(m_pages);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // Created without a parent because the scroll area takes ownership in setWidget().
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace24, kit::tokens::kSpace24,
                             kit::tokens::kSpace24);
  column->setSpacing(kit::tokens::kSpace10);
  column->addWidget(textLabel(m_heading, QStringLiteral("period-records-heading"), content, 22));
  m_period = textLabel(QString(), QStringLiteral("period-records-period"), content);
  column->addWidget(m_period);
  m_count = textLabel(QString(), QStringLiteral("period-records-count"), content);
  column->addWidget(m_count);
  auto *chips = new QWidget(content);
  auto *chipRow = new QHBoxLayout(chips);
  chipRow->setContentsMargins(0, 0, 0, 0);
  // The text of both chips is fixed; rebuild() only shows or hides them.
  m_incomplete = new EnterpriseStatus(QStringLiteral("仍有缺失或待补记录"), true, std::nullopt, chips);
  m_incomplete->setObjectName(QStringLiteral("period-records-incomplete"));
  m_abnormal = new EnterpriseStatus(QStringLiteral("含异常情况，需关联事项核实"), true, std::nullopt, chips);
  m_abnormal->setObjectName(QStringLiteral("period-records-abnormal"));
  chipRow->addWidget(m_incomplete);
  chipRow->addWidget(m_abnormal);
  chipRow->addStretch(1);
  column->addWidget(chips);
  m_review = new kit::Button(QString(), kit::ButtonVariant::Filled, content);
  m_review->setObjectName(QStringLiteral("period-records-review"));
  // review() is started detached, so the click handler returns at once; progress and failure come
  // back through the state and are shown by rebuild().
  connect(m_review, &QPushButton::clicked, this, [this] { async::runDetached(m_state->review()); });
  column->addWidget(m_review, 0, Qt::AlignLeft);
  m_reviewError = textLabel(QString(), QStringLiteral("period-records-review-error"), content);
  kit::setTextColor(m_reviewError, QStringLiteral("error"));
  column->addWidget(m_reviewError);
  m_empty = textLabel(QStringLiteral("本周期暂无记录"), QStringLiteral("period-records-empty"), content);
  column->addWidget(m_empty);
  m_model = new PeriodRecordRowModel(this);
  m_rows = new kit::ModelRowView(m_model, content);
  m_rows->setObjectName(QStringLiteral("period-records-rows"));
  // Builds and connects a widget without looking at the record; the updater below fills it in.
  m_rows->setRowFactory([this](const QModelIndex &, QWidget *parent) {
    auto *row = new PeriodRow(parent);
    connect(row, &QAbstractButton::clicked, this, [this, row] {
      // The id is read at click time and not captured, so the handler follows whatever record the
      // row shows by then. The prefix has 14 characters: "period-record-42" gives "42".
      const QString id = row->objectName().mid(QStringLiteral("period-record-").size());
      async::runDetached(m_state->open(id));
    });
    return row;
  });
  // The cast holds because the factory above creates nothing but PeriodRow widgets.
  m_rows->setRowUpdater([](QWidget *row, const QModelIndex &index) { static_cast<PeriodRow *>(row)->show(index); });
  column->addWidget(m_rows);
  column->addStretch(1);
  scroll->setWidget(content);
  m_pages->addWidget(scroll);

  connect(m_state.get(), &records::PeriodRecordsState::changed, this, [this] { rebuild(); });
  // Every notification of the account state checks the identity again.
  if (identity) identity(this, [this] { rebuild(); });
  // Picks the first page and, if the context is current, also starts the load through
  // ensureLoaded().
  rebuild();
}

// The state is a member and is destroyed before the child widgets, which Qt deletes in the base
// destructor; no child may use it while being torn down.
EnterprisePeriodRecordsScreen::~EnterprisePeriodRecordsScreen() = default;

// The checks run from the strongest reason to the weakest: changed context, no outcome yet, failed
// load, records. Each early return leaves the labels of the later pages as they were, which is
// harmless to the view because those pages are not visible.
void EnterprisePeriodRecordsScreen::rebuild() {
  // Tested before ensureLoaded(), so a screen whose context has changed asks for no load and shows
  // none of the records.
  if (!m_state->isCurrent()) {
    m_pages->setCurrentIndex(0);
    return;
  }
  // Reached on every rebuild while the context is current, including those caused by the state's
  // own signal, so it has to tolerate repeated calls.
  m_state->ensureLoaded();
  if (!m_state->hasOutcome()) {
    m_loadingPeriod->setText(m_state->period());
    m_pages->setCurrentIndex(1);
    return;
  }
  if (m_state->loadError()) {
    m_error->setText(*m_state->loadError());
    m_pages->setCurrentIndex(2);
    return;
  }
  m_period->setText(m_state->period());
  m_count->setText(QStringLiteral("已有 %1 份记录").arg(m_state->recordCount()));
  m_incomplete->setVisible(m_state->isIncomplete());
  m_abnormal->setVisible(m_state->hasAbnormality());
  m_review->setVisible(m_state->canReview());
  // While saving, the button stays in place with another text and is disabled, which blocks a
  // second review click.
  m_review->setText(m_state->isSaving() ? kit::texts::saving() : QStringLiteral("核实本周期记录"));
  m_review->setEnabled(!m_state->isSaving());
  // A failed review is reported on the records page itself, so the list stays visible; only a
  // failed load switches to the failure page.
  m_reviewError->setVisible(m_state->reviewError().has_value());
  m_reviewError->setText(m_state->reviewError().value_or(QString()));
  // One snapshot serves both the empty hint and the model, so the two cannot disagree.
  const QList<records::PeriodRecordRow> rows = m_state->rows();
  m_empty->setVisible(rows.isEmpty());
  m_model->setEntries(rows);
  // Switched last, once every label and row holds the new values.
  m_pages->setCurrentIndex(3);
}

}  // namespace veltro::business
