#pragma once
// The two sheets over the member conversations: the group picker (a name and at least two colleagues)
// and the member picker (find one colleague by name, then message or call through the member card).
// Both list the organization's members from a directory their opener loads; the work itself is the
// opener's.

#include "account/models/organization_member_directory.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/row_delegate.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace veltro::kit {
class AppInlineSearch;
class Button;
class ModelRowView;
class StateView;
}  // namespace veltro::kit

namespace veltro::kit {
class ListView;
}

namespace veltro::members {

struct MemberPickerEntry {
  QString key;  // "group-member-<user id>" or "member-picker-<member id>"
  account::OrganizationMember member;
  QString name;
  QString role;
  QString avatar;
  bool checked = false;
  bool enabled = true;
  // What a row shows; the member row behind the same key and texts needs no deep compare.
  friend bool operator==(const MemberPickerEntry &a, const MemberPickerEntry &b) {
    return a.key == b.key && a.name == b.name && a.role == b.role && a.avatar == b.avatar && a.checked == b.checked &&
           a.enabled == b.enabled && a.member.id() == b.member.id() && a.member.isActive() == b.member.isActive();
  }
};

// The rows of both pickers: avatar, name and role; a check box in the group picker.
class MemberPickerModel : public kit::KeyedListModel<MemberPickerEntry> {
 public:
  enum Role : int { RoleTextRole = Qt::UserRole + 1, AvatarRole };
  explicit MemberPickerModel(bool checkable, QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex &index) const override;
  [[nodiscard]] bool checkable() const { return m_checkable; }

 protected:
  [[nodiscard]] QList<int> rolesChanged(const MemberPickerEntry &before, const MemberPickerEntry &after) const override;

 private:
  bool m_checkable;
};

class MemberPickerDelegate : public kit::RowDelegate {
 public:
  explicit MemberPickerDelegate(QObject *parent = nullptr);
  [[nodiscard]] QList<int> measuredRoles() const override { return {Qt::DisplayRole, RoleTextRole()}; }

 protected:
  [[nodiscard]] QSize naturalSize(const QModelIndex &index) const override;
  void paintContent(QPainter *painter, const QRect &content, const QStyleOptionViewItem &option,
                    const QModelIndex &index) const override;

 private:
  static int RoleTextRole() { return MemberPickerModel::RoleTextRole; }
};

using MemberDirectoryLoader = std::function<QCoro::Task<account::OrganizationMemberDirectory>()>;

class MemberChatGroupPicker : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxNameLength = 40;
  using Create = std::function<QCoro::Task<bool>(QString name, QList<qint64> userIds)>;

  MemberChatGroupPicker(MemberDirectoryLoader loadMembers, Create onCreate, QWidget *parent = nullptr);

  [[nodiscard]] const QList<qint64> &chosen() const { return m_chosen; }
  [[nodiscard]] bool creating() const { return m_creating; }
  [[nodiscard]] bool canCreate() const;
  [[nodiscard]] MemberPickerModel *model() const { return m_model; }
  [[nodiscard]] kit::ListView *list() const { return m_list; }
  [[nodiscard]] QLineEdit *nameInput() const { return m_name; }
  void setChosen(qint64 userId, bool on);
  QCoro::Task<> create();
  // The members the picker lists: active, not the current user, with a numeric user id.
  [[nodiscard]] static QList<account::OrganizationMember> eligible(const QList<account::OrganizationMember> &members);

 Q_SIGNALS:
  void loaded();

 private:
  QCoro::Task<> load();
  void render();

  MemberDirectoryLoader m_load;
  Create m_create;
  QLineEdit *m_name = nullptr;
  kit::ListView *m_list = nullptr;
  MemberPickerModel *m_model = nullptr;
  QLabel *m_status = nullptr;
  kit::Button *m_createButton = nullptr;
  QWidget *m_close = nullptr;
  QList<account::OrganizationMember> m_members;
  QList<qint64> m_chosen;
  bool m_creating = false;
};

class MemberMessageMemberPicker : public QWidget {
  Q_OBJECT
 public:
  using MemberAction = std::function<void(const account::OrganizationMember &)>;

  MemberMessageMemberPicker(QString organizationName, MemberDirectoryLoader loadMembers, MemberAction onMessage,
                            MemberAction onVoiceCall, MemberAction onVideoCall, QWidget *parent = nullptr);

  void setQuery(const QString &text);
  [[nodiscard]] QStringList shownNames() const;
  [[nodiscard]] MemberPickerModel *model() const { return m_model; }
  [[nodiscard]] kit::ListView *list() const { return m_list; }
  // The members listed for a query (trimmed and lower-cased by the caller).
  [[nodiscard]] static QList<account::OrganizationMember> matching(const QList<account::OrganizationMember> &members,
                                                                   const QString &query);
  QCoro::Task<> reload();
  QCoro::Task<> openCard(account::OrganizationMember member);

 Q_SIGNALS:
  void loaded();

 private:
  void render();

  QString m_organizationName;
  MemberDirectoryLoader m_load;
  MemberAction m_onMessage;
  MemberAction m_onVoiceCall;
  MemberAction m_onVideoCall;
  kit::AppInlineSearch *m_search = nullptr;
  kit::ListView *m_list = nullptr;
  MemberPickerModel *m_model = nullptr;
  kit::StateView *m_states = nullptr;
  std::optional<QList<account::OrganizationMember>> m_members;
  // The rows of the eligible members with their lower-cased names, made once per load: a keystroke
  // only filters them.
  QList<MemberPickerEntry> m_rows;
  QStringList m_lowerNames;
  QString m_query;
  bool m_loading = false;
  quint64 m_loadGeneration = 0;
};

// Opens a picker as a bottom sheet (its height a share of the window) and waits until it closes.
QCoro::Task<> showMemberPickerSheet(QWidget *from, QWidget *picker, double heightFactor);

}  // namespace veltro::members
