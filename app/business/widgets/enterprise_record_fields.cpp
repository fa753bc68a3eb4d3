/*
 * Builds an editable form from JSON field definitions, with one block of caption, control,
 * missing-value reason and error line per field, or a plain value table when the parameters are
 * read-only. The state object owned by the form holds the values: blocks write user edits into it,
 * its fieldChanged signal brings a block back in step through sync(), and reinitialised rebuilds
 * the whole body. Fields with a defaultKind go to a metadata strip and get no block. Date, time
 * and attachment picks run as coroutines on the form, because a rebuild can remove a block while
 * its dialog is open. rebuild() decides which blocks exist, while arrange() only places them in
 * one or two columns, so a resize keeps the boxes being edited.
 */
#include "business/widgets/enterprise_record_fields.h"

#include "foundation/async/guard.h"
#include "foundation/async/guarded.h"
#include "foundation/text/date_time.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_form_values.h"
#include "work/models/enterprise_rows.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_record_value_table.h"
#include "business/widgets/enterprise_value_suggestions.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/chip_row.h"
#include "kit/date_pickers.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcRecordForm, "veltro.business.recordForm")

namespace veltro::business {

namespace {

using records::EnterpriseRecordFieldsState;

// An empty string stands for a property that has no text form, so callers test isEmpty() and need
// no null check.
QString fieldText(const Json &field, const char *key) {
  return work::textForm(json::find(field, key)).value_or(QString());
}

// A definition without a source counts as "manual", so it gets neither the pending-fact chip nor,
// by its source, the missing toggle in syncHeader().
QString definitionSource(const Json &field) {
  return work::textForm(json::find(field, "source")).value_or(QStringLiteral("manual"));
}

// The option caption (Part of the record vocabulary): "label", else "value", else the entry itself.
QString optionCaption(const Json &option) {
  // A null label or value is passed over like an absent one: {"label": null, "value": 3} is
  // captioned "3". An object with neither falls through to the text of the whole object.
  if (option.is_object()) {
    if (const Json *label = json::find(option, "label"); label && !label->is_null()) return json::textOf(*label);
    if (const Json *value = json::find(option, "value"); value && !value->is_null()) return json::textOf(*value);
  }
  return option.is_null() ? QString() : json::textOf(option);
}

// A plain entry such as "A" is its own value. An object without "value" gives null, which
// syncControl() treats as nothing chosen.
Json optionValue(const Json &option) {
  if (!option.is_object()) return option;
  const Json *value = json::find(option, "value");
  return value ? *value : Json();
}

// The result is an array even when "options" is absent or of another type, so callers can take its
// size and loop over it without a check.
Json optionsOf(const Json &field) {
  const Json *options = json::find(field, "options");
  return options && options->is_array() ? *options : Json::array();
}

QLabel *mutedLine(const QString &text, const QString &key, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(key);
  // Captions and values come from record data; plain text keeps characters such as < and & as they
  // stand instead of reading them as markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  kit::setTextColor(label, QStringLiteral("onSurfaceVariant"));
  QFont font = label->font();
  font.setPixelSize(12);
  label->setFont(font);
  return label;
}

QToolButton *iconButton(kit::Icon icon, const QString &key, const QString &tooltip, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(key);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  // The colour is taken from the theme once, when the button is made; the icon is not tinted again
  // by this code.
  button->setIcon(kit::lineIcon(icon, kit::Theme::current().colors().onSurfaceVariant, 20));
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

// A text box of `minLines` to `maxLines` lines that grows with its text.
class GrowingEdit : public QPlainTextEdit {
 public:
  GrowingEdit(int minLines, int maxLines, QWidget *parent) : QPlainTextEdit(parent), m_min(minLines), m_max(maxLines) {
    // Tab moves on to the next field instead of putting a tab character into the text.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each change of the document's size, by typing or by wrapping at a new width, makes the
    // layout ask for sizeHint() again. With the Fixed vertical policy this is what lets the box
    // grow and shrink.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
  }
  void setTextKeepingCursor(const QString &text) {
    // Equal text is left alone because setPlainText() resets the cursor and the undo history.
    // Without this test a sync after each keystroke would throw the cursor back to the start.
    if (toPlainText() == text) return;
    setPlainText(text);
  }
  [[nodiscard]] QSize sizeHint() const override {
    // The layout of a QPlainTextEdit reports its document height in lines, not pixels, so it can
    // be clamped against the line limits directly. With limits 1 and 4, line spacing 17, document
    // margin 4 and frame width 1, three lines give 51 + 8 + 2 + 4 = 65 pixels, and seven lines are
    // held at 68 + 14 = 82; the rest scrolls.
    const qreal lines = std::clamp<qreal>(document()->documentLayout()->documentSize().height(), m_min, m_max);
    const int height = int(std::ceil(lines * fontMetrics().lineSpacing())) + int(2 * document()->documentMargin()) +
                       frameWidth() * 2 + 4;
    return QSize(QPlainTextEdit::sizeHint().width(), height);
  }
  // The minimum height equals the hint, so a crowded layout cannot squeeze the box below its
  // visible lines.
  [[nodiscard]] QSize minimumSizeHint() const override { return QSize(80, sizeHint().height()); }

 private:
  int m_min;
  int m_max;
};

// The kind is fixed when a block is constructed. A new kind needs a case in both buildControl()
// and syncControl(), which create and refresh the widgets for it.
enum class ControlKind { rows, multiselect, attachment, chips, menu, tapTime, date, text };

ControlKind controlKindOf(const Json &field) {
  const QString kind = records::enterpriseFieldKind(field);
  if (kind == u"rows") return ControlKind::rows;
  if (kind == u"multiselect") return ControlKind::multiselect;
  if (kind == u"attachment") return ControlKind::attachment;
  if (kind == u"boolean") return ControlKind::chips;
  // Up to four options are laid open as chips, a fifth turns the field into a menu. A select
  // without options has size 0 and so becomes an empty chip row.
  if (kind == u"select" || kind == u"choice") return optionsOf(field).size() <= 4 ? ControlKind::chips : ControlKind::menu;
  // This test has to come before the general date test below, which would otherwise take tap-time
  // fields as well.
  if (kind == u"datetime" && fieldText(field, "inputMode") == u"tap_time") return ControlKind::tapTime;
  if (kind == u"date" || kind == u"datetime") return ControlKind::date;
  // Numbers and kinds not named above end here; buildControl() then separates numbers from other
  // text.
  return ControlKind::text;
}

QString sourceChipText(const QString &current, const Json &field, bool manualExisting) {
  // The pending-fact caption wins over the source. A plain "manual" source matches none of the
  // cases and gives an empty string, but syncHeader() makes no chip for it.
  if (manualExisting) return QStringLiteral("已有事实 · 待带入");
  if (current == u"automatic") return QStringLiteral("设备采集");
  if (current == u"document") return QStringLiteral("资料带入");
  if (current == u"existing") return QStringLiteral("已有事实带入");
  if (current == u"ai_suggestion") return QStringLiteral("AI建议 · 待核实");
  (void)field;
  return {};
}

QString referenceNumber(const Json *value) {
  // A missing limit reads as unlimited, so a field with only a maximum of 9 shows "不限～9".
  if (value == nullptr || value->is_null()) return QStringLiteral("不限");
  return json::textOf(*value);
}

// The box of a recorded tap time: the primary container colour at 35 % with curved corners.
class TintedBox : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour is read at each paint, so a changed theme shows at the next repaint.
    QColor tint = kit::Theme::current().colors().primaryContainer;
    tint.setAlphaF(0.35);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
  }
};

}  // namespace

// ---- one field ----

