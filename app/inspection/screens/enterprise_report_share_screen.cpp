/*
 * Turns an inspection report into things a user can hand on: a published HTTPS link and an HTML
 * file built locally. The constructor creates the widgets, and render() derives what they show
 * from m_busy, m_url, m_error and m_passwordMode, so handlers change those members first and
 * render after. _publish() saves the report unless m_versionId is already set and then asks for a
 * link; _share() runs the copy and share actions and shows their failure. After an await, both
 * test a shared alive flag before they touch a member.
 */
#include "inspection/screens/enterprise_report_share_screen.h"

#include "foundation/async/guarded.h"
#include "records/services/government_workspace_client.h"
#include "work/services/enterprise_work_neighbours.h"
#include "files/widgets/field_share.h"
#include "kit/app_dropdown.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/form_field.h"
#include "kit/icons.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace veltro::inspection {

namespace {

// Doubles as a marker: the password field's handler compares m_error with this text to see whether
// typing has answered the message.
const QString kNoPasswordText = QStringLiteral("请设置访问密码");

QString textOf(const Json &report, const char *key) {
  const Json *value = json::find(report, key);
  return value && !value->is_null() ? json::toText(value) : QString();
}

// Works in a single pass, so the ampersand of an inserted entity is not escaped a second time.
QString escaped(const QString &text) {
  QString out;
  // One eighth spare covers a few entities without a new allocation: 800 characters reserve 900.
  out.reserve(text.size() + text.size() / 8);
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'&': out += QStringLiteral("&amp;"); break;
      case u'<': out += QStringLiteral("&lt;"); break;
      case u'>': out += QStringLiteral("&gt;"); break;
      case u'"': out += QStringLiteral("&quot;"); break;
      case u'\'': out += QStringLiteral("&#39;"); break;
      case u'/': out += QStringLiteral("&#47;"); break;
      default: out += c;
    }
  }
  return out;
}

QLabel *label(QWidget *parent, const QString &name, kit::TextRole role, const QString &color = {}) {
  auto *l = new QLabel(parent);
  l->setObjectName(name);
  kit::setTextStyle(l, role);
  if (!color.isEmpty()) kit::setTextColor(l, color);
  l->setWordWrap(true);
  // Ignoring the text's own width lets a long title or link wrap inside the column instead of
  // pushing it wider.
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  l->setMinimumWidth(kit::tokens::kEnterpriseReportShareLabelMinWidth);
  return l;
}

}  // namespace

// Only an absent or null title takes the fallback; an empty one stays empty.
QString reportShareTitle(const Json &report) {
  const Json *title = json::find(report, "title");
  return title && !title->is_null() ? json::toText(title) : QStringLiteral("企业环保迎检综合报告");
}

QString reportShareBody(const Json &report) {
  const Json *body = json::firstNonNull(report, {"markdown", "summary"});
  return body ? json::toText(body) : QString();
}

// The texts are escaped before they join the markup, otherwise a < in the report would start a
// tag. Markdown is not rendered: its source is shown, with line breaks kept and long lines
// wrapped.
QByteArray reportShareHtml(const QString &title, const QString &body) {
  const QString t = escaped(title);
  return (QStringLiteral("<!doctype html><html lang=\"zh-CN\"><meta charset=\"utf-8\"><title>") + t +
          QStringLiteral("</title><main><h1>") + t +
          QStringLiteral("</h1><pre style=\"white-space:pre-wrap;font:16px/1.7 system-ui\">") + escaped(body) +
          QStringLiteral("</pre></main></html>"))
      .toUtf8();
}

