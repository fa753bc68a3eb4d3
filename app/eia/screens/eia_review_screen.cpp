/*
 * Builds a page that takes one of two shapes: a single report when it is opened with a usable
 * result link, or a list of review projects with sign-in, upload and refresh. In the list shape
 * the data lives in a state object; its change signal redraws the widgets, while clicks go back to
 * it as requests. The state is given callbacks for choosing a file, signing in and opening a
 * report, so it needs no widgets of its own for these. Sheets run as coroutines that wait for an
 * answer and then check that the page still exists before touching it. The state is attached once,
 * after the page is first shown.
 */
#include "eia/screens/eia_review_screen.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "eia/models/eia_review_links.h"
#include "account/providers/auth_provider.h"
#include "account/screens/login_dialog.h"
#include "kit/app_style.h"
#include "kit/text_label.h"
#include "kit/bottom_sheet.h"
#include "kit/button.h"
#include "kit/fit_scroll_area.h"
#include "kit/form_field.h"
#include "kit/model_row_view.h"
#include "kit/navigator.h"
#include "kit/progress_ring.h"
#include "kit/route.h"
#include "kit/segmented_button.h"
#include "kit/snack_bar.h"
#include "kit/status_banner.h"
#include "kit/tap_frame.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/unsaved_input_guard.h"
#include "shell/widgets/veltro_app_bar.h"
#include "kit/file_dialogs.h"
#include "foundation/text/shared_texts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

#include <cmath>

namespace veltro::eia {

namespace {

// Holds the chooser shared by all screens as a function-local static, handed out by reference so
// that the setter can assign to it. It starts as an empty function, which the constructor reads as
// "use the file dialog".
EiaReviewScreenState::FileChooser &defaultChooser() {
  static EiaReviewScreenState::FileChooser chooser;
  return chooser;
}

// Asks for one file and gives nullopt when the parent is gone or the dialog returns no path. The
// parent comes as a QPointer by value, so the coroutine keeps its own guarded copy and sees null
// if the widget was destroyed.
QCoro::Task<std::optional<files::PickedFile>> chooseReviewFile(QPointer<QWidget> parent) {
  if (!parent) co_return std::nullopt;
  const QStringList chosen =
      co_await kit::chooseFiles(parent, {.title = QStringLiteral("选择环评文件"),
                                         .purpose = QStringLiteral("eia-review"),
                                         .nameFilter = QStringLiteral("环评文件 (*.zip *.pdf *.docx *.doc)"),
                                         .acceptLabel = kit::texts::choose(),
                                         .objectName = QStringLiteral("eia_review_file_dialog")});
  if (chosen.isEmpty()) co_return std::nullopt;
  // Only the first path counts, even if the dialog returned several. The display name is its last
  // part: "/docs/a/report.pdf" is passed on with the name "report.pdf".
  const QString path = chosen.first();
  co_return files::PickedFile::fromPath(path, QFileInfo(path).fileName());
}

// Compares the exact label text, so these strings must match the labels the projects carry. Any
// other label, a completed or empty one included, gets the neutral colour without complaint.
QString statusColorRole(const QString &status) {
  if (status == u"进行中") return QStringLiteral("primary");
  if (status == u"失败") return QStringLiteral("error");
  return QStringLiteral("onSurfaceVariant");
}

// Makes the rounded status label for both the cards and the project sheet. The colour is worked
// out once here from the text given; a caller that changes the text later must set the colour
// again, as updateCard does.
QLabel *statusPill(const QString &status, QWidget *parent, const QString &name) {
  auto *pill = new QLabel(status, parent);
  pill->setObjectName(name);
  kit::setTextStyle(pill, kit::TextRole::LabelMedium);
  kit::setTextColor(pill, statusColorRole(status));
  kit::setStyleRole(pill, QStringLiteral("chip"));
  pill->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace2, kit::tokens::kSpace8, kit::tokens::kSpace2);
  return pill;
}

// The upload panel: the button to the right of the texts when there is room, else below them.
class UploadPanel : public QFrame {
 public:
  UploadPanel(kit::Button *button, QWidget *parent) : QFrame(parent), m_button(button) {
    setObjectName(QStringLiteral("eia_review_upload_panel"));
    kit::setStyleRole(this, QStringLiteral("card"));
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace14, kit::tokens::kSpace16,
                               kit::tokens::kSpace14);
    m_grid->setHorizontalSpacing(kit::tokens::kSpace16);
    m_grid->setVerticalSpacing(kit::tokens::kSpace8);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(kit::tokens::kSpace4);
    texts->addWidget(kit::textLabel(QStringLiteral("提交环评文件"), kit::TextRole::TitleMedium, this));
    texts->addWidget(kit::textLabel(QStringLiteral("支持 PDF、Word 和 ZIP"), kit::TextRole::BodyMedium, this));
    m_grid->addLayout(texts, 0, 0);
    m_grid->setColumnStretch(0, 1);
    // The button arrives without a parent from the screen, so the panel adopts it before laying it
    // out.
    button->setParent(this);
    // Puts the button into the grid at once, so that the panel is complete before its first resize
    // event.
    place();
  }

