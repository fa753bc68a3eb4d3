#pragma once
// The business dialogue: a work session screen bound to one business object of an enterprise page
// (a case, an archive directory, an inspection node), opened in the business detail surface. The
// binding of the object to its session is kept in the preferences (key "business:<sha256 of scope
// and business key>:binding"), so opening the dialogue again continues the same session. A
// delivered output can be taken into the business as an environmental-archive file
// (retainBusinessOutput). The close guard keeps the page until the screen's draft and the binding
// are saved.
//
// Also the workspace entry "工作会话": a work session screen in dialogue mode in the detail surface,
// with its history one button away, until the conversations page hosts it.

#include "foundation/json/json.h"
#include "archive/models/environmental_archive_models.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QStackedLayout;

namespace veltro {
class AppContext;
}
namespace veltro::account {
class AuthProvider;
}
namespace veltro::kit {
class Button;
class RetryRow;
}
namespace veltro::work {
class WorkSessionService;
class WorkSessionScreen;
}  // namespace veltro::work

namespace veltro::business {

class BusinessDetailExpansion;

inline constexpr char16_t kWorkSessionEntryRoute[] = u"work.session-entry";
// The business dialogue by name, for pages of earlier areas: arguments {"businessKey", "title",
// "context" (a JSON object as text), "fileIds", "contextId", "retainLabel"}.
inline constexpr char16_t kBusinessDialogueRoute[] = u"business.dialogue";

struct BusinessDialogueRequest {
  using RetainOutput =
      std::function<QCoro::Task<bool>(std::shared_ptr<work::WorkSessionService> service, QString sessionId, Json output)>;
  QString businessKey;
  QString title;
  Json context = Json::object();
  QList<qint64> fileIds;
  std::optional<QString> contextId;
  RetainOutput retainOutput;
  std::optional<QString> retainLabel;
  QString reasoningEffort = QStringLiteral("xhigh");

  [[nodiscard]] QString userRequest(const QString &unitName) const;
  [[nodiscard]] QString prompt(const QString &unitName) const;
};

// The compact JSON array [userId, contextId].
[[nodiscard]] QString businessDialogueScope(const QString &userId, const QString &contextId);
// "business:<lowercase hex SHA-256 of scope + ':' + business key>" (the screen's scope key).
[[nodiscard]] QString businessDialogueKey(const QString &scope, const QString &businessKey);

// Leaving the wrapped page waits for `prepareClose` to answer yes; a failure shows
// "草稿尚未保存，请重试后再关闭。" and the page stays.
class BusinessDialogueCloseGuard : public QWidget {
  Q_OBJECT
 public:
  BusinessDialogueCloseGuard(std::function<QCoro::Task<bool>()> prepareClose, QWidget *page, QWidget *parent = nullptr);
  [[nodiscard]] bool isClosing() const { return m_closing; }
  // A refused attempt to leave: runs the preparation unless one runs.
  void requestClose();

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  QCoro::Task<> close();
  std::function<QCoro::Task<bool>()> m_prepare;
  bool m_closing = false;
};

class BusinessDialoguePanel : public QWidget {
  Q_OBJECT
 public:
  BusinessDialoguePanel(AppContext &context, std::shared_ptr<work::WorkSessionService> service, QString scope,
                        QString unitName, BusinessDialogueRequest request, std::function<bool()> isCurrent,
                        BusinessDetailExpansion *expansion = nullptr, QWidget *parent = nullptr);
  ~BusinessDialoguePanel() override;

  [[nodiscard]] bool isReady() const { return m_ready; }
  [[nodiscard]] const std::optional<QString> &errorText() const { return m_error; }
  [[nodiscard]] work::WorkSessionScreen *screen() const { return m_screen; }
  [[nodiscard]] const QString &bindingKey() const { return m_bindingKey; }
  [[nodiscard]] const std::optional<QString> &boundSessionId() const { return m_boundSessionId; }
  QCoro::Task<> _restore();
  QCoro::Task<bool> _prepareClose();
  void retry();

 protected:
  // The expand control follows the width the panel gets.
  void resizeEvent(QResizeEvent *event) override;

 private:
  void _persist();
  void _created(const QString &sessionId);
  void refresh();
  void buildScreen();

  AppContext &m_context;
  std::shared_ptr<work::WorkSessionService> m_service;
  QString m_scope;  // "business:<hex>", also the screen's scope key
  QString m_bindingKey;
  QString m_unitName;
  BusinessDialogueRequest m_request;
  std::function<bool()> m_isCurrent;
  QPointer<BusinessDetailExpansion> m_expansion;
  BusinessDetailExpansion *m_localExpansion = nullptr;
  bool m_storeKnown = false;
  std::optional<QString> m_boundSessionId;
  std::optional<QString> m_screenSessionId;
  QString m_creationId;
  QString m_storedPrompt;
  QString m_storedContext;
  std::optional<QString> m_pendingPrompt;
  std::optional<QString> m_pendingContext;
  QList<qint64> m_fileIds;
  std::optional<QString> m_error;
  bool m_ready = false;
  bool m_restoring = false;
  std::function<QCoro::Task<bool>()> m_screenClose;

  QLabel *m_identityChanged = nullptr;
  kit::RetryRow *m_banner = nullptr;
  kit::Button *m_expand = nullptr;
  QWidget *m_body = nullptr;
  QStackedLayout *m_stack = nullptr;
  QWidget *m_progress = nullptr;
  QWidget *m_nothing = nullptr;
  work::WorkSessionScreen *m_screen = nullptr;
};

// Opens the dialogue of `request` in the detail surface of `from`; completes when it closed.
QCoro::Task<> openBusinessDialogue(AppContext *context, QPointer<QWidget> from, BusinessDialogueRequest request);
// The request of the route's arguments (see kBusinessDialogueRoute).
[[nodiscard]] BusinessDialogueRequest businessDialogueRequestOf(const QVariant &arguments);

// Takes a delivered output into the environmental archive of the current identity context.
// Throws WorkRequestException ("成果引用不完整" before any download for a path that is not a
// relative "outputs/" path; "工作身份已变化" and the rest as documented) and the download's and
// upload's own failures.
QCoro::Task<archive::ArchiveMaterial> retainBusinessOutput(QPointer<QWidget> context, account::AuthProvider *auth,
                                                           std::shared_ptr<work::WorkSessionService> service,
                                                           QString sessionId, Json output,
                                                           std::function<bool()> isCurrent);

// The workspace entry "工作会话": the screen in dialogue mode in the detail surface.
QCoro::Task<> openWorkSessionEntry(AppContext *context, QPointer<QWidget> from, QVariant arguments);
// The work session of a saved output's business source (the transfer center's "返回来源工作"):
// `arguments` is the source as JSON text; nothing opens unless it is of kind "work" with a session
// id and a scope key and an identity is signed in.
QCoro::Task<> openWorkSource(AppContext *context, QPointer<QWidget> from, QVariant arguments);

}  // namespace veltro::business