// Strict parsing refuses malformed text that tolerant parsing would repair. An http link fails the
// scheme test, and an https link with nothing between its slashes fails the host test.
bool reportShareLinkUsable(const QString &link) {
  const QUrl url(link, QUrl::StrictMode);
  return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

EnterpriseReportShareScreen::EnterpriseReportShareScreen(ReportShareInputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
  setObjectName(QStringLiteral("report-share"));
  setAutoFillBackground(true);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(QStringLiteral("分享综合报告"));
  outer->addWidget(bar);

  // render() shows either this notice or the scroll area below, so both can take the full stretch.
  QLabel *lost = label(this, QStringLiteral("report-share-identity-lost"), kit::TextRole::BodyLarge,
                       QStringLiteral("onSurfaceVariant"));
  lost->setText(QStringLiteral("工作身份已切换，请返回"));
  lost->setAlignment(Qt::AlignCenter);
  m_lost = lost;
  outer->addWidget(lost, 1);

  auto *scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  m_body = scroll;
  auto *holder = new QWidget;
  auto *holderLine = new QHBoxLayout(holder);
  holderLine->setContentsMargins(0, 0, 0, 0);
  m_column = new QWidget(holder);
  m_column->setMaximumWidth(kit::tokens::kReportColumnMaxWidth);
  // As wide as the window allows up to 840, centred beyond that.
  holderLine->addStretch(1);
  holderLine->addWidget(m_column, 1000, Qt::AlignTop);
  holderLine->addStretch(1);
  scroll->setWidget(holder);
  outer->addWidget(scroll, 1);

  auto *column = new QVBoxLayout(m_column);
  column->setSpacing(kit::tokens::kSpace12);
  QLabel *title = label(m_column, QStringLiteral("report-share-title"), kit::TextRole::HeadlineSmall);
  title->setTextFormat(Qt::PlainText);
  title->setText(reportShareTitle(m_inputs.report));
  column->addWidget(title);
  QLabel *note = label(m_column, QStringLiteral("report-share-note"), kit::TextRole::BodyMedium,
                       QStringLiteral("onSurfaceVariant"));
  note->setText(QStringLiteral("分享当前报告版本。以后更新的报告不会自动替换此链接。"));
  column->addWidget(note);

  auto *modes = new QWidget(m_column);
  auto *modeLine = new QHBoxLayout(modes);
  modeLine->setContentsMargins(0, 0, 0, 0);
  m_password = new QRadioButton(QStringLiteral("密码访问"), modes);
  m_password->setObjectName(QStringLiteral("report-share-password-mode"));
  m_password->setChecked(true);
  m_public = new QRadioButton(QStringLiteral("公开链接"), modes);
  m_public->setObjectName(QStringLiteral("report-share-public-mode"));
  modeLine->addWidget(m_password);
  modeLine->addWidget(m_public);
  modeLine->addStretch(1);
  column->addWidget(modes);
  // The two radio buttons share a parent and so exclude each other; this one's toggle therefore
  // reports a change in either direction. A link made for the other mode is dropped.
  connect(m_password, &QRadioButton::toggled, this, [this](bool checked) {
    if (checked == m_passwordMode) return;
    m_passwordMode = checked;
    clearLink();
    render();
  });

  m_passwordField = new kit::PasswordField(QStringLiteral("report-share-password"), QStringLiteral("访问密码"), {}, m_column);
  connect(m_passwordField, &kit::FormField::edited, this, [this] {
    // Typing answers "请设置访问密码": it goes, and the button returns to its place.
    const bool answered = m_error == kNoPasswordText;
    // A shown link was made with the earlier password, so it goes too.
    const bool linked = m_url.has_value();
    if (answered) m_error.reset();
    if (linked) clearLink();
    if (linked || answered) render();
  });
  connect(m_passwordField, &kit::FormField::submitted, this, [this] { async::runDetached(_publish()); });
  column->addWidget(m_passwordField);

  // The initial 7 has to match the initial m_validDays. Picking the current value again returns
  // early and keeps the link, while going from 7 to 30 drops it.
  m_days = new kit::AppDropdownButtonFormField(
      {{1, QStringLiteral("1天")}, {7, QStringLiteral("7天")}, {30, QStringLiteral("30天")}},
      [this](const QVariant &value) {
        if (value.toInt() == m_validDays) return;
        m_validDays = value.toInt();
        clearLink();
        render();
      },
      7, m_column);
  m_days->setObjectName(QStringLiteral("report-share-days"));
  m_days->setDecoration({QStringLiteral("链接有效期"), {}, {}});
  column->addWidget(m_days);

  m_errorLabel = label(m_column, QStringLiteral("report-share-error"), kit::TextRole::BodyMedium, QStringLiteral("error"));
  column->addWidget(m_errorLabel);
  m_publish = new kit::Button(QStringLiteral("生成HTML分享链接"), kit::ButtonVariant::Filled, m_column);
  m_publish->setObjectName(QStringLiteral("report-share-publish"));
  m_publish->setIcon(kit::lineIcon(kit::Icon::Share, kit::Theme::current().colors().onPrimary, 18));
  connect(m_publish, &QPushButton::clicked, this, [this] { async::runDetached(_publish()); });
  column->addWidget(m_publish, 0, Qt::AlignLeft);

  m_linkRow = new QWidget(m_column);
  auto *linkColumn = new QVBoxLayout(m_linkRow);
  linkColumn->setContentsMargins(0, 0, 0, 0);
  m_link = label(m_linkRow, QStringLiteral("report-share-link"), kit::TextRole::BodyMedium);
  m_link->setTextFormat(Qt::PlainText);
  m_link->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  linkColumn->addWidget(m_link);
  auto *linkButtons = new QHBoxLayout;
  auto *copy = new kit::Button(QStringLiteral("复制链接"), kit::ButtonVariant::Outlined, m_linkRow);
  copy->setObjectName(QStringLiteral("report-share-copy"));
  connect(copy, &QPushButton::clicked, this, [this] {
    if (!m_url || !current()) return;
    // Copied by value, since an edit in the form may reset m_url before the action has finished.
    const QString link = *m_url;
    async::runDetached(_share([link]() -> QCoro::Task<> {
      QClipboard *clipboard = QGuiApplication::clipboard();
      if (!clipboard) throw std::runtime_error("no clipboard");
      clipboard->setText(link);
      co_return;
    }));
  });
  auto *shareLink = new kit::Button(QStringLiteral("分享链接"), kit::ButtonVariant::Tonal, m_linkRow);
  shareLink->setObjectName(QStringLiteral("report-share-link-share"));
  connect(shareLink, &QPushButton::clicked, this, [this] {
    if (!m_url) return;
    const QString link = *m_url;
    const QString subject = reportShareTitle(m_inputs.report);
    // The screen may close while the share sheet is open, so the action holds a guarded pointer
    // and a rectangle measured beforehand.
    QPointer<QWidget> anchor(this);
    const QRect at = _position();
    async::runDetached(_share([anchor, link, subject, at]() -> QCoro::Task<> {
      if (anchor) co_await files::shareFieldText(anchor, link, subject, at);
    }));
  });
  linkButtons->addWidget(copy);
  linkButtons->addWidget(shareLink);
  linkButtons->addStretch(1);
  linkColumn->addLayout(linkButtons);
  column->addWidget(m_linkRow);

  auto *divider = new QFrame(m_column);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  column->addWidget(divider);
  auto *shareFile = new kit::Button(QStringLiteral("分享HTML文件"), kit::ButtonVariant::Outlined, m_column);
  shareFile->setObjectName(QStringLiteral("report-share-file"));
  connect(shareFile, &QPushButton::clicked, this, [this] {
    // Needs neither the service nor a stored version, so the file can go out even when publishing
    // fails.
    const QString title = reportShareTitle(m_inputs.report);
    const QByteArray html = reportShareHtml(title, reportShareBody(m_inputs.report));
    QPointer<QWidget> anchor(this);
    const QRect at = _position();
    async::runDetached(_share([anchor, html, title, at]() -> QCoro::Task<> {
      if (!anchor) co_return;
      if (!co_await files::shareFieldFile(anchor, html, title + QStringLiteral(".html"), at)) co_return;
    }));
  });
  column->addWidget(shareFile, 0, Qt::AlignLeft);
  column->addStretch(1);
  // Comes last because render() touches widgets from the whole constructor.
  render();
}

// Running coroutines own a share of this flag, so they can read it after the screen is gone and
// stop.
EnterpriseReportShareScreen::~EnterpriseReportShareScreen() { *m_alive = false; }

// A screen of 800 by 560 that starts 40 below the window's top gives (0, 40, 800, 560).
QRect EnterpriseReportShareScreen::_position() const {
  if (!testAttribute(Qt::WA_WState_Created) || size().isEmpty()) return QRect(0, 0, 1, 1);
  return QRect(mapTo(window(), QPoint(0, 0)), size());
}

// Forgets the link on this side only, without a request to the service. m_versionId stays, so the
// next publish skips the save.
void EnterpriseReportShareScreen::clearLink() { m_url.reset(); }

void EnterpriseReportShareScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // Measured on the screen, not on the column: 600 wide gives 24, 599 gives 16.
  const int margin = width() >= 600 ? 24 : 16;
  m_column->layout()->setContentsMargins(margin, margin, margin, margin);
}

