/*
 * Shows the report node of a shared workbench state as rendered Markdown and lets the user
 * generate, copy, export or share it. Control runs in a loop: a button starts the state's
 * _report(), the state's signals lead to rebuild(), and rebuild() derives texts, visibility and
 * stack pages from the state afresh. m_text links the parts: rebuild() fills or clears it, and
 * copy(), exportReport() and share() hand out that Markdown source, not the rendered document.
 * These three start nothing once current() is false.
 */
#include "inspection/widgets/inspection_report_page.h"

#include "inspection/widgets/inspection_view_parts.h"
#include "foundation/async/guarded.h"
#include "account/providers/auth_provider.h"
#include "business/widgets/business_detail_surface.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/markdown_renderer.h"
#include "kit/snack_bar.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include "foundation/net/web_links.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace veltro::inspection {

namespace {

// The button has no text of its own, so the tooltip doubles as the name a screen reader speaks.
kit::Button *iconButton(const QString &name, kit::Icon icon, const QString &tooltip, QWidget *parent) {
  auto *button = new kit::Button(QString(), kit::ButtonVariant::Icon, parent);
  button->setObjectName(name);
  button->setIcon(kit::lineIcon(icon, kit::Theme::current().colors().onSurfaceVariant, 20));
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  return button;
}

}  // namespace