class RecordFieldBlock : public QWidget {
 public:
  // The parts are created from top to bottom in the order they appear, and the control before the
  // reason and error widgets. No value is loaded on the way: the closing sync() fills everything,
  // so it must stay after the last widget is made.
  RecordFieldBlock(EnterpriseRecordFields *form, EnterpriseRecordFieldsState &state, QString key, QWidget *parent)
      : QWidget(parent), m_form(form), m_state(state), m_key(std::move(key)) {
    setObjectName(QStringLiteral("record-field-") + m_key);
    const Json &field = m_state.field(m_key);
    m_kind = controlKindOf(field);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, kit::tokens::kSpace24);
    layout->setSpacing(0);

    // The tap-time control draws its own caption, so such a block has no header and no missing
    // toggle. m_caption then stays null, which syncHeader() uses as its sign to return.
    if (m_kind != ControlKind::tapTime) {
      auto *header = new QWidget(this);
      auto *row = new QHBoxLayout(header);
      row->setContentsMargins(0, 0, 0, 0);
      row->setSpacing(kit::tokens::kSpace8);
      m_caption = new QLabel(header);
      m_caption->setObjectName(QStringLiteral("record-field-caption-") + m_key);
      m_caption->setTextFormat(Qt::PlainText);
      m_caption->setWordWrap(true);
      QFont bold = m_caption->font();
      bold.setWeight(QFont::DemiBold);
      m_caption->setFont(bold);
      row->addWidget(m_caption, 1);
      m_chips = new QWidget(header);
      m_chipRow = new QHBoxLayout(m_chips);
      m_chipRow->setContentsMargins(0, 0, 0, 0);
      m_chipRow->setSpacing(kit::tokens::kSpace6);
      row->addWidget(m_chips);
      m_missingToggle = new kit::Button(QString(), kit::ButtonVariant::Text, header);
      m_missingToggle->setObjectName(QStringLiteral("record-field-missing-") + m_key);
      m_missingToggle->setSize(kit::ButtonSize::Small);
      // The click changes only the state. The swap between control and reason box is made by
      // sync() when the state reports the field as changed.
      connect(m_missingToggle, &QPushButton::clicked, this, [this] { m_state.setMissing(m_key, !m_state.isMissing(m_key)); });
      row->addWidget(m_missingToggle);
      // As tall with the toggle as without: captions side by side in the grid stay on one line.
      header->setMinimumHeight(m_missingToggle->sizeHint().height());
      layout->addWidget(header);
    }
    const Json *minimum = json::find(field, "referenceMin");
    const Json *maximum = json::find(field, "referenceMax");
    // One limit is enough for the line to appear; referenceNumber() words the absent one. The
    // range is information only, and nothing here refuses a value outside it.
    if (minimum || maximum) {
      const QString text = QStringLiteral("参考范围 ") + referenceNumber(minimum) + QStringLiteral("～") +
                           referenceNumber(maximum) + u' ' + fieldText(field, "unit") + QStringLiteral("；异常值可如实记录");
      layout->addWidget(mutedLine(text, QStringLiteral("record-field-reference-") + m_key, this));
    }
    layout->addSpacing(10);
    m_control = new QWidget(this);
    m_controlLayout = new QVBoxLayout(m_control);
    m_controlLayout->setContentsMargins(0, 0, 0, 0);
    m_controlLayout->setSpacing(kit::tokens::kSpace8);
    layout->addWidget(m_control);
    buildControl();

