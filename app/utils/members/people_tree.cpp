/*
 * Flattens departments and members into the ordered list of entries that a people tree shows.
 * buildPeopleTree() first indexes the rows by id and parent, then walks down from each root
 * department, and the walk appends an entry as it meets a department or member, so the order of
 * the output is the order of display. An open department is followed by its child departments,
 * then its own members; members whose department is unknown come last under a heading. A non-empty
 * query keeps the matching rows and the departments that lead to them.
 */
#include "utils/members/people_tree.h"

#include "utils/members/configuration_readers.h"

#include <QHash>

namespace veltro::members {

namespace {

// Text that a query is looked up in. An array of positions is written in brackets, so a row named
// Li with positions Editor and Auditor gives "li [editor, auditor]". Only this side is
// lower-cased: letters in the query must already be in lower case to match.
QString searchText(const Json &row) {
  QString text = configText(row, "name") + QLatin1Char(' ');
  const Json *positions = json::find(row, "positions");
  if (positions && !positions->is_null()) {
    if (positions->is_array()) {
      text += QLatin1Char('[') + configStrings(*positions).join(QStringLiteral(", ")) + QLatin1Char(']');
    } else {
      text += json::textOf(*positions);
    }
  }
  return text.toLower();
}

// State of one build. The first four members refer to the caller's arguments, so a Tree must not
// outlive the call that made it.
struct Tree {
  const QList<Json> &departments;
  const QList<Json> &members;
  const QString &query;
  const QSet<QString> &expanded;
  QSet<QString> ids;
  QHash<QString, QList<int>> childDepartments;  // parent id -> department indices
  QHash<QString, QList<int>> departmentMembers;  // department id -> member indices
  // Where an id occurs twice, the first row answers for it in branchMatches().
  QHash<QString, int> firstDepartment;
  QSet<QString> seen;
  QHash<QString, bool> branchMemo;
  std::vector<PeopleTreeEntry> out;

  bool matches(const Json &row) const { return searchText(row).contains(query); }

  // Memoised per build: a department's answer does not depend on the path that reached it, except
  // through cycles, and a cycle's departments are never shown.
  bool branchMatches(const QString &id, QSet<QString> &visiting) {
    // A department already on the current path adds nothing new; answering false here is what ends
    // the recursion on a parent cycle.
    if (visiting.contains(id)) return false;
    const auto memo = branchMemo.constFind(id);
    if (memo != branchMemo.constEnd()) return *memo;
    const auto first = firstDepartment.constFind(id);
    if (first == firstDepartment.constEnd()) return false;
    bool result = matches(departments[*first]);
    if (!result) {
      for (int member : departmentMembers.value(id)) {
        if (matches(members[member])) {
          result = true;
          break;
        }
      }
    }
    if (!result) {
      visiting.insert(id);
      for (int child : childDepartments.value(id)) {
        if (branchMatches(configText(departments[child], "id"), visiting)) {
          result = true;
          break;
        }
      }
      visiting.remove(id);
    }
    // Only the outermost call stores its answer. A nested false may come from a path cut short by
    // `visiting`, and would be wrong when asked from elsewhere.
    if (visiting.isEmpty()) branchMemo.insert(id, result);
    return result;
  }

  // Sixteen pixels a level up to 64: depth 3 gives 48, depth 5 would give 80 and is held at 64.
  static int indentOf(int depth) { return std::clamp(16 * depth, 0, 64); }

  void addMember(int index, int depth) {
    const Json &member = members[index];
    if (!query.isEmpty() && !matches(member)) return;
    QStringList parts;
    const QString positions = configStrings(member.value("positions", Json())).join(QStringLiteral(" · "));
    if (!positions.isEmpty()) parts << positions;
    if (!memberCanReceive(member)) parts << memberStatusLabel(member);
    out.push_back({PeopleTreeEntry::Kind::Member, configText(member, "id"), depth, indentOf(depth),
                   configText(member, "name"), parts.join(QStringLiteral(" · ")), false});
  }

  void addDepartment(int index, int depth) {
    const Json &department = departments[index];
    const QString id = configText(department, "id");
    // An id is shown once, at the first place the walk reaches it, which also keeps a repeated id
    // from being expanded twice.
    if (seen.contains(id)) return;
    seen.insert(id);
    QSet<QString> visiting;
    if (!query.isEmpty() && !branchMatches(id, visiting)) return;
    // While a query is active every shown department is open, whatever the user expanded, so that
    // the matches below it can be seen.
    const bool open = expanded.contains(id) || !query.isEmpty();
    // Counts the direct members before the query filters them, so the number can be higher than
    // the member rows that follow.
    const int count = static_cast<int>(departmentMembers.value(id).size());
    const QString manager = memberLabel(members, department.value("managerMemberId", Json()), QStringLiteral("未设置"));
    out.push_back({PeopleTreeEntry::Kind::Department, id, depth, indentOf(depth), configText(department, "name"),
                   QStringLiteral("本层 %1 人 · 部门主管：%2").arg(count).arg(manager), open});
    if (!open) return;
    for (int child : childDepartments.value(id)) addDepartment(child, depth + 1);
    for (int member : departmentMembers.value(id)) addMember(member, depth + 1);
  }
};

}  // namespace

// "active" is tested after memberCanReceive(), so it gets the "账号不可用" label only for an active
// member who cannot receive.
QString memberStatusLabel(const Json &member) {
  if (memberCanReceive(member)) return QStringLiteral("已启用");
  const QString status = configText(member, "status");
  if (status == QLatin1String("active")) return QStringLiteral("账号不可用");
  if (status == QLatin1String("inactive")) return QStringLiteral("已停用");
  if (status == QLatin1String("departed")) return QStringLiteral("已离职");
  if (status == QLatin1String("pending")) return QStringLiteral("待加入");
  return QStringLiteral("待完善");
}

std::vector<PeopleTreeEntry> buildPeopleTree(const QList<Json> &departments, const QList<Json> &members,
                                             const QString &query, const QSet<QString> &expanded) {
  Tree tree{departments, members, query, expanded, {}, {}, {}, {}, {}, {}, {}};
  for (int i = 0; i < departments.size(); ++i) {
    const QString id = configText(departments[i], "id");
    tree.ids.insert(id);
    if (!tree.firstDepartment.contains(id)) tree.firstDepartment.insert(id, i);
  }
  for (int i = 0; i < departments.size(); ++i) {
    tree.childDepartments[configText(departments[i], "parentId")].append(i);
  }
  QList<int> unassigned;
  for (int i = 0; i < members.size(); ++i) {
    const QString department = configText(members[i], "departmentId");
    if (tree.ids.contains(department)) {
      tree.departmentMembers[department].append(i);
    } else {
      unassigned.append(i);
    }
  }
  // A root is a department whose parent id names no known department, so one with a dangling
  // parent still appears, at depth 0.
  for (int i = 0; i < departments.size(); ++i) {
    if (!tree.ids.contains(configText(departments[i], "parentId"))) tree.addDepartment(i, 0);
  }
  if (!unassigned.isEmpty()) {
    tree.out.push_back({PeopleTreeEntry::Kind::UnassignedHeading, QString(), 0, 0, QStringLiteral("未分部门"), QString(), false});
    for (int member : unassigned) tree.addMember(member, 0);
  }
  // `out` is a member of a local, which is not moved implicitly on return; without std::move the
  // list would be copied.
  return std::move(tree.out);
}

}  // namespace veltro::members
