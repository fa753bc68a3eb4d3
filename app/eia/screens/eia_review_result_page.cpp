/*
 * Shows a review report in a web view and offers its PDF download and share link. The viewer
 * replaces its web view on each retry and numbers them with m_generation; the page numbers its
 * actions with m_round. Callbacks and coroutines keep the number they started with, so a late
 * answer is dropped instead of changing what is shown now. The page belongs to the session token
 * and identity context of its request: when sign-in changes, the auth signal cuts off a running
 * action and render() puts a notice in place of the report.
 */
#include "eia/screens/eia_review_result_page.h"

#include "app_context.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "api/api_exception.h"
#include "eia/services/eia_report_actions_service.h"
#include "files/widgets/preview_web_view.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/confirm_dialog.h"
#include "kit/progress_ring.h"
#include "kit/retry_row.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QClipboard>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::eia {

namespace {

// One maker for all viewers, kept in a function so that it exists at its first use. It starts
// empty, and makePreview() then builds the real web view.
EiaReviewResultViewer::ViewMaker &viewMaker() {
  static EiaReviewResultViewer::ViewMaker maker;
  return maker;
}

QWidget *makePreview(const QUrl &link, EiaReviewResultViewer::Ready onReady, EiaReviewResultViewer::Failed onFailure,
                     QWidget *parent) {
  if (viewMaker()) return viewMaker()(link, std::move(onReady), std::move(onFailure), parent);
  // The web view's failure callback also hands over a text; it is dropped, because the viewer
  // words its message from the status alone.
  return new files::PreviewWebView(
      link, files::PreviewWebView::Settings{}, std::move(onReady),
      [onFailure](const QString &, std::optional<int> status) { onFailure(status); }, parent);
}

const QString kShareFailed = QStringLiteral("复制分享链接失败，请重试");
const QString kDownloadFailed = QStringLiteral("PDF下载失败或尚未就绪，请重试");

}  // namespace

QString eiaReviewViewerFailureText(std::optional<int> status) {
  // An empty optional equals none of these codes, so a failure without an HTTP status gets the
  // last text, as a 500 does.
  if (status == 401) return QStringLiteral("登录状态已失效，请重新进入报告。");
  if (status == 403) return QStringLiteral("当前身份无权查看此报告。");
  if (status == 404 || status == 410) return QStringLiteral("报告已失效或已被删除。");
  return QStringLiteral("报告预览暂不可用，请重试。");
}

// ---- viewer ----

void EiaReviewResultViewer::setViewMaker(ViewMaker maker) { viewMaker() = std::move(maker); }

EiaReviewResultViewer::EiaReviewResultViewer(QString link, QWidget *parent) : QWidget(parent), m_link(std::move(link)) {
  setObjectName(QStringLiteral("eia_review_result_viewer"));
  // The cover and the error panel lie over the web view.
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto *layers = new QStackedWidget(this);
  outer->addWidget(layers);
  auto *stack = static_cast<QStackedLayout *>(layers->layout());
  // StackAll keeps all layers shown together; the default mode would hide every layer but the
  // current one, and the web view could not lie under the cover.
  stack->setStackingMode(QStackedLayout::StackAll);
  m_viewHost = new QWidget(this);
  auto *hostLayout = new QVBoxLayout(m_viewHost);
  hostLayout->setContentsMargins(0, 0, 0, 0);
  m_cover = new QWidget(this);
  m_cover->setObjectName(QStringLiteral("eia_review_result_loading"));
  // The cover has to be opaque, or the half-loaded report would show through around the ring.
  m_cover->setAutoFillBackground(true);
  QPalette white = m_cover->palette();
  white.setColor(QPalette::Window, Qt::white);
  m_cover->setPalette(white);
  auto *coverLayout = new QVBoxLayout(m_cover);
  coverLayout->addWidget(new kit::ProgressRing(32, m_cover), 0, Qt::AlignCenter);
  m_errorPanel = new QWidget(this);
  m_errorPanel->setObjectName(QStringLiteral("eia_review_result_error"));
  m_errorPanel->setAutoFillBackground(true);
  auto *errorLayout = new QVBoxLayout(m_errorPanel);
  errorLayout->addStretch(1);
  m_errorRow =
      new kit::RetryRow({QStringLiteral("eia_review_result_error_band"), QStringLiteral("eia_review_result_error_text"),
                         QStringLiteral("eia_review_result_retry")},
                        m_errorPanel);
  connect(m_errorRow, &kit::RetryRow::retryRequested, this, &EiaReviewResultViewer::retry);
  errorLayout->addWidget(m_errorRow);
  errorLayout->addStretch(1);
  stack->addWidget(m_errorPanel);
  stack->addWidget(m_cover);
  stack->addWidget(m_viewHost);
  // Comes last, since start() puts the view into m_viewHost and calls render(), which uses the
  // cover and the error row.
  start();
}

