// The record field form's state: starting values and defaults, the value maps handed back, the
// edited set, the required test and the validation messages, and re-initialisation on new fields.
// Runs with the machine's zone set to New York: recorded moments are UTC+8 wall times.

#include "records/controllers/enterprise_record_fields_state.h"
#include "test_main.h"

#include <QSignalSpy>

using namespace veltro;
using namespace veltro::records;

namespace {

// Builds one field definition. A null type leaves the key out, and entries of extra are copied
// last, so they can replace the key, label or type set here. Without an override the label is the
// prefix plus the key, for example 字段ph.
Json field(const char *key, const char *type, Json extra = Json::object()) {
  Json f{{"key", key}, {"label", std::string("字段") + key}};
  if (type) f["type"] = type;
  for (auto it = extra.begin(); it != extra.end(); ++it) f[it.key()] = it.value();
  return f;
}

// Bundles definitions and stored values for the state under test. Defaults stay off unless the
// third argument is true, so a test that expects a default has to ask for it.
EnterpriseRecordFieldsParameters params(Json fields, Json initial = Json::object(), bool applyDefaults = false) {
  EnterpriseRecordFieldsParameters p;
  p.fields = std::move(fields);
  p.initialValues = std::move(initial);
  p.applyDefaults = applyDefaults;
  // The name is blank and the display name is padded on purpose. A current_actor default therefore
  // has to skip the blank name and trim the display name, which defaultsFillOnlyNewFields checks.
  p.actor = Json{{"name", "  "}, {"displayName", " 王工 "}, {"phone", "13800000001"}};
  return p;
}

}  // namespace

