// Daily business objects of a workbench, their titles and descriptions, the picker texts with their
// SHA-256 tie-breaks, search, and the operating-record templates of an object.

#include "foundation/crypto/crypto.h"
#include "records/models/enterprise_daily_objects.h"
#include "api/api_type_error.h"
#include "test_main.h"

#include <QtTest/QtTest>

using namespace veltro;
using namespace veltro::records;

namespace {

Json doc(const QByteArray &text) { return json::parse(text); }
// The temporary made by doc lives through the whole loop because it is the range expression
// itself, and append copies each row out of it.
QList<Json> rows(const QByteArray &text) {
  QList<Json> list;
  for (const Json &row : doc(text)) list.append(row);
  return list;
}
QStringList keysOf(const QList<Json> &objects) {
  QStringList keys;
  for (const Json &object : objects) keys << dailyObjectKey(object);
  return keys;
}
QStringList idsOf(const QList<Json> &templates) {
  QStringList ids;
  for (const Json &form : templates) ids << QString::fromStdString(form.value("id", std::string()));
  return ids;
}

}  // namespace

// Qt Test calls the private slots one after another. A slot whose name ends in _data is not a test
// of its own: it fills the table, and the slot of the same name then runs once per row and fetches
// the columns by name.
class EnterpriseDailyObjectsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void dailyObjects_data() {
    QTest::addColumn<QByteArray>("workbench");
    QTest::addColumn<QStringList>("keys");
    // A bare member without outer braces, so that rows can put other members before it. Left out
    // in every row are the ids "*" and "", the enterprise itself, the archived, isDeleted and
    // dated deletedAt units, and the equipment with canFillOperations false; a deletedAt of null
    // does not remove u4.
    const QByteArray assets = R"("assets": [
      {"type": "outlet", "id": "o1", "name": "一号排口"}, {"type": "outlet", "id": "*"}, {"type": "outlet", "id": ""},
      {"type": "enterprise", "id": "e"}, {"type": "unit", "id": "u1", "status": "archived"},
      {"type": "unit", "id": "u2", "isDeleted": true}, {"type": "unit", "id": "u3", "deletedAt": "2024-01-01"},
      {"type": "unit", "id": "u4", "deletedAt": null}, {"objectType": "equipment", "objectId": 5, "canFillOperations": false},
      {"type": "process", "id": "p1", "canFillOperations": true}, {"type": "system", "id": "s1"}])";
    QTest::newRow("no isManager") << QByteArray("{" + assets + "}") << QStringList{"outlet:o1", "unit:u4", "process:p1", "system:s1"};
    // An actor who is not a manager needs a right to the asset. p1 carries canFillOperations true
    // and stays; o1, u4 and s1 say nothing about it and fall away.
    QTest::newRow("member without duties") << QByteArray(R"({"actor": {"isManager": false}, )" + assets + "}")
                                           << QStringList{"process:p1"};
    // The fill duty adds s1, while the duty with view alone adds nothing for o1.
    QTest::newRow("member with one duty")
        << QByteArray(R"({"actor": {"isManager": false}, "responsibilities": [
             {"business": "operations", "permissions": ["fill"], "objectType": "system", "objectId": "s1"},
             {"business": "operations", "permissions": ["view"], "objectType": "outlet", "objectId": "o1"}], )" + assets + "}")
        << QStringList{"process:p1", "system:s1"};
    // enterpriseId is the number 12 and the duty names the text "12", so the two are compared as
    // texts. A fill duty on the enterprise reaches the same four objects as the row without an
    // actor, but does not bring back the equipment with canFillOperations false.
    QTest::newRow("member with the whole enterprise")
        << QByteArray(R"({"enterpriseId": 12, "actor": {"isManager": false}, "responsibilities": [
             {"business": "operations", "permissions": ["fill"], "objectType": "enterprise", "objectId": "12"}], )" + assets + "}")
        << QStringList{"outlet:o1", "unit:u4", "process:p1", "system:s1"};
  }
  void dailyObjects() {
    QFETCH(QByteArray, workbench);
    QFETCH(QStringList, keys);
    QCOMPARE(keysOf(enterpriseDailyObjects(work::EnterpriseWorkbench::fromJson(doc(workbench)))), keys);
  }

  // The number 1 and the text "1" make the same key outlet:1. The later asset replaces the earlier
  // one as a whole but takes its place before unit 2: the old name is gone, and without a name
  // objectName falls back to the id, not to the code.
  void dailyObjectCopies() {
    const auto objects = enterpriseDailyObjects(work::EnterpriseWorkbench::fromJson(doc(R"({"assets": [
      {"type": "outlet", "id": 1, "name": "旧名"}, {"type": "unit", "id": 2}, {"type": "outlet", "id": "1", "code": "DW1"}]})")));
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects.at(0), doc(R"({"type": "outlet", "id": "1", "code": "DW1", "objectId": "1", "objectType": "outlet",
                                    "objectName": "1"})"));
    QCOMPARE(objects.at(1)["objectName"], Json("2"));
    // permissions must be a list; a bare text raises an error although there is no asset to which
    // the duty could apply.
    QVERIFY_THROWS_EXCEPTION(api::ApiTypeError,
                             (void)enterpriseDailyObjects(work::EnterpriseWorkbench::fromJson(doc(
                                 R"({"actor": {"isManager": false}, "responsibilities": [{"permissions": "fill"}]})"))));
  }

  void titles() {
    QCOMPARE(dailyObjectTitle(doc("{}"), QStringLiteral("运行记录")), QStringLiteral("设施 · 运行记录"));
    QCOMPARE(dailyObjectTitle(doc(R"({"name": "泵"})"), QString()), QStringLiteral("泵"));
    // The limit of 200 characters covers the whole title, and the name gives way to the suffix:
    // separator and suffix take 3 + 4 = 7, which leaves 193 of the 300 name characters.
    const QString longName = QString(300, QChar(0x6C34));
    const QString cut = dailyObjectTitle(Json{{"objectName", json::str(longName)}}, QStringLiteral("运行记录"));
    QCOMPARE(cut.size(), 200);
    QVERIFY(cut.endsWith(QStringLiteral(" · 运行记录")));
    // Code points, not UTF-16 units: a name of characters outside the basic plane is cut by characters.
    const QString wide = QString::fromUcs4(std::u32string(300, U'\U00020000').c_str());
    QCOMPARE(dailyObjectTitle(Json{{"objectName", json::str(wide)}}, QString()).size(), 400);
    // Separator and suffix together are held to 160 characters, here 3 + 157. The title is then
    // 161 long, well below 200, so this is a limit of its own, which leaves at least 40 places for
    // a name.
    const QString suffix(200, QLatin1Char('x'));
    QCOMPARE(dailyObjectTitle(doc(R"({"name": "泵"})"), suffix), QStringLiteral("泵 · ") + QString(157, QLatin1Char('x')));
  }

  void descriptions() {
    // A description joins the type's label, the trimmed code or location, and the names of the
    // linked systems, looked up in the same list. Ids in systemIds come before parentId, hence s2
    // ahead of s1, and the empty id is skipped.
    const QList<Json> objects = rows(R"([
      {"objectType": "unit", "objectId": "u1", "name": "风机", "code": " F-1 ", "parentId": "s1", "systemIds": ["s2", ""]},
      {"objectType": "unit", "objectId": "u2", "name": "风机", "location": " 二车间 "},
      {"objectType": "system", "objectId": "s2", "name": "脱硝系统"}, {"objectType": "system", "objectId": "s1", "name": "脱硫系统"},
      {"objectType": "tank", "objectId": "t", "name": "罐"}])");
    QCOMPARE(dailyObjectDescription(objects.at(0), objects), QStringLiteral("治理单元 · F-1 · 脱硝系统、脱硫系统"));
    QCOMPARE(dailyObjectDescription(objects.at(1), objects), QStringLiteral("治理单元 · 二车间"));
    QCOMPARE(dailyObjectDescription(objects.at(2), objects), QStringLiteral("治理系统"));
    QCOMPARE(dailyObjectDescription(objects.at(4), objects), QStringLiteral("设施"));
  }

  void pickerTexts() {
    // The second and third entries share a trimmed name but differ in location, and o9 has no
    // entry in the list, so it leaves no trace in the subtitle.
    const QList<Json> objects = rows(R"([
      {"objectType": "outlet", "objectId": "o1", "name": "一号排口", "code": "DW001"},
      {"objectType": "equipment", "objectId": "e1", "objectName": " 风机 ", "business": "operations", "location": "一车间",
       "outletIds": ["o1", "o9"]},
      {"objectType": "equipment", "objectId": "e2", "objectName": "风机", "location": "二车间"},
      {"objectType": "equipment", "objectId": "e3", "sensor_name": "温度", "facility_code": "T-1"}])");
    QCOMPARE(enterprisePickerTitle(objects.at(0), objects), QStringLiteral("一号排口 · DW001"));
    QCOMPARE(enterprisePickerSubtitle(objects.at(1), objects), QStringLiteral("运维管理 · 一车间 · 一号排口"));
    QCOMPARE(enterprisePickerLabel(objects.at(1), objects), QStringLiteral("风机 · 运维管理 · 一车间 · 一号排口"));
    // Same base title, other subtitle: no suffix.
    QCOMPARE(enterprisePickerTitle(objects.at(2), objects), QStringLiteral("风机"));
    QCOMPARE(enterprisePickerTitle(objects.at(3), objects), QStringLiteral("温度 · T-1"));
    // The object's own values win over the list's entry with its key.
    QCOMPARE(enterprisePickerObject(doc(R"({"objectType": "outlet", "objectId": "o1", "code": "X"})"), objects)["code"],
             Json("X"));
    QCOMPARE(enterprisePickerTitle(doc(R"({"objectType": "unit", "objectId": "u"})"), objects), QStringLiteral("未命名对象"));
  }

  void pickerTieBreaks() {
    // Units a and b agree in title and subtitle, so both get the start of the SHA-256 of their
    // key, which is type and id joined by a colon. Unit c is unique and stays plain.
    const QList<Json> objects = rows(R"([{"objectType": "unit", "objectId": "a", "name": "泵"},
      {"objectType": "unit", "objectId": "b", "name": "泵"}, {"objectType": "unit", "objectId": "c", "name": "阀"}])");
    const QString a = crypto::sha256Hex(QByteArrayLiteral("unit:a"));
    const QString b = crypto::sha256Hex(QByteArrayLiteral("unit:b"));
    // The expectations below hold only if the digests already differ within six digits; otherwise
    // longer suffixes would be due.
    QVERIFY(a.left(6) != b.left(6));
    QCOMPARE(enterprisePickerTitle(objects.at(0), objects), QStringLiteral("泵 · ") + a.left(6));
    QCOMPARE(enterprisePickerTitle(objects.at(1), objects), QStringLiteral("泵 · ") + b.left(6));
    QCOMPARE(enterprisePickerTitle(objects.at(2), objects), QStringLiteral("阀"));
    const EnterprisePickerIndex index(objects);
    QCOMPARE(index.titles(), (QStringList{QStringLiteral("泵 · ") + a.left(6), QStringLiteral("泵 · ") + b.left(6),
                                          QStringLiteral("阀")}));
  }

  void pickerTieBreakGrowsInStepsOfTwo() {
    // Find two keys whose digests share their first 6 hexadecimal digits but not 8 (a few million
    // tries at most; the search is deterministic).
    QHash<QString, QString> byPrefix;
    QString first;
    QString second;
    // Six hexadecimal digits have 16^6 = 16777216 values, fewer than the 20000000 keys allowed, so
    // two keys must share a prefix before the bound is reached.
    for (int i = 0; i < 20000000 && first.isEmpty(); ++i) {
      const QString key = QStringLiteral("unit:%1").arg(i);
      const QString prefix = crypto::sha256Hex(key.toUtf8()).left(6);
      const auto found = byPrefix.constFind(prefix);
      if (found != byPrefix.cend()) {
        first = *found;
        second = key;
      } else {
        byPrefix.insert(prefix, key);
      }
    }
    QVERIFY(!first.isEmpty());
    // mid(5) drops "unit:", so "unit:42" gives an object with the id 42, whose key is again the
    // text that was hashed.
    const auto object = [](const QString &key) {
      return Json{{"objectType", "unit"}, {"objectId", json::str(key.mid(5))}, {"name", "泵"}};
    };
    const QList<Json> objects{object(first), object(second)};
    const QString digest = crypto::sha256Hex(first.toUtf8());
    const QString other = crypto::sha256Hex(second.toUtf8());
    // The expected length is worked out from the digests instead of being set to 8: a pair that
    // also agreed in 8 digits would need 10, and so on.
    int n = 6;
    while (n < 64 && other.startsWith(digest.left(n))) n += 2;
    QVERIFY(n >= 8);
    QCOMPARE(enterprisePickerTitle(objects.at(0), objects), QStringLiteral("泵 · ") + digest.left(n));
  }

  void matching_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("matches");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks only") << " \t " << true;
    // Words are split at blanks, the ideographic space U+3000 included, and compared without
    // regard to case. Their order is free: the title has the code after the name, the query before
    // it.
    QTest::newRow("words in any case") << "  dw001 \u3000 一号  " << true;
    QTest::newRow("subtitle word") << "运维" << true;
    QTest::newRow("missing word") << "一号 二号" << false;
  }
  void matching() {
    QFETCH(QString, query);
    QFETCH(bool, matches);
    const QList<Json> objects = rows(R"([{"objectType": "outlet", "objectId": "o1", "name": "一号排口", "code": "DW001",
                                          "business": "operations"}])");
    QCOMPARE(enterprisePickerMatches(objects.at(0), objects, query), matches);
  }

  void operatingTemplates_data() {
    QTest::addColumn<QByteArray>("templates");
    QTest::addColumn<QByteArray>("object");
    QTest::addColumn<QStringList>("ids");
    // c1 is a draft and does not displace a3 despite its version 9, so status is looked at before
    // versions. a2 is not offered to process p although it names no object, so the newest version
    // per templateId is picked before the object is matched.
    const QByteArray forms = R"([
      {"id": "a1", "templateId": "A", "business": "operations"},
      {"id": "a2", "templateId": "A", "business": "operations", "version": 2},
      {"id": "a3", "templateId": "A", "business": "operations", "version": 3, "objectType": "outlet", "objectIds": ["o1"]},
      {"id": "b1", "business": "operations", "objectType": "unit"},
      {"id": "c1", "business": "operations", "status": "draft", "version": 9, "templateId": "A"},
      {"id": "d1", "business": "operations", "recordKind": "maintenance"},
      {"id": "e1", "business": "operations", "status": "inactive"},
      {"id": "f1", "business": "waste"},
      {"id": "g1", "business": "operations", "objectIds": []}])";
    // A form that names the object or its type displaces the general form g1, whose objectIds is
    // empty; g1 is the answer where nothing closer fits, as for process p.
    QTest::newRow("object's own") << forms << QByteArray(R"({"objectType": "outlet", "objectId": "o1"})") << QStringList{"a3"};
    QTest::newRow("by type") << forms << QByteArray(R"({"objectType": "unit", "objectId": "u1"})") << QStringList{"b1"};
    QTest::newRow("all candidates") << forms << QByteArray(R"({"objectType": "process", "objectId": "p"})")
                                    << QStringList{"g1"};
    // The trimmed id leads to c1, a draft of template A, and the result is A's current form a3. An
    // id that no form has gives an empty list in the next row, with no return to the usual choice.
    QTest::newRow("supplement template") << forms
                                         << QByteArray(R"({"objectType": "outlet", "objectId": "o1",
                                                           "manualSupplementTemplateId": " c1 "})")
                                         << QStringList{"a3"};
    QTest::newRow("supplement not found") << forms
                                          << QByteArray(R"({"objectType": "outlet", "objectId": "o1",
                                                            "manualSupplementTemplateId": "zz"})")
                                          << QStringList{};
    // Without a version both count the same, and a later form does not displace an equal one, so
    // the first stays.
    QTest::newRow("first of equal versions")
        << QByteArray(R"([{"id": "x1", "templateId": "X", "business": "operations"},
                          {"id": "x2", "templateId": "X", "business": "operations"}])")
        << QByteArray(R"({"objectType": "unit", "objectId": "u"})") << QStringList{"x1"};
  }
  void operatingTemplates() {
    QFETCH(QByteArray, templates);
    QFETCH(QByteArray, object);
    QFETCH(QStringList, ids);
    QCOMPARE(idsOf(enterpriseOperatingRecordTemplates(rows(templates), doc(object))), ids);
  }

  void templateFormatErrors() {
    QVERIFY_THROWS_EXCEPTION(api::ApiTypeError, (void)enterpriseOperatingRecordTemplates(
                                                    rows(R"([{"id": "a"}, {"id": "a", "version": "2"}])"), doc("{}")));
    QVERIFY_THROWS_EXCEPTION(api::ApiTypeError, (void)enterpriseOperatingRecordTemplates(
                                                    rows(R"([{"id": "a", "business": "operations", "objectIds": "o"}])"),
                                                    doc("{}")));
  }
};

// The class with Q_OBJECT stands in a source file, so the .moc generated from it has to be
// included after the class; without it the program does not link.
VELTRO_TEST_MAIN(EnterpriseDailyObjectsTest)
#include "enterprise_daily_objects_test.moc"