    // Every kind gets a reason box, since sync() can switch any field to it; it is visible only
    // while the field is marked missing.
    m_reason = new GrowingEdit(1, 3, this);
    m_reason->setObjectName(QStringLiteral("record-field-reason-") + m_key);
    m_reason->setPlaceholderText(QStringLiteral("缺测或无法取得的原因"));
    m_reason->setAccessibleName(QStringLiteral("缺测或无法取得的原因"));
    connect(m_reason, &QPlainTextEdit::textChanged, this, [this] {
      // textChanged also fires when sync() loads text into the box. The flag keeps that load from
      // being written back to the state as if the user had typed it.
      if (!m_syncing) m_state.setMissingReasonText(m_key, m_reason->toPlainText());
    });
    layout->addWidget(m_reason);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("record-field-error-") + m_key);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    kit::setTextStyle(m_error, kit::TextRole::BodySmall);
    kit::setTextColor(m_error, QStringLiteral("error"));
    m_error->hide();
    layout->addSpacing(4);
    layout->addWidget(m_error);

    const QString kind = records::enterpriseFieldKind(field);
    const Json options = records::enterpriseFieldOptions(field);
    // Only kinds with free entry offer their options as suggestions. For select, choice and
    // multiselect the options already are the control, and showing them twice would give two ways
    // to set one value.
    if ((kind == u"text" || kind == u"number" || kind == u"datetime") && options.is_array() && !options.empty()) {
      m_suggestions = new EnterpriseValueSuggestions(
          options, [this](const Json &option) { m_state.setValueTextStep(m_key, suggestionText(option)); },
          QStringLiteral("选择常用内容"), false, this);
      m_suggestions->setObjectName(QStringLiteral("record-field-suggestions-") + m_key);
      layout->addSpacing(6);
      layout->addWidget(m_suggestions);
    }
    // The data time comes from the initial values and is read once here. sync() does not refresh
    // it, so it changes only when the block is built anew.
    const Json *stored = json::find(m_state.parameters().initialValues, m_key.toStdString());
    if (const Json *occurred = stored ? json::find(*stored, "occurredAt") : nullptr) {
      layout->addSpacing(6);
      layout->addWidget(mutedLine(QStringLiteral("数据时间 ") + records::enterpriseDate(occurred),
                                  QStringLiteral("record-field-occurred-") + m_key, this));
    }
    sync();
  }

  [[nodiscard]] const QString &key() const { return m_key; }

  // The refusal of this field under it, the input marked; empty: none.
  void setError(const QString &message) {
    m_error->setText(message);
    m_error->setVisible(!message.isEmpty());
    // The pointers not used by this kind of control are null and skipped. The reason box is marked
    // along with the input, so the mark is there whichever of the two is visible.
    for (QWidget *input : {static_cast<QWidget *>(m_line), static_cast<QWidget *>(m_text), static_cast<QWidget *>(m_reason)}) {
      // An input whose mark already matches is passed over, which spares a style repolish on every
      // block each time errors are shown or cleared.
      if (!input || input->property(kit::kErrorProperty).toBool() == !message.isEmpty()) continue;
      input->setProperty(kit::kErrorProperty, !message.isEmpty());
      kit::repolish(input);
    }
  }

  // What the user acts on for a refusal of this field: its reason while it is marked missing,
  // else its input, else the block.
  [[nodiscard]] QWidget *focusTarget() const {
    if (m_state.isMissing(m_key) && m_reason) return m_reason;
    for (QWidget *input : {static_cast<QWidget *>(m_line), static_cast<QWidget *>(m_text),
                           static_cast<QWidget *>(m_chipChoices), static_cast<QWidget *>(m_menu),
                           static_cast<QWidget *>(m_pickDate), static_cast<QWidget *>(m_attach)}) {
      // isVisibleTo() asks whether the input would show if this block were shown, so it works
      // before the form is on screen. It also passes over buttons hidden by a lock. Rows and
      // tap-time fields have no candidate in the list, so the block itself is returned for them.
      if (input && input->isVisibleTo(const_cast<RecordFieldBlock *>(this))) return input;
    }
    return const_cast<RecordFieldBlock *>(this);
  }

  // Separate from sync() because the caption can change through another field's value. The form
  // and typed() call it alone for dependent fields, so their inputs are not touched.
  void syncHeader() {
    if (!m_caption) return;
    const Json &field = m_state.field(m_key);
    m_caption->setText(m_state.headerCaption(m_key));
    // takeAt() hands over only the layout item. The chip widget stays a child of m_chips and has
    // to be deleted on its own, or old chips would pile up behind the new ones.
    while (QLayoutItem *item = m_chipRow->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    const QString current = m_state.source(m_key);
    // True while the definition expects an existing fact but nothing has been entered: the source
    // is still "manual" and there is neither text nor a choice. As soon as a text such as "5" is
    // stored, this is false and the pending chip goes away.
    const bool manualExisting = current == u"manual" && definitionSource(field) == u"existing" &&
                                m_state.valueText(m_key).isEmpty() && m_state.chosenValue(m_key).is_null();
    if (current != u"manual" || manualExisting) {
      auto *chip = new EnterpriseStatus(sourceChipText(current, field, manualExisting), false, std::nullopt, m_chips);
      chip->setObjectName(QStringLiteral("record-field-source-") + m_key);
      m_chipRow->addWidget(chip);
    }
    const Json *stored = m_state.storedEntry(m_key);
    const Json *valueState = stored ? json::find(*stored, "valueState") : nullptr;
    // The partial mark belongs to collected data only. If the source is no longer "automatic", the
    // chip is left out even when the stored entry still says "partial".
    if (current == u"automatic" && valueState && *valueState == "partial") {
      auto *partial = new EnterpriseStatus(QStringLiteral("部分缺测"), true, std::nullopt, m_chips);
      partial->setObjectName(QStringLiteral("record-field-partial-") + m_key);
      m_chipRow->addWidget(partial);
    }
    // A locked field never offers the toggle. Otherwise numbers offer it whatever their source,
    // and other kinds only when defined as "automatic": a manual text field has none, it can
    // simply be left empty.
    const bool offersMissing = !m_state.isLocked(m_key) &&
                               (records::enterpriseFieldKind(field) == u"number" || definitionSource(field) == u"automatic");
    m_missingToggle->setVisible(offersMissing);
    m_missingToggle->setText(m_state.isMissing(m_key) ? QStringLiteral("恢复填写") : QStringLiteral("标记缺测"));
  }

  // Reloads the whole block from the state. The flag stays up until the last widget is set,
  // because filling inputs and selecting chips can fire the same signals as the user, and their
  // handlers would write the values back.
  void sync() {
    m_syncing = true;
    syncHeader();
    const bool missing = m_state.isMissing(m_key);
    const bool locked = m_state.isLocked(m_key);
    // Control and reason are alternatives, so exactly one of them is unhidden. Hiding the control
    // also makes focusTarget() pass over its inputs.
    m_control->setVisible(!missing);
    m_reason->setVisible(missing);
    m_reason->setReadOnly(locked);
    m_reason->setTextKeepingCursor(m_state.missingReasonText(m_key));
    if (m_suggestions) m_suggestions->setVisible(!locked && !missing);
    syncControl(locked);
    m_syncing = false;
  }

 private:
  // Runs once per block and creates only the widgets of its kind, leaving the other control
  // pointers null. Values, lock and visibility are left to syncControl(), apart from captions and
  // options fixed here.
  void buildControl() {
    const Json &field = m_state.field(m_key);
    switch (m_kind) {
      case ControlKind::text: {
        auto *row = new QWidget(m_control);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(kit::tokens::kSpace8);
        if (records::enterpriseFieldKind(field) == u"number") {
          m_line = new QLineEdit(row);
          m_line->setObjectName(QStringLiteral("record-field-input-") + m_key);
          m_line->setAccessibleName(m_state.caption(m_key));
          m_line->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
          // Letters are refused as they are typed; a sign, a point and an exponent ("1e3") pass.
          static const QRegularExpression numberCharacters(QStringLiteral("[-+0-9.eE\\s]*"));
          // The pattern limits characters, not form: "-", "1e" and "--5" pass too. Text that
          // reaches the state from a number field may therefore not be a number yet.
          m_line->setValidator(new QRegularExpressionValidator(numberCharacters, m_line));
          // textEdited fires only for user input, not for setText(), unlike the textChanged signal
          // that the text box below has to guard with m_syncing.
          connect(m_line, &QLineEdit::textEdited, this, [this](const QString &text) { typed(text); });
          line->addWidget(m_line, 1);
        } else {
          m_text = new GrowingEdit(1, 4, row);
          m_text->setObjectName(QStringLiteral("record-field-input-") + m_key);
          m_text->setAccessibleName(m_state.caption(m_key));
          connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
            if (!m_syncing) typed(m_text->toPlainText());
          });
          line->addWidget(m_text, 1);
        }
        const QString unit = fieldText(field, "unit");
        if (!unit.isEmpty()) {
          auto *suffix = new QLabel(unit, row);
          suffix->setTextFormat(Qt::PlainText);
          kit::setTextColor(suffix, QStringLiteral("onSurfaceVariant"));
          line->addWidget(suffix);
        }
        m_controlLayout->addWidget(row);
        break;
      }
      case ControlKind::chips:
      case ControlKind::multiselect: {
        m_chipChoices = new kit::ChipRow(m_control);
        m_chipChoices->setObjectName(QStringLiteral("record-field-chips-") + m_key);
        m_chipChoices->setSelectionMode(m_kind == ControlKind::chips ? kit::ChipRow::SelectionMode::Single
                                                                      : kit::ChipRow::SelectionMode::Multi);
        // Tapping the selected chip again takes the choice back; chipsChanged() then stores null.
        m_chipChoices->setEmptySelectionAllowed(true);
        m_chipChoices->setSpacing(kit::tokens::kSpace8, kit::tokens::kSpace8);
        // A boolean brings its own two options, with JSON true and false as values. A stored
        // string "true" equals neither, so it lights no chip.
        Json options = records::enterpriseFieldKind(field) == u"boolean"
                           ? Json::array({Json{{"label", "是"}, {"value", true}}, Json{{"label", "否"}, {"value", false}}})
                           : optionsOf(field);
        // Chip i stands for m_options[i]. chipsChanged() and syncControl() rely on this index, so
        // the array must stay in the order in which the chips are added.
        m_options = options;
        // Measured once, when the chips are made. A window of 500 gives 388; one of 1000 gives
        // 888, held at 460; one of 200 gives 88, raised to 160.
        const int maxWidth = std::clamp((window() ? window()->width() : 800) - 112, 160, 460);
        for (int i = 0; i < int(options.size()); ++i) {
          // For a multiselect the whole entry is the stored value, so its own text is the caption,
          // and "label" and "value" are not looked up.
          const QString caption = m_kind == ControlKind::multiselect ? json::textOf(options[size_t(i)])
                                                                      : optionCaption(options[size_t(i)]);
          kit::Chip *chip = m_chipChoices->addChip(
              m_kind == ControlKind::chips ? kit::Chip::Kind::Choice : kit::Chip::Kind::Filter, caption, i,
              QStringLiteral("record-field-chip-%1-%2").arg(m_key).arg(i));
          chip->setMaximumWidth(maxWidth);
        }
        connect(m_chipChoices, &kit::ChipRow::selectionChanged, this, [this] { chipsChanged(); });
        m_controlLayout->addWidget(m_chipChoices);
        break;
      }
      case ControlKind::menu: {
        auto *row = new QWidget(m_control);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        m_menu = new kit::AppPopupMenuButton(row);
        m_menu->setObjectName(QStringLiteral("record-field-menu-") + m_key);
        m_menu->setTooltip(kit::texts::choose() + m_state.headerCaption(m_key));
        m_menu->setAccessibleName(m_state.caption(m_key));
        auto *face = new QWidget;
        auto *faceRow = new QHBoxLayout(face);
        faceRow->setContentsMargins(kit::tokens::kSpace4, 0, 0, 0);
        m_menuText = new QLabel(face);
        m_menuText->setTextFormat(Qt::PlainText);
        faceRow->addWidget(m_menuText, 1);
        m_menuArrow = new QLabel(face);
        m_menuArrow->setPixmap(kit::lineIcon(kit::Icon::ExpandMore, kit::Theme::current().colors().onSurfaceVariant, 20)
                                   .pixmap(20, 20));
        faceRow->addWidget(m_menuArrow);
        m_menu->setChild(face);
        // The same idea as for chips with other limits: a window of 300 gives 252, one of 1200 is
        // held at 400.
        const int width = std::clamp((window() ? window()->width() : 800) - 48, 160, 400);
        m_menu->setMinimumWidth(kit::tokens::kEnterpriseRecordFieldsMenuMinWidth);
        m_menu->setMaximumWidth(width);
        // The options are read when the builder runs, not stored in the block. Each entry carries
        // its option index, which the selected handler below turns back into a value.
        m_menu->setItemBuilder([this] {
          QList<kit::AppPopupMenuEntry> entries;
          const Json options = optionsOf(m_state.field(m_key));
          for (int i = 0; i < int(options.size()); ++i) {
            entries.append(kit::AppPopupMenuEntry::item(i, optionCaption(options[size_t(i)]), std::nullopt,
                                                        QStringLiteral("record-field-option-%1-%2").arg(m_key).arg(i)));
          }
          return entries;
        });
        connect(m_menu, &kit::AppPopupMenuButton::selected, this, [this](const QVariant &value) {
          const Json options = optionsOf(m_state.field(m_key));
          const int index = value.toInt();
          // The options are read again here, apart from the list the menu showed, so the index is
          // checked against the present size before use.
          if (index >= 0 && index < int(options.size())) m_state.choose(m_key, optionValue(options[size_t(index)]));
        });
        line->addWidget(m_menu);
        m_clear = kit::makeCloseButton(QStringLiteral("record-field-clear-") + m_key,
                                       kit::texts::clear() + m_state.headerCaption(m_key), row);
        // Null is the state's form of no choice; syncControl() then shows the prompt and hides
        // this button.
        connect(m_clear, &QToolButton::clicked, this, [this] { m_state.choose(m_key, nullptr); });
        line->addWidget(m_clear);
        line->addStretch(1);
        m_controlLayout->addWidget(row);
        break;
      }
      case ControlKind::date: {
        auto *frame = new QWidget(m_control);
        frame->setObjectName(QStringLiteral("record-field-date-") + m_key);
        auto *line = new QHBoxLayout(frame);
        line->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace4, kit::tokens::kSpace4,
                                 kit::tokens::kSpace4);
        m_dateText = new QLabel(frame);
        m_dateText->setObjectName(QStringLiteral("record-field-date-text-") + m_key);
        m_dateText->setTextFormat(Qt::PlainText);
        m_dateText->setTextInteractionFlags(Qt::TextSelectableByMouse);
        line->addWidget(m_dateText, 1);
        const QString caption = m_state.headerCaption(m_key);
        m_pickDate = iconButton(kit::Icon::Calendar, QStringLiteral("record-field-pick-date-") + m_key,
                                kit::texts::choose() + caption + QStringLiteral("日期"), frame);
        connect(m_pickDate, &QToolButton::clicked, this,
                [this] { async::runDetached(m_form->pickDateTime(m_key, false)); });
        line->addWidget(m_pickDate);
        // A plain date has no time button; m_pickTime stays null and is tested before use in
        // syncControl().
        if (records::enterpriseFieldKind(field) == u"datetime") {
          m_pickTime = iconButton(kit::Icon::Clock, QStringLiteral("record-field-pick-time-") + m_key,
                                  kit::texts::choose() + caption + QStringLiteral("时间"), frame);
          connect(m_pickTime, &QToolButton::clicked, this,
                  [this] { async::runDetached(m_form->pickDateTime(m_key, true)); });
          line->addWidget(m_pickTime);
        }
        m_controlLayout->addWidget(frame);
        break;
      }
      case ControlKind::tapTime: {
        // Only the frame is made here. Caption, value and buttons are put in by present(), which
        // syncControl() calls on each sync.
        m_tap = new EnterpriseTapTimeField(m_key, m_control);
        m_controlLayout->addWidget(m_tap);
        break;
      }
      case ControlKind::attachment: {
        m_attachments = new QWidget(m_control);
        auto *list = new QVBoxLayout(m_attachments);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(kit::tokens::kSpace4);
        m_controlLayout->addWidget(m_attachments);
        m_attach = new kit::Button(QStringLiteral("选择图片或文件"), kit::ButtonVariant::Outlined, m_control);
        m_attach->setObjectName(QStringLiteral("record-field-attach-") + m_key);
        m_attach->setIcon(kit::lineIcon(kit::Icon::Attach, kit::Theme::current().colors().primary, 18));
        connect(m_attach, &QPushButton::clicked, this, [this] { async::runDetached(m_form->pickAttachments(m_key)); });
        m_controlLayout->addWidget(m_attach, 0, Qt::AlignLeft);
        break;
      }
      case ControlKind::rows: {
        m_rows = new QWidget(m_control);
        auto *list = new QVBoxLayout(m_rows);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(kit::tokens::kSpace8);
        m_controlLayout->addWidget(m_rows);
        m_addRow = new kit::Button(QStringLiteral("增加明细项"), kit::ButtonVariant::Text, m_control);
        m_addRow->setObjectName(QStringLiteral("record-field-row-add-") + m_key);
        m_addRow->setIcon(kit::lineIcon(kit::Icon::Add, kit::Theme::current().colors().primary, 18));
        // The block adds no box itself. The new row goes into the state, and syncRows() makes the
        // boxes once the number of entries differs.
        connect(m_addRow, &QPushButton::clicked, this, [this] { m_state.addRow(m_key); });
        m_controlLayout->addWidget(m_addRow, 0, Qt::AlignLeft);
        break;
      }
    }
  }

  // The path of each keystroke into the state. The dependents are refreshed directly and by header
  // only, so a required mark follows while the user types and no other input is reloaded.
  void typed(const QString &text) {
    if (m_syncing) return;
    m_state.setValueText(m_key, text);
    // The required marks that follow this field's value.
    for (const QString &dependent : m_state.dependentsOf(m_key)) {
      if (RecordFieldBlock *block = m_form->block(dependent)) block->syncHeader();
    }
  }

  void chipsChanged() {
    if (m_syncing) return;
    const QVariantList chosen = m_chipChoices->selectedValues();
    if (m_kind == ControlKind::chips) {
      // With empty selection allowed the list can be empty; -1 then leads to a null choice and not
      // to an index into the options.
      const int index = chosen.isEmpty() ? -1 : chosen.first().toInt();
      m_state.choose(m_key, index >= 0 ? optionValue(m_options[size_t(index)]) : Json());
      return;
    }
    // Multiselect: the one chip that changed.
    const Json list = m_state.list(m_key);
    // Finds the change by comparing the chips with the stored list. With options A, B, C, stored
    // [A] and chips 0 and 2 lit, A and B agree, C is lit but not stored, so C is added. One signal
    // means one changed chip, hence the return at the first difference.
    for (int i = 0; i < int(m_options.size()); ++i) {
      const Json &entry = m_options[size_t(i)];
      const bool inList = std::find(list.begin(), list.end(), entry) != list.end();
      const bool selected = chosen.contains(i);
      if (inList != selected) {
        m_state.setMultiselectEntry(m_key, entry, selected);
        return;
      }
    }
  }

  // Called only from sync(), inside the span where m_syncing is set. Calling it elsewhere would
  // let the signals of the widgets write back to the state.
  void syncControl(bool locked) {
    const Json &field = m_state.field(m_key);
    switch (m_kind) {
      case ControlKind::text:
        if (m_line) {
          // Setting equal text would move the cursor to the end while the user edits in the middle
          // of a number.
          if (m_line->text() != m_state.valueText(m_key)) m_line->setText(m_state.valueText(m_key));
          m_line->setReadOnly(locked);
        } else {
          m_text->setTextKeepingCursor(m_state.valueText(m_key));
          m_text->setReadOnly(locked);
        }
        break;
      case ControlKind::chips: {
        QVariantList selected;
        const Json chosen = m_state.chosenValue(m_key);
        for (int i = 0; i < int(m_options.size()); ++i) {
          // Options are matched by value, not by caption or position. The null test comes first so
          // that an option without a value is not lit when nothing has been chosen.
          if (!chosen.is_null() && optionValue(m_options[size_t(i)]) == chosen) selected.append(i);
        }
        // Two options can share one value, and both would match, for example as [0, 1]. A
        // single-choice row can light only one, so the first is kept.
        if (selected.size() > 1) selected = selected.mid(0, 1);
        m_chipChoices->setSelectedValues(selected);
        for (kit::Chip *chip : m_chipChoices->chips()) chip->setEnabled(!locked);
        break;
      }
      case ControlKind::multiselect: {
        QVariantList selected;
        const Json list = m_state.list(m_key);
        for (int i = 0; i < int(m_options.size()); ++i) {
          // Only entries equal to an option can light a chip. A stored entry that is no longer
          // among the options stays in the state without being shown here.
          if (std::find(list.begin(), list.end(), m_options[size_t(i)]) != list.end()) selected.append(i);
        }
        m_chipChoices->setSelectedValues(selected);
        for (kit::Chip *chip : m_chipChoices->chips()) chip->setEnabled(!locked);
        break;
      }
      case ControlKind::menu: {
        const Json chosen = m_state.chosenValue(m_key);
        QString label = QStringLiteral("请选择");
        if (!chosen.is_null()) {
          // Start with the text of the value itself: if no option matches, for example after the
          // options changed, the stored value is still shown and does not look unchosen.
          label = json::textOf(chosen);
          for (const Json &option : optionsOf(field)) {
            if (optionValue(option) == chosen) {
              label = optionCaption(option);
              break;
            }
          }
        }
        m_menuText->setText(label);
        m_menu->setMenuEnabled(!locked);
        m_menuArrow->setVisible(!locked);
        // The clear button shows only when there is a choice to take back and the field may be
        // changed.
        m_clear->setVisible(!locked && !chosen.is_null());
        break;
      }
      case ControlKind::date: {
        const QString text = m_state.valueText(m_key);
        m_dateText->setText(text.isEmpty() ? QStringLiteral("请选择时间") : records::enterpriseFormDisplayDateTime(text));
        m_pickDate->setVisible(!locked);
        if (m_pickTime) m_pickTime->setVisible(!locked);
        break;
      }
      case ControlKind::tapTime: {
        QString caption = fieldText(field, "label");
        if (caption.isEmpty()) caption = fieldText(field, "name");
        if (caption.isEmpty()) caption = QStringLiteral("时间");
        // Empty functions are the way a lock reaches the tap field: present() makes no button for
        // a function that is not set.
        std::function<void()> record;
        std::function<void()> modify;
        if (!locked) {
          record = [this] { m_state.recordTapTime(m_key); };
          modify = [this] { async::runDetached(m_form->modifyTapTime(m_key)); };
        }
        m_tap->present(caption, records::enterpriseFormDisplayDateTime(m_state.valueText(m_key)), m_state.isRequired(m_key),
                    record, modify);
        break;
      }
      case ControlKind::attachment: {
        auto *list = static_cast<QVBoxLayout *>(m_attachments->layout());
        // The list is made anew on each sync. The entries are plain labels without input, so
        // nothing the user is doing is lost.
        while (QLayoutItem *item = list->takeAt(0)) {
          delete item->widget();
          delete item;
        }
        const Json entries = m_state.list(m_key);
        for (int i = 0; i < int(entries.size()); ++i) {
          const Json &entry = entries[size_t(i)];
          // An entry that is not an object, or has no name, still gets a line with a general
          // caption, so the number of lines equals the number of attachments.
          QString name = entry.is_object() ? work::textForm(json::find(entry, "name")).value_or(QString()) : QString();
          if (name.isEmpty()) name = QStringLiteral("证据原件");
          auto *line = new QLabel(name, m_attachments);
          line->setObjectName(QStringLiteral("record-field-attachment-%1-%2").arg(m_key).arg(i));
          line->setTextFormat(Qt::PlainText);
          list->addWidget(line);
        }
        m_attach->setVisible(!locked);
        // Without a picker from the owner the button stays visible but disabled; a lock hides it.
        m_attach->setEnabled(bool(m_formHasPicker()));
        break;
      }
      case ControlKind::rows: syncRows(locked); break;
    }
  }

  bool m_formHasPicker() const;

  void syncRows(bool locked) {
    const Json entries = m_state.list(m_key);
    auto *list = static_cast<QVBoxLayout *>(m_rows->layout());
    // Boxes are made anew only when the number of rows changed; typing keeps them.
    if (int(entries.size()) != m_rowEdits.size() || locked != m_rowsLocked) {
      while (QLayoutItem *item = list->takeAt(0)) {
        // Deletion is put off because this can run from the click of a remove button inside one of
        // these rows, and that button must live until its signal has been delivered.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
      }
      m_rowEdits.clear();
      m_rowsLocked = locked;
      for (int i = 0; i < int(entries.size()); ++i) {
        auto *line = new QWidget(m_rows);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        auto *edit = new GrowingEdit(1, 4, line);
        edit->setObjectName(QStringLiteral("record-field-row-%1-%2").arg(m_key).arg(i));
        const QString label = QStringLiteral("第 %1 项").arg(i + 1);
        edit->setPlaceholderText(label);
        edit->setAccessibleName(label);
        edit->setReadOnly(locked);
        // The text is set before the signal is connected, so loading a row is not reported as an
        // edit.
        edit->setPlainText(rowText(entries[size_t(i)]));
        // The row index is captured by value. It stays right because adding or removing a row
        // changes the count, and then every box is made again with fresh indexes.
        connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, i] {
          if (!m_syncing) m_state.setRowText(m_key, i, edit->toPlainText());
        });
        row->addWidget(edit, 1);
        if (!locked) {
          QToolButton *remove = kit::makeCloseButton(QStringLiteral("record-field-row-remove-%1-%2").arg(m_key).arg(i),
                                                     QStringLiteral("移除此项"), line);
          connect(remove, &QToolButton::clicked, this, [this, i] { m_state.removeRow(m_key, i); });
          row->addWidget(remove);
        }
        list->addWidget(line);
        m_rowEdits.append(edit);
      }
    }
    m_addRow->setVisible(!locked);
  }

  // Turns a row of any JSON type into one line of text. An object gives its values joined in
  // iteration order, and a null keeps its place as an empty part: the values "x", null, 3 read "x
  // ·  · 3".
  static QString rowText(const Json &entry) {
    if (entry.is_string()) return json::qstr(entry.get_ref<const std::string &>());
    if (entry.is_object()) {
      QStringList parts;
      for (auto it = entry.begin(); it != entry.end(); ++it) parts.append(it->is_null() ? QString() : json::textOf(*it));
      return parts.join(QStringLiteral(" · "));
    }
    return entry.is_null() ? QString() : json::textOf(entry);
  }

  EnterpriseRecordFields *m_form;
  EnterpriseRecordFieldsState &m_state;
  QString m_key;
  ControlKind m_kind;
  // True only while sync() runs. Each handler that can also be set off by program changes checks
  // it before writing to the state.
  bool m_syncing = false;
  QLabel *m_caption = nullptr;
  QWidget *m_chips = nullptr;
  QHBoxLayout *m_chipRow = nullptr;
  kit::Button *m_missingToggle = nullptr;
  QWidget *m_control = nullptr;
  QVBoxLayout *m_controlLayout = nullptr;
  GrowingEdit *m_reason = nullptr;
  QLabel *m_error = nullptr;
  EnterpriseValueSuggestions *m_suggestions = nullptr;
  QLineEdit *m_line = nullptr;
  GrowingEdit *m_text = nullptr;
  kit::ChipRow *m_chipChoices = nullptr;
  // The options as they were when the chips were made; the chip index points into this copy.
  Json m_options = Json::array();
  kit::AppPopupMenuButton *m_menu = nullptr;
  QLabel *m_menuText = nullptr;
  QLabel *m_menuArrow = nullptr;
  QToolButton *m_clear = nullptr;
  QLabel *m_dateText = nullptr;
  QToolButton *m_pickDate = nullptr;
  QToolButton *m_pickTime = nullptr;
  EnterpriseTapTimeField *m_tap = nullptr;
  QWidget *m_attachments = nullptr;
  kit::Button *m_attach = nullptr;
  QWidget *m_rows = nullptr;
  kit::Button *m_addRow = nullptr;
  QList<GrowingEdit *> m_rowEdits;
  // The lock under which the row boxes were last built; syncRows() compares it to see whether they
  // must be made again.
  bool m_rowsLocked = false;

  friend class EnterpriseRecordFields;
  // Set by rebuild() after construction. Until then it is empty and m_formHasPicker() answers
  // false.
  std::function<bool()> m_hasPicker;
};