 protected:
  void resizeEvent(QResizeEvent *event) override {
    QFrame::resizeEvent(event);
    place();
  }

 private:
  // Chooses the button's cell from the current width and does nothing while the choice stays the
  // same. The limit is inclusive: at 459 the button sits under the texts, at 460 beside them.
  void place() {
    const bool wide = width() >= 460;
    // m_wide starts as false, which is also the narrow answer, so m_placed is needed to let the
    // first call through. Without it a panel that starts narrow would never get its button into
    // the grid.
    if (wide == m_wide && m_placed) return;
    m_placed = true;
    m_wide = wide;
    // Taken out of its old cell first, so the grid does not hold the button in two places. On the
    // first call there is nothing to remove.
    m_grid->removeWidget(m_button);
    if (wide) {
      m_grid->addWidget(m_button, 0, 1, Qt::AlignVCenter);
    } else {
      m_grid->addWidget(m_button, 1, 0, Qt::AlignLeft);
    }
  }

  kit::Button *m_button;
  QGridLayout *m_grid = nullptr;
  bool m_wide = false;
  bool m_placed = false;
};

}  // namespace

// ---- review screen ----

void EiaReviewScreen::setDefaultFileChooser(EiaReviewScreenState::FileChooser chooser) {
  // Affects only screens made afterwards, because each constructor hands its state the chooser set
  // at that time. Passing an empty function brings the file dialog back.
  defaultChooser() = std::move(chooser);
}

