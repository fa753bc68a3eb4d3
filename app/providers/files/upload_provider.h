#pragma once
// The upload queue as far as the composition root feeds it: a change-notifying state object that
// holds the API client core, the account id (phone number) and the active identity context, and
// tells the activity registry while uploads run. Its uploads go through filesApi(), whose requests
// end with this object.
//
// Placeholder: the file data layer replaces it with the full queue (tasks, timers, history, results
// per context).

#include "foundation/net/http_client.h"
#include "services/api/api_service.h"
#include "services/files/files_api.h"

#include <QObject>
#include <QString>
#include <optional>

namespace veltro {
class ActivityRegistry;
}

namespace veltro::files {

class UploadProvider : public QObject {
  Q_OBJECT

 public:
  explicit UploadProvider(api::ApiService apiClient, ActivityRegistry *activity = nullptr, QObject *parent = nullptr);
  ~UploadProvider() override;

  // Called on every notification of the account state. The first call, and every change of the
  // account id (the trimmed phone), clears the previous account's queue; an empty account id
  // clears the identity context, otherwise `contextId` becomes the active one. A change of account
  // or context schedules one change notification.
  void updateAuthenticatedSession(api::ApiService apiClient, const std::optional<QString> &phone,
                                  const std::optional<QString> &contextId);

  [[nodiscard]] const api::ApiService &apiClient() const { return m_api; }
  // A client of the file endpoints over the current core, scoped to this object.
  [[nodiscard]] FilesApi filesApi();
  [[nodiscard]] const QString &accountId() const { return m_accountId; }
  [[nodiscard]] const std::optional<QString> &activeContextId() const { return m_contextId; }
  [[nodiscard]] int runningUploadCount() const { return m_running; }
  [[nodiscard]] int resetCount() const { return m_resets; }

 Q_SIGNALS:
  void changed();

 private:
  void scheduleChanged();

  api::ApiService m_api;
  ActivityRegistry *m_activity;
  bool m_hasSession = false;
  QString m_accountId;
  std::optional<QString> m_contextId;
  int m_running = 0;
  int m_resets = 0;
  bool m_changeScheduled = false;
  // Every request of this object's clients: aborted when it goes away.
  net::RequestScope m_requestScope;
};

}  // namespace veltro::files