bool RecordFieldBlock::m_formHasPicker() const { return m_hasPicker && m_hasPicker(); }

// ---- the form ----

EnterpriseRecordFields::EnterpriseRecordFields(Parameters parameters, EnterpriseRecordFieldsOptions options,
                                               QWidget *parent)
    : QWidget(parent), m_options(std::move(options)) {
  setObjectName(QStringLiteral("enterprise-record-fields"));
  m_state = std::make_unique<records::EnterpriseRecordFieldsState>(
      std::move(parameters), m_options.clock ? *m_options.clock : async::Clock::system());
  m_root = new QVBoxLayout(this);
  m_root->setContentsMargins(0, 0, 0, 0);
  // The changed field is synced in full, its dependents by header only. block() gives null for
  // keys without a block, such as those in the metadata strip, and for every key in a read-only
  // form.
  connect(m_state.get(), &records::EnterpriseRecordFieldsState::fieldChanged, this, [this](const QString &key) {
    if (RecordFieldBlock *changed = block(key)) changed->sync();
    for (const QString &dependent : m_state->dependentsOf(key)) {
      if (RecordFieldBlock *other = block(dependent)) other->syncHeader();
    }
  });
  connect(m_state.get(), &records::EnterpriseRecordFieldsState::reinitialised, this, [this] { rebuild(); });
  rebuild();
}