// Either embeds one report and stops, or builds the whole project list. In the first case m_state
// and the list widgets are never made, so any handler that can run in both shapes has to test
// m_state first.
EiaReviewScreen::EiaReviewScreen(AppContext &context, EiaReviewInitialTab initialTab, QString resultLink, QString title,
                                 QString routeName, QWidget *parent)
    : QWidget(parent), m_context(context) {
  setObjectName(QStringLiteral("eia-review-screen"));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  setAttribute(Qt::WA_StyledBackground);
  auto *page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);

  // A blank link is not even given to the resolver. A link the resolver turns down ends the same
  // way, with nullopt, and the page then opens as the ordinary project list without a message.
  if (const std::optional<QString> link = resultLink.trimmed().isEmpty() ? std::nullopt
                                                                          : resolveSafeEiaReviewResultUri(resultLink)) {
    // Opened with a finished review's link: the page is that result.
    const QString contextId = context.auth().currentIdentityContextId().value_or(QString()).trimmed();
    // The request takes the session token and identity context as they are at this moment. A
    // missing or blank context becomes "personal", a missing token an empty string, and a blank
    // title the default heading.
    m_directResult = new EiaReviewResultPage(
        context, EiaReviewResultRequest{title.trimmed().isEmpty() ? QStringLiteral("环评审核结果") : title.trimmed(), *link,
                               context.auth().sessionToken().value_or(QString()),
                               contextId.isEmpty() ? QStringLiteral("personal") : contextId, QString()},
        this);
    page->addWidget(m_directResult);
    return;
  }

  // The state is a child of the screen and lives as long as it does. It must exist before the
  // widgets below, since the row view is built on its project model.
  m_state = new EiaReviewScreenState(context.auth(), context.clock(), initialTab, std::move(routeName), this);
  const QPointer<EiaReviewScreen> self(this);
  // The fallback captures the guarded pointer and not the bare screen, so a chooser called after
  // the screen has gone gets a null parent and yields no file.
  m_state->setFileChooser(defaultChooser() ? defaultChooser()
                                           : EiaReviewScreenState::FileChooser([self] { return chooseReviewFile(self.data()); }));
  // The captures of a coroutine lambda live in the closure, not in the coroutine's frame. They are
  // read only before the wait here; a line added after co_await that used them would depend on the
  // closure still existing.
  m_state->setLoginOpener([self, app = &context]() -> QCoro::Task<> {
    if (self) co_await account::showLoginDialog(app, self);
  });
  m_state->setResultOpener([self, app = &context](EiaReviewResultRequest request) -> QCoro::Task<> {
    // The navigator is looked up when a report is opened, not when the screen is built, as the
    // screen may not be inside one yet. Without a navigator the request ends quietly.
    kit::Navigator *navigator = self ? kit::Navigator::of(self) : nullptr;
    if (navigator == nullptr) co_return;
    (void)co_await navigator->pushForResult(new EiaReviewResultPage(*app, std::move(request)));
  });

  auto *bar = new shell::VeltroAppBar(this);
  auto *titleLabel = new QLabel(QStringLiteral("环评智审"), bar);
  titleLabel->setObjectName(QStringLiteral("eia_review_title"));
  kit::setTextStyle(titleLabel, kit::TextRole::TitleLarge);
  // The font is read back after the text style was applied, so bold is added to that style's font.
  // In the other order the style could replace it.
  QFont bold = titleLabel->font();
  bold.setBold(true);
  titleLabel->setFont(bold);
  bar->setTitleWidget(titleLabel);
  m_refresh = new kit::Button(kit::texts::refresh(), kit::ButtonVariant::Text);
  m_refresh->setObjectName(QStringLiteral("eia_review_refresh"));
  m_refresh->setToolTip(QStringLiteral("刷新项目"));
  m_refresh->setAccessibleName(QStringLiteral("刷新项目"));
  connect(m_refresh, &QPushButton::clicked, this, [this] { m_state->refresh(); });
  // A text button in a box of its own (a bare button would be put on the bar's icon circle).
  auto *refreshBox = new QWidget;
  auto *refreshRow = new QHBoxLayout(refreshBox);
  refreshRow->setContentsMargins(0, 0, 0, 0);
  refreshRow->addWidget(m_refresh);
  bar->setActions({refreshBox});
  page->addWidget(bar);

  auto *content = new QWidget;
  content->setObjectName(QStringLiteral("eia_review_content"));
  auto *outer = new QHBoxLayout(content);
  outer->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16, kit::tokens::kSpace24);
  auto *columnHost = new QWidget(content);
  // Caps the column, not the scroll content, so that on a wide window the cards stop growing while
  // the page still fills the space.
  columnHost->setMaximumWidth(kit::tokens::kReviewColumnMaxWidth);
  outer->addWidget(columnHost);
  auto *column = new QVBoxLayout(columnHost);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);

  // Signed out.
  m_signedOut = new QFrame(columnHost);
  m_signedOut->setObjectName(QStringLiteral("eia_review_signed_out"));
  kit::setStyleRole(m_signedOut, QStringLiteral("card"));
  auto *out = new QVBoxLayout(m_signedOut);
  out->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace20, kit::tokens::kSpace20, kit::tokens::kSpace20);
  out->setSpacing(kit::tokens::kSpace8);
  out->addWidget(kit::textLabel(QStringLiteral("登录后查看智审项目"), kit::TextRole::TitleMedium, m_signedOut));
  out->addWidget(
      kit::textLabel(QStringLiteral("项目进度和审核报告会保存在当前账户。"), kit::TextRole::BodyMedium, m_signedOut));
  auto *login = new kit::Button(QStringLiteral("登录"), kit::ButtonVariant::Filled, m_signedOut);
  login->setObjectName(QStringLiteral("eia_review_login"));
  connect(login, &QPushButton::clicked, this, [self, app = &context] {
    if (self) async::runDetached(account::showLoginDialog(app, self));
  });
  out->addWidget(login, 0, Qt::AlignLeft);
  column->addWidget(m_signedOut);

  // Signed in.
  m_signedIn = new QWidget(columnHost);
  auto *in = new QVBoxLayout(m_signedIn);
  in->setContentsMargins(0, 0, 0, 0);
  in->setSpacing(kit::tokens::kSpace12);
  m_uploadButton = new kit::Button(QStringLiteral("选择文件开始智审"), kit::ButtonVariant::Filled);
  m_uploadButton->setObjectName(QStringLiteral("eia_review_upload"));
  // The click goes to the state and does not open the sheet itself. Every upload sheet starts from
  // the uploadSheetRequested signal connected below, whichever control asked for it.
  connect(m_uploadButton, &QPushButton::clicked, this, [this] { m_state->requestUploadSheet(EiaValidationMethod::credits); });
  m_uploadPanel = new UploadPanel(m_uploadButton, m_signedIn);
  in->addWidget(m_uploadPanel);

  m_uploadingCard = new QFrame(m_signedIn);
  m_uploadingCard->setObjectName(QStringLiteral("eia_review_uploading"));
  kit::setStyleRole(m_uploadingCard, QStringLiteral("card"));
  auto *uploading = new QHBoxLayout(m_uploadingCard);
  uploading->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                                kit::tokens::kSpace12);
  uploading->addWidget(new kit::ProgressRing(18, m_uploadingCard));
  uploading->addWidget(kit::textLabel(QStringLiteral("正在上传文件"), kit::TextRole::BodyMedium, m_uploadingCard), 1);
  in->addWidget(m_uploadingCard);

  auto *headerRow = new QHBoxLayout;
  m_header = kit::textLabel(QStringLiteral("智审项目"), kit::TextRole::TitleMedium, m_signedIn,
                            QStringLiteral("eia_review_projects_title"));
  m_count =
      kit::textLabel(QString(), kit::TextRole::BodyMedium, m_signedIn, QStringLiteral("eia_review_project_count"));
  // The count keeps to one line; the heading beside it has the stretch and takes the remaining
  // width.
  m_count->setWordWrap(false);
  kit::setTextColor(m_count, QStringLiteral("onSurfaceVariant"));
  headerRow->addWidget(m_header, 1);
  headerRow->addWidget(m_count);
  in->addLayout(headerRow);

  auto *bannerRow = new QHBoxLayout;
  m_banner = new kit::StatusBanner(m_signedIn);
  m_banner->setObjectName(QStringLiteral("eia_review_error"));
  m_reload = new kit::Button(kit::texts::reload(), kit::ButtonVariant::Text, m_signedIn);
  m_reload->setObjectName(QStringLiteral("eia_review_reload"));
  connect(m_reload, &QPushButton::clicked, this, [this] { m_state->refresh(); });
  bannerRow->addWidget(m_banner, 1);
  bannerRow->addWidget(m_reload);
  in->addLayout(bannerRow);

  m_spinner = new kit::ProgressRing(28, m_signedIn);
  m_spinner->setObjectName(QStringLiteral("eia_review_loading"));
  in->addWidget(m_spinner, 0, Qt::AlignHCenter);

  m_rows = new kit::ModelRowView(&m_state->projects(), m_signedIn);
  m_rows->setObjectName(QStringLiteral("eia_review_projects"));
  m_rows->setSpacing(kit::tokens::kSpace10);
  // The factory makes a card for a new row and the updater refills an existing one. buildCard ends
  // by calling updateCard, so both routes show a row in the same way.
  m_rows->setRowFactory([this](const QModelIndex &index, QWidget *parent) { return buildCard(index, parent); });
  m_rows->setRowUpdater([this](QWidget *row, const QModelIndex &index) { updateCard(row, index); });
  // Activating a row does what the card's button does, for instance opening a finished report,
  // whereas a tap on the card body opens the project sheet.
  connect(m_rows, &kit::ModelRowView::rowActivated, this, [this](const QString &key) { projectAction(key); });
  in->addWidget(m_rows);

  m_empty = new QFrame(m_signedIn);
  m_empty->setObjectName(QStringLiteral("eia_review_empty"));
  auto *empty = new QVBoxLayout(m_empty);
  auto *emptyTitle = kit::textLabel(QStringLiteral("暂无智审项目"), kit::TextRole::TitleSmall, m_empty);
  emptyTitle->setAlignment(Qt::AlignCenter);
  m_emptyText = kit::textLabel(QString(), kit::TextRole::BodyMedium, m_empty, QStringLiteral("eia_review_empty_text"));
  m_emptyText->setAlignment(Qt::AlignCenter);
  empty->addWidget(emptyTitle);
  empty->addWidget(m_emptyText);
  in->addWidget(m_empty);
  column->addWidget(m_signedIn);
  column->addStretch(1);

  auto *scroll = new kit::FitScrollArea(content, this);
  scroll->setObjectName(QStringLiteral("eia_review_scroll"));
  page->addWidget(scroll, 1);

  // Connected only after all widgets exist, because render touches nearly all of them without null
  // checks. The direct call at the end of the constructor supplies the first picture, before any
  // change has been announced.
  connect(m_state, &EiaReviewScreenState::changed, this, &EiaReviewScreen::render);
  connect(m_state, &EiaReviewScreenState::uploadSheetRequested, this,
          [this](EiaValidationMethod method) { async::runDetached(showUploadSheet(method)); });
  // Shows the state's messages. When the state offers the review code, the bar gets a button that
  // asks for the upload sheet with the code method already chosen instead of credits.
  connect(m_state, &EiaReviewScreenState::snackBar, this, [this](const QString &text, bool offerReviewCode) {
    kit::SnackBarOptions options;
    if (offerReviewCode) {
      options.actionLabel = QStringLiteral("使用审核码");
      const QPointer<EiaReviewScreen> page(this);
      // The bar's button may be pressed after the page has closed, so the action checks a guarded
      // pointer before it reaches for the state.
      options.onAction = [page] {
        if (page && page->m_state) page->m_state->requestUploadSheet(EiaValidationMethod::code);
      };
    }
    kit::showSnackBar(this, text, options);
  });
  render();
}

