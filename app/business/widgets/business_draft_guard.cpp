#include "business/widgets/business_draft_guard.h"

#include "business/widgets/business_detail_surface.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/route.h"

#include <QEvent>

namespace veltro::business {

namespace {

constexpr int kDiscardCode = 2;
constexpr int kSaveCode = 3;

}  // namespace

BusinessDraftGuard::BusinessDraftGuard(QWidget *page, ActivityRegistry &registry)
    : QObject(page), m_page(page), m_registry(registry) {
  setObjectName(QStringLiteral("business-draft-guard"));
  // The registry reads the inputs as they are when it asks, so one registration follows every change.
  m_registry.registerOwner(this, ActivityRegistry::Callbacks{
                                     [this] { return isBusy(); },
                                     [this] { return busyReasons(); },
                                     {},
                                     {},
                                     {},
                                     {},
                                 });
  if (page) page->installEventFilter(this);
  apply();
}

BusinessDraftGuard::~BusinessDraftGuard() { m_registry.unregisterOwner(this); }

BusinessDraftGuard *BusinessDraftGuard::of(const QWidget *page) {
  return page ? page->findChild<BusinessDraftGuard *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void BusinessDraftGuard::setDirty(bool dirty) {
  m_dirty = dirty;
  apply();
}

void BusinessDraftGuard::setSaving(bool saving) {
  m_saving = saving;
  apply();
}

void BusinessDraftGuard::setSaveDraft(SaveDraft saveDraft) { m_saveDraft = std::move(saveDraft); }

void BusinessDraftGuard::setBeforeLeave(BeforeLeave beforeLeave) {
  m_beforeLeave = std::move(beforeLeave);
  apply();
}

bool BusinessDraftGuard::canPopFreely() const { return !m_beforeLeave && !m_dirty && !m_saving; }

bool BusinessDraftGuard::isBusy() const { return m_dirty || m_saving; }

QStringList BusinessDraftGuard::busyReasons() const {
  QStringList reasons;
  if (m_dirty) reasons << QString::fromLatin1(kDraftReason);
  if (m_saving) reasons << QString::fromLatin1(kSavingReason);
  return reasons;
}

bool BusinessDraftGuard::eventFilter(QObject *watched, QEvent *event) {
  // The page's route is known once a navigator took it.
  if (watched == m_page && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) apply();
  return QObject::eventFilter(watched, event);
}

void BusinessDraftGuard::apply() {
  kit::Route *route = kit::Route::of(m_page);
  if (!route || !route->isPage()) return;
  route->setCanPop(canPopFreely());
  route->setPopRefusedHandler([guard = QPointer<BusinessDraftGuard>(this)] {
    if (guard) guard->requestLeave();
  });
}

void BusinessDraftGuard::requestLeave() {
  if (m_confirming || m_saving) return;
  confirm();
}

QCoro::Task<> BusinessDraftGuard::confirm() {
  QPointer<BusinessDraftGuard> self(this);
  m_confirming = true;
  if (m_beforeLeave) {
    bool leave = false;
    try {
      leave = co_await m_beforeLeave();
    } catch (...) {
      leave = false;  // a failing check keeps the page; later requests are handled again
    }
    if (!self) co_return;
    if (!leave) {
      m_confirming = false;
      co_return;
    }
    if (!m_dirty) {
      m_confirming = false;
      popBusinessPage(m_page);
      co_return;
    }
  }
  const Choice choice = co_await ask();
  if (!self) co_return;
  m_confirming = false;
  if (!m_page) co_return;
  if (choice == Choice::Discard) {
    popBusinessPage(m_page);
  } else if (choice == Choice::Save && m_saveDraft) {
    // The page stays; once it reports the form clean a later back request leaves without asking.
    const SaveDraft save = m_saveDraft;
    try {
      co_await save();
    } catch (...) {
    }
  }
}

QCoro::Task<BusinessDraftGuard::Choice> BusinessDraftGuard::ask() {
  auto *dialog = new kit::Dialog(m_page);
  dialog->setObjectName(QStringLiteral("business-draft-guard-dialog"));
  dialog->setTitle(QStringLiteral("修改尚未保存"));
  dialog->addAction(QStringLiteral("继续编辑"), QStringLiteral("business-draft-guard-continue"), QDialog::Rejected);
  dialog->addAction(QStringLiteral("放弃修改"), QStringLiteral("business-draft-guard-discard"), kDiscardCode);
  if (m_saveDraft) {
    dialog->addAction(QStringLiteral("保存草稿"), QStringLiteral("business-draft-guard-save"), kSaveCode,
                      QStringLiteral("filled"));
  }
  const int code = co_await kit::DialogHost::exec(dialog);
  if (code == kDiscardCode) co_return Choice::Discard;
  if (code == kSaveCode) co_return Choice::Save;
  co_return Choice::None;
}

}  // namespace veltro::business