// Members are destroyed before the QWidget base class deletes its children, so without an explicit
// delete the blocks would outlive m_state. Searching the direct children also finds old bodies
// whose deleteLater() has not run yet.
EnterpriseRecordFields::~EnterpriseRecordFields() {
  // The blocks hold a reference to the state: they go first, with bodies waiting for deletion.
  qDeleteAll(findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
  m_body = nullptr;
}

void EnterpriseRecordFields::setParameters(Parameters parameters) {
  // Compared before the call below, since the new parameters are moved into the state and the old
  // value is gone afterwards.
  const bool readOnlyChanged = parameters.readOnly != m_state->parameters().readOnly;
  // The form rebuilds here only if the state returned false and the mode flipped between editing
  // and reading. Otherwise the reinitialised signal is the route to rebuild().
  if (!m_state->setParameters(std::move(parameters)) && readOnlyChanged) rebuild();
}

// Marks one field and clears all others in the same pass, so at most one key shows an error.
// Without a key it clears everything. The result is the widget to focus, or null when no block has
// the key, as in a read-only form.
QWidget *EnterpriseRecordFields::showFieldError(const std::optional<QString> &key, const QString &message) {
  QWidget *target = nullptr;
  for (RecordFieldBlock *candidate : m_blocks) {
    const bool mine = key && candidate->key() == *key;
    candidate->setError(mine ? message : QString());
    if (mine) target = candidate->focusTarget();
  }
  return target;
}

// Null is a normal answer here: fields in the metadata strip have no block, and a read-only form
// has none at all.
RecordFieldBlock *EnterpriseRecordFields::block(const QString &key) const {
  for (RecordFieldBlock *candidate : m_blocks) {
    if (candidate->key() == key) return candidate;
  }
  return nullptr;
}

// Large text needs the full width even in a wide window. A scale of 1.5 gives 21 and keeps two
// columns, 1.6 gives 22.4 and falls back to one.
bool EnterpriseRecordFields::twoColumnsFor(int width, qreal textScale) {
  return width >= kTwoColumnMinWidth && 14 * textScale <= 22;
}

// Lists, attachments, multiselects and multiline fields need the width. This reads "type" as it
// stands, and a field without a type may share a row.
bool EnterpriseRecordFields::takesFullRow(const Json &field) {
  const Json *type = json::find(field, "type");
  const QString kind = type && type->is_string() ? json::qstr(type->get_ref<const std::string &>()) : QString();
  if (kind == u"rows" || kind == u"attachment" || kind == u"multiselect") return true;
  const Json *multiline = json::find(field, "multiline");
  if (multiline && multiline->is_boolean() && multiline->get<bool>()) return true;
  if (kind == u"text") {
    const Json *options = json::find(field, "options");
    // Free text takes the whole row, while text with a list of options is expected to be short and
    // may sit beside another field.
    return !options || !options->is_array() || options->empty();
  }
  return false;
}

// A font of 14 pixels counts as scale 1, so 21 pixels give 1.5.
qreal EnterpriseRecordFields::textScale() const { return QFontInfo(font()).pixelSize() / 14.0; }

void EnterpriseRecordFields::rebuild() {
  // Later, not now: the owner may hand new parameters from inside an edit of one of these blocks.
  if (m_body) {
    // The old body leaves the view and the layout at once, so it takes no space beside the new one
    // while it waits for deletion.
    m_body->hide();
    m_root->removeWidget(m_body);
    m_body->deleteLater();
  }
  // From here block() can no longer find the old blocks, though they live until the event loop
  // deletes them. The grid and strip pointers are cleared for the same reason, as a read-only body
  // sets neither.
  m_blocks.clear();
  m_metadata = nullptr;
  m_grid = nullptr;
  m_body = new QWidget(this);
  auto *body = new QVBoxLayout(m_body);
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  m_root->addWidget(m_body);
  const Parameters &p = m_state->parameters();
  if (p.readOnly) {
    body->addWidget(new EnterpriseRecordValueTable(p.fields, p.initialValues, true, m_body));
    // Returning here leaves m_grid null and m_blocks empty; arrange() and showFieldError() are
    // written to cope with that.
    return;
  }
  QList<EnterpriseRecordMetadata::Item> items;
  for (const QString &key : m_state->keys()) {
    const Json &field = m_state->field(key);
    if (!json::find(field, "defaultKind")) continue;
    QString value;
    const Json *generated = json::find(p.generatedValues, key.toStdString());
    // A generated object decides the value even when its own "value" is missing or null: the text
    // is then empty and the strip shows "未取得". Only without such an object is the state's text
    // used.
    if (generated && generated->is_object()) {
      const Json *v = json::find(*generated, "value");
      value = v && !v->is_null() ? json::textOf(*v) : QString();
    } else {
      value = m_state->valueText(key);
    }
    if (fieldText(field, "defaultKind") == u"current_time") value = records::enterpriseFormDisplayDateTime(value);
    items.append({key, m_state->caption(key), value});
  }
  if (!items.isEmpty()) {
    m_metadata = new EnterpriseRecordMetadata(items, m_body);
    body->addWidget(m_metadata);
    body->addSpacing(24);
  }
  m_grid = new QWidget(m_body);
  m_grid->setObjectName(QStringLiteral("record-field-grid"));
  new QVBoxLayout(m_grid);
  m_grid->layout()->setContentsMargins(0, 0, 0, 0);
  m_grid->layout()->setSpacing(0);
  body->addWidget(m_grid);
  // The question is asked at each call and not stored as a flag, so it follows m_options as it is
  // at that moment.
  const std::function<bool()> hasPicker = [this] { return bool(m_options.onPickAttachments); };
  for (const QString &key : m_state->keys()) {
    if (json::find(m_state->field(key), "defaultKind")) continue;
    auto *fieldBlock = new RecordFieldBlock(this, *m_state, key, m_grid);
    fieldBlock->m_hasPicker = hasPicker;
    // The block's constructor has already synced while m_hasPicker was still empty, which left the
    // button disabled. It is set again here now that the answer is known.
    if (fieldBlock->m_attach) fieldBlock->m_attach->setEnabled(hasPicker());
    m_blocks.append(fieldBlock);
  }
  // The column choice has to be made before arrange(), which only reads it. resizeEvent() corrects
  // it if the form has not yet got its final width.
  m_twoColumn = twoColumnsFor(width(), textScale());
  m_arranged = false;
  arrange();
}

void EnterpriseRecordFields::arrange() {
  // A read-only form has no grid, but its resize events can still lead here.
  if (!m_grid) return;
  auto *layout = static_cast<QVBoxLayout *>(m_grid->layout());
  // Headings and row containers are made again; the field blocks stay (with their edits).
  while (QLayoutItem *item = layout->takeAt(0)) {
    if (QWidget *widget = item->widget(); widget && !dynamic_cast<RecordFieldBlock *>(widget)) {
      for (RecordFieldBlock *fieldBlock : std::as_const(m_blocks)) {
        // The blocks are moved out of the pair before it is scheduled for deletion. As children of
        // the pair they would be deleted with it, edits included.
        if (fieldBlock->parentWidget() == widget) fieldBlock->setParent(m_grid);
      }
      widget->deleteLater();
    }
    delete item;
  }
  // A heading is written when the group differs from that of the field just before, not once per
  // group. Groups A, A, empty, A give a heading at the first and at the fourth field, because the
  // empty group resets the comparison.
  QString lastGroup;
  for (qsizetype i = 0; i < m_blocks.size(); ++i) {
    RecordFieldBlock *current = m_blocks[i];
    const Json &field = m_state->field(current->key());
    const QString group = fieldText(field, "group");
    if (!group.isEmpty() && group != lastGroup) {
      auto *heading = new QLabel(group, m_grid);
      heading->setObjectName(QStringLiteral("record-group-heading"));
      heading->setTextFormat(Qt::PlainText);
      QFont title = heading->font();
      title.setPixelSize(18);
      title.setWeight(QFont::DemiBold);
      heading->setFont(title);
      heading->setContentsMargins(0, kit::tokens::kSpace8, 0, kit::tokens::kSpace16);
      layout->addWidget(heading);
    }
    lastGroup = group;
    // Pairs are formed from neighbours only, so the order of the fields is kept. Three number
    // fields in one group give one pair and a third field alone on its row.
    if (m_twoColumn && !takesFullRow(field) && i + 1 < m_blocks.size()) {
      RecordFieldBlock *next = m_blocks[i + 1];
      const Json &nextField = m_state->field(next->key());
      // Both halves must belong to the same group, or the second field would stand above its own
      // heading.
      if (!takesFullRow(nextField) && fieldText(nextField, "group") == group) {
        auto *pair = new QWidget(m_grid);
        pair->setObjectName(QStringLiteral("record-field-pair"));
        auto *row = new QHBoxLayout(pair);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(kColumnGap);
        current->setParent(pair);
        next->setParent(pair);
        // Top alignment keeps the two captions level when one block is taller, for example through
        // an error line or a longer control.
        row->addWidget(current, 1, Qt::AlignTop);
        row->addWidget(next, 1, Qt::AlignTop);
        // setParent() hides a widget, so each block has to be shown again after it was moved.
        current->show();
        next->show();
        layout->addWidget(pair);
        // The partner has been placed already; the extra step keeps the loop from placing it a
        // second time.
        ++i;
        continue;
      }
    }
    current->setParent(m_grid);
    layout->addWidget(current);
    current->show();
  }
  m_arranged = true;
}

void EnterpriseRecordFields::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const bool two = twoColumnsFor(width(), textScale());
  // Rearranging happens only when the column count flips, not at every pixel of a resize. The text
  // scale is part of that test, so a changed font takes effect at the next resize.
  if (two != m_twoColumn || !m_arranged) {
    m_twoColumn = two;
    arrange();
  }
}

