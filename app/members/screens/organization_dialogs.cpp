/*
 * Builds two modal dialogs: one edits the organization's introduction and announcement, the other
 * leaves or dissolves the organization after a code sent by text message. In both, a button starts
 * a network coroutine detached, the coroutine changes member flags, and refresh() derives the
 * widgets' texts and enabled states from those flags. The coroutines take a guard before they wait
 * and test it after each resume, because the dialog may be gone by then. The page's isCurrent
 * callback is asked before a request goes out, and a page that has moved on closes the dialog as
 * rejected. The action dialog needs a successful send() before submit() does anything, since the
 * challenge id comes from that reply. The static open() functions host a dialog and turn its
 * result code into a bool.
 */
#include "members/screens/organization_dialogs.h"

#include "foundation/async/guarded.h"
#include "foundation/crypto/uuid.h"
#include "account/providers/auth_provider.h"
#include "account/services/account_api.h"
#include "api/api_exception.h"
#include "members/utils/configuration_readers.h"
#include "kit/app_style.h"
#include "kit/dialog_host.h"
#include "kit/tokens.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::members {

namespace {

// Stored as UTF-8 bytes, so each use has to decode it with fromUtf8.
constexpr char kFallback[] = "操作未完成，请稍后重试";

// The one shared filter of service texts, with this dialog's fixed text.
QString publicError(const std::exception_ptr &error) {
  // Rethrowing is how the type behind an exception_ptr is found. An ApiException goes through the
  // filter with its message and code; the text of other exceptions is dropped in favour of the
  // fixed sentence.
  try {
    std::rethrow_exception(error);
  } catch (const api::ApiException &failure) {
    return serviceFailureText(failure.message(), failure.errorCode(), QString::fromUtf8(kFallback));
  } catch (...) {
  }
  return QString::fromUtf8(kFallback);
}

QLabel *wrapped(const QString &text, const QString &name, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// The revision is read once here and goes out with each save, so a retry still names the revision
// the edited texts came from. The directory is read during construction and no reference to it is
// kept.
OrganizationProfileDialog::OrganizationProfileDialog(OrganizationDialogInputs inputs,
                                                     const account::OrganizationMemberDirectory &directory, QWidget *parent)
    : kit::Dialog(parent), m_inputs(std::move(inputs)), m_revision(directory.revision()) {
  setObjectName(QStringLiteral("organization-profile-dialog"));
  setTitle(QStringLiteral("编辑介绍和公告"));
  auto *content = new QWidget;
  content->setMinimumWidth(kit::tokens::kOrganizationDialogsContentMinWidth);
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(wrapped(QStringLiteral("单位介绍"), QStringLiteral("organization-profile-introduction-label"), content));
  m_introduction = new QPlainTextEdit(directory.introduction(), content);
  m_introduction->setObjectName(QStringLiteral("organization-profile-introduction"));
  // Three lines of the editor's own font plus a fixed extra, so the height follows the font: with
  // a line spacing of 20 it is 60 plus the extra.
  m_introduction->setFixedHeight(m_introduction->fontMetrics().lineSpacing() * 3 +
                                 kit::tokens::kOrganizationDialogsIntroductionHeightExtra);
  column->addWidget(m_introduction);
  column->addWidget(wrapped(QStringLiteral("公告"), QStringLiteral("organization-profile-announcement-label"), content));
  // No announcement and an announcement with empty text both start as an empty editor.
  m_announcement = new QPlainTextEdit(directory.announcement() ? directory.announcement()->text : QString(), content);
  m_announcement->setObjectName(QStringLiteral("organization-profile-announcement"));
  m_announcement->setFixedHeight(m_announcement->fontMetrics().lineSpacing() * 4 +
                                 kit::tokens::kOrganizationDialogsAnnouncementHeightExtra);
  column->addWidget(m_announcement);
  column->addWidget(wrapped(QStringLiteral("公告修改后将通知当前单位成员。"), QStringLiteral("organization-profile-note"), content));
  m_error = wrapped(QString(), QStringLiteral("organization-profile-error"), content);
  kit::setTextColor(m_error, QStringLiteral("error"));
  column->addWidget(m_error);
  setContent(content);
  m_cancel = addAction(kit::texts::cancel(), QStringLiteral("organization-profile-cancel"), QDialog::Rejected);
  m_save = addButton(kit::texts::save(), QStringLiteral("organization-profile-save"), QStringLiteral("filled"));
  // A clicked slot cannot wait for a coroutine, so save() runs detached and handles its own
  // failures.
  connect(m_save, &QPushButton::clicked, this, [this] { async::runDetached(save()); });
  // Texts longer than the service takes are cut as they are typed.
  for (auto [edit, limit] : {std::pair{m_introduction, 2000}, std::pair{m_announcement, 4000}}) {
    // The init captures copy pointer and limit out of the structured binding, which ends with its
    // loop turn. Cutting emits textChanged again, but the nested call finds the size at the limit
    // and stops: 2005 pasted characters become 2000, then 2000 > 2000 is false. Sizes count UTF-16
    // units.
    connect(edit, &QPlainTextEdit::textChanged, this, [edit = edit, limit = limit] {
      if (edit->toPlainText().size() > limit) edit->setPlainText(edit->toPlainText().left(limit));
    });
  }
  refresh();
}

// Call this after each change of m_saving or of the error text; nothing else brings the widgets in
// line. The editors are locked during a save so that the texts on screen stay the ones that were
// sent.
void OrganizationProfileDialog::refresh() {
  m_error->setVisible(!m_error->text().isEmpty());
  m_save->setText(m_saving ? kit::texts::savingShort() : kit::texts::save());
  for (QWidget *widget : {static_cast<QWidget *>(m_introduction), static_cast<QWidget *>(m_announcement),
                          static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_save)}) {
    widget->setEnabled(!m_saving);
  }
}

QCoro::Task<> OrganizationProfileDialog::save() {
  // save() is public, so the check cannot rely on the disabled button alone.
  if (m_saving) co_return;
  // A missing callback counts as not current: the dialog closes and no request goes out.
  if (!m_inputs.isCurrent || !m_inputs.isCurrent()) {
    done(QDialog::Rejected);
    co_return;
  }
  const async::Guard guard = m_life.guard();
  const QString introduction = m_introduction->toPlainText().trimmed();
  const QString announcement = m_announcement->toPlainText().trimmed();
  // The last texts start as empty optionals, which differ from even an empty string, so the first
  // save creates an id and the dereference below has a value. Saving "A" fails, saving "A" again
  // reuses the id, and saving "B" gets a new one.
  if (introduction != m_lastIntroduction || announcement != m_lastAnnouncement) {
    m_requestId = uuid::uuidV4();
    m_lastIntroduction = introduction;
    m_lastAnnouncement = announcement;
  }
  m_saving = true;
  m_error->clear();
  refresh();
  // Lives in the coroutine frame, so it stays alive across the wait for the reply.
  net::RequestScope scope;
  try {
    account::AccountApi api(account::AuthProvider::createApiService(m_inputs.token), scope);
    co_await api.updateOrganizationProfile(m_inputs.unitId, introduction, announcement, m_revision, *m_requestId);
    if (!guard) co_return;
    m_saving = false;
    // The page may have moved on while the reply was under way. The texts are stored then, but the
    // result is Rejected, so open() answers false.
    done(m_inputs.isCurrent() ? QDialog::Accepted : QDialog::Rejected);
    co_return;
  } catch (...) {
    if (!guard) co_return;
    // With the page gone there is nobody to read the error, so the dialog closes instead of
    // showing it.
    if (!m_inputs.isCurrent()) {
      done(QDialog::Rejected);
      co_return;
    }
    m_error->setText(publicError(std::current_exception()));
  }
  // Reached after a shown error; the other paths returned earlier. The editors come back with
  // their texts intact for another try.
  m_saving = false;
  refresh();
}

// Inputs and directory are taken by value because a coroutine's reference parameters could dangle
// once the caller goes on.
QCoro::Task<bool> OrganizationProfileDialog::open(OrganizationDialogInputs inputs, account::OrganizationMemberDirectory directory,
                                                  QWidget *parent) {
  auto *dialog = new OrganizationProfileDialog(std::move(inputs), directory, parent);
  kit::DialogOptions options;
  // A click beside the dialog must not throw away typed text.
  options.barrierDismissible = false;
  co_return co_await kit::DialogHost::exec(dialog, options) == QDialog::Accepted;
}

// The dissolve flag picks the wording here and is passed to the service by send() and submit(), so
// both requests name the same action. The clock is held by reference and must outlive the dialog.
OrganizationActionDialog::OrganizationActionDialog(OrganizationDialogInputs inputs, bool dissolve,
                                                   std::function<QCoro::Task<>()> onCompleted, async::Clock &clock,
                                                   QWidget *parent)
    : kit::Dialog(parent), m_inputs(std::move(inputs)), m_dissolve(dissolve), m_onCompleted(std::move(onCompleted)),
      m_clock(clock), m_verb(dissolve ? QStringLiteral("解散") : QStringLiteral("退出")) {
  setObjectName(QStringLiteral("organization-action-dialog"));
  setTitle(m_verb + QStringLiteral("单位"));
  const QString name = m_inputs.unitName.isEmpty() ? QStringLiteral("单位") : m_inputs.unitName;
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(wrapped(dissolve ? QStringLiteral("解散“") + name + QStringLiteral("”后，所有成员将无法访问该单位。单位资料不会转存到个人空间。")
                                     : QStringLiteral("退出“") + name + QStringLiteral("”后，您将无法访问该单位。单位资料不会转存到个人空间。"),
                            QStringLiteral("organization-action-body"), content));
  m_phone = wrapped(QString(), QStringLiteral("organization-action-phone"), content);
  column->addWidget(m_phone);
  column->addWidget(wrapped(QStringLiteral("短信验证码"), QStringLiteral("organization-action-code-label"), content));
  auto *row = new QHBoxLayout;
  m_code = new QLineEdit(content);
  m_code->setObjectName(QStringLiteral("organization-action-code"));
  m_code->setMaxLength(6);
  // The input hint below merely suggests a digit keyboard; the validator is what keeps other
  // characters out. It accepts the empty text too, so the field can be cleared.
  m_code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_code));
  m_code->setInputMethodHints(Qt::ImhDigitsOnly);
  // The confirm button depends on the length of the code, so each edit has to pass through
  // refresh().
  connect(m_code, &QLineEdit::textChanged, this, &OrganizationActionDialog::refresh);
  row->addWidget(m_code, 1);
  m_send = new QPushButton(content);
  m_send->setObjectName(QStringLiteral("organization-action-send"));
  connect(m_send, &QPushButton::clicked, this, [this] { async::runDetached(send()); });
  row->addWidget(m_send);
  column->addLayout(row);
  m_error = wrapped(QString(), QStringLiteral("organization-action-error"), content);
  kit::setTextColor(m_error, QStringLiteral("error"));
  column->addWidget(m_error);
  setContent(content);
  m_cancel = addButton(kit::texts::cancel(), QStringLiteral("organization-action-cancel"));
  // Cancel goes through finishWith() so that the countdown is retired before the dialog closes.
  connect(m_cancel, &QPushButton::clicked, this, [this] { finishWith(false); });
  m_confirm = addButton(QString(), QStringLiteral("organization-action-confirm"), QStringLiteral("danger"));
  connect(m_confirm, &QPushButton::clicked, this, [this] { async::runDetached(submit()); });
  refresh();
}