void EnterpriseReportShareScreen::render() {
  const bool ok = current();
  m_lost->setVisible(!ok);
  m_body->setVisible(ok);
  if (!ok) return;
  m_password->setEnabled(!m_busy);
  m_public->setEnabled(!m_busy);
  m_passwordField->setVisible(m_passwordMode);
  m_days->setEnabled(!m_busy);
  m_errorLabel->setText(m_error.value_or(QString()));
  m_errorLabel->setVisible(m_error.has_value());
  m_publish->setText(m_busy ? QStringLiteral("正在生成") : QStringLiteral("生成HTML分享链接"));
  m_publish->setEnabled(!m_busy);
  m_linkRow->setVisible(m_url.has_value());
  m_link->setText(m_url.value_or(QString()));
}

QCoro::Task<> EnterpriseReportShareScreen::_publish() {
  // The busy test is needed besides the disabled button, because submitting the password field
  // also lands here.
  if (m_busy || !current()) co_return;
  // Sent as typed: the link's password is the one the user wrote; blanks alone are no password.
  const QString password = m_passwordField->text();
  if (m_passwordMode && password.trimmed().isEmpty()) {
    m_error = kNoPasswordText;
    render();
    co_return;
  }
  work::GovernmentWorkspaceService *service = m_inputs.service ? m_inputs.service() : nullptr;
  // Set before the first await, so a second call is turned away during the save as well as during
  // the publishing.
  m_busy = true;
  m_error.reset();
  render();
  const std::shared_ptr<bool> alive = m_alive;
  // Report, mode, days and password are read once; the run keeps these values even if the members
  // change while it waits.
  const Json report = m_inputs.report;
  const bool passwordMode = m_passwordMode;
  const int days = m_validDays;
  std::optional<QString> failure;
  try {
    // Thrown inside the try, so a missing service also ends with the failure text shown and m_busy
    // cleared.
    if (!service) throw std::runtime_error("no result service");
    if (!m_versionId) {
      // Absent values go out as JSON null. contains() is asked first because the const operator[]
      // must not be given a missing key.
      const Json metadata{{"source_type", "enterprise_environmental_inspection"},
                          {"source_versions", report.contains("sourceVersions") ? report["sourceVersions"] : Json()},
                          {"generated_at", report.contains("generatedAt") ? report["generatedAt"] : Json()}};
      const Json saved = co_await service->saveStandaloneResult(
          reportShareBody(report), QString::fromUtf16(kReportShareSourceLabel), metadata, reportShareTitle(report),
          m_inputs.fileSourceContextId, textOf(report, "summary"));
      if (!*alive) co_return;
      // The identity changed during the save: the new version is not remembered and nothing is
      // published.
      if (!current()) {
        m_busy = false;
        render();
        co_return;
      }
      // A reply of {"result": {"version_id": "v12"}} gives v12. A missing level leaves the id
      // empty and ends in the exception, so m_versionId never holds an empty id.
      const Json *result = json::find(saved, "result");
      const Json *version = result && result->is_object() ? json::find(*result, "version_id") : nullptr;
      const QString versionId = version && !version->is_null() ? json::toText(version) : QString();
      if (versionId.isEmpty()) throw std::runtime_error("the saved result has no version");
      m_versionId = versionId;
      // The workspace may have closed during the save, so the pointer from before the await is not
      // used again.
      service = m_inputs.service ? m_inputs.service() : nullptr;
      if (!service) throw std::runtime_error("no result service");
    }
    // A public link is requested without a password; text left in the hidden field is not sent.
    const Json published =
        co_await service->shareHtml(*m_versionId, passwordMode ? std::optional<QString>(password) : std::nullopt, days);
    if (!*alive) co_return;
    // A link that arrives while the screen is hidden or no longer current is dropped without an
    // error, and the stored version serves the next attempt.
    if (isVisible() && current()) {
      const Json *link = json::find(published, "url");
      // A missing or non-string url becomes empty text, which the check below rejects.
      const QString text = link && link->is_string() ? json::qstr(link->get<std::string>()) : QString();
      if (!reportShareLinkUsable(text)) throw std::runtime_error("the link is not https");
      m_url = text;
    }
  } catch (const records::FieldInspectionException &error) {
    // This exception's message is shown as it is; the runtime errors thrown above give way to the
    // general failure text.
    failure = error.message();
  } catch (...) {
    failure = QString::fromUtf16(kReportShareFailedText);
  }
  // An exception skips the tests inside the try, so the flag is read once more before members are
  // written.
  if (!*alive) co_return;
  if (failure) m_error = failure;
  m_busy = false;
  render();
}

// The action is taken by value, so its captures live in this coroutine's frame until the awaited
// task ends.
QCoro::Task<> EnterpriseReportShareScreen::_share(std::function<QCoro::Task<>()> action) {
  if (!current()) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  bool failed = false;
  try {
    co_await action();
  } catch (...) {
    failed = true;
  }
  // A failure is shown only while the screen is visible and current; otherwise it ends here
  // silently.
  if (!failed || !*alive || !isVisible() || !current()) co_return;
  m_error = QString::fromUtf16(kReportShareActionFailedText);
  render();
}

// The navigator is looked up before the screen is created, so a failed call leaves no widget
// without an owner.
bool pushReportShareScreen(QWidget *from, ReportShareInputs inputs) {
  kit::Navigator *navigator = from ? kit::Navigator::of(from) : nullptr;
  if (!navigator) return false;
  navigator->push(new EnterpriseReportShareScreen(std::move(inputs)),
                  kit::RouteSettings{QString::fromUtf16(kReportShareRoute), {}, {}, {}});
  return true;
}

}  // namespace veltro::inspection
