#pragma once
// The external authorizations workspace without its widgets: the list the account may see, by
// status outside an external authorization context and only the current grant inside one. Every
// list request is keyed by (token, identity context, filter): another key reloads, and only the
// latest key's answer is applied, so neither another context's list nor an older filter's slow
// answer can show.

#include "foundation/async/guard.h"
#include "foundation/net/http_client.h"
#include "eia/models/external_authorization.h"
#include "foundation/lists/keyed_list_model.h"

#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

namespace veltro::account {
class AuthProvider;
}

namespace veltro::eia {

class ExternalAuthorizationModel : public kit::KeyedListModel<ExternalAuthorization> {
  Q_OBJECT

 public:
  enum Role : int { TitleRole = Qt::UserRole + 1, StatusLabelRole, IdRole };
  explicit ExternalAuthorizationModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
};

class ExternalAuthorizationWorkspaceState : public QObject {
  Q_OBJECT

 public:
  explicit ExternalAuthorizationWorkspaceState(account::AuthProvider &auth, QObject *parent = nullptr);
  ~ExternalAuthorizationWorkspaceState() override;

  // Follows the account state from now on and runs a forced sync.
  void attach();
  // Signed in: loads when the key changed (or always when forced); signed out: clears.
  void sync(bool force = false);
  // A chip: another value sets the filter and loads; the selected one does nothing. Ends with
  // that load (a load overtaken by a later one ends without applying its answer).
  QCoro::Task<> selectStatusFilter(QString value);
  // Pull to refresh: the records stay until the answer arrives.
  QCoro::Task<> reload();

  [[nodiscard]] ExternalAuthorizationModel &authorizations() { return m_model; }
  [[nodiscard]] bool isSignedIn() const;
  [[nodiscard]] bool isExternalAuthorizationContext() const;
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] const QString &statusFilter() const { return m_filter; }
  [[nodiscard]] const std::optional<QString> &emptyTitle() const { return m_emptyTitle; }
  [[nodiscard]] const std::optional<QString> &emptyMessage() const { return m_emptyMessage; }
  // The user's current external authorization id, when the context names one.
  [[nodiscard]] std::optional<qint64> currentAuthorizationId() const;
  // The filtered scope summary of the current authorization, or "请联系管理员确认授权范围".
  [[nodiscard]] QString currentScopeSummaryText() const;

  // The detail of one record, for the same (token, context) as when it was asked and only for the
  // latest request; a failure says so through message() and answers nothing.
  QCoro::Task<std::optional<ExternalAuthorizationDetailResponse>> loadDetail(qint64 authorizationId);
  [[nodiscard]] bool isCurrent(const ExternalAuthorization &authorization) const;

  // The draft: offered inside an external authorization context with the permission. Its inputs
  // live here, so a closed and reopened sheet still holds them.
  [[nodiscard]] bool canEnterDraft() const;
  [[nodiscard]] QString draftRestrictionMessage() const;
  [[nodiscard]] bool isSubmitting() const { return m_submitting; }
  [[nodiscard]] const QString &draftTitle() const { return m_draftTitle; }
  [[nodiscard]] const QString &draftContent() const { return m_draftContent; }
  [[nodiscard]] const QString &draftNote() const { return m_draftNote; }
  void setDraftTitle(const QString &text) { m_draftTitle = text; m_draftGivenUp = false; }
  void setDraftContent(const QString &text) { m_draftContent = text; m_draftGivenUp = false; }
  void setDraftNote(const QString &text) { m_draftNote = text; m_draftGivenUp = false; }
  // Ignored while one runs; the answer's "enabled" false or a migration keeps the inputs.
  QCoro::Task<> submitDraft();

 Q_SIGNALS:
  void changed();
  // A transient message (4 s).
  void message(const QString &text);
  // The draft was accepted and its inputs emptied.
  void draftCleared();

 private:
  struct Key {
    QString token;
    QString contextId;
    QString status;
    bool operator==(const Key &) const = default;
  };
  [[nodiscard]] std::optional<Key> currentKey() const;
  void clear(const QString &title, const QString &message);

  account::AuthProvider &m_auth;
  ExternalAuthorizationModel m_model;
  QString m_filter;
  std::optional<Key> m_loadedKey;
  bool m_attached = false;
  bool m_loading = false;
  std::optional<QString> m_emptyTitle;
  std::optional<QString> m_emptyMessage;
  bool m_submitting = false;
  QString m_draftTitle;
  QString m_draftContent;
  QString m_draftNote;
  // The user gave the draft up on a way out of the window.
  bool m_draftGivenUp = false;
  net::RequestScope m_scope;
  async::Generation m_load;
  async::Generation m_detail;
};

}  // namespace veltro::eia