// Retires the countdown's number. A countdown that wakes later tests its guard before it reads
// m_ticker, which no longer exists by then.
OrganizationActionDialog::~OrganizationActionDialog() { ++m_ticker; }

// Texts and enabled states come from m_busy, m_retryAfter, m_challengeId, m_phoneLabel and the
// code field, so a change to one of them needs a call here.
void OrganizationActionDialog::refresh() {
  m_phone->setText(m_phoneLabel ? QStringLiteral("验证码已发送至 ") + *m_phoneLabel
                                : QStringLiteral("请使用当前账号绑定的手机号验证。"));
  m_code->setEnabled(!m_busy);
  m_send->setText(m_retryAfter < 1 ? QStringLiteral("获取验证码") : QString::number(m_retryAfter) + QStringLiteral("秒后重发"));
  m_send->setEnabled(!m_busy && m_retryAfter <= 0);
  m_error->setVisible(!m_error->text().isEmpty());
  m_cancel->setEnabled(!m_busy);
  m_confirm->setText(m_busy ? kit::texts::processing() : kit::texts::confirm() + m_verb);
  // Three conditions together: nothing running, a challenge from a sent code, and six characters.
  // Five digits, or six without a sent code, leave the button off.
  m_confirm->setEnabled(!m_busy && m_challengeId && m_code->text().size() == 6);
}

