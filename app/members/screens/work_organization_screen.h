#pragma once
// The members of the organization the user works in: the identity card (name, own role, join day),
// the management menu (refresh, invite), the invitation code, and the member list with search; a
// member opens the profile card with message and call actions and, for managers, role change and
// removal. In the personal space only a notice. Every result is dropped when the identity (token,
// identity context, workspace) changed while it ran.

#include "foundation/json/json.h"
#include "foundation/net/http_client.h"
#include "account/models/organization_invite.h"
#include "account/models/organization_member.h"
#include "account/models/organization_member_directory.h"

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QGridLayout;
class QLabel;
class QListView;
class QPushButton;
class QMenu;

namespace veltro::kit {
class AppInlineSearch;
class RetryRow;
}

namespace veltro::members {

class MemberAvatar;
class MemberPresenceList;
class MemberPresenceService;

// The role's name as the whole program shows it ("企业负责人", "企业管理员", "企业成员", "企业只读成员").
[[nodiscard]] QString organizationRoleLabel(account::OrganizationMemberRole role);
// "我于2026年3月5日加入" from a join time in UTC+8, "加入时间暂无记录" without one.
[[nodiscard]] QString organizationJoinLine(const std::optional<QDateTime> &joinedAt);
// A member cell's tags in `width`: one line when they fit, else broken after a " · " into two, the
// second elided only when even that is too narrow.
[[nodiscard]] QStringList memberTagLines(const QString &tags, const QFontMetrics &metrics, int width);

class OrganizationMemberListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role { IdRole = Qt::UserRole + 1, TagsRole, AvatarRole, UserIdRole };
  using QAbstractListModel::QAbstractListModel;
  [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
  void setMembers(QList<account::OrganizationMember> members);
  [[nodiscard]] const QList<account::OrganizationMember> &members() const { return m_members; }

 private:
  QList<account::OrganizationMember> m_members;
};

struct WorkOrganizationInputs {
  // The organization; none (or empty) for the personal space.
  QString unitId;
  QString unitName;
  account::OrganizationMemberRole memberRole = account::OrganizationMemberRole::member;
  std::optional<QString> token;
  std::optional<QString> contextId;
  // Null: no message entry (no member messaging for this identity).
  std::function<void(account::OrganizationMember)> onMessage;
  std::function<void(account::OrganizationMember)> onVoiceCall;
  std::function<void(account::OrganizationMember)> onVideoCall;
  // The presence dots of the member grid; null: no dots.
  MemberPresenceService *presence = nullptr;
  // "创建或加入单位" of the personal view.
  std::function<void()> onOpenWorkspaceMenu;
  // After a confirmed leave or dissolve: the account state drops the organization.
  std::function<QCoro::Task<>(QString unitId)> onOrganizationLeft;
};

class WorkOrganizationScreen : public QWidget {
  Q_OBJECT

 public:
  explicit WorkOrganizationScreen(WorkOrganizationInputs inputs, QWidget *parent = nullptr);
  ~WorkOrganizationScreen() override;

  // Another identity drops everything and loads again.
  void setInputs(WorkOrganizationInputs inputs);

  QCoro::Task<> load();
  QCoro::Task<> generateInvite();
  QCoro::Task<> changeRole(account::OrganizationMember member, account::OrganizationMemberRole role);
  QCoro::Task<> remove(account::OrganizationMember member);
  QCoro::Task<> showMember(account::OrganizationMember member);
  QCoro::Task<> editProfile();
  QCoro::Task<> leaveOrDissolve();
  void setQuery(const QString &text);

  [[nodiscard]] bool isPersonal() const { return m_inputs.unitId.isEmpty() || !m_inputs.token; }
  [[nodiscard]] const std::optional<account::OrganizationMemberDirectory> &directory() const { return m_directory; }
  [[nodiscard]] OrganizationMemberListModel *memberModel() const { return m_model; }
  [[nodiscard]] bool isBusy() const { return m_busy; }
  [[nodiscard]] bool isLoading() const { return m_loading; }
  [[nodiscard]] QString identity() const;

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  // How the introduction and announcement are laid out: a narrow window (under 600) folds them
  // into one row; a wide one puts both side by side from 640 of room, else one above the other.
  enum ProfileArrangement { ProfileFolded, ProfileStacked, ProfileSideBySide };
  static constexpr int kNarrowWidth = 600;
  static constexpr int kSideBySideWidth = 640;
  [[nodiscard]] int profileArrangement() const;
  [[nodiscard]] bool isNarrow() const { return width() < kNarrowWidth; }
  // Wide: the badge beside the title, role and join day, the menu at the right. Narrow: the title
  // on its own line above the role and the menu, no badge and no join day.
  void arrangeIdentityCard();
  void refresh();
  void rebuildMenu();
  void rebuildProfile();
  void showError(const QString &text);
  [[nodiscard]] bool stillCurrent(const QString &identity, quint64 generation) const;
  [[nodiscard]] QString failureText(const std::exception_ptr &error, const QString &fallback) const;

  WorkOrganizationInputs m_inputs;
  std::optional<account::OrganizationMemberDirectory> m_directory;
  std::optional<account::OrganizationInvite> m_invite;
  std::optional<QString> m_error;
  QString m_query;
  // Each text folds to three lines until opened; another text after a reload starts folded again.
  bool m_introductionExpanded = false;
  bool m_announcementExpanded = false;
  bool m_profileRowExpanded = false;
  int m_profileArrangement = -1;
  QString m_foldedIntroduction;
  QString m_foldedAnnouncement;
  bool m_loading = false;
  bool m_busy = false;
  quint64 m_loadGeneration = 0;
  quint64 m_identityGeneration = 0;
  QString m_shownIdentity;

  QWidget *m_personal = nullptr;
  QWidget *m_organization = nullptr;
  QGridLayout *m_card = nullptr;
  int m_cardNarrow = -1;
  MemberAvatar *m_badge = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_role = nullptr;
  QLabel *m_joined = nullptr;
  QWidget *m_profile = nullptr;  // introduction and announcement
  QPushButton *m_manage = nullptr;
  QMenu *m_menu = nullptr;
  QWidget *m_invitePanel = nullptr;
  QLabel *m_inviteTitle = nullptr;
  QLabel *m_inviteCode = nullptr;
  QLabel *m_inviteExpiry = nullptr;
  QPushButton *m_inviteCopy = nullptr;
  QPushButton *m_inviteRenew = nullptr;
  kit::RetryRow *m_errorRow = nullptr;
  QLabel *m_membersHeading = nullptr;
  QPushButton *m_messageButton = nullptr;
  kit::AppInlineSearch *m_search = nullptr;
  QListView *m_list = nullptr;  // the member grid
  MemberPresenceList *m_presenceList = nullptr;
  QLabel *m_listEmpty = nullptr;
  OrganizationMemberListModel *m_model = nullptr;
  net::RequestScope m_scope;
};

}  // namespace veltro::members
