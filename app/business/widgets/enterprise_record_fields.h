#pragma once
// The record field form: it fills the fields of a form template. It renders an
// EnterpriseRecordFieldsState (which it owns and hands out through state()), lays the fields out in
// a grid of one or two columns under their group headings, shows fields with dynamic defaults as a
// metadata strip, and gives each field kind its control (text boxes, number boxes, chips, a menu,
// date and time pickers, the tap-time control, row boxes and attachments). With `readOnly` it is the
// record value table instead.
//
// The owner reads state().validate(), values() and editedValues() when it saves, and follows
// state()'s `changed` and `immediateChanged`. A field's block updates itself in place on each change
// step, so focus and cursors stay where they are.
//
// Element keys, for a field of key K: the block "record-field-K"; its caption
// "record-field-caption-K", source chip "record-field-source-K", partial chip
// "record-field-partial-K", missing toggle "record-field-missing-K", reference line
// "record-field-reference-K", value box "record-field-input-K", missing reason
// "record-field-reason-K", suggestions "record-field-suggestions-K", data time
// "record-field-occurred-K"; rows "record-field-row-K-<i>" with "record-field-row-remove-K-<i>" and
// "record-field-row-add-K"; chips "record-field-chip-K-<i>"; the menu "record-field-menu-K" with
// "record-field-clear-K"; the date line "record-field-date-text-K" with "record-field-pick-date-K"
// and "record-field-pick-time-K"; the tap time "record-field-tap-K", "record-field-tap-value-K" and
// "record-field-tap-modify-K"; attachments "record-field-attach-K" and
// "record-field-attachment-K-<i>"; the metadata strip "record-metadata" with "record-metadata-K";
// group headings "record-group-heading".

#include "records/controllers/enterprise_record_fields_state.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace veltro::business {

class RecordFieldBlock;

struct EnterpriseRecordFieldsOptions {
  // Picks or uploads files for an "attachment" field: a list of {"fileId", "name"}, or none when
  // cancelled. Without it the attachment button is off.
  std::function<QCoro::Task<std::optional<Json>>()> onPickAttachments;
  async::Clock *clock = nullptr;  // the system clock when none
};

class EnterpriseRecordFields : public QWidget {
  Q_OBJECT

 public:
  using Parameters = records::EnterpriseRecordFieldsParameters;
  static constexpr int kTwoColumnMinWidth = 680;
  static constexpr int kColumnGap = 24;

  explicit EnterpriseRecordFields(Parameters parameters, EnterpriseRecordFieldsOptions options = {},
                                  QWidget *parent = nullptr);
  ~EnterpriseRecordFields() override;

  // A rebuild by the owner: the state keeps the user's edits unless the fields or values changed.
  void setParameters(Parameters parameters);

  [[nodiscard]] records::EnterpriseRecordFieldsState &state() const { return *m_state; }
  [[nodiscard]] bool isTwoColumn() const { return m_twoColumn; }
  [[nodiscard]] RecordFieldBlock *block(const QString &key) const;
  // Shows `message` under the field `key` with its input marked (and clears every other field's);
  // answers the control to focus, or null when no field of that key is shown.
  QWidget *showFieldError(const std::optional<QString> &key, const QString &message);
  // Two-column mode: at least 680 wide and 14 × the text scale at most 22.
  [[nodiscard]] static bool twoColumnsFor(int width, qreal textScale);
  // A field takes a whole row of the grid.
  [[nodiscard]] static bool takesFullRow(const Json &field);

  // The date and time picking of a field (the calendar and clock buttons).
  QCoro::Task<> pickDateTime(QString key, bool timeMode);
  // The tap-time modify dialog of a field.
  QCoro::Task<> modifyTapTime(QString key);
  QCoro::Task<> pickAttachments(QString key);

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void rebuild();
  void arrange();
  [[nodiscard]] qreal textScale() const;

  std::unique_ptr<records::EnterpriseRecordFieldsState> m_state;
  EnterpriseRecordFieldsOptions m_options;
  QVBoxLayout *m_root = nullptr;
  QWidget *m_body = nullptr;
  QWidget *m_metadata = nullptr;
  QWidget *m_grid = nullptr;
  QList<RecordFieldBlock *> m_blocks;
  bool m_twoColumn = false;
  bool m_arranged = false;
};

// The strip of fields with dynamic defaults: caption over value, 4 columns from 760, 2 from 300.
class EnterpriseRecordMetadata : public QWidget {
  Q_OBJECT

 public:
  struct Item {
    QString key;
    QString caption;
    QString value;
  };
  explicit EnterpriseRecordMetadata(QList<Item> items, QWidget *parent = nullptr);
  [[nodiscard]] static int columnsFor(int width);
  [[nodiscard]] int columns() const { return m_columns; }

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void place();

  QList<QWidget *> m_items;
  int m_columns = 1;
};

// The tap-time control: "记录<caption>" until a time is recorded, then the time with "修改".
class EnterpriseTapTimeField : public QWidget {
  Q_OBJECT

 public:
  EnterpriseTapTimeField(QString key, QWidget *parent = nullptr);
  void present(const QString &caption, const QString &displayValue, bool required, std::function<void()> record,
            std::function<void()> modify);

 private:
  QString m_key;
  QWidget *m_content = nullptr;
};

}  // namespace veltro::business