EiaReviewScreen::~EiaReviewScreen() = default;

// Attaches the state on the first show only; hiding and showing the page again does not repeat it.
// A page that holds a direct report has no state and leaves here.
void EiaReviewScreen::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (m_attached || !m_state) return;
  m_attached = true;
  // After the first frame, as the account state may announce changes at once.
  const QPointer<EiaReviewScreen> self(this);
  // Since the screen is the receiver of the queued call, Qt drops the call if the screen is
  // destroyed before the event loop gets to it.
  QMetaObject::invokeMethod(this, [self] {
    if (self) self->m_state->attach();
  }, Qt::QueuedConnection);
}

// F5 refreshes the list and is then used up. On a direct report page it is passed to the base
// class like any other key.
void EiaReviewScreen::keyPressEvent(QKeyEvent *event) {
  if (m_state && event->key() == Qt::Key_F5) {
    m_state->refresh();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Sets every visible part from the state, with no memory of what was shown before, so it can run
// after any change and any number of times. It needs m_state and is therefore wired up only in the
// list shape.
void EiaReviewScreen::render() {
  const EiaReviewScreenState &s = *m_state;
  const bool signedIn = s.isSignedIn();
  m_signedOut->setVisible(!signedIn);
  m_signedIn->setVisible(signedIn);
  m_refresh->setVisible(signedIn);
  m_refresh->setBusy(s.isLoading());
  m_refresh->setEnabled(!s.isLoading());
  // Signed out, the widgets below keep their old contents, but their container is hidden. The next
  // signed-in render sets them all again before they matter.
  if (!signedIn) return;
  const bool canStart = s.canStartReview();
  // Two separate conditions: the panel disappears when the user may not start a review, but during
  // an upload it stays in place with its button disabled and the progress card shown.
  m_uploadPanel->setVisible(canStart);
  m_uploadButton->setEnabled(!s.isUploading());
  m_uploadingCard->setVisible(s.isUploading());
  m_count->setText(s.headerText());
  const bool hasError = s.errorText().has_value();
  if (hasError) {
    m_banner->showError(*s.errorText());
  } else {
    m_banner->clear();
  }
  m_banner->setVisible(hasError);
  m_reload->setVisible(hasError);
  const int rows = m_state->projects().rowCount();
  // Exactly one of spinner, list and empty note is visible. With no rows it is the spinner while
  // loading and the note otherwise; with 3 rows the list stays even during a reload, which then
  // shows only on the refresh button.
  m_spinner->setVisible(s.isLoading() && rows == 0);
  m_rows->setVisible(rows > 0);
  m_empty->setVisible(!s.isLoading() && rows == 0);
  m_emptyText->setText(canStart ? QStringLiteral("上传文件即可开始") : QStringLiteral("当前没有可查看的项目"));
}

// Creates the card's widgets without contents and lets updateCard fill them. The object names
// given here are the link between the two: updateCard finds each child by name and uses it
// unchecked, so a rename must be made in both.
QWidget *EiaReviewScreen::buildCard(const QModelIndex &index, QWidget *parent) {
  // A tap anywhere but its action button opens the project sheet.
  auto *card = new kit::TapFrame(parent);
  kit::setStyleRole(card, QStringLiteral("card"));
  auto *column = new QVBoxLayout(card);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace12, kit::tokens::kSpace16,
                             kit::tokens::kSpace12);
  column->setSpacing(kit::tokens::kSpace6);
  auto *top = new QHBoxLayout;
  auto *name = kit::textLabel(QString(), kit::TextRole::TitleSmall, card, QStringLiteral("name"));
  // Lets mouse events on the project name pass through to the card, so that pressing the title
  // counts as a tap on it.
  name->setAttribute(Qt::WA_TransparentForMouseEvents);
  top->addWidget(name, 1);
  auto *pill = statusPill(QString(), card, QStringLiteral("status"));
  top->addWidget(pill, 0, Qt::AlignTop);
  column->addLayout(top);
  auto *time = kit::textLabel(QString(), kit::TextRole::BodySmall, card, QStringLiteral("time"));
  kit::setTextColor(time, QStringLiteral("onSurfaceVariant"));
  column->addWidget(time);
  auto *bar = new QProgressBar(card);
  bar->setObjectName(QStringLiteral("progress"));
  // The bar counts in thousandths, which makes it move in finer steps than whole percents.
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  bar->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  column->addWidget(bar);
  auto *progress = kit::textLabel(QString(), kit::TextRole::BodySmall, card, QStringLiteral("progress_text"));
  column->addWidget(progress);
  auto *action = new kit::Button(QString(), kit::ButtonVariant::Text, card);
  action->setObjectName(QStringLiteral("action"));
  column->addWidget(action, 0, Qt::AlignRight);
  const QString key = index.data(kit::KeyRole).toString();
  // The id is stored on the card and read when a tap or click happens. The handlers therefore act
  // on the project the card shows at that time, even if updateCard has since given the card
  // another row.
  card->setProperty("projectId", key);
  card->onTap = [this, card] { async::runDetached(showProjectSheet(card->property("projectId").toString())); };
  connect(action, &QPushButton::clicked, this, [this, card] { projectAction(card->property("projectId").toString()); });
  updateCard(card, index);
  return card;
}

// Refills a card from the model row, both right after it is built and whenever the row changes.
// The object name and the stored id follow the row's key, so they must be set together.
void EiaReviewScreen::updateCard(QWidget *card, const QModelIndex &index) {
  const QString key = index.data(kit::KeyRole).toString();
  card->setObjectName(QStringLiteral("eia_review_project_") + key);
  card->setProperty("projectId", key);
  const QString name = index.data(EiaReviewProjectModel::NameRole).toString();
  const QString status = index.data(EiaReviewProjectModel::StatusRole).toString();
  card->setAccessibleName(name + QStringLiteral("，") + status);
  auto *nameLabel = card->findChild<QLabel *>(QStringLiteral("name"));
  nameLabel->setText(name);
  // Limits the name to about two lines: with a line spacing of 20 the cap is 40 plus a small
  // slack. It is worked out on each update, so it follows the label's current font.
  nameLabel->setMaximumHeight(nameLabel->fontMetrics().lineSpacing() * 2 + kit::tokens::kLineClampSlackWide);
  auto *pill = card->findChild<QLabel *>(QStringLiteral("status"));
  pill->setText(status);
  kit::setTextColor(pill, statusColorRole(status));
  card->findChild<QLabel *>(QStringLiteral("time"))->setText(index.data(EiaReviewProjectModel::UploadTimeRole).toString());
  auto *bar = card->findChild<QProgressBar *>(QStringLiteral("progress"));
  const bool active = index.data(EiaReviewProjectModel::ActiveRole).toBool();
  const double progress = index.data(EiaReviewProjectModel::ProgressRole).toDouble();
  bar->setVisible(active);
  // Progress is a fraction. 0.347 sets the bar to 347 of 1000, while the accessible description
  // below rounds the same value to 35%.
  bar->setValue(int(std::lround(progress * 1000)));
  bar->setAccessibleName(name + QStringLiteral("审核进度"));
  bar->setAccessibleDescription(QString::number(std::lround(progress * 100)) + u'%');
  card->findChild<QLabel *>(QStringLiteral("progress_text"))->setText(index.data(EiaReviewProjectModel::ProgressTextRole).toString());
  auto *action = card->findChild<kit::Button *>(QStringLiteral("action"));
  // The caption is chosen by the status label, but projectAction decides by isCompleted and
  // isFailed. The two must agree about a project, or the button would say one thing and do
  // another.
  action->setText(status == u"已完成" ? QStringLiteral("查看报告")
                  : status == u"失败" ? QStringLiteral("重新上传")
                                      : kit::texts::showDetails());
}

// Does the main action for a project, looked up by id at the moment of the click. If the id is no
// longer in the state nothing happens.
void EiaReviewScreen::projectAction(const QString &projectId) {
  const std::optional<EiaReviewProject> p = m_state->project(projectId);
  if (!p) return;
  if (p->isCompleted()) {
    async::runDetached(m_state->openResult(*p));
  } else if (p->isFailed()) {
    // Starting again after a failure is a plain new upload by credits; the failed project's id is
    // not handed on.
    m_state->requestUploadSheet(EiaValidationMethod::credits);
  } else {
    async::runDetached(showProjectSheet(projectId));
  }
}

// Shows a project's details and then carries out the action chosen there. The sheet is filled from
// a copy taken at the start, so it does not change while open, even if the list is refreshed
// behind it. The id is taken by value because it is needed again after the wait.
QCoro::Task<> EiaReviewScreen::showProjectSheet(QString projectId) {
  const std::optional<EiaReviewProject> p = m_state->project(projectId);
  if (!p) co_return;
  const QPointer<EiaReviewScreen> self(this);
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("eia_review_project_sheet"));
  auto *column = new QVBoxLayout(sheet);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace12, kit::tokens::kSpace20,
                             kit::tokens::kSpace20);
  column->setSpacing(kit::tokens::kSpace10);
  auto *top = new QHBoxLayout;
  top->addWidget(kit::textLabel(p->projectName.trimmed().isEmpty() ? QStringLiteral("未命名项目") : p->projectName,
                                kit::TextRole::TitleMedium, sheet, QStringLiteral("eia_review_sheet_title")),
                 1);
  auto *close = new kit::Button(kit::texts::close(), kit::ButtonVariant::Text, sheet);
  close->setObjectName(QStringLiteral("eia_review_sheet_close"));
  close->setToolTip(kit::texts::close());
  // Closes without a value, which reads as false after the wait, so nothing further is done.
  connect(close, &QPushButton::clicked, sheet, [sheet] { kit::BottomSheet::close(sheet); });
  top->addWidget(close, 0, Qt::AlignTop);
  column->addLayout(top);
  column->addWidget(statusPill(p->statusLabel, sheet, QStringLiteral("eia_review_sheet_status")), 0, Qt::AlignLeft);
  auto *rows = new QGridLayout;
  rows->setHorizontalSpacing(kit::tokens::kSpace16);
  rows->setVerticalSpacing(kit::tokens::kSpace6);
  int row = 0;
  // Adds one line to the grid and moves the row counter on. A blank value is shown as "无". It
  // captures locals by reference, which works because it is called only before the coroutine first
  // waits.
  const auto addRow = [&](const QString &name, const QString &value, const QString &key) {
    auto *k = kit::textLabel(name, kit::TextRole::BodyMedium, sheet);
    kit::setTextColor(k, QStringLiteral("onSurfaceVariant"));
    k->setWordWrap(false);
    rows->addWidget(k, row, 0, Qt::AlignTop);
    auto *v =
        kit::textLabel(value.trimmed().isEmpty() ? QStringLiteral("无") : value, kit::TextRole::BodyMedium, sheet, key);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(v, row, 1);
    ++row;
  };
  addRow(QStringLiteral("当前进度"), p->progressText(), QStringLiteral("eia_review_sheet_progress"));
  addRow(QStringLiteral("提交时间"), formatEiaReviewTime(p->uploadTimestamp), QStringLiteral("eia_review_sheet_uploaded"));
  // The finish time is left out altogether when there is none, where addRow alone would print a
  // placeholder. The project number below is treated the same way.
  if (!p->finishTimestamp.isEmpty()) {
    addRow(QStringLiteral("完成时间"), formatEiaReviewTime(p->finishTimestamp), QStringLiteral("eia_review_sheet_finished"));
  }
  if (!p->id.isEmpty()) addRow(QStringLiteral("项目编号"), p->id, QStringLiteral("eia_review_sheet_id"));
  rows->setColumnStretch(1, 1);
  column->addLayout(rows);
  const QString actionText = p->isCompleted() ? QStringLiteral("查看审核报告")
                             : p->isFailed()  ? QStringLiteral("重新上传文件")
                                              : QStringLiteral("刷新进度");
  auto *action = new kit::Button(actionText, kit::ButtonVariant::Filled, sheet);
  action->setObjectName(QStringLiteral("eia_review_sheet_action"));
  // Passing true as the sheet's result is what tells this button apart from every other way of
  // closing.
  connect(action, &QPushButton::clicked, sheet, [sheet] { kit::BottomSheet::close(sheet, true); });
  column->addWidget(action);
  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("eia_review_project_sheet_panel");
  options.maxHeightFactor = 0.84;
  const QVariant chosen = co_await kit::BottomSheet::show(this, sheet, options);
  // The screen may have been destroyed while the sheet was open, so this test must come before any
  // use of m_state.
  if (!self || !chosen.toBool()) co_return;
  // Takes the newest data for the project, or the copy from the start if it has left the list
  // meanwhile.
  const std::optional<EiaReviewProject> now = m_state->project(projectId);
  const EiaReviewProject shown = now.value_or(*p);
  // Branches on the copy from the start, since the button's caption came from it. A project that
  // was running when the sheet opened and finished meanwhile still gets the promised refresh and
  // does not jump to the report.
  if (p->isCompleted()) {
    co_await m_state->openResult(shown);
  } else if (p->isFailed()) {
    m_state->requestUploadSheet(EiaValidationMethod::credits);
  } else {
    m_state->refresh();
  }
}