// The key is taken by value because the coroutine goes on after the caller's expression has ended.
// The new value is stored once, at the very end, so cancelling any dialog leaves the field as it
// was.
QCoro::Task<> EnterpriseRecordFields::pickDateTime(QString key, bool timeMode) {
  const async::Guard guard(this);
  const QString current = m_state->valueText(key).trimmed();
  const bool valid = records::enterpriseFormDateValid(current);
  QDate startDate = valid ? QDate::fromString(current.left(10), QStringLiteral("yyyy-MM-dd")) : QDate();
  // An empty or invalid value starts the picker at the current day, taken from the injected clock
  // if there is one.
  if (!startDate.isValid()) startDate = time::todayUtc8(m_options.clock ? m_options.clock->nowUtc() : QDateTime::currentDateTimeUtc());
  QDate picked = startDate;
  // Changing the time of a valid value keeps its day and skips this dialog. If there is no valid
  // value yet, the day is asked first and then the time.
  if (!timeMode || !valid) {
    const std::optional<QDate> day = co_await kit::showDatePicker(this, startDate, QDate(1, 1, 1), QDate(9999, 12, 31));
    // The guard comes first: if the form was destroyed while the dialog was open, no member may be
    // touched. An empty result means the dialog gave no day.
    if (!guard || !day) co_return;
    picked = *day;
  }
  const QString date = picked.toString(QStringLiteral("yyyy-MM-dd"));
  QString next;
  if (timeMode) {
    // Splits hour and minute from the rest of the value. For a value ending in "T08:30:00+08:00"
    // the captures are 08, 30 and ":00+08:00".
    static const QRegularExpression kTime(QStringLiteral("[T ](\\d{2}):(\\d{2})(.*)$"));
    const QRegularExpressionMatch found = valid ? kTime.match(current) : QRegularExpressionMatch();
    QTime initial = QTime::currentTime();
    if (found.hasMatch()) initial = QTime(found.captured(1).toInt(), found.captured(2).toInt());
    const std::optional<QTime> time = co_await kit::showTimePicker(this, initial);
    if (!guard || !time) co_return;
    // Separator and tail are carried over from the old value. Picking 09:15 for "T08:30:00+08:00"
    // gives "T09:15:00+08:00", with seconds and offset kept; without an old time the result ends
    // in "T09:15:00".
    const QString separator = found.hasMatch() ? current.mid(found.capturedStart(0), 1) : QStringLiteral("T");
    next = date + separator + time->toString(QStringLiteral("HH:mm")) +
           (found.hasMatch() ? found.captured(3) : QStringLiteral(":00"));
  } else {
    // A new day keeps everything after the ten characters of the old date, so the time stays as it
    // was. With no valid old value the date is stored alone.
    next = date + (valid && current.size() > 10 ? current.mid(10) : QString());
  }
  m_state->setValueTextStep(key, next);
}