// Uses done() and not reject(), so the busy check in reject() does not stand in the way.
void OrganizationActionDialog::finishWith(bool result) {
  ++m_ticker;
  done(result ? QDialog::Accepted : QDialog::Rejected);
}

void OrganizationActionDialog::reject() {
  // Back and Esc wait while a send or a confirmation runs.
  if (m_busy) return;
  ++m_ticker;
  kit::Dialog::reject();
}

// One tick a second under its own number. Starting at 3 it shows 2, then 1, and the third wake
// sets 0 and ends. A start of 0 or less ends at the first wake. A newer send raises m_ticker, and
// the older loop stops the next time it wakes.
QCoro::Task<> OrganizationActionDialog::countDown(quint64 ticker) {
  const async::Guard guard = m_life.guard();
  while (true) {
    co_await m_clock.sleep(std::chrono::seconds(1));
    if (!guard || ticker != m_ticker) co_return;
    if (m_retryAfter <= 1) {
      m_retryAfter = 0;
      refresh();
      co_return;
    }
    --m_retryAfter;
    refresh();
  }
}

QCoro::Task<> OrganizationActionDialog::send() {
  if (m_busy) co_return;
  if (!m_inputs.isCurrent || !m_inputs.isCurrent()) {
    finishWith(false);
    co_return;
  }
  const async::Guard guard = m_life.guard();
  m_busy = true;
  m_error->clear();
  refresh();
  net::RequestScope scope;
  try {
    account::AccountApi api(account::AuthProvider::createApiService(m_inputs.token), scope);
    const Json reply = co_await api.sendOrganizationActionCode(m_inputs.unitId, m_dissolve);
    if (!guard) co_return;
    if (!m_inputs.isCurrent()) {
      // The flag is cleared by hand here, because this path leaves before the common end of the
      // function.
      m_busy = false;
      finishWith(false);
      co_return;
    }
    // The values may sit under "data" or directly in the reply: {"data":{"challengeId":"x"}} and
    // {"challengeId":"x"} read the same. A "data" that is not an object is ignored.
    const Json *data = json::find(reply, "data");
    const Json values = data && data->is_object() ? *data : reply;
    const Json *challenge = json::find(values, "challengeId");
    // A missing or null id becomes an empty optional, which keeps the confirm button off and makes
    // submit() return at once.
    m_challengeId = challenge && !challenge->is_null() ? std::optional<QString>(json::toText(challenge)) : std::nullopt;
    const Json *phone = json::find(values, "phoneLabel");
    m_phoneLabel = phone && !phone->is_null() ? std::optional<QString>(json::toText(phone)) : std::nullopt;
    const Json *retry = json::find(values, "retryAfterSeconds");
    // Without a wait time in the reply, resending is blocked for 60 seconds.
    m_retryAfter = retry ? static_cast<int>(json::toInt(retry, 60)) : 60;
    // One id per sent code: repeated confirmations of the same challenge carry the same id, and a
    // new code starts a new one.
    m_requestId = uuid::uuidV4();
    // Digits typed so far belong to the previous challenge.
    m_code->clear();
    // Raising the number ends an older countdown and names the new one in a single step, so two
    // loops cannot both lower m_retryAfter.
    async::runDetached(countDown(++m_ticker));
  } catch (...) {
    if (!guard) co_return;
    // The challenge fields are assigned after a reply, so when the request itself fails, an
    // earlier code stays usable.
    m_error->setText(publicError(std::current_exception()));
  }
  m_busy = false;
  refresh();
}

