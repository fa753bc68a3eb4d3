// The people tree over any configuration document: it never fails, shows each department at most
// once, indents at most 64, and a search shows no more than the tree without it, fully open.

#include "fuzz_support.h"
#include "members/utils/configuration_readers.h"
#include "members/utils/people_tree.h"

#include <QSet>

using namespace veltro;
using namespace veltro::members;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const QByteArray input = fuzz::bytes(data, size);
  const std::optional<Json> parsed = json::tryParse(QByteArrayView(input));
  if (!parsed || !parsed->is_object()) return 0;
  const QList<Json> departments = configRows(parsed->value("departments", Json()));
  const QList<Json> members = configRows(parsed->value("members", Json()));
  const QString query = json::stringOr(parsed->value("q", Json())).trimmed().toLower();

  QSet<QString> all;
  for (const Json &department : departments) all.insert(configText(department, "id"));
  const auto open = buildPeopleTree(departments, members, QString(), all);
  const auto searched = buildPeopleTree(departments, members, query, {});
  FUZZ_CHECK(searched.size() <= open.size());
  QSet<QString> shown;
  for (const PeopleTreeEntry &entry : open) {
    FUZZ_CHECK(entry.indent >= 0 && entry.indent <= 64);
    if (entry.kind != PeopleTreeEntry::Kind::Department) continue;
    FUZZ_CHECK(!shown.contains(entry.id));
    shown.insert(entry.id);
  }
  for (const Json &member : members) (void)memberStatusLabel(member);
  return 0;
}