// Runs the upload sheet from opening to upload. The flag in the state allows one sheet at a time:
// a second request while it is open is dropped, and does not switch the open sheet's method. It is
// set before the first wait so that no other request can slip in between.
QCoro::Task<> EiaReviewScreen::showUploadSheet(EiaValidationMethod method) {
  if (m_state->isUploadSheetOpen()) co_return;
  const QPointer<EiaReviewScreen> self(this);
  m_state->setUploadSheetOpen(true);
  auto *sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("eia_review_upload_sheet"));
  auto *column = new QVBoxLayout(sheet);
  column->setContentsMargins(kit::tokens::kSpace20, kit::tokens::kSpace12, kit::tokens::kSpace20,
                             kit::tokens::kSpace20);
  column->setSpacing(kit::tokens::kSpace10);
  column->addWidget(kit::textLabel(QStringLiteral("新建环评智审"), kit::TextRole::TitleMedium, sheet));
  column->addWidget(kit::textLabel(QStringLiteral("支持 PDF、Word 和 ZIP"), kit::TextRole::BodyMedium, sheet));
  auto *choice = new kit::SegmentedButton({kit::Segment{QStringLiteral("credits"), QStringLiteral("智审额度")},
                                           kit::Segment{QStringLiteral("code"), QStringLiteral("审核码")}},
                                          false, sheet);
  choice->setObjectName(QStringLiteral("eia_review_method"));
  // Chosen before selectionChanged is connected, so this selection does not reach the handlers;
  // showCode is called by hand further down to make the field match.
  choice->setSelected({method == EiaValidationMethod::code ? QStringLiteral("code") : QStringLiteral("credits")});
  column->addWidget(choice);
  auto *code = new kit::FormField(QStringLiteral("eia_review_code"), QStringLiteral("审核码"), QString(), sheet);
  column->addWidget(code);
  auto *submit = new kit::Button(QStringLiteral("选择文件并开始"), kit::ButtonVariant::Filled, sheet);
  submit->setObjectName(QStringLiteral("eia_review_upload_submit"));
  column->addWidget(submit);
  // Shows the code field only for the code method and puts the cursor in it. Switching to credits
  // hides the field but keeps its text, so switching back brings the typed code up again.
  const auto showCode = [choice, code] {
    const bool byCode = choice->selectedValue() == u"code";
    code->setVisible(byCode);
    if (byCode) code->input()->setFocus(Qt::OtherFocusReason);
  };
  connect(choice, &kit::SegmentedButton::selectionChanged, sheet, [code, showCode] {
    // Drops a "please enter the code" error on a switch, so that it does not reappear with the
    // field later.
    code->setError(QString());
    showCode();
  });
  // A typed review code is asked about before the sheet or the window closes. It is no draft and,
  // being the key to paid reviews, is never written to disk.
  auto *unsaved = new kit::UnsavedInputGuard(sheet, m_context.activity());
  // Checks the input and closes the sheet with the answer as one string. A code of spaces only
  // counts as empty: the error is shown and the sheet stays open. Credits need no check.
  const auto trySubmit = [choice, code, sheet, unsaved] {
    const bool byCode = choice->selectedValue() == u"code";
    const QString typed = code->text().trimmed();
    if (byCode && typed.isEmpty()) {
      code->setError(QStringLiteral("请输入审核码"));
      code->input()->setFocus(Qt::OtherFocusReason);
      return;
    }
    // The guard must hear that the input is accepted before the sheet closes; otherwise the close
    // would begin with the code still marked as unsaved.
    unsaved->confirmed();
    // The prefix separates the two answers whatever was typed: even a code spelled "credits"
    // leaves as "code:credits".
    kit::BottomSheet::close(sheet, byCode ? QStringLiteral("code:") + typed : QStringLiteral("credits"));
  };
  connect(submit, &QPushButton::clicked, sheet, trySubmit);
  connect(code, &kit::FormField::submitted, sheet, trySubmit);
  kit::BottomSheetOptions options;
  options.objectName = QStringLiteral("eia_review_upload_sheet_panel");
  options.maxHeightFactor = 0.9;
  // Opened with open, which hands back the panel, because its route must be set up before the wait
  // for the result begins.
  kit::BottomSheet *panel = kit::BottomSheet::open(this, sheet, options);
  const QPointer<kit::BottomSheet> held(panel);
  // Leaves without an answer. The route is allowed to pop again first, since noteCode may have
  // forbidden it, and only then is the sheet dismissed.
  const auto leaveSheet = [held] {
    if (!held) return;
    if (kit::Route *route = held->route()) route->setCanPop(true);
    held->dismiss();
  };
  unsaved->setDiscard(leaveSheet);
  // Typed text counts as unsaved only while the code method is selected. With "AB12" in the field
  // the route refuses to pop; a switch to credits lifts that, although the text is still there.
  const auto noteCode = [unsaved, choice, code, held] {
    unsaved->setUnsaved(choice->selectedValue() == u"code" && !code->text().trimmed().isEmpty());
    if (kit::Route *route = held ? held->route() : nullptr) route->setCanPop(!unsaved->isUnsaved());
  };
  connect(code, &kit::FormField::edited, sheet, noteCode);
  connect(choice, &kit::SegmentedButton::selectionChanged, sheet, noteCode);
  if (kit::Route *route = panel->route()) {
    route->setPopRefusedHandler([unsaved = QPointer<kit::UnsavedInputGuard>(unsaved), leaveSheet] {
      // A further attempt to leave while the question is already on screen is ignored, so
      // questions do not pile up.
      if (!unsaved || unsaved->isAsking()) return;
      // The guard and the leave action are passed as parameters of a lambda without captures.
      // Parameters are copied into the coroutine's frame, while captures would vanish with this
      // temporary lambda as soon as the coroutine first waits.
      async::runDetached([](QPointer<kit::UnsavedInputGuard> guard, auto leave) -> QCoro::Task<> {
        if (guard && co_await guard->confirmLeave(QStringLiteral("eia_review_upload_leave"))) leave();
      }(unsaved, leaveSheet));
    });
  }
  showCode();
  const QVariant answer = co_await panel->result();
  if (!self) co_return;
  // Cleared for every outcome, a dismissal included, and before the upload starts, so a request
  // for the sheet made while the upload runs is not turned away.
  m_state->setUploadSheetOpen(false);
  const QString value = answer.toString();
  // A dismissed sheet carries no value, which turns into an empty string and ends here without an
  // upload.
  if (value.isEmpty()) co_return;
  EiaUploadRequest request;
  // Undoes the encoding from the submit step: "code:AB12" gives "AB12", as the prefix is 5
  // characters long. The credits answer leaves the request as constructed, so that path depends on
  // the defaults of EiaUploadRequest.
  if (value.startsWith(u"code:")) {
    request.method = EiaValidationMethod::code;
    request.code = value.mid(5);
  }
  co_await m_state->pickAndUpload(request);
}

}  // namespace veltro::eia