void EiaReviewResultViewer::setLink(QString link) {
  // The same link again keeps the loaded report; reloading it is left to retry().
  if (link == m_link) return;
  m_link = std::move(link);
  retry();
}

void EiaReviewResultViewer::retry() {
  // Raised before the new view is made, so callbacks of the old one no longer match. If view 1
  // fails after a retry has made view 2, its error is not shown.
  ++m_generation;
  start();
}

void EiaReviewResultViewer::start() {
  // The flags are reset before the view is made, so an answer that comes while makePreview() still
  // runs is not overwritten; the render() at the end shows it.
  m_loading = true;
  m_error.reset();
  // The old view is deleted later, from the event loop, so it is not destroyed under a call of its
  // own that may have led here.
  if (m_view) m_view->deleteLater();
  // A fresh view per generation: an answer of an older one is ignored.
  const int generation = m_generation;
  const QPointer<EiaReviewResultViewer> self(this);
  m_view = makePreview(
      QUrl(m_link),
      [self, generation] {
        // The callbacks can outlive the viewer, so the guarded pointer is tested before the
        // generation is read through it.
        if (!self || self->m_generation != generation) return;
        self->m_loading = false;
        self->render();
      },
      [self, generation](std::optional<int> status) {
        if (!self || self->m_generation != generation) return;
        self->m_loading = false;
        self->m_error = eiaReviewViewerFailureText(status);
        self->render();
      },
      m_viewHost);
  m_view->setObjectName(QStringLiteral("eia_review_result_view_%1").arg(generation));
  m_viewHost->layout()->addWidget(m_view);
  render();
}

void EiaReviewResultViewer::render() {
  m_errorPanel->setVisible(m_error.has_value());
  m_errorRow->showError(m_error.value_or(QString()));
  // On an error the web view is hidden as well, so a failed page is not seen behind the panel.
  // Without an error and with loading done, both covers are hidden and the report is free.
  m_viewHost->setVisible(!m_error);
  m_cover->setVisible(!m_error && m_loading);
  if (m_error) {
    m_errorPanel->raise();
  } else if (m_loading) {
    m_cover->raise();
  }
}

// ---- page ----