QCoro::Task<> EnterpriseRecordFields::modifyTapTime(QString key) {
  const async::Guard guard(this);
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("record-tap-time-modify"));
  dialog->setTitle(QStringLiteral("修改记录时间"));
  dialog->addAction(QStringLiteral("修改日期"), QStringLiteral("record-tap-time-modify-date"), 1);
  dialog->addAction(QStringLiteral("修改时间"), QStringLiteral("record-tap-time-modify-time"), 2);
  const int choice = co_await kit::DialogHost::exec(dialog);
  // Any result other than the two actions ends the dialog without a change.
  if (!guard || (choice != 1 && choice != 2)) co_return;
  // Awaiting, not starting a second detached task, keeps both dialogs in one sequence under the
  // same key.
  co_await pickDateTime(key, choice == 2);
}

QCoro::Task<> EnterpriseRecordFields::pickAttachments(QString key) {
  // The button is disabled without a picker, but the callback is tested here as well, since
  // calling an empty std::function throws.
  if (!m_options.onPickAttachments) co_return;
  const async::Guard guard(this);
  std::optional<Json> files;
  // The button starts this coroutine detached, so no caller is there to handle an exception. A
  // failed pick is logged and the attachments stay unchanged.
  try {
    files = co_await m_options.onPickAttachments();
  } catch (const std::exception &error) {
    qCInfo(lcRecordForm) << "attachment pick failed:" << error.what();
    co_return;
  }
  // No result means nothing was picked. The guard is checked before m_state is used, as the form
  // may have gone while the picker was open.
  if (!guard || !files) co_return;
  m_state->appendAttachments(key, *files);
}