QCoro::Task<> OrganizationActionDialog::submit() {
  // Also guards the dereference of m_challengeId in the request below.
  if (m_busy || !m_challengeId) co_return;
  if (!m_inputs.isCurrent || !m_inputs.isCurrent()) {
    finishWith(false);
    co_return;
  }
  const async::Guard guard = m_life.guard();
  m_busy = true;
  m_error->clear();
  refresh();
  net::RequestScope scope;
  try {
    account::AccountApi api(account::AuthProvider::createApiService(m_inputs.token), scope);
    co_await api.leaveOrDissolveOrganization(m_inputs.unitId, m_dissolve, *m_challengeId, m_code->text().trimmed(),
                                             m_requestId.value_or(QString()));
    if (!guard) co_return;
    // Set before the follow-up runs, so the catch block can tell a failed follow-up from a failed
    // request.
    m_completed = true;
    // The follow-up is skipped when the page has moved on, yet the dialog still ends with success
    // because the server has acted.
    if (m_inputs.isCurrent() && m_onCompleted) co_await m_onCompleted();
    // The follow-up is a second wait, and the dialog may have gone during it.
    if (!guard) co_return;
    m_busy = false;
    finishWith(true);
    co_return;
  } catch (...) {
    if (!guard) co_return;
    // Once the server confirmed, a failing follow-up still ends the dialog with success.
    if (m_completed) {
      m_busy = false;
      finishWith(true);
      co_return;
    }
    m_error->setText(publicError(std::current_exception()));
  }
  m_busy = false;
  refresh();
}

QCoro::Task<bool> OrganizationActionDialog::open(OrganizationDialogInputs inputs, bool dissolve,
                                                 std::function<QCoro::Task<>()> onCompleted, QWidget *parent,
                                                 async::Clock &clock) {
  auto *dialog = new OrganizationActionDialog(std::move(inputs), dissolve, std::move(onCompleted), clock, parent);
  kit::DialogOptions options;
  options.barrierDismissible = false;
  // True stands for a confirmed action; cancelling and a page that moved on beforehand both give
  // false.
  co_return co_await kit::DialogHost::exec(dialog, options) == QDialog::Accepted;
}

}  // namespace veltro::members