EiaReviewResultPage::EiaReviewResultPage(AppContext &context, EiaReviewResultRequest request, QWidget *parent)
    : QWidget(parent), m_context(context), m_request(std::move(request)) {
  setObjectName(QStringLiteral("eia_review_result_page"));
  setProperty(kit::kRoleProperty, QStringLiteral("page"));
  // A click on the page itself can take the focus, but Tab does not stop there.
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_StyledBackground);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  // A title of spaces only counts as missing and gets the default.
  const QString title = m_request.title.trimmed().isEmpty() ? QStringLiteral("环评审核结果") : m_request.title.trimmed();
  auto *titleLabel = new QLabel(bar);
  titleLabel->setObjectName(QStringLiteral("eia_review_result_title"));
  kit::setTextStyle(titleLabel, kit::TextRole::TitleLarge);
  titleLabel->setText(title);
  titleLabel->setToolTip(title);
  titleLabel->setMinimumWidth(kit::tokens::kEiaReviewResultPageTitleLabelMinWidth);
  // With Ignored the length of the text does not count for the layout, so a long title cannot push
  // the actions off the bar; it is cut, and the tooltip holds it in full.
  titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->setTitleWidget(titleLabel);
  m_download = new kit::Button(QStringLiteral("下载PDF"), kit::ButtonVariant::Text);
  m_download->setObjectName(QStringLiteral("eia_review_result_download"));
  connect(m_download, &QPushButton::clicked, this, [this] { async::runDetached(run(Action::download)); });
  m_share = new kit::Button(QStringLiteral("分享链接"), kit::ButtonVariant::Text);
  m_share->setObjectName(QStringLiteral("eia_review_result_share"));
  connect(m_share, &QPushButton::clicked, this, [this] { async::runDetached(run(Action::share)); });
  // The same two actions as the text buttons, for windows too narrow for those; render() shows one
  // form or the other.
  m_menu = new kit::AppPopupMenuButton;
  m_menu->setObjectName(QStringLiteral("eia_review_result_menu"));
  m_menu->setIcon(kit::Icon::MoreVert);
  m_menu->setTooltip(QStringLiteral("报告操作"));
  m_menu->setItemBuilder([] {
    return QList<kit::AppPopupMenuEntry>{
        kit::AppPopupMenuEntry::item(QStringLiteral("download"), QStringLiteral("下载PDF"), kit::Icon::Download,
                                     QStringLiteral("eia_review_result_menu_download")),
        kit::AppPopupMenuEntry::item(QStringLiteral("share"), QStringLiteral("分享链接"), kit::Icon::Share,
                                     QStringLiteral("eia_review_result_menu_share"))};
  });
  connect(m_menu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
    async::runDetached(run(value.toString() == u"share" ? Action::share : Action::download));
  });
  // Text buttons in a row of their own (a bare button would be put on the bar's icon circle).
  auto *textActions = new QWidget;
  textActions->setObjectName(QStringLiteral("eia_review_result_actions"));
  auto *row = new QHBoxLayout(textActions);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kit::tokens::kSpace4);
  row->addWidget(m_download);
  row->addWidget(m_share);
  bar->setActions({textActions, m_menu});
  column->addWidget(bar);

  m_busy = new QWidget(this);
  auto *busy = new QVBoxLayout(m_busy);
  busy->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace4, kit::tokens::kSpace16, kit::tokens::kSpace4);
  m_bar = new QProgressBar(m_busy);
  m_bar->setObjectName(QStringLiteral("eia_review_result_progress"));
  m_bar->setTextVisible(false);
  m_bar->setMaximumHeight(kit::tokens::kLinearProgressHeight);
  busy->addWidget(m_bar);
  m_busyText = new QLabel(m_busy);
  m_busyText->setObjectName(QStringLiteral("eia_review_result_progress_text"));
  kit::setTextStyle(m_busyText, kit::TextRole::BodySmall);
  busy->addWidget(m_busyText);
  column->addWidget(m_busy);

  m_viewer = new EiaReviewResultViewer(m_request.link, this);
  column->addWidget(m_viewer, 1);
  m_switched = new QLabel(QStringLiteral("身份已切换，请重新打开报告"), this);
  m_switched->setObjectName(QStringLiteral("eia_review_result_switched"));
  m_switched->setAlignment(Qt::AlignCenter);
  kit::setTextStyle(m_switched, kit::TextRole::BodyLarge);
  column->addWidget(m_switched, 1);

  // Each auth change redraws the page, which swaps report and notice; a running action is cut off
  // only if the page's sign-in is no longer the current one.
  connect(&m_context.auth(), &account::AuthProvider::changed, this, [this] {
    if (!isCurrent() && m_action != Action::none) {
      // The answer belongs to another sign-in: cut it off and show nothing of it.
      ++m_round;
      // The round is raised before this call, so a coroutine that cancel() wakes at once already
      // finds its number outdated.
      if (m_actions) m_actions->cancel();
      m_action = Action::none;
      m_progress.reset();
    }
    render();
  });
  render();
}

EiaReviewResultPage::~EiaReviewResultPage() {
  // Guarded pointers to the page are still set while this body runs, so the round, and not the
  // pointer, marks running calls as outdated before dispose() ends the service.
  ++m_round;
  if (m_actions) m_actions->dispose();
}

EiaReportActionsService &EiaReviewResultPage::actions() {
  // Made at the first share or download, which is why the destructor and the auth handler test
  // m_actions for null.
  if (!m_actions) m_actions = std::make_unique<EiaReportActionsService>(m_context.activity());
  return *m_actions;
}

