/*
 * Builds the people tree in two stages: the index constructor reads the rows once into prepared
 * texts and links by position, and build() walks those links for one query and one set of open
 * departments. Links are resolved by department id, and rows whose parent or department is unknown
 * become roots or unassigned members. build() changes nothing in the index, so it can be called
 * again for each keystroke. Input order is kept among siblings.
 */
#include "members/utils/people_tree.h"

#include "members/utils/configuration_readers.h"

#include <QHash>

#include <functional>

namespace veltro::members {

namespace {

// Name and positions are joined into one lower-case text, matching the lower-cased query. A list
// is written with brackets and commas: name "Li" with positions ["QA", "Lead"] gives "li [qa,
// lead]", while a plain value is added as its text.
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

}  // namespace

QString memberStatusLabel(const Json &member) {
  // This goes first, so an "active" status reaching the checks below means that the account or the
  // user id is what fails.
  if (memberCanReceive(member)) return QStringLiteral("已启用");
  const QString status = configText(member, "status");
  if (status == QLatin1String("active")) return QStringLiteral("账号不可用");
  if (status == QLatin1String("inactive")) return QStringLiteral("已停用");
  if (status == QLatin1String("departed")) return QStringLiteral("已离职");
  if (status == QLatin1String("pending")) return QStringLiteral("待加入");
  return QStringLiteral("待完善");
}

// Works in passes because a row may name a parent or department listed later: all department ids
// are collected before parents and members are resolved, and subtitles come last, when the member
// lists are complete.
PeopleTreeIndex::PeopleTreeIndex(const QList<Json> &departments, const QList<Json> &members) {
  QHash<QString, QString> memberNames;  // the first member of an id
  for (const Json &member : members) {
    const Json *id = json::find(member, "id");
    if (id == nullptr || id->is_null()) continue;
    const QString key = json::textOf(*id);
    if (!memberNames.contains(key)) memberNames.insert(key, configText(member, "name"));
  }
  QSet<QString> ids;
  m_departments.reserve(static_cast<std::size_t>(departments.size()));
  for (int i = 0; i < departments.size(); ++i) {
    const Json &row = departments[i];
    Department department;
    department.id = configText(row, "id");
    department.name = configText(row, "name");
    department.searchText = searchText(row);
    ids.insert(department.id);
    // With a duplicated id both rows stay in m_departments, so that positions match the input, and
    // this map points to the first of them.
    if (!m_firstDepartment.contains(department.id)) m_firstDepartment.insert(department.id, i);
    m_departments.push_back(std::move(department));
  }
  QHash<QString, QList<int>> children;
  for (int i = 0; i < departments.size(); ++i) {
    const QString parent = configText(departments[i], "parentId");
    // A missing parent reads as an empty id and normally makes the row a root. Departments whose
    // parents form a cycle all have a known parent, so none of them is a root and build() does not
    // reach them.
    if (ids.contains(parent)) {
      children[parent].append(i);
    } else {
      m_roots.append(i);
    }
  }
  QHash<QString, QList<int>> inDepartment;
  m_members.reserve(static_cast<std::size_t>(members.size()));
  for (int i = 0; i < members.size(); ++i) {
    const Json &row = members[i];
    Member member;
    member.id = configText(row, "id");
    member.name = configText(row, "name");
    member.searchText = searchText(row);
    QStringList parts;
    const QString positions = configStrings(row.value("positions", Json())).join(QStringLiteral(" · "));
    if (!positions.isEmpty()) parts << positions;
    // The status is added only for members who cannot receive, giving for example "QA · Lead ·
    // 已停用"; a member in order shows the positions alone.
    if (!memberCanReceive(row)) parts << memberStatusLabel(row);
    member.subtitle = parts.join(QStringLiteral(" · "));
    const QString department = configText(row, "departmentId");
    if (ids.contains(department)) {
      inDepartment[department].append(i);
    } else {
      m_unassigned.append(i);
    }
    m_members.push_back(std::move(member));
  }
  for (int i = 0; i < departments.size(); ++i) {
    Department &department = m_departments[static_cast<std::size_t>(i)];
    department.children = children.value(department.id);
    department.members = inDepartment.value(department.id);
    const Json *manager = json::find(departments[i], "managerMemberId");
    const QString key = manager == nullptr || manager->is_null() ? QString() : json::textOf(*manager);
    const QString label = key.isEmpty() ? QStringLiteral("未设置") : memberNames.value(key, QStringLiteral("人员信息待补充"));
    // The count covers members directly in this department, not those of its children. The label
    // is filled in last, so a percent sign in a name is not taken for a placeholder.
    department.subtitle = QStringLiteral("本层 %1 人 · 部门主管：%2").arg(department.members.size()).arg(label);
  }
}

std::vector<PeopleTreeEntry> PeopleTreeIndex::build(const QString &query, const QSet<QString> &expanded) const {
  std::vector<PeopleTreeEntry> out;
  const bool searching = !query.isEmpty();
  // A department's answer does not depend on the path that reached it, except through cycles of
  // parents, whose departments are never shown: one answer per department and keystroke.
  std::vector<signed char> branch(m_departments.size(), -1);
  // Marks the departments on the current path, so that a cycle ends the recursion instead of
  // repeating it.
  std::vector<char> visiting(m_departments.size(), 0);
  std::function<bool(int)> branchMatches = [&](int index) -> bool {
    // Goes from the row to the first row with its id, so rows sharing an id share one remembered
    // answer.
    const auto first = m_firstDepartment.constFind(m_departments[static_cast<std::size_t>(index)].id);
    if (first == m_firstDepartment.constEnd()) return false;
    const auto at = static_cast<std::size_t>(*first);
    if (visiting[at]) return false;
    if (branch[at] >= 0) return branch[at] != 0;
    const Department &department = m_departments[at];
    // The cheap text checks come before the recursion: own text, then direct members, then child
    // branches, stopping at the first hit.
    bool result = department.searchText.contains(query);
    for (int member : department.members) {
      if (result) break;
      result = m_members[static_cast<std::size_t>(member)].searchText.contains(query);
    }
    if (!result) {
      visiting[at] = 1;
      for (int child : department.children) {
        if (branchMatches(child)) {
          result = true;
          break;
        }
      }
      visiting[at] = 0;
    }
    branch[at] = result ? 1 : 0;
    return result;
  };
  // Depths 0, 1, 4 and 5 give indents 0, 16, 64 and 64; the entry's depth itself goes on counting.
  auto indentOf = [](int depth) { return std::clamp(16 * depth, 0, 64); };
  auto addMember = [&](int index, int depth) {
    const Member &member = m_members[static_cast<std::size_t>(index)];
    // Members are filtered one by one even under a matching department, so a query that hits only
    // the department's name shows it without members.
    if (searching && !member.searchText.contains(query)) return;
    out.push_back({PeopleTreeEntry::Kind::Member, member.id, depth, indentOf(depth), member.name, member.subtitle, false});
  };
  QSet<QString> seen;
  std::function<void(int, int)> addDepartment = [&](int index, int depth) {
    const Department &department = m_departments[static_cast<std::size_t>(index)];
    // An id is shown once, at the place reached first. Marking it before the search check also
    // spares a second row the same check.
    if (seen.contains(department.id)) return;
    seen.insert(department.id);
    if (searching && !branchMatches(index)) return;
    const bool open = searching || expanded.contains(department.id);
    out.push_back({PeopleTreeEntry::Kind::Department, department.id, depth, indentOf(depth), department.name,
                   department.subtitle, open});
    if (!open) return;
    for (int child : department.children) addDepartment(child, depth + 1);
    for (int member : department.members) addMember(member, depth + 1);
  };
  for (int root : m_roots) addDepartment(root, 0);
  // The heading depends on there being unassigned members at all, not on how many of them the
  // query keeps.
  if (!m_unassigned.isEmpty()) {
    out.push_back({PeopleTreeEntry::Kind::UnassignedHeading, QString(), 0, 0, QStringLiteral("未分部门"), QString(), false});
    for (int member : m_unassigned) addMember(member, 0);
  }
  return out;
}

// Builds a fresh index for a single answer; a caller that filters repeatedly over the same rows
// saves that work by keeping a PeopleTreeIndex.
std::vector<PeopleTreeEntry> buildPeopleTree(const QList<Json> &departments, const QList<Json> &members,
                                             const QString &query, const QSet<QString> &expanded) {
  return PeopleTreeIndex(departments, members).build(query, expanded);
}

}  // namespace veltro::members