// Builds both stacks before the first rebuild(), which touches nearly every widget kept here. The
// page indexes are a contract with rebuild(): in m_body 0 is the report column and 1 the identity
// notice, in m_content 0 is the empty notice and 1 the document. The state is held through a
// QPointer, so it may be destroyed while the page is still open.
InspectionReportPage::InspectionReportPage(InspectionWorkbenchState &state, ShareReport share, SaveFile save,
                                           QWidget *parent)
    : QWidget(parent), m_state(&state), m_share(std::move(share)), m_save(std::move(save)) {
  setObjectName(QStringLiteral("inspection-report-page"));
  setAutoFillBackground(true);
  auto *root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setObjectName(QStringLiteral("inspection-report-bar"));
  auto *back = new shell::AppBarBackActionButton(bar);
  back->setObjectName(QStringLiteral("inspection-report-back"));
  kit::setBackControl(back);
  bar->setLeading(back);
  m_shareButton = iconButton(QStringLiteral("inspection-report-share"), kit::Icon::Share, QStringLiteral("分享核查汇总"), bar);
  m_copyButton = iconButton(QStringLiteral("inspection-report-copy"), kit::Icon::Description, QStringLiteral("复制核查汇总"), bar);
  m_exportButton =
      iconButton(QStringLiteral("inspection-report-export"), kit::Icon::Download, QStringLiteral("导出核查汇总"), bar);
  connect(m_shareButton, &QPushButton::clicked, this, &InspectionReportPage::share);
  connect(m_copyButton, &QPushButton::clicked, this, &InspectionReportPage::copy);
  connect(m_exportButton, &QPushButton::clicked, this, [this] { async::runDetached(exportReport()); });
  auto *actions = new QWidget(bar);
  auto *actionLine = new QHBoxLayout(actions);
  actionLine->setContentsMargins(0, 0, 0, 0);
  for (kit::Button *button : {m_shareButton, m_copyButton, m_exportButton}) {
    button->setParent(actions);
    actionLine->addWidget(button);
  }
  bar->setActions({actions});
  root->addWidget(bar);

  m_body = new QStackedWidget(this);
  auto *page = new QWidget;
  auto *column = new QVBoxLayout(page);
  column->setContentsMargins(kit::tokens::kSpace16, kit::tokens::kSpace8, kit::tokens::kSpace16, kit::tokens::kSpace8);
  column->setSpacing(kit::tokens::kSpace8);
  auto *scopeRow = new QHBoxLayout;
  m_scope = inspectionLabel(page, QStringLiteral("inspection-report-scope"), kit::TextRole::BodyMedium,
                            QStringLiteral("onSurfaceVariant"));
  scopeRow->addWidget(m_scope, 1);
  m_refresh = new kit::Button(QStringLiteral("重新汇总"), kit::ButtonVariant::Outlined, page);
  m_refresh->setObjectName(QStringLiteral("inspection-report-refresh"));
  connect(m_refresh, &QPushButton::clicked, this, [this] {
    // m_state turns null when the state object is destroyed, and the button may still be clicked
    // then.
    if (m_state) async::runDetached(m_state->_report());
  });
  scopeRow->addWidget(m_refresh);
  column->addLayout(scopeRow);
  m_progress = new QProgressBar(page);
  m_progress->setObjectName(QStringLiteral("inspection-report-progress"));
  // Minimum and maximum both 0 make Qt draw a moving busy bar; no percentage is tracked here.
  m_progress->setRange(0, 0);
  m_progress->setTextVisible(false);
  m_progress->setFixedHeight(kit::tokens::kLinearProgressThinHeight);
  column->addWidget(m_progress);
  m_error = inspectionLabel(page, QStringLiteral("inspection-report-error"), kit::TextRole::BodyMedium,
                            QStringLiteral("error"));
  column->addWidget(m_error);
  m_content = new QStackedWidget(page);
  auto *empty = new QWidget;
  auto *emptyColumn = new QVBoxLayout(empty);
  emptyColumn->addStretch(1);
  m_emptyText = inspectionLabel(empty, QStringLiteral("inspection-report-empty"), kit::TextRole::BodyLarge,
                                QStringLiteral("onSurfaceVariant"));
  m_emptyText->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(m_emptyText);
  m_generate = new kit::Button(QStringLiteral("生成核查汇总"), kit::ButtonVariant::Filled, empty);
  m_generate->setObjectName(QStringLiteral("inspection-report-generate"));
  connect(m_generate, &QPushButton::clicked, this, [this] {
    if (m_state) async::runDetached(m_state->_report());
  });
  emptyColumn->addWidget(m_generate, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(2);
  m_content->addWidget(empty);
  m_document = new QTextBrowser;
  m_document->setObjectName(QStringLiteral("inspection-report-text"));
  // With link opening off, QTextBrowser does not navigate on a click but still emits
  // anchorClicked, which leaves the decision to the handler below.
  m_document->setOpenLinks(false);
  m_document->setOpenExternalLinks(false);
  m_document->setFrameShape(QFrame::NoFrame);
  m_document->setTextInteractionFlags(Qt::TextBrowserInteraction);
  m_document->document()->setDocumentMargin(24);
  // Only web addresses leave the page; anything else (files, scripts, our schemes, a user before
  // the host) is ignored.
  connect(m_document, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
    if (net::isSafeWebLink(url.toString(QUrl::FullyEncoded))) QDesktopServices::openUrl(url);
  });
  m_content->addWidget(m_document);
  column->addWidget(m_content, 1);
  m_body->addWidget(page);
  QLabel *lost = inspectionLabel(nullptr, QStringLiteral("inspection-report-identity-lost"), kit::TextRole::BodyLarge,
                                 QStringLiteral("onSurfaceVariant"));
  lost->setText(QStringLiteral("工作身份已切换，请返回迎检"));
  lost->setAlignment(Qt::AlignCenter);
  m_body->addWidget(lost);
  root->addWidget(m_body, 1);

  connect(&state, &InspectionWorkbenchState::reportRevisionChanged, this, &InspectionReportPage::rebuild);
  connect(&state, &InspectionWorkbenchState::changed, this, &InspectionReportPage::rebuild);
  // The account provider may be absent; then the state's own signals alone drive the page.
  if (state.inputs().account) connect(state.inputs().account, &account::AuthProvider::changed, this, &InspectionReportPage::rebuild);
  rebuild();
}

// The null test comes first, so a true result also means that m_state may be dereferenced.
bool InspectionReportPage::current() const { return m_state && m_state->isCurrent(); }