bool EiaReviewResultPage::isCurrent() const {
  const account::AuthProvider &auth = m_context.auth();
  // The token must equal the one the report was opened with, so a new sign-in of the same user
  // also makes the page outdated.
  if (auth.status() != account::AuthStatus::authenticated || !auth.sessionToken() ||
      *auth.sessionToken() != m_request.token) {
    return false;
  }
  QString contextId = auth.currentIdentityContextId().value_or(QString()).trimmed();
  // No identity context, or a blank one, means "personal": a request with contextId "personal"
  // then still matches, one for another context does not.
  if (contextId.isEmpty()) contextId = QStringLiteral("personal");
  return contextId == m_request.contextId;
}

void EiaReviewResultPage::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The compact form depends on the window's width, so each resize decides it anew: 599 gives the
  // menu, 600 the two buttons.
  render();
}

void EiaReviewResultPage::render() {
  const bool current = isCurrent();
  const bool idle = m_action == Action::none;
  // The desktop has no text scale of its own: the room alone decides.
  const bool compact = window()->width() < 600;
  // A disabled action hands the focus on, and the next in line is the web view's surface: keep it
  // on the page instead.
  if (!(current && idle) && (m_download->hasFocus() || m_share->hasFocus() || m_menu->hasFocus())) {
    setFocus(Qt::OtherFocusReason);
  }
  m_download->setVisible(!compact);
  m_share->setVisible(!compact);
  m_menu->setVisible(compact);
  m_download->setEnabled(current && idle);
  m_share->setEnabled(current && idle);
  m_menu->setMenuEnabled(current && idle);
  // While the share question is open there is nothing to wait for but the user, so the strip is
  // hidden; the actions stay disabled, since the page is not idle.
  const bool busy = current && m_action != Action::none && m_action != Action::confirm;
  m_busy->setVisible(busy);
  if (busy) {
    if (m_action == Action::download && m_progress) {
      // The fraction goes to the bar in thousandths and to the text in whole percent: 0.256 gives
      // 256 of 1000 and "26%".
      m_bar->setRange(0, 1000);
      m_bar->setValue(int(std::lround(*m_progress * 1000)));
      m_busyText->setText(QStringLiteral("正在下载PDF %1%").arg(std::lround(*m_progress * 100)));
    } else {
      // A range of 0 to 0 turns QProgressBar into a moving bar without a value, used for sharing
      // and for a download of unknown size.
      m_bar->setRange(0, 0);
      m_busyText->setText(m_action == Action::share ? QStringLiteral("正在获取分享链接") : QStringLiteral("正在下载PDF"));
    }
  }
  m_viewer->setVisible(current);
  m_switched->setVisible(!current);
}

QCoro::Task<> EiaReviewResultPage::run(Action action) {
  // One action at a time, and none for an outdated sign-in. A menu choice or click that arrives
  // during a running action is dropped, not queued.
  if (m_action != Action::none || !isCurrent()) co_return;
  const quint64 round = ++m_round;
  m_action = action;
  m_progress.reset();
  render();
  const QPointer<EiaReviewResultPage> self(this);
  if (action == Action::share) {
    co_await runShare(round);
  } else {
    co_await runDownload(round);
  }
  // The page may have been closed during the wait; no member may be touched before this test.
  if (!self) co_return;
  // Only the latest round may clear the action. If round 4 was cut off by a sign-in change (5) and
  // the user has since started round 6, the end of round 4 must leave the state of 6 alone.
  if (m_round == round) {
    m_action = Action::none;
    m_progress.reset();
  }
  render();
}

void EiaReviewResultPage::fail(Action action, std::exception_ptr error, quint64 round) {
  if (!live(round)) return;
  const QString fallback = action == Action::share ? kShareFailed : kDownloadFailed;
  QString text = fallback;
  try {
    // Rethrown to sort it by type: an ApiException may get a more exact text, everything else
    // keeps the fallback. The action is not reset here; run() does that once the coroutine
    // returns.
    std::rethrow_exception(error);
  } catch (const api::ApiException &e) {
    text = eiaReviewApiErrorMessage(e, fallback);
  } catch (...) {
  }
  kit::showSnackBar(this, text, {.kind = kit::SnackBarKind::Error});
}

