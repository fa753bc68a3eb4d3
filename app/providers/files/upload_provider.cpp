#include "providers/files/upload_provider.h"

#include "foundation/activity/activity_registry.h"

#include <QPointer>
#include <QTimer>

namespace veltro::files {

UploadProvider::UploadProvider(api::ApiService apiClient, ActivityRegistry *activity, QObject *parent)
    : QObject(parent), m_api(std::move(apiClient)), m_activity(activity ? activity : &ActivityRegistry::instance()) {
  m_activity->registerOwner(this, ActivityRegistry::Callbacks{
                                      .busy = [this] { return m_running > 0; },
                                  });
}

UploadProvider::~UploadProvider() {
  m_activity->unregisterOwner(this);
}

void UploadProvider::updateAuthenticatedSession(api::ApiService apiClient, const std::optional<QString> &phone,
                                                const std::optional<QString> &contextId) {
  m_api = std::move(apiClient);
  const QString accountId = phone.value_or(QString()).trimmed();
  bool changed = false;
  if (!m_hasSession || accountId != m_accountId) {
    // The full queue cancels its timers and clears every task, history, result and per-context
    // record of the previous account here.
    m_hasSession = true;
    m_running = 0;
    ++m_resets;
    changed = accountId != m_accountId;
    m_accountId = accountId;
  }
  const std::optional<QString> nextContext = accountId.isEmpty() ? std::nullopt : contextId;
  if (nextContext != m_contextId) {
    m_contextId = nextContext;
    changed = true;
  }
  if (changed) scheduleChanged();
}

FilesApi UploadProvider::filesApi() {
  return FilesApi(m_api, m_requestScope);
}

void UploadProvider::scheduleChanged() {
  // Called while the account state notifies: listeners hear of it after that notification.
  if (m_changeScheduled) return;
  m_changeScheduled = true;
  QTimer::singleShot(0, this, [this] {
    m_changeScheduled = false;
    Q_EMIT changed();
  });
}

}  // namespace veltro::files