// May run repeatedly, since it derives what is shown from the state and compares only the text
// with the last run. Without a current state it shows the notice page, hides the three actions and
// returns before m_state is dereferenced.
void InspectionReportPage::rebuild() {
  if (!current()) {
    m_body->setCurrentIndex(1);
    m_shareButton->hide();
    m_copyButton->hide();
    m_exportButton->hide();
    m_title = nullptr;
    if (auto *bar = findChild<shell::VeltroAppBar *>()) bar->setTitle(QStringLiteral("核查汇总"));
    return;
  }
  m_body->setCurrentIndex(0);
  const InspectionWorkbenchState &state = *m_state;
  const std::optional<InspectionOverview> &overview = state.overview();
  // An absent overview becomes an empty node, so the lines below can read `report` freely, while
  // hasResult and failed still test the overview itself.
  const InspectionNode report = overview ? overview->report : InspectionNode();
  const bool hasResult = overview && report.result.has_value();
  const bool generating = (overview && report.busy()) || state.isStarting(QStringLiteral("report"));
  // A limited scope outweighs the manage right: with both set, generate and refresh stay hidden.
  const bool manage = state.inputs().canManage && !state.inputs().limitedScope;
  if (auto *bar = findChild<shell::VeltroAppBar *>()) {
    bar->setTitle(hasResult && inspectionResultIsPrecise(report) ? QStringLiteral("精准核查汇总")
                                                                 : QStringLiteral("核查汇总"));
  }
  m_shareButton->setVisible(hasResult && static_cast<bool>(m_share));
  m_copyButton->setVisible(hasResult);
  m_exportButton->setVisible(hasResult);
  m_scope->setText(state.inputs().limitedScope ? QStringLiteral("全部期间 · 我的岗位授权范围")
                                               : QStringLiteral("全部期间 · 全企业"));
  m_refresh->setVisible(hasResult && manage);
  m_refresh->setEnabled(!generating);
  m_progress->setVisible(generating);
  const bool failed = overview && report.state == u"failed";
  m_error->setVisible(state.reportError().has_value() || failed);
  // The state's own error wins over the node's, and the fixed text covers a failed node that
  // carries none. An existing result stays on show below the error, because this branch does not
  // touch the content stack.
  m_error->setText(state.reportError().value_or(report.error.value_or(QStringLiteral("核查汇总未能完成，可重试。"))));
  if (!hasResult) {
    // Clearing the text makes copy() and exportReport() return early, and a later non-empty report
    // then differs from m_text and is rendered again.
    m_text.clear();
    m_content->setCurrentIndex(0);
    m_emptyText->setText(generating ? QStringLiteral("正在汇总核查结果") : QStringLiteral("尚无核查汇总"));
    m_generate->setVisible(!generating && manage);
    // Before an overview has arrived the button can be visible but not pressed.
    m_generate->setEnabled(overview.has_value());
    return;
  }
  const QString text = inspectionReportText(report);
  m_content->setCurrentIndex(1);
  // Rendering replaces the document's content, so an unchanged text is skipped and the reader's
  // selection survives unrelated state changes.
  if (text != m_text) {
    m_text = text;
    kit::MarkdownRenderer(kit::MarkdownStyle::fromTheme(kit::Theme::current())).render(m_text, m_document->document());
    // Set again after rendering, so that the margin is 24 whatever the renderer left in the
    // document.
    m_document->document()->setDocumentMargin(24);
  }
}

void InspectionReportPage::say(const QString &text) {
  if (current()) kit::showSnackBar(this, text);
}

void InspectionReportPage::copy() {
  if (!current() || m_text.isEmpty()) return;
  QApplication::clipboard()->setText(m_text);
  say(QStringLiteral("核查汇总已复制"));
}

QCoro::Task<> InspectionReportPage::exportReport() {
  if (!current() || m_text.isEmpty() || !m_save) co_return;
  // The page may be closed while the save is pending, so this pointer is tested after the await,
  // before a member is used again.
  QPointer<InspectionReportPage> self(this);
  const QString name =
      QStringLiteral("企业环保迎检汇总-%1.md").arg(QDateTime::currentMSecsSinceEpoch());
  std::optional<QString> path;
  bool failed = false;
  try {
    path = co_await m_save(m_text.toUtf8(), name);
  } catch (const std::exception &) {
    // The failure is only noted here, so that success, cancellation and failure all pass the same
    // test of `self` below.
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    say(QStringLiteral("核查汇总未能导出，请重试。"));
  } else if (path) {
    // A missing path means that nothing was saved, for which no message appears.
    say(QStringLiteral("核查汇总已导出"));
  }
}

void InspectionReportPage::share() {
  if (!current() || !m_share || !m_state->overview() || !m_state->overview()->report.result) return;
  // Works on a copy, so that adding the markdown member leaves the state's result as it was. A
  // result that is no object, such as an array, gives way to an empty object, because a named
  // member needs one.
  Json result = *m_state->overview()->report.result;
  if (!result.is_object()) result = Json::object();
  result["markdown"] = json::str(m_text);
  // The share screen is a page of the workspace: the report's surface closes first, so that it shows.
  const ShareReport share = m_share;
  // Callback and result are locals by now, as closing the surface may destroy the page; no member
  // is used from here on.
  business::popBusinessPage(this);
  share(result);
}

void InspectionReportPage::keyPressEvent(QKeyEvent *event) {
  // Without a selection the shortcut copies the whole Markdown text; with one, the key takes its
  // usual way through the base class.
  if (event->matches(QKeySequence::Copy) && !m_document->textCursor().hasSelection()) {
    copy();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace veltro::inspection