QCoro::Task<> EiaReviewResultPage::runShare(quint64 round) {
  const QPointer<EiaReviewResultPage> self(this);
  try {
    // The first request goes out without consent. No link in the answer means the report would
    // have to be made public, so the user is asked.
    std::optional<QString> link =
        co_await actions().shareLink(m_request.contextId, m_request.projectId, m_request.link, m_request.token);
    // Repeated after each wait in this coroutine: by then the page can be gone or the round
    // outdated, and no link may be copied for it.
    if (!self || !live(round)) co_return;
    if (!link) {
      // Takes the progress strip away while the dialog is open but keeps a second action from
      // starting.
      m_action = Action::confirm;
      render();
      const bool yes = co_await kit::showConfirmDialog(
          this,
          {.title = QStringLiteral("公开分享报告"),
           .message = QStringLiteral("分享后，本报告将按网页版设为公开，任何人都可以通过链接查看报告内容。是否继续？"),
           .confirmLabel = QStringLiteral("设为公开并复制链接"),
           .cancelLabel = kit::texts::cancel(),
           .objectName = QStringLiteral("eia_review_share_confirm")});
      // A refusal ends quietly, without an error message; run() then sets the page back to idle.
      if (!self || !yes || !live(round)) co_return;
      m_action = Action::share;
      render();
      // The last argument now carries the consent. If there is still no link, the throw below
      // leads to the same error message as other failures.
      link = co_await actions().shareLink(m_request.contextId, m_request.projectId, m_request.link, m_request.token, true);
      if (!self || !live(round)) co_return;
      if (!link) throw EiaReportActionError(QStringLiteral("share_confirmation_failed"));
    }
    QGuiApplication::clipboard()->setText(*link);
    // The message depends on where the link points: on the configured viewer host the receiver
    // must sign in and have access, any other host is announced as public. host() leaves out port
    // and path, so they play no part.
    const bool workspace = QUrl(*link).host().toLower() == EiaShareHosts::configured().viewerHost;
    kit::showSnackBar(this, workspace ? QStringLiteral("链接已复制，接收方需登录并拥有报告所属工作区权限")
                                      : QStringLiteral("公开报告链接已复制"));
  } catch (...) {
    // Without the page there is nowhere to show the error, and fail() is a member, so it is called
    // only while the page exists.
    if (self) fail(Action::share, std::current_exception(), round);
  }
}

QCoro::Task<> EiaReviewResultPage::runDownload(quint64 round) {
  const QPointer<EiaReviewResultPage> self(this);
  try {
    const std::optional<EiaSavedReport> file = co_await actions().download(
        m_request.contextId, [self, round] { return self && self->live(round); },
        [self, round](qint64 received, qint64 total) {
          if (!self || !self->live(round)) return;
          // With 512 of 2048 bytes the progress is 0.25, shown as 250 of 1000. A total of 0 or
          // below means the size is unknown: no division is done, and the bar runs without a
          // value.
          self->m_progress = total >= 1 ? std::optional<double>(double(received) / double(total)) : std::nullopt;
          self->render();
        },
        m_request.projectId, m_request.link, m_request.token, m_request.title);
    // No file and no exception means there is nothing to report, so it ends without a message.
    if (!self || !live(round) || !file) co_return;
    kit::SnackBarOptions options;
    // "Open" is offered only when the saved file has a URI; otherwise the message just names the
    // path.
    if (!file->uri.isEmpty()) {
      options.actionLabel = kit::texts::open();
      // The report is copied, because the button can be pressed long after this coroutine and its
      // `file` are gone.
      options.onAction = [self, saved = *file] {
        // The sign-in may have changed between the download and the click; the file is then not
        // opened from here.
        if (!self || !self->isCurrent()) return;
        // The lambda captures nothing and takes page and report as parameters: parameters are kept
        // in the coroutine's frame, while captures would go with the temporary lambda before the
        // task ends.
        async::runDetached([](QPointer<EiaReviewResultPage> page, EiaSavedReport report) -> QCoro::Task<> {
          try {
            co_await page->actions().open(report);
          } catch (...) {
            if (page) kit::showSnackBar(page, QStringLiteral("无法打开，请从保存位置打开PDF"));
          }
        }(self, saved));
      };
    }
    kit::showSnackBar(this, QStringLiteral("已保存至 ") + file->path, options);
  } catch (...) {
    if (self) fail(Action::download, std::current_exception(), round);
  }
}

}  // namespace veltro::eia
