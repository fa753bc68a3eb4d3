#pragma once
// The entries of the people tree: departments with their members, indented by depth, filtered by a
// search, and the members without a known department under "未分部门". Pure, so the panel and the
// fuzzer share it; every list is read leniently.

#include "foundation/json/json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <vector>

namespace veltro::members {

struct PeopleTreeEntry {
  enum class Kind { Department, Member, UnassignedHeading };
  Kind kind = Kind::Department;
  QString id;
  int depth = 0;
  int indent = 0;  // 16 per level, at most 64
  QString title;
  QString subtitle;
  bool expanded = false;  // departments: shown open

  bool operator==(const PeopleTreeEntry &) const = default;
};

// "已启用", "账号不可用", "已停用", "已离职", "待加入" or "待完善".
[[nodiscard]] QString memberStatusLabel(const Json &member);

// The rows read once per configuration, so that a keystroke only compares prepared texts.
class PeopleTreeIndex {
 public:
  PeopleTreeIndex() = default;
  PeopleTreeIndex(const QList<Json> &departments, const QList<Json> &members);

  // `query` trimmed and lower-cased by the caller; empty: no search. During a search every shown
  // branch is open.
  [[nodiscard]] std::vector<PeopleTreeEntry> build(const QString &query, const QSet<QString> &expanded) const;

 private:
  struct Department {
    QString id;
    QString name;
    QString subtitle;
    QString searchText;
    QList<int> children;
    QList<int> members;
  };
  struct Member {
    QString id;
    QString name;
    QString subtitle;
    QString searchText;
  };
  std::vector<Department> m_departments;
  std::vector<Member> m_members;
  QHash<QString, int> m_firstDepartment;
  QList<int> m_roots;
  QList<int> m_unassigned;
};

[[nodiscard]] std::vector<PeopleTreeEntry> buildPeopleTree(const QList<Json> &departments, const QList<Json> &members,
                                                           const QString &query, const QSet<QString> &expanded);

}  // namespace veltro::members