// ---- metadata strip ----

EnterpriseRecordMetadata::EnterpriseRecordMetadata(QList<Item> items, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("record-metadata"));
  for (const Item &item : items) {
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("record-metadata-") + item.key);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kit::tokens::kEnterpriseRecordFieldsColumnSpacing);
    column->addWidget(mutedLine(item.caption, QStringLiteral("record-metadata-caption"), box));
    const QString trimmed = item.value.trimmed();
    // A blank value is replaced by a fixed notice, so the caption does not stand over an empty
    // line.
    QString shown = trimmed.isEmpty() ? QStringLiteral("未取得") : item.value;
    if (!trimmed.isEmpty()) {
      const qsizetype t = shown.indexOf(u'T');
      if (t >= 0) shown[t] = u' ';
    }
    auto *value = new QLabel(shown, box);
    value->setObjectName(QStringLiteral("record-metadata-value"));
    value->setTextFormat(Qt::PlainText);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont medium = value->font();
    medium.setWeight(QFont::Medium);
    value->setFont(medium);
    column->addWidget(value);
    m_items.append(box);
  }
  // The 20 matches the gap that place() and resizeEvent() subtract between columns; the three must
  // change together or a row no longer fits its width.
  auto *flow = new kit::FlowLayout(this, 20, 16);
  flow->setContentsMargins(0, kit::tokens::kSpace18, 0, kit::tokens::kSpace18);
  for (QWidget *item : std::as_const(m_items)) flow->addWidget(item);
  place();
}

// The count goes from four straight to two: 760 gives 4, 759 gives 2, 299 gives 1.
int EnterpriseRecordMetadata::columnsFor(int width) {
  if (width >= 760) return 4;
  if (width >= 300) return 2;
  return 1;
}

void EnterpriseRecordMetadata::place() {
  // The gaps are taken off before dividing. A width of 800 has four columns of (800 - 60) / 4 =
  // 185, one of 400 has two of 190. Before the first layout the width can be 0; the lower bounds
  // then give one column of 40.
  const int available = std::max(1, width());
  m_columns = columnsFor(available);
  const int itemWidth = std::max(40, (available - (m_columns - 1) * 20) / m_columns);
  for (QWidget *item : std::as_const(m_items)) item->setFixedWidth(itemWidth);
}

void EnterpriseRecordMetadata::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // The column count alone is not enough: from 400 to 500 it stays 2, while the items have to go
  // from 190 to 240. All items share one width, so the first stands for the rest.
  if (columnsFor(width()) != m_columns || (m_items.size() && m_items.first()->width() != (width() - (m_columns - 1) * 20) / m_columns)) {
    place();
  }
}

void EnterpriseRecordMetadata::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QColor line = kit::Theme::current().colors().outlineVariant;
  // One-pixel lines at the upper and lower edge set the strip off from the fields below it.
  painter.fillRect(QRect(0, 0, width(), 1), line);
  painter.fillRect(QRect(0, height() - 1, width(), 1), line);
}

// ---- tap time ----

EnterpriseTapTimeField::EnterpriseTapTimeField(QString key, QWidget *parent) : QWidget(parent), m_key(std::move(key)) {
  setObjectName(QStringLiteral("record-field-tap-field-") + m_key);
  new QVBoxLayout(this);
  layout()->setContentsMargins(0, 0, 0, 0);
}

// Shows one of three forms: a recorded value in a tinted box, a button to record the time, or a
// plain notice when there is no value and no record function. The content is made new at each
// call, so no pointer into it may be kept.
void EnterpriseTapTimeField::present(const QString &caption, const QString &displayValue, bool required,
                                  std::function<void()> record, std::function<void()> modify) {
  delete m_content;
  m_content = new QWidget(this);
  auto *column = new QVBoxLayout(m_content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace10);
  // The title carries the required star itself, as this kind of block has no header to show it.
  auto *title = new QLabel(required ? caption + QStringLiteral(" *") : caption, m_content);
  title->setObjectName(QStringLiteral("record-field-caption-") + m_key);
  title->setTextFormat(Qt::PlainText);
  QFont font = title->font();
  font.setPixelSize(16);
  font.setWeight(QFont::DemiBold);
  title->setFont(font);
  column->addWidget(title);
  if (!displayValue.trimmed().isEmpty()) {
    auto *box = new TintedBox(m_content);
    box->setObjectName(QStringLiteral("record-field-tap-box-") + m_key);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(kit::tokens::kSpace12, kit::tokens::kSpace8, kit::tokens::kSpace8, kit::tokens::kSpace8);
    auto *check = new QLabel(box);
    check->setPixmap(kit::lineIcon(kit::Icon::CheckCircle, kit::Theme::current().colors().primary, 20).pixmap(20, 20));
    row->addWidget(check);
    QString shown = displayValue;
    // Puts a space in place of the T between date and time, for reading only; the stored value is
    // not changed.
    if (const qsizetype t = shown.indexOf(u'T'); t >= 0) shown[t] = u' ';
    auto *value = new QLabel(shown, box);
    value->setObjectName(QStringLiteral("record-field-tap-value-") + m_key);
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(value, 1);
    // Without a modify function, as under a lock, the value stays readable and can be selected,
    // but offers no edit button.
    if (modify) {
      auto *change = new kit::Button(kit::texts::edit(), kit::ButtonVariant::Text, box);
      change->setObjectName(QStringLiteral("record-field-tap-modify-") + m_key);
      // The lambda keeps its own copy of the function, because the parameter is gone once
      // present() returns.
      connect(change, &QPushButton::clicked, this, [modify] { modify(); });
      row->addWidget(change);
    }
    column->addWidget(box);
  } else if (record) {
    auto *button = new kit::Button(QStringLiteral("记录") + caption, kit::ButtonVariant::Outlined, m_content);
    button->setObjectName(QStringLiteral("record-field-tap-") + m_key);
    button->setIcon(kit::lineIcon(kit::Icon::Clock, kit::Theme::current().colors().primary, 18));
    button->setMinimumHeight(kit::tokens::kEnterpriseRecordFieldsButtonMinHeight);
    connect(button, &QPushButton::clicked, this, [record] { record(); });
    column->addWidget(button, 0, Qt::AlignLeft);
  } else {
    auto *empty = new QLabel(QStringLiteral("未记录"), m_content);
    empty->setObjectName(QStringLiteral("record-field-tap-value-") + m_key);
    kit::setTextColor(empty, QStringLiteral("onSurfaceVariant"));
    column->addWidget(empty);
  }
  layout()->addWidget(m_content);
}

}  // namespace veltro::business