// Each test builds its own state, so slots can run in any order. A slot ending in _data supplies
// the rows for the slot of the same name. Q_OBJECT in a source file needs the .moc include after
// the class.
class RecordFieldsStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Definition, stored map and expected value are held as JSON text. A null typed string means
  // that nobody typed, which differs from typing blanks.
  void valuesByKind_data() {
    QTest::addColumn<QByteArray>("definition");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("text trimmed") << QByteArray(R"({"key":"a","type":"text"})") << QByteArray("{}") << QStringLiteral("  正常 ")
                                  << QByteArray(R"("正常")");
    // The definition has no type and is handled like text: three blanks trim to nothing, and
    // nothing is returned as null rather than an empty string.
    QTest::newRow("empty text is null") << QByteArray(R"({"key":"a"})") << QByteArray("{}") << QStringLiteral("   ")
                                        << QByteArray("null");
    QTest::newRow("whole number") << QByteArray(R"({"key":"a","type":"number"})") << QByteArray("{}") << QStringLiteral(" 12 ")
                                  << QByteArray("12");
    QTest::newRow("decimal") << QByteArray(R"({"key":"a","type":"number"})") << QByteArray("{}") << QStringLiteral("-2.5")
                             << QByteArray("-2.5");
    QTest::newRow("not a number") << QByteArray(R"({"key":"a","type":"number"})") << QByteArray("{}") << QStringLiteral("七")
                                  << QByteArray("null");
    // 1e999 overflows a double to infinity, which JSON cannot write, so the value has to fall back
    // to null like text that is no number.
    QTest::newRow("number too large to be finite") << QByteArray(R"({"key":"a","type":"number"})") << QByteArray("{}")
                                                   << QStringLiteral("1e999") << QByteArray("null");
    QTest::newRow("stored rows") << QByteArray(R"({"key":"a","type":"rows"})")
                                 << QByteArray(R"({"a":{"value":["巡检","清洗"]}})") << QString() << QByteArray(R"(["巡检","清洗"])");
    QTest::newRow("stored choice") << QByteArray(R"({"key":"a","type":"boolean"})") << QByteArray(R"({"a":{"value":true}})")
                                   << QString() << QByteArray("true");
    // The stored entry is the string itself and not a map with a value key, so nothing is taken
    // from it.
    QTest::newRow("bare stored value starts empty") << QByteArray(R"({"key":"a","type":"text"})") << QByteArray(R"({"a":"x"})")
                                                    << QString() << QByteArray("null");
  }

  void valuesByKind() {
    QFETCH(QByteArray, definition);
    QFETCH(QByteArray, stored);
    QFETCH(QString, typed);
    QFETCH(QByteArray, expected);
    EnterpriseRecordFieldsState state(params(Json::array({json::parse(definition)}), json::parse(stored)));
    // Tests for null and not for empty, so a row without typed text leaves the stored value
    // untouched; a setValueText call here would replace it.
    if (!typed.isNull()) state.setValueText(QStringLiteral("a"), typed);
    // Comparing the written text also pins the number's form: " 12 " must come back as 12, not
    // 12.0.
    QCOMPARE(json::dumpCompact(state.values()["a"]["value"]), expected);
  }

  // The unit comes from the definition, while the source, sourceRef and time come from the stored
  // map. The compact text also fixes the order of the keys inside each value map.
  void valueMapCarriesUnitSourceAndReferences() {
    const Json fields = Json::array({field("cod", "number", {{"unit", "mg/L"}}), field("ph", "number")});
    const Json initial{{"cod", {{"value", 18}, {"source", "automatic"}, {"sourceRef", {{"sensor", 4}}}, {"occurredAt", "2025-01-01T00:00:00Z"}}}};
    EnterpriseRecordFieldsState state(params(fields, initial));
    const Json values = state.values();
    QCOMPARE(json::dumpCompact(values["cod"]), QByteArray(R"({"value":18,"source":"automatic","unit":"mg/L","sourceRef":{"sensor":4},"occurredAt":"2025-01-01T00:00:00Z"})"));
    // A field without a stored value and without a source is a person's.
    QCOMPARE(json::dumpCompact(values["ph"]), QByteArray(R"({"value":null,"source":"manual","unit":""})"));
    // Keys in field order.
    QCOMPARE(json::dumpCompact(Json(values.begin().key())), QByteArray(R"("cod")"));
    // An automatic value, even stored, is never an edit to save.
    QVERIFY(!state.editedValues().contains("cod"));
    // The definition of cod names no source, so the lock follows the stored value's automatic
    // source.
    QVERIFY(state.isLocked(QStringLiteral("cod")));
  }

  // One field per kind of default, plus one already stored and one with a bad definition. The
  // clock is passed in so that the current_time default can be compared exactly.
  void defaultsFillOnlyNewFields() {
    // 17:00 UTC on 1 January is 01:00 on 2 January in UTC+8, so a value written in UTC or in the
    // machine's zone would show the wrong day.
    async::FakeClock clock(QDateTime(QDate(2025, 1, 1), QTime(17, 0), Qt::UTC));
    Json fields = Json::array({field("fixed", "text", {{"defaultValue", "合格"}}),
                               field("at", "datetime", {{"defaultKind", "current_time"}}),
                               field("who", "text", {{"defaultKind", "current_actor"}}),
                               field("kept", "text", {{"defaultValue", "默认"}}),
                               field("broken", "text", {{"defaultValue", "x"}, {"defaultKind", "current_actor"}})});
    EnterpriseRecordFieldsState state(params(fields, Json{{"kept", Json::object()}}, true), clock);
    const Json values = state.values();
    QCOMPARE(values["fixed"]["value"], Json("合格"));
    QCOMPARE(values["at"]["value"], Json("2025-01-02T01:00:00+08:00"));
    QCOMPARE(values["who"]["value"], Json("王工"));
    // A stored value, even an empty map, is never overwritten; a definition that fails the check
    // gets no default.
    QVERIFY(values["kept"]["value"].is_null());
    // This field names both a fixed value and a default kind; neither of the two is applied.
    QVERIFY(values["broken"]["value"].is_null());
    // A dynamic default is saved like an edit, a fixed one only once touched.
    const Json edited = state.editedValues();
    QVERIFY(edited.contains("at"));
    QVERIFY(edited.contains("who"));
    QVERIFY(!edited.contains("fixed"));
    // Typing turns the fixed default into an edit. It also plants a value that the
    // re-initialisation below has to discard.
    state.setValueText(QStringLiteral("fixed"), QStringLiteral("不合格"));
    QVERIFY(state.editedValues().contains("fixed"));

    // New fields re-initialise, and a recorded time does not move.
    clock.advance(std::chrono::hours(3));
    fields.push_back(field("extra", "text"));
    EnterpriseRecordFieldsParameters next = params(fields, Json::object(), true);
    // Both the definitions and the initial values differ from the first set; true reports that the
    // state started again.
    QVERIFY(state.setParameters(next));
    // The clock now stands at 04:00 in UTC+8. Filling the default afresh would give that time, so
    // 01:00 shows that the earlier moment was carried over.
    QCOMPARE(state.values()["at"]["value"], Json("2025-01-02T01:00:00+08:00"));
    QCOMPARE(state.values()["fixed"]["value"], Json("合格"));  // the typed value went with the old fields
  }

  // Parameters are compared by content: a second set built from equal fields must not throw away
  // what the user has typed.
  void sameParametersKeepTheUsersState() {
    const Json fields = Json::array({field("a", "text")});
    EnterpriseRecordFieldsState state(params(fields));
    QSignalSpy reinitialised(&state, &EnterpriseRecordFieldsState::reinitialised);
    state.setValueText(QStringLiteral("a"), QStringLiteral("已填"));
    EnterpriseRecordFieldsParameters again = params(fields);
    again.readOnly = true;  // alone, no reason to start again
    QVERIFY(!state.setParameters(again));
    QCOMPARE(reinitialised.count(), 0);
    QCOMPARE(state.valueText(QStringLiteral("a")), QStringLiteral("已填"));
  }

  // Each row expects two messages, one for submitting and one for saving a draft. A null string
  // means that validation passes.
  void validationMessages_data() {
    QTest::addColumn<QByteArray>("definition");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("missing");
    QTest::addColumn<QString>("submitMessage");
    QTest::addColumn<QString>("draftMessage");
    QTest::newRow("required empty") << QByteArray(R"({"key":"a","label":"流量","required":true})") << QByteArray("{}") << QString()
                                    << false << QStringLiteral("请填写“流量”，缺测时可说明原因") << QString();
    QTest::newRow("required automatic") << QByteArray(R"({"key":"a","label":"流量","required":true,"source":"automatic"})")
                                        << QByteArray("{}") << QString() << false
                                        << QStringLiteral("“流量”暂无采集值，请关联已有自动运行记录") << QString();
    // Text that is no number yields a null value, so submitting reports the field as unfilled
    // before its format matters. A draft skips the required test and reports the format instead.
    QTest::newRow("required number holding text") << QByteArray(R"({"key":"a","label":"流量","type":"number","required":true})")
                                                  << QByteArray("{}") << QStringLiteral("abc") << false
                                                  << QStringLiteral("请填写“流量”，缺测时可说明原因") << QStringLiteral("“流量”应填写数字");
    // 30 February does not exist. The field is not required, yet both checks refuse it, and the
    // message takes the name because there is no label.
    QTest::newRow("invalid date time") << QByteArray(R"({"key":"a","name":"时间","type":"datetime"})") << QByteArray("{}")
                                       << QStringLiteral("2025-02-30") << false << QStringLiteral("“时间”请填写有效日期时间")
                                       << QStringLiteral("“时间”请填写有效日期时间");
    // Marking the field as missing lifts the demand for a value but asks for a reason in its
    // place. A draft may leave the reason out.
    QTest::newRow("missing without reason") << QByteArray(R"({"key":"a","label":"流量","type":"number","required":true})")
                                            << QByteArray("{}") << QString() << true << QStringLiteral("请说明“流量”的缺测原因")
                                            << QString();
    QTest::newRow("required rows empty") << QByteArray(R"({"key":"a","label":"明细","type":"rows","required":true})")
                                         << QByteArray("{}") << QString() << false << QStringLiteral("请填写“明细”，缺测时可说明原因")
                                         << QString();
    // A list with one blank row has length one and so satisfies the required test, unlike the
    // empty list in the row above.
    QTest::newRow("a blank row counts") << QByteArray(R"({"key":"a","label":"明细","type":"rows","required":true})")
                                        << QByteArray(R"({"a":{"value":[""]}})") << QString() << false << QString() << QString();
    QTest::newRow("actor phone unknown") << QByteArray(R"({"key":"a","label":"电话","required":true,"defaultKind":"current_actor_phone"})")
                                         << QByteArray("{}") << QString() << false << QStringLiteral("请填写“电话”，缺测时可说明原因")
                                         << QString();
  }

  void validationMessages() {
    QFETCH(QByteArray, definition);
    QFETCH(QByteArray, stored);
    QFETCH(QString, typed);
    QFETCH(bool, missing);
    QFETCH(QString, submitMessage);
    QFETCH(QString, draftMessage);
    EnterpriseRecordFieldsParameters p = params(Json::array({json::parse(definition)}), json::parse(stored), true);
    // The helper's actor has a phone number. Clearing the actor leaves the current_actor_phone
    // default with nothing to fill in, so that required field stays empty.
    p.actor = Json::object();
    EnterpriseRecordFieldsState state(p);
    if (!typed.isNull()) state.setValueText(QStringLiteral("a"), typed);
    if (missing) state.setMissing(QStringLiteral("a"), true);
    QCOMPARE(state.validate().value_or(QString()), submitMessage);
    // Passing false selects the draft check, which leaves out the required test but still refuses
    // malformed input.
    QCOMPARE(state.validate(false).value_or(QString()), draftMessage);
  }

  // A field can become required through another field's value, so the answer has to be worked out
  // again after each choice and not once at the start.
  void requiredWhenFollowsTheOtherField() {
    const Json fields = Json::array({field("stopped", "boolean"),
                                     field("why", "text", {{"label", "停运原因"}, {"requiredWhen", {{"fieldId", "stopped"}, {"equals", true}}}}),
                                     field("ghost", "text", {{"requiredWhen", {{"fieldId", "nobody"}, {"equals", nullptr}}}})});
    EnterpriseRecordFieldsState state(params(fields));
    QVERIFY(!state.isRequired(QStringLiteral("why")));
    QVERIFY(!state.isRequired(QStringLiteral("ghost")));
    QCOMPARE(state.dependentsOf(QStringLiteral("stopped")), QStringList{QStringLiteral("why")});
    state.choose(QStringLiteral("stopped"), true);
    QVERIFY(state.isRequired(QStringLiteral("why")));
    QCOMPARE(state.headerCaption(QStringLiteral("why")), QStringLiteral("停运原因 *"));
    QCOMPARE(state.validate().value_or(QString()), QStringLiteral("请填写“停运原因”，缺测时可说明原因"));
    // Taking the choice back to null breaks the match with true, so the empty reason no longer
    // blocks submitting.
    state.choose(QStringLiteral("stopped"), nullptr);
    QVERIFY(!state.validate());
  }

  void editableFieldsLimitValidation() {
    EnterpriseRecordFieldsParameters p = params(Json::array({field("a", "text", {{"required", true}})}));
    // An empty set is not the same as leaving the member unset: here no field is editable, so the
    // required field is locked and its emptiness is not reported.
    p.editableFieldIds = QSet<QString>{};
    EnterpriseRecordFieldsState state(p);
    QVERIFY(!state.validate());
    QVERIFY(state.isLocked(QStringLiteral("a")));
  }

  // Covers which signals an edit sends: changed, immediateChanged and fieldChanged are counted
  // separately because typing, chips and row buttons do not all send the same ones.
  void editsMakeTheValueManual() {
    const Json fields = Json::array({field("a", "text", {{"source", "existing"}}), field("b", "multiselect", {{"options", {"x", "y"}}}),
                                     field("r", "rows")});
    const Json initial{{"a", {{"value", "已有"}, {"source", "document"}}}};
    EnterpriseRecordFieldsState state(params(fields, initial));
    QSignalSpy changed(&state, &EnterpriseRecordFieldsState::changed);
    QSignalSpy immediate(&state, &EnterpriseRecordFieldsState::immediateChanged);
    QSignalSpy fieldChanged(&state, &EnterpriseRecordFieldsState::fieldChanged);
    // The stored source is document, and the first edit switches it to manual. That switch is what
    // sends fieldChanged.
    state.setValueText(QStringLiteral("a"), QStringLiteral("已有2"));
    QCOMPARE(state.source(QStringLiteral("a")), QStringLiteral("manual"));
    QCOMPARE(fieldChanged.count(), 1);  // the source chip goes away
    QCOMPARE(immediate.count(), 1);
    immediate.clear();
    state.setValueText(QStringLiteral("a"), QStringLiteral("已有3"));  // "existing": every keystroke steps
    QCOMPARE(immediate.count(), 1);
    // Cleared so that the count of six below covers the chips and rows alone.
    immediate.clear();
    state.setMultiselectEntry(QStringLiteral("b"), "y", true);
    state.setMultiselectEntry(QStringLiteral("b"), "x", true);
    // y and x are switched on, then y off again, which leaves just x in the list.
    state.setMultiselectEntry(QStringLiteral("b"), "y", false);
    QCOMPARE(state.values()["b"]["value"], Json::array({"x"}));
    state.addRow(QStringLiteral("r"));
    state.setRowText(QStringLiteral("r"), 0, QStringLiteral("清洗格栅"));
    state.addRow(QStringLiteral("r"));
    // Index 1 is the blank second row. Left in place it would be returned too, since blank rows
    // count as values.
    state.removeRow(QStringLiteral("r"), 1);
    QCOMPARE(state.values()["r"]["value"], Json::array({"清洗格栅"}));
    // Three chip changes, two added rows and one removed row make six; setRowText adds none.
    QCOMPARE(immediate.count(), 6);  // chips and row buttons, not the typing in a row
    QVERIFY(changed.count() >= 6);
    QVERIFY(state.editedValues().contains("r"));
  }

  // A stored reason is enough to start the field as missing. The reason comes back trimmed, and
  // unmarking the field drops the key altogether instead of leaving it blank.
  void missingReturnsNullWithItsReason() {
    const Json initial{{"a", {{"value", nullptr}, {"missingReason", "  探头检修 "}}}};
    EnterpriseRecordFieldsState state(params(Json::array({field("a", "number")}), initial));
    QVERIFY(state.isMissing(QStringLiteral("a")));
    const Json value = state.values()["a"];
    QVERIFY(value["value"].is_null());
    QCOMPARE(value["missingReason"], Json("探头检修"));
    state.setMissing(QStringLiteral("a"), false);
    QVERIFY(!state.values()["a"].contains("missingReason"));
  }

  void tapTimeRecordsTheMomentOnce() {
    // 00:15:30 UTC is 08:15:30 in UTC+8, the wall time expected below.
    async::FakeClock clock(QDateTime(QDate(2025, 3, 1), QTime(0, 15, 30), Qt::UTC));
    const Json fields = Json::array({field("t", "datetime", {{"inputMode", "tap_time"}}),
                                     field("auto", "datetime", {{"inputMode", "tap_time"}, {"source", "automatic"}})});
    EnterpriseRecordFieldsState state(params(fields), clock);
    state.recordTapTime(QStringLiteral("t"));
    QCOMPARE(state.valueText(QStringLiteral("t")), QStringLiteral("2025-03-01T08:15:30+08:00"));
    // Moves the clock so that a second tap, if it were accepted, would show as 08:20:30.
    clock.advance(std::chrono::minutes(5));
    state.recordTapTime(QStringLiteral("t"));  // changed only through the modify dialog
    QCOMPARE(state.valueText(QStringLiteral("t")), QStringLiteral("2025-03-01T08:15:30+08:00"));
    // tap_time together with an automatic source is the combination refused here, so the tap
    // leaves the field empty.
    state.recordTapTime(QStringLiteral("auto"));  // fails the definition check: nothing
    QVERIFY(state.valueText(QStringLiteral("auto")).isEmpty());
  }
};

VELTRO_TEST_MAIN(RecordFieldsStateTest)
#include "record_fields_state_test.moc"
