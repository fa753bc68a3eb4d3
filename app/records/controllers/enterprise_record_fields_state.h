#pragma once
// The state of the one record field form: per field its value text, missing reason, missing mark,
// value source, chosen value and list, and which fields count as edited. The form's owner keeps it
// and asks it for `values`, `editedValues` and `validate` when it saves; the view
// (business::EnterpriseRecordFields) renders it and reports the user's edits to it.
//
// Edits come in two sorts. Typing (setValueText, setMissingReasonText, setRowText) only updates the
// text and reports `changed`; every other edit runs a change step: `fieldChanged(key)` so the view
// brings that field up to date, then `changed`, then `immediateChanged` (the record screen saves its
// draft at once on that one and debounces the save on `changed`).
//
// New parameters (the owner rebuilds often) re-initialise the fields only when the JSON text of the
// field list or of the stored values differs, so the user's edits and cursors survive. Dynamic
// defaults are computed once per state: a recorded "current_time" never moves.

#include "foundation/async/clock.h"
#include "foundation/json/json.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace veltro::records {

struct EnterpriseRecordFieldsParameters {
  Json fields = Json::array();          // field definitions in display order
  Json initialValues = Json::object();  // field key to stored value map (other entries ignored)
  bool readOnly = false;
  bool applyDefaults = false;
  Json actor = Json::object();
  std::optional<QDateTime> createdAt;
  // Given: only these fields can be edited and are validated.
  std::optional<QSet<QString>> editableFieldIds;
  Json generatedValues = Json::object();
};

class EnterpriseRecordFieldsState : public QObject {
  Q_OBJECT

 public:
  using Parameters = EnterpriseRecordFieldsParameters;

  explicit EnterpriseRecordFieldsState(Parameters parameters, async::Clock &clock = async::Clock::system(),
                                       QObject *parent = nullptr);
  ~EnterpriseRecordFieldsState() override;

  // A rebuild by the owner. Answers whether the fields were initialised afresh (`reinitialised`).
  bool setParameters(Parameters parameters);
  [[nodiscard]] const Parameters &parameters() const { return m_parameters; }

  // The fields in display order, by key; a field definition that is not a map is skipped.
  [[nodiscard]] const QStringList &keys() const { return m_keys; }
  [[nodiscard]] const Json &field(const QString &key) const;
  [[nodiscard]] QString caption(const QString &key) const;
  [[nodiscard]] QString headerCaption(const QString &key) const;

  [[nodiscard]] QString valueText(const QString &key) const { return m_texts.value(key); }
  [[nodiscard]] QString missingReasonText(const QString &key) const { return m_reasons.value(key); }
  [[nodiscard]] bool isMissing(const QString &key) const { return m_missing.contains(key); }
  [[nodiscard]] QString source(const QString &key) const { return m_sources.value(key); }
  [[nodiscard]] Json chosenValue(const QString &key) const;
  [[nodiscard]] Json list(const QString &key) const;
  [[nodiscard]] bool isEdited(const QString &key) const { return m_edited.contains(key); }
  [[nodiscard]] bool isRequired(const QString &key) const;
  [[nodiscard]] bool isLocked(const QString &key) const;
  // The stored entry the header reads ("valueState", "occurredAt"): generated values first.
  [[nodiscard]] const Json *storedEntry(const QString &key) const;
  // Fields whose required mark follows the value of `key` ("requiredWhen").
  [[nodiscard]] QStringList dependentsOf(const QString &key) const { return m_dependents.value(key); }

  // --- Typing.
  void setValueText(const QString &key, const QString &text);
  void setMissingReasonText(const QString &key, const QString &text);
  void setRowText(const QString &key, int index, const QString &text);

  // --- Change steps (chips, menus, pickers, buttons, rows, attachments).
  void setValueTextStep(const QString &key, const QString &text);
  void choose(const QString &key, Json value);
  void setMultiselectEntry(const QString &key, const Json &entry, bool selected);
  void addRow(const QString &key);
  void removeRow(const QString &key, int index);
  void appendAttachments(const QString &key, const Json &files);
  void setMissing(const QString &key, bool missing);
  // Records the present moment into an empty tap-time field (nothing when it may not).
  void recordTapTime(const QString &key);

  // --- What the owner reads.
  [[nodiscard]] Json valueOf(const QString &key) const;
  [[nodiscard]] Json valueMapOf(const QString &key) const;
  [[nodiscard]] Json values() const;
  [[nodiscard]] Json editedValues() const;
  [[nodiscard]] std::optional<QString> validate(bool checkRequired = true) const;
  // The first field that fails, with its message (validate's).
  struct Refusal {
    QString key;
    QString message;
  };
  [[nodiscard]] std::optional<Refusal> firstRefusal(bool checkRequired = true) const;

 Q_SIGNALS:
  // One field changed through a change step: the view brings it up to date.
  void fieldChanged(const QString &key);
  void changed();
  void immediateChanged();
  void reinitialised();

 private:
  void initialise();
  void changeStep(const QString &key);
  [[nodiscard]] Json dynamicDefault(const QString &key, const Json &field);

  Parameters m_parameters;
  async::Clock &m_clock;
  QStringList m_keys;
  QHash<QString, qsizetype> m_index;
  QHash<QString, QStringList> m_dependents;
  QHash<QString, QString> m_texts;
  QHash<QString, QString> m_reasons;
  QSet<QString> m_missing;
  QHash<QString, QString> m_sources;
  QHash<QString, Json> m_chosen;
  QHash<QString, Json> m_lists;
  QSet<QString> m_edited;
  QHash<QString, Json> m_dynamicDefaults;
  std::optional<Json> m_actor;
  std::optional<QDateTime> m_createdAt;
  QByteArray m_fieldsText;
  QByteArray m_valuesText;
};

}  // namespace veltro::records
