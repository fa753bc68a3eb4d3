/*
 * Shows the entry state as a form and sends what the user does back to that state, which holds the
 * values. Structural changes arrive as changed() and lead to one deferred rebuild, while a text
 * change updates its input and the save area in place. A rebuild takes the layout apart but keeps
 * typed inputs by key in m_inputs, so that text and focus survive; choices, chips and file rows
 * are made anew from the state. Maintenance has a layout of its own and a fixed bottom bar. When
 * the parameters cannot be opened there is no state, and the page is a message with a back button.
 */
#include "business/screens/enterprise_business_entry_screen.h"

#include "foundation/async/guarded.h"
#include "business/models/enterprise_monitoring_requirements_model.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_daily_objects.h"
#include "business/widgets/business_detail_surface.h"
#include "business/widgets/business_draft_guard.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_entry_controls.h"
#include "business/widgets/enterprise_monitoring_requirements.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_inline_search.h"
#include "business/widgets/enterprise_value_suggestions.h"
#include "kit/after_next_frame.h"
#include "kit/app_dropdown.h"
#include "kit/app_menu.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/chip_row.h"
#include "kit/form_field.h"
#include "kit/icons.h"
#include "kit/keyboard.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "shell/widgets/veltro_app_bar.h"
#include "shell/widgets/work_business_theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

Q_LOGGING_CATEGORY(lcEntryScreen, "veltro.business.entryScreen")

namespace veltro::business {

namespace {

// The key becomes the object name, by which the widget can be found; rebuild() also uses such
// names to bring back the focus.
QLabel *smallText(const QString &text, const QString &key, QWidget *parent = nullptr) {
  auto *label = new QLabel(text, parent);
  label->setObjectName(key);
  label->setWordWrap(true);
  label->setFont(kit::Theme::current().font(kit::TextRole::BodySmall));
  return label;
}

QLabel *headingText(const QString &text, const QString &key) {
  auto *label = new QLabel(text);
  label->setObjectName(key);
  QFont font = kit::Theme::current().font(kit::TextRole::TitleSmall);
  font.setWeight(QFont::Bold);
  label->setFont(font);
  return label;
}

// The empty group gets a readable name for element keys: its section is "entry-files-main".
QString groupName(const QString &group) { return group.isEmpty() ? QStringLiteral("main") : group; }

// An invalid surface colour counts as light. Otherwise the lightness decides: white has 1.0 and is
// light, black has 0.0 and is dark.
bool isDarkTheme() {
  const QColor surface = kit::Theme::current().colors().surface;
  return surface.isValid() && surface.lightnessF() < 0.5;
}

}  // namespace

// The order matters here: the title and the opening check read the parameters before they are
// moved into the state, and the signals are connected before the first rebuild().
EnterpriseBusinessEntryScreen::EnterpriseBusinessEntryScreen(EnterpriseBusinessEntryParameters parameters,
                                                             IdentityListener identity, QWidget *parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("business-entry-page"));
  // The business theme is laid over light themes; a dark theme stays as it is.
  if (!isDarkTheme()) kit::applyThemeTo(this, shell::workBusinessTheme(kit::Theme::current()));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto *bar = new shell::VeltroAppBar(this);
  bar->setTitle(EnterpriseBusinessEntryState::kindTitle(parameters.kind));
  layout->addWidget(bar);

  // Two ways lead to the message page: a problem found up front, with its own text, and an
  // exception from the state's constructor, which gets the general format text. The log names the
  // exception's type and not its message.
  std::optional<QString> problem = EnterpriseBusinessEntryState::openingProblem(parameters);
  if (!problem) {
    try {
      m_state = std::make_unique<EnterpriseBusinessEntryState>(std::move(parameters));
    } catch (const std::exception &error) {
      qCInfo(lcEntryScreen) << "entry not opened:" << typeid(error).name();
      problem = QString::fromUtf16(EnterpriseBusinessEntryState::kFormatText);
    }
  }
  // On this path m_state, m_guard, m_scroll and m_save stay null. That is why resizeEvent(),
  // refreshChrome() and rebuild() first test m_state.
  if (problem) {
    auto *box = new QWidget(this);
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->addStretch();
    auto *text = new QLabel(*problem, box);
    text->setObjectName(QStringLiteral("business-entry-format"));
    text->setAlignment(Qt::AlignCenter);
    boxLayout->addWidget(text);
    auto *back = new kit::Button(kit::texts::back(), kit::ButtonVariant::Outlined, box);
    back->setObjectName(QStringLiteral("business-entry-back"));
    connect(back, &QPushButton::clicked, this, [this] { popBusinessPage(this); });
    boxLayout->addWidget(back, 0, Qt::AlignCenter);
    boxLayout->addStretch();
    layout->addWidget(box, 1);
    return;
  }

  m_guard = new BusinessDraftGuard(this);
  m_scroll = new QScrollArea(this);
  m_scroll->setObjectName(QStringLiteral("business-entry-scroll"));
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_body = new QWidget;
  m_body->setObjectName(QStringLiteral("business-entry-body"));
  m_bodyLayout = new QVBoxLayout(m_body);
  m_bodyLayout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                                   kit::tokens::kSpace24);
  m_bodyLayout->setSpacing(kit::tokens::kSpace16);
  m_scroll->setWidget(m_body);
  layout->addWidget(m_scroll, 1);

  // The error text and the save button are made once and outlive each rebuild. They have no parent
  // yet; the kind of entry decides below where they belong.
  m_error = new QLabel;
  m_error->setObjectName(QStringLiteral("business-entry-error"));
  m_error->setWordWrap(true);
  QPalette palette = m_error->palette();
  palette.setColor(QPalette::WindowText, kit::Theme::current().colors().error);
  m_error->setPalette(palette);
  m_save = new kit::Button(QString(), kit::ButtonVariant::Filled);
  m_save->setObjectName(QStringLiteral("business-entry-save"));
  connect(m_save, &QPushButton::clicked, this, [this] {
    // Tested again at the click, as the state may have changed since the button was last enabled.
    if (m_state && m_state->canSave()) async::runDetached(lcEntryScreen, m_state->save());
  });
  // Other kinds scroll the error and the button along with the fields, and buildBody() places them
  // again each time. For maintenance they sit in a bar below the scroll area, which rebuild() does
  // not take apart.
  if (!m_state->isMaintenance()) {
    m_error->setParent(m_body);
    m_save->setParent(m_body);
  } else {
    m_bottomBar = new QWidget(this);
    m_bottomBar->setObjectName(QStringLiteral("business-entry-bottom-bar"));
    auto *barLayout = new QHBoxLayout(m_bottomBar);
    barLayout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace8, kit::tokens::kSpace24,
                                  kit::tokens::kSpace12);
    auto *inner = new QWidget(m_bottomBar);
    // The same maximum width as the maintenance form, so that the bar's content does not spread
    // wider than the fields above it.
    inner->setMaximumWidth(kMaintenanceMaxWidth);
    auto *innerLayout = new QHBoxLayout(inner);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    innerLayout->addWidget(m_error, 1);
    innerLayout->addWidget(m_save);
    barLayout->addWidget(inner);
    layout->addWidget(m_bottomBar);
  }
  auto *shortcut = new QShortcut(QKeySequence::Save, this);
  // Active while the focus is on this page or inside it, so the save key of another page in the
  // same window does not trigger this one.
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  connect(shortcut, &QShortcut::activated, this, [this] {
    // Goes through the button, so that the key obeys the same conditions and runs the same code as
    // a click.
    if (m_save && m_save->isEnabled()) m_save->click();
  });

  EnterpriseBusinessEntryState *state = m_state.get();
  // Read once; from here on the toggle in the maintenance form owns this value, and it survives
  // rebuilds.
  m_attachmentsOpen = state->attachmentsOpenInitially();
  // Deferred on purpose: the signal often comes from a click on a widget that the rebuild will
  // remove.
  connect(state, &EnterpriseBusinessEntryState::changed, this, &EnterpriseBusinessEntryScreen::scheduleRebuild);
  connect(state, &EnterpriseBusinessEntryState::textChanged, this, [this](const QString &key) {
    // A text set by the state (a template default, a storage chip) reaches its input.
    if (QWidget *input = m_inputs.value(key)) {
      // The field that was just edited already has this text. Setting it again could move the
      // cursor while the user types, hence the comparison.
      if (auto *field = qobject_cast<kit::FormField *>(input); field && field->text() != m_state->text(key)) {
        field->setText(m_state->text(key));
      } else if (auto *area = qobject_cast<EntryMultilineField *>(input)) {
        area->input()->setTextKeepingCursor(m_state->text(key));
      } else if (auto *date = qobject_cast<EntryDateControl *>(input)) {
        date->setText(m_state->text(key));
      }
    }
    refreshChrome();
  });
  connect(state, &EnterpriseBusinessEntryState::saved, this, &EnterpriseBusinessEntryScreen::onSaved);
  // What is typed stays on this computer until the service confirms it.
  m_guard->setLocalCopy({state->localCopyKey(), [this] { return m_state->localCopy(); },
                         [this](const Json &copy) { m_state->restoreLocalCopy(copy); },
                         [this] { return m_state->isCurrent(); }});
  // Renews just the legacy lines under the requirements. A full rebuild for each edit in the
  // requirement rows is not needed, because that widget follows its model by itself.
  connect(state->requirementsModel(), &EnterpriseMonitoringRequirementsModel::changed, this, [this] {
    if (m_requirementLegacy) {
      auto *legacyLayout = static_cast<QVBoxLayout *>(m_requirementLegacy->layout());
      while (QLayoutItem *item = legacyLayout->takeAt(0)) {
        // Deleting the layout item alone would leave its widget behind as a child of the box.
        delete item->widget();
        delete item;
      }
      for (const EntryLegacyLine &line : m_state->requirementLegacyLines()) legacyLayout->addWidget(legacyLine(line));
    }
    refreshChrome();
  });
  // Lets the owner of the identity report a change; the state then decides what the page shows,
  // and rebuild() reads that from isCurrent().
  if (identity) identity(this, [this] {
    if (m_state) m_state->identityChanged();
  });
  rebuild();
  // The starting point for unsaved changes is taken after the first frame, when rebuild() has made
  // the inputs and the list controllers. The QPointer covers a page that closes before that frame.
  kit::afterNextFrame(this, [self = QPointer<EnterpriseBusinessEntryScreen>(this)] {
    if (!self || !self->m_state) return;
    self->m_state->captureInitialDraft();
    self->refreshChrome();
  });
}

EnterpriseBusinessEntryScreen::~EnterpriseBusinessEntryScreen() = default;

// A width of 0 means that the page has not been laid out yet and counts as wide. The 48 added to
// the split width equals the two side margins of at least 24 that buildMaintenance() sets.
bool EnterpriseBusinessEntryScreen::wide() const { return width() >= kMaintenanceSplitWidth + 48 || width() == 0; }

void EnterpriseBusinessEntryScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  if (!m_state) return;
  // Rebuilds when the width crosses the limit, not at each step of a resize. m_wideLayout holds
  // what the last maintenance layout was built for.
  if (m_state->isMaintenance() && wide() != m_wideLayout) scheduleRebuild();
  if (m_save && m_state->isMaintenance()) {
    // 180 wide in windows from 600 px, the whole bar below.
    const bool narrow = window()->width() < 600;
    // The window's width counts here, not the page's: at 599 the button has no minimum and may
    // expand, at 600 it has its fixed size policy and minimum.
    m_save->setMinimumWidth(narrow ? 0 : kit::tokens::kEnterpriseBusinessEntrySaveMinWidth);
    m_save->setSizePolicy(narrow ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
}

void EnterpriseBusinessEntryScreen::scheduleRebuild() {
  // Several changes before the event loop runs again become one rebuild: three signals in a row
  // start one timer.
  if (m_rebuildPending) return;
  m_rebuildPending = true;
  QTimer::singleShot(0, this, [this] {
    // A direct rebuild in the meantime has cleared the flag, and the timer then has nothing left
    // to do.
    if (m_rebuildPending) rebuild();
  });
}

void EnterpriseBusinessEntryScreen::rebuildNow() { rebuild(); }

// Brings the draft guard, the save button and the error line in step with the state without
// touching the layout, so it is cheap enough to run at each text change.
void EnterpriseBusinessEntryScreen::refreshChrome() {
  if (!m_state) return;
  m_guard->setDirty(m_state->isDirty());
  m_guard->setSaving(m_state->isSaving());
  m_save->setText(m_state->saveLabel());
  m_save->setEnabled(m_state->canSave());
  const std::optional<QString> &error = m_state->error();
  m_error->setText(error.value_or(QString()));
  // An error that is set but empty takes no room on the page.
  m_error->setVisible(error.has_value() && !error->isEmpty());
}

// Works in a fixed order: remember focus and scroll position, empty the layout, fill it for the
// current kind, hide kept inputs that have no place now, then restore scroll position and focus.
void EnterpriseBusinessEntryScreen::rebuild() {
  m_rebuildPending = false;
  // After the save the page is on its way out; a rebuild still pending then must not draw it
  // again.
  if (!m_state || m_closed) return;
  // The focused input by its key: the nearest named widget around the focus (a field's inner
  // editor has no name of its own), or the choice just made.
  QString focusName = std::exchange(m_focusAfterRebuild, QString());
  for (QWidget *w = QApplication::focusWidget(); focusName.isEmpty() && w && m_body->isAncestorOf(w); w = w->parentWidget()) {
    // Names starting with "qt_" are given by Qt to its inner widgets and would not lead back to a
    // form field, so the search goes on to the parent.
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) focusName = w->objectName();
  }
  const int scroll = m_scroll->verticalScrollBar()->value();

  // Take everything out; the kept inputs stay children of the body (no focus is lost with them).
  QSet<QWidget *> kept;
  for (const QPointer<QWidget> &input : std::as_const(m_inputs)) {
    if (input) kept.insert(input);
  }
  if (m_requirements) kept.insert(m_requirements);
  // Empties nested layouts too. takeAt() hands over the item, which is deleted here, while its
  // widget is left to the rules below: kept inputs stay, others are hidden now and deleted later.
  const std::function<void(QLayout *)> clear = [&](QLayout *layout) {
    while (QLayoutItem *item = layout->takeAt(0)) {
      if (QWidget *widget = item->widget()) {
        // The error text and the save button are used again by the next layout. The legacy box is
        // spared here because it is removed just below, where its pointer is cleared as well.
        if (!kept.contains(widget) && widget != m_error && widget != m_save && widget != m_requirementLegacy) {
          widget->hide();
          widget->deleteLater();
        }
      } else if (QLayout *inner = item->layout()) {
        clear(inner);
      }
      delete item;
    }
  };
  clear(m_bodyLayout);
  if (m_requirementLegacy) {
    m_requirementLegacy->hide();
    m_requirementLegacy->deleteLater();
    m_requirementLegacy = nullptr;
  }
  QSet<QWidget *> used;
  // When the identity no longer holds, none of the entry's fields are shown. The kept inputs are
  // hidden further down, not deleted.
  if (!m_state->isCurrent()) {
    m_bodyLayout->addStretch();
    auto *text = new QLabel(QString::fromUtf16(EnterpriseBusinessEntryState::kNotCurrentText), m_body);
    text->setObjectName(QStringLiteral("business-entry-not-current"));
    text->setAlignment(Qt::AlignCenter);
    m_bodyLayout->addWidget(text);
    m_bodyLayout->addStretch();
    if (!m_bottomBar) {
      m_bodyLayout->addWidget(m_save, 0, Qt::AlignRight);
      m_save->show();
    }
  } else if (m_state->isMaintenance()) {
    // Set before building, because buildMaintenance() arranges object and date by it and
    // resizeEvent() compares with it.
    m_wideLayout = wide();
    buildMaintenance(m_bodyLayout);
  } else {
    buildBody(m_bodyLayout);
  }
  // Inputs of fields that are hidden now keep their text for when they return.
  for (QWidget *widget : kept) {
    // An input that found no place in this layout is still a child of the body and would otherwise
    // be drawn at its old position.
    if (m_bodyLayout->indexOf(widget) < 0) widget->hide();
  }
  refreshChrome();
  // The scroll bar limits the value to its range, so a form that has become shorter ends at its
  // bottom.
  m_scroll->verticalScrollBar()->setValue(scroll);
  if (!focusName.isEmpty()) {
    // The old widget of a redrawn field may still be there (hidden, deleted later): not that one.
    // A new one is shown by its layout in a moment, so it takes the focus after that.
    QPointer<QWidget> again;
    for (QWidget *candidate : m_body->findChildren<QWidget *>(focusName)) {
      // Widgets removed above were hidden by an explicit call, which sets this attribute; a new
      // widget that was not shown yet is hidden without it. If several candidates pass, the last
      // one found takes the focus.
      if (!(candidate->isHidden() && candidate->testAttribute(Qt::WA_WState_ExplicitShowHide))) again = candidate;
    }
    if (again) {
      QMetaObject::invokeMethod(
          again, [again] { if (again && again->isVisible()) again->setFocus(Qt::OtherFocusReason); }, Qt::QueuedConnection);
    } else {
      // The focused field has no successor in the new layout, so the focus goes to the page if it
      // was lost, and the keyboard keeps working.
      kit::focusPageIfFocusLost(this);
    }
  }
}

// ---- the body of the kinds other than maintenance ----

void EnterpriseBusinessEntryScreen::buildBody(QVBoxLayout *layout) {
  // Set at each build like the fields, which come in the order the state gives them.
  m_bodyLayout->setContentsMargins(kit::tokens::kSpace24, kit::tokens::kSpace16, kit::tokens::kSpace24,
                                   kit::tokens::kSpace24);
  for (const EntryField &field : m_state->bodyFields()) {
    QWidget *widget = fieldWidget(field);
    // A block without a widget is skipped and leaves no gap.
    if (!widget) continue;
    // Kept inputs are already children of the body. The others may come without a parent and are
    // adopted before they are shown, so that none appears as a window of its own.
    if (widget->parentWidget() != m_body) widget->setParent(m_body);
    layout->addWidget(widget);
    widget->show();
    // The legacy lines belong right under the requirements; fieldWidget() returns one widget, so
    // the second is placed here.
    if (field.block == EntryBlock::Requirements && m_requirementLegacy) {
      layout->addWidget(m_requirementLegacy);
      m_requirementLegacy->show();
    }
  }
  layout->addWidget(m_error);
  m_error->setVisible(m_state->error().has_value());
  layout->addWidget(m_save, 0, Qt::AlignLeft);
  m_save->show();
  layout->addStretch();
}

// Turns one field description into its widget. Text and date inputs come back as the same objects
// each time, and so does the requirements widget, while the other blocks are made from the state's
// present values.
QWidget *EnterpriseBusinessEntryScreen::fieldWidget(const EntryField &field) {
  EnterpriseBusinessEntryState &state = *m_state;
  switch (field.block) {
    case EntryBlock::Text:
      return textInput(field.key, field.label, false);
    case EntryBlock::Number:
      return textInput(field.key, field.label, true);
    case EntryBlock::List:
      // Called for its effect: the list's controller is there before textInput() asks for the text
      // of this key.
      state.arrayController(field.key);
      return textInput(field.key, field.label, false);
    case EntryBlock::Multiline:
      return multilineInput(field.key, field.label, 2, 5);
    case EntryBlock::Date:
      return dateInput(field.key, field.label, field.clearable);
    case EntryBlock::Choice:
      return choiceInput(field.key, field.label, field.options, state.choice(field.key, field.options),
                         [this, key = field.key](const QString &value) { m_state->setChoice(key, value); });
    case EntryBlock::PlanChoice: {
      const auto options = state.planOptions();
      // Without plans the callback stays empty, and the choice is shown with nothing that could be
      // chosen.
      std::function<void(const QString &)> onChosen;
      if (!options.isEmpty()) onChosen = [this](const QString &value) { m_state->setChoice(QStringLiteral("planId"), value); };
      return choiceInput(field.key, field.label, options, state.selectedPlanId(), onChosen);
    }
    case EntryBlock::StateChoice: {
      // Stays unset when the entry's state is not among the offered options, so that no wrong
      // option appears as selected.
      std::optional<QString> selected;
      for (const auto &option : field.options) {
        if (option.first == state.entryState()) selected = option.first;
      }
      return choiceInput(QStringLiteral("state"), field.label, field.options, selected,
                         [this](const QString &value) { m_state->setEntryState(value); });
    }
    case EntryBlock::Files:
      return filesSection(field.label, field.key);
    case EntryBlock::StorageSuggestions: {
      auto *chips = new kit::ChipRow;
      chips->setObjectName(QStringLiteral("storage-suggestions"));
      const QStringList suggestions = state.storageSuggestions();
      for (int i = 0; i < suggestions.size(); ++i) {
        kit::Chip *chip = chips->addChip(kit::Chip::Kind::Action, suggestions.at(i), suggestions.at(i),
                                         QStringLiteral("storage-suggestion-%1").arg(i));
        // The value is captured as a copy, because the list of suggestions ends with this block
        // while the chip lives on.
        connect(chip, &QAbstractButton::clicked, this, [this, value = suggestions.at(i)] { m_state->pickStorageSuggestion(value); });
      }
      return chips;
    }
    case EntryBlock::Owner:
      return ownerField();
    case EntryBlock::MonitoringTargets:
      return targetsSection();
    case EntryBlock::Requirements:
      return requirementsBlock();
  }
  // Reached for a block value without a case above; buildBody() skips the null.
  return nullptr;
}

QWidget *EnterpriseBusinessEntryScreen::textInput(const QString &key, const QString &label, bool number) {
  // A reference into the map, so the assignment below stores the new input. A first use inserts a
  // null pointer, and the cast then gives null and leads to creation.
  QPointer<QWidget> &slot = m_inputs[key];
  auto *field = qobject_cast<kit::FormField *>(slot.data());
  if (!field) {
    field = new kit::FormField(key, label, {}, m_body);
    // The text is set before the connection is made, so filling the field is not taken for an edit
    // by the user.
    field->setText(m_state->controller(key));
    field->input()->setAccessibleName(label);
    if (number) field->input()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(field, &kit::FormField::edited, this, [this, key, field] { m_state->setText(key, field->text()); });
    slot = field;
  }
  // Outside the creation branch, since the error may change between rebuilds while the field stays
  // the same.
  field->setError(m_state->errorOf(key));
  return field;
}

QWidget *EnterpriseBusinessEntryScreen::multilineInput(const QString &key, const QString &label, int minLines,
                                                       int maxLines, const QString &hint) {
  QPointer<QWidget> &slot = m_inputs[key];
  auto *field = qobject_cast<EntryMultilineField *>(slot.data());
  if (!field) {
    field = new EntryMultilineField(key, label, m_state->controller(key), minLines, maxLines, m_body);
    if (!hint.isEmpty()) field->setHint(hint);
    connect(field, &EntryMultilineField::edited, this, [this, key](const QString &text) {
      // The description has its own setter in the state; the other keys share setText().
      if (key == u"content") {
        m_state->setContent(text);
      } else {
        m_state->setText(key, text);
      }
    });
    // Stored under the field's key, so the next rebuild finds the same editor with its text and
    // cursor.
    slot = field;
  }
  return field;
}

QWidget *EnterpriseBusinessEntryScreen::dateInput(const QString &key, const QString &label, bool clearable) {
  QPointer<QWidget> &slot = m_inputs[key];
  auto *control = qobject_cast<EntryDateControl *>(slot.data());
  if (!control) {
    EntryDateControl::Options options;
    options.key = QStringLiteral("entry-date-") + key;
    options.label = label;
    options.clearable = clearable;
    options.today = [this] { return entryDateOf(m_state->today()); };
    options.isCurrent = [this] { return m_state->isCurrent(); };
    control = new EntryDateControl(std::move(options), m_body);
    connect(control, &EntryDateControl::picked, this, [this, key](const QString &date) { m_state->setDate(key, date); });
    slot = control;
  }
  // Set at each build, so that a date changed in the state is also shown by a control that is used
  // again.
  control->setText(m_state->text(key));
  return control;
}

QWidget *EnterpriseBusinessEntryScreen::choiceInput(const QString &key, const QString &label,
                                                    const QList<std::pair<QString, QString>> &options,
                                                    const std::optional<QString> &selected,
                                                    std::function<void(const QString &)> onChosen) {
  QList<kit::AppDropdownItem> items;
  for (const auto &option : options) items.append({option.first, option.second});
  kit::AppDropdownButton::OnChanged onChanged;
  // The choice is made while its menu holds the focus: the field to focus after the redraw is
  // named here (a choice must not send the focus back to the top of the form).
  auto self = std::make_shared<QPointer<QWidget>>();
  // Without onChosen the dropdown gets an empty callback, which marks a choice that cannot be
  // changed.
  if (onChosen) {
    onChanged = [this, onChosen, self](const QVariant &value) {
      // The callback has to exist before the field it names, so it reads the field through a
      // shared pointer filled after construction. The name is read at the time of the choice, and
      // a caller may therefore rename the field. It is noted before onChosen(), which can change
      // the state.
      if (*self) m_focusAfterRebuild = (*self)->objectName();
      onChosen(value.toString());
    };
  }
  // Made anew with each layout (it holds no typed text); the focus comes back by its key.
  auto *field = new kit::AppDropdownButtonFormField(items, onChanged, selected ? QVariant(*selected) : QVariant(), m_body);
  *self = field;
  field->setObjectName(QStringLiteral("entry-choice-") + key);
  field->setDecoration({label, {}, {}});
  field->setExpanded(true);
  return field;
}

QWidget *EnterpriseBusinessEntryScreen::filesSection(const QString &title, const QString &group) {
  const QList<qint64> ids = m_state->fileIds(group);
  // Asks for the names at each build; until one is known the row shows whatever materialName()
  // returns for the id.
  m_state->loadMaterialNames(ids);
  const QString name = groupName(group);
  auto *pick = new kit::Button(QStringLiteral("选择原件"), kit::ButtonVariant::Text);
  pick->setObjectName(QStringLiteral("entry-files-pick-") + name);
  pick->setIcon(kit::lineIcon(kit::Icon::Attach, kit::Theme::current().colors().primary, 18));
  connect(pick, &QPushButton::clicked, this, [this, group] { async::runDetached(lcEntryScreen, m_state->pickMaterials(group)); });
  auto *body = new QWidget;
  auto *bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(kit::tokens::kSpace4);
  if (ids.isEmpty()) bodyLayout->addWidget(smallText(QStringLiteral("尚未关联"), QStringLiteral("entry-files-none-") + name));
  for (qint64 id : ids) {
    auto *line = new QWidget(body);
    auto *lineLayout = new QHBoxLayout(line);
    lineLayout->setContentsMargins(0, 0, 0, 0);
    auto *open = new kit::Button(m_state->materialName(id), kit::ButtonVariant::Text, line);
    open->setObjectName(QStringLiteral("entry-file-%1-%2").arg(name).arg(id));
    open->setIcon(kit::lineIcon(kit::Icon::Description, kit::Theme::current().colors().onSurfaceVariant, 18));
    // The id is captured, not the position, so the button keeps its file when others are removed.
    connect(open, &QPushButton::clicked, this, [this, id] { async::runDetached(lcEntryScreen, m_state->openMaterial(id)); });
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    // Left-aligned like the rest of the form (a stretched button centres its label).
    texts->addWidget(open, 0, Qt::AlignLeft);
    if (m_state->nameFailed(id)) {
      auto *retry = new kit::Button(QStringLiteral("重试名称"), kit::ButtonVariant::Text, line);
      retry->setObjectName(QStringLiteral("entry-file-retry-%1").arg(id));
      // Disabled while a request for this name is running, so that repeated clicks do not ask
      // again.
      retry->setEnabled(!m_state->nameLoading(id));
      connect(retry, &QPushButton::clicked, this, [this, id] { m_state->loadMaterialNames({id}, true); });
      texts->addWidget(retry, 0, Qt::AlignLeft);
    }
    lineLayout->addLayout(texts, 1);
    // Some entries may show their files but not drop them; the state decides. Removal takes the
    // reference by id and needs no group.
    if (m_state->filesRemovable()) {
      QToolButton *remove = kit::makeCloseButton(QStringLiteral("entry-file-remove-%1").arg(id), QStringLiteral("移除此原件引用"), line);
      connect(remove, &QToolButton::clicked, this, [this, id] { m_state->removeFile(id); });
      lineLayout->addWidget(remove, 0, Qt::AlignTop);
    }
    bodyLayout->addWidget(line);
  }
  auto *section = new EnterpriseSection(title, body, std::nullopt, pick);
  section->setObjectName(QStringLiteral("entry-files-") + name);
  return section;
}

// Shows a value that has no place in the current inputs as a title and a line of small text,
// read-only.
QWidget *EnterpriseBusinessEntryScreen::legacyLine(const EntryLegacyLine &line) {
  auto *box = new QWidget;
  box->setObjectName(QStringLiteral("entry-legacy-") + line.id);
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace2, kit::tokens::kSpace8, kit::tokens::kSpace2);
  layout->setSpacing(0);
  auto *title = new QLabel(line.title, box);
  title->setObjectName(QStringLiteral("entry-legacy-title"));
  title->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(smallText(line.subtitle, QStringLiteral("entry-legacy-subtitle"), box));
  return box;
}

QWidget *EnterpriseBusinessEntryScreen::ownerField() {
  auto *box = new QWidget;
  auto *layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  EnterpriseObjectOptions options;
  for (const Json &row : m_state->objects()) options.append({records::dailyObjectId(row), row});
  EnterpriseObjectSelect::ChangeCallback onChanged;
  // Without a callback the select shows the owner but offers no change.
  if (m_state->objectSelectable()) onChanged = [this](const QString &id) { m_state->chooseObject(id); };
  auto *select = new EnterpriseObjectSelect(QStringLiteral("归属对象"), m_state->selectedObjectId(),
                                            m_state->parameters().workbench.assets(), options, onChanged, {}, box);
  select->setObjectName(QStringLiteral("entry-owner"));
  layout->addWidget(select);
  // An owner that the state reports as a legacy line is shown under the select, so the user still
  // sees what the entry refers to.
  if (const std::optional<EntryLegacyLine> line = m_state->ownerLegacyLine()) layout->addWidget(legacyLine(*line));
  return box;
}

QWidget *EnterpriseBusinessEntryScreen::targetsSection() {
  auto *body = new QWidget;
  auto *layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  const QList<Json> &targets = m_state->monitoringTargets();
  if (targets.isEmpty()) {
    layout->addWidget(smallText(QStringLiteral("暂无可选监测对象"), QStringLiteral("entry-targets-none")));
  } else {
    auto *chips = new kit::ChipRow(body);
    chips->setObjectName(QStringLiteral("entry-targets"));
    // The row keeps no selection of its own. Clicks go to toggleTarget(), and the chips show what
    // the state holds.
    chips->setSelectionMode(kit::ChipRow::SelectionMode::None);
    const QStringList selected = m_state->selectedTargetIds();
    for (const Json &target : targets) {
      const QString id = records::dailyObjectId(target);
      kit::Chip *chip = chips->addChip(kit::Chip::Kind::Filter, m_state->targetLabel(target), id, QStringLiteral("entry-target-") + id);
      chip->setCheckable(true);
      chip->setSelected(selected.contains(id));
      connect(chip, &QAbstractButton::clicked, this, [this, id] { m_state->toggleTarget(id); });
    }
    layout->addWidget(chips);
  }
  // Shown even when there are no targets to offer, so references from the entry remain visible.
  for (const EntryLegacyLine &line : m_state->targetLegacyLines()) layout->addWidget(legacyLine(line));
  auto *section = new EnterpriseSection(QStringLiteral("实际监测对象"), body);
  section->setObjectName(QStringLiteral("entry-targets-section"));
  return section;
}

QWidget *EnterpriseBusinessEntryScreen::requirementsBlock() {
  // Made once and spared by each rebuild, so open rows and typed values stay. Its targets and
  // asset rows are therefore those of the first build.
  if (!m_requirements) {
    EnterpriseMonitoringRequirements::Options options;
    options.objects = m_state->monitoringTargets();
    options.rows = m_state->parameters().workbench.assets();
    options.editable = true;
    options.isCurrent = [this] { return m_state->isCurrent(); };
    m_requirements = new EnterpriseMonitoringRequirements(m_state->requirementsModel(), options, m_body);
  }
  // Made anew each time, because rebuild() removes the old box. It is not part of the returned
  // widget; buildBody() places it, and the model's changed() handler refills it between rebuilds.
  m_requirementLegacy = new QWidget(m_body);
  m_requirementLegacy->setObjectName(QStringLiteral("entry-requirement-legacy"));
  auto *legacyLayout = new QVBoxLayout(m_requirementLegacy);
  legacyLayout->setContentsMargins(0, 0, 0, 0);
  for (const EntryLegacyLine &line : m_state->requirementLegacyLines()) legacyLayout->addWidget(legacyLine(line));
  return m_requirements;
}

// ---- the maintenance form ----

void EnterpriseBusinessEntryScreen::buildMaintenance(QVBoxLayout *layout) {
  EnterpriseBusinessEntryState &state = *m_state;
  // At most 880 wide, centred.
  const int side = std::max(24, (m_scroll->viewport()->width() - kMaintenanceMaxWidth) / 2);
  // Half of what exceeds the maximum goes to each side, but at least 24: a viewport of 1080 gives
  // margins of 100, one of 900 would give 10 and gets 24.
  m_bodyLayout->setContentsMargins(side, kit::tokens::kSpace16, side, kit::tokens::kSpace24);
  // Places a widget directly in the body's layout. rebuild() looks for kept inputs at that level,
  // so an input put into a nested row would be hidden again.
  const auto place = [&](QWidget *widget) {
    if (widget->parentWidget() != m_body) widget->setParent(m_body);
    layout->addWidget(widget);
    widget->show();
  };

  // Object and date.
  const QList<Json> objects = state.maintenanceObjects();
  const std::optional<Json> selected = state.maintenanceSelectedObject();
  EnterpriseObjectOptions options;
  for (const Json &object : objects) options.append({records::dailyObjectKey(object), object});
  EnterpriseObjectSelect::ChangeCallback onPicked;
  // In a revision the object is fixed, so the picker gets no callback.
  if (!state.isRevision()) onPicked = [this](const QString &key) { m_state->chooseMaintenanceObject(key); };
  const std::optional<QString> selectedKey = selected ? std::optional<QString>(records::dailyObjectKey(*selected)) : std::nullopt;
  auto *picker = new EnterpriseObjectSelect(QStringLiteral("维护对象"), selectedKey, state.parameters().workbench.assets(),
                                            options, onPicked, {});
  picker->setObjectName(QStringLiteral("maintenance-object-") + selectedKey.value_or(QString()));
  picker->setToolTip(QStringLiteral("搜索名称、编号或排口"));
  picker->setSearchHint(QStringLiteral("搜索名称、编号或排口"));
  auto *date = new kit::Button(state.occurredAtLabel(), kit::ButtonVariant::Outlined);
  date->setObjectName(QStringLiteral("maintenance-date"));
  date->setIcon(kit::lineIcon(kit::Icon::Calendar, kit::Theme::current().colors().primary, 18));
  date->setAccessibleName(QStringLiteral("维护日期 ") + state.text(QStringLiteral("occurredAt")));
  connect(date, &QPushButton::clicked, this, [this] {
    EntryDateControl::Options options;
    options.key = QStringLiteral("maintenance-date-picker");
    options.today = [this] { return entryDateOf(m_state->today()); };
    options.isCurrent = [this] { return m_state->isCurrent(); };
    // Made for one use: the control stays hidden and serves to open its calendar over the page.
    // After a pick it deletes itself, later, because it is still sending its signal at that point.
    auto *control = new EntryDateControl(std::move(options), this);
    control->hide();
    control->setText(m_state->text(QStringLiteral("occurredAt")));
    connect(control, &EntryDateControl::picked, this, [this, control](const QString &picked) {
      // The maintenance date cannot be cleared, so an empty pick changes nothing.
      if (!picked.isEmpty()) m_state->setDate(QStringLiteral("occurredAt"), picked);
      control->deleteLater();
    });
    control->openCalendar();
  });
  auto *row = new QWidget;
  if (m_wideLayout) {
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(kit::tokens::kSpace12);
    rowLayout->addWidget(picker, 1);
    date->setFixedWidth(kit::tokens::kEnterpriseBusinessEntryDateWidth);
    rowLayout->addWidget(date, 0, Qt::AlignTop);
  } else {
    auto *rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(kit::tokens::kSpace8);
    rowLayout->addWidget(picker);
    rowLayout->addWidget(date, 0, Qt::AlignLeft);
  }
  place(row);
  // The way back to today is offered when another date is set; the date change then removes it
  // with the next layout.
  if (state.text(QStringLiteral("occurredAt")) != state.today()) {
    auto *restore = new kit::Button(QStringLiteral("恢复今天"), kit::ButtonVariant::Text);
    restore->setObjectName(QStringLiteral("maintenance-today"));
    connect(restore, &QPushButton::clicked, this, [this] { m_state->setDate(QStringLiteral("occurredAt"), m_state->today()); });
    auto *restoreRow = new QWidget;
    auto *restoreLayout = new QHBoxLayout(restoreRow);
    restoreLayout->setContentsMargins(0, 0, 0, 0);
    restoreLayout->addStretch();
    restoreLayout->addWidget(restore);
    place(restoreRow);
  }
  if (objects.isEmpty()) place(smallText(QStringLiteral("当前没有可维护的设施或设备"), QStringLiteral("maintenance-no-objects")));
  // The object of the revised record is no longer among those on offer. Its name is taken from the
  // old entry, so the user can see what the record was about.
  if (state.isRevision() && !selected && state.parameters().entry) {
    place(smallText(QStringLiteral("原记录对象：") + records::enterpriseObjectName(state.parameters().workbench, *state.parameters().entry),
                    QStringLiteral("maintenance-former-object")));
  }
  if (state.showsTemplateChoice()) {
    // The empty id stands for recording without a template and comes first in the list.
    QList<std::pair<QString, QString>> templateOptions{{QString(), QStringLiteral("直接记录")}};
    for (const Json &row : state.maintenanceTemplates()) {
      templateOptions.append({records::textOrEmpty(json::find(row, "id")), records::textOrEmpty(json::find(row, "name"))});
    }
    // Follows the form held by the state. Without one nothing is marked as chosen; a form whose id
    // is missing reads as the empty id and marks the first option.
    std::optional<QString> chosen;
    if (state.formSnapshot()) chosen = records::textOrEmpty(json::find(*state.formSnapshot(), "id"));
    QWidget *choice = choiceInput(QStringLiteral("maintenance-template"), QStringLiteral("维护模板"), templateOptions, chosen,
                                  [this](const QString &id) { m_state->chooseMaintenanceTemplateId(id); });
    // Replaces the name given by choiceInput(). The focus still returns here after a choice, as
    // the name is read when the choice is made.
    choice->setObjectName(QStringLiteral("maintenance-template"));
    place(choice);
  }
  place(headingText(QStringLiteral("维护内容"), QStringLiteral("maintenance-content-heading")));
  auto *chips = new kit::ChipRow;
  chips->setObjectName(QStringLiteral("maintenance-actions"));
  const QStringList chosenActions = state.actions();
  for (const QString &action : state.actionChips()) {
    kit::Chip *chip = chips->addChip(kit::Chip::Kind::Filter, action, action, QStringLiteral("maintenance-action-") + action);
    chip->setCheckable(true);
    chip->setSelected(chosenActions.contains(action));
    chip->setMaximumWidth(kit::tokens::kEnterpriseBusinessEntryChipMaxWidth);
    // The chip has already switched when clicked() arrives, so isChecked() is the new value.
    // Passing it on, and not just toggling, keeps chip and state in agreement.
    connect(chip, &QAbstractButton::clicked, this, [this, action, chip] { m_state->setActionSelected(action, chip->isChecked()); });
  }
  place(chips);
  const QStringList more = state.moreActions();
  if (!more.isEmpty()) {
    auto *menu = new kit::AppPopupMenuButton;
    menu->setObjectName(QStringLiteral("maintenance-more-actions"));
    auto *face = new QWidget;
    auto *faceRow = new QHBoxLayout(face);
    faceRow->setContentsMargins(kit::tokens::kSpace8, 0, kit::tokens::kSpace4, 0);
    faceRow->setSpacing(kit::tokens::kSpace4);
    auto *faceText = new QLabel(QStringLiteral("更多维护动作"), face);
    faceText->setObjectName(QStringLiteral("maintenance-more-actions-label"));
    auto *arrow = new QLabel(face);
    arrow->setPixmap(kit::lineIcon(kit::Icon::ExpandMore, kit::Theme::current().colors().onSurfaceVariant, 18).pixmap(18, 18));
    faceRow->addWidget(faceText);
    faceRow->addWidget(arrow);
    menu->setChild(face);
    menu->setTooltip(QStringLiteral("更多维护动作"));
    // The list is copied into the builder, which runs when the menu opens, long after this
    // function has returned.
    menu->setItemBuilder([more] {
      QList<kit::AppPopupMenuEntry> entries;
      for (int i = 0; i < more.size(); ++i) {
        entries.append(kit::AppPopupMenuEntry::item(more.at(i), more.at(i), std::nullopt,
                                                    QStringLiteral("maintenance-more-action-%1").arg(i)));
      }
      return entries;
    });
    connect(menu, &kit::AppPopupMenuButton::selected, this,
            [this](const QVariant &value) { m_state->setActionSelected(value.toString(), true); });
    auto *menuRow = new QWidget;
    auto *menuLayout = new QHBoxLayout(menuRow);
    menuLayout->setContentsMargins(0, 0, 0, 0);
    menuLayout->addWidget(menu);
    menuLayout->addStretch();
    place(menuRow);
  }
  place(multilineInput(QStringLiteral("content"), QStringLiteral("问题或处理情况"), 3, 6, QStringLiteral("简要记录发现的问题、做了什么")));
  const Json contentOptions = state.contentOptions();
  if (!contentOptions.empty()) {
    auto *suggestions = new EnterpriseValueSuggestions(
        contentOptions, [this](const Json &option) {
          const QString text = suggestionText(option);
          m_state->setContent(text);
        },
        QStringLiteral("选择常用内容"));
    suggestions->setObjectName(QStringLiteral("maintenance-content-suggestions"));
    place(suggestions);
  }
  place(headingText(QStringLiteral("处理结果"), QStringLiteral("maintenance-result-heading")));
  auto *results = new kit::ChipRow;
  results->setObjectName(QStringLiteral("maintenance-results"));
  const QList<std::pair<QString, QString>> outcomes = {{QStringLiteral("completed"), kit::texts::done()},
                                                       {QStringLiteral("needs_follow_up"), QStringLiteral("需要跟进")},
                                                       {QStringLiteral("not_completed"), QStringLiteral("尚未完成")}};
  for (const auto &[value, label] : outcomes) {
    kit::Chip *chip = results->addChip(kit::Chip::Kind::Choice, label, value, QStringLiteral("maintenance-result-") + value);
    chip->setCheckable(true);
    chip->setSelected(state.result() == value);
    // A second click on the chosen result unchecks the chip and clears the result to empty, which
    // makes it possible to have none. The value is captured by copy, as the list of outcomes is
    // local.
    connect(chip, &QAbstractButton::clicked, this, [this, value = value, chip] { m_state->setResult(chip->isChecked() ? value : QString()); });
  }
  place(results);

  // Photos, consumables and the reminder, folded.
  const int files = static_cast<int>(state.fileIds().size());
  auto *toggle = new QToolButton;
  toggle->setObjectName(QStringLiteral("maintenance-attachments"));
  toggle->setText(files > 0 ? QStringLiteral("照片、耗材与提醒（%1个附件）").arg(files) : QStringLiteral("照片、耗材与提醒"));
  toggle->setIcon(kit::lineIcon(kit::Icon::Attach, kit::Theme::current().colors().onSurfaceVariant, 18));
  toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle->setCheckable(true);
  // Set before the connection below. Each rebuild makes a new toggle, and restoring its open state
  // with the handler connected would schedule the next rebuild, without end.
  toggle->setChecked(m_attachmentsOpen);
  toggle->setAutoRaise(true);
  toggle->setFocusPolicy(Qt::StrongFocus);
  connect(toggle, &QToolButton::toggled, this, [this](bool open) {
    m_attachmentsOpen = open;
    scheduleRebuild();
  });
  place(toggle);
  // When folded, these inputs are hidden but stay in m_inputs, so what was typed comes back when
  // the section is opened again.
  if (m_attachmentsOpen) {
    place(filesSection(QStringLiteral("照片与附件（选填）"), {}));
    place(multilineInput(QStringLiteral("consumables"), QStringLiteral("使用或更换的耗材"), 2, 5));
    place(dateInput(QStringLiteral("nextDueAt"), QStringLiteral("下次维护日期"), true));
    place(multilineInput(QStringLiteral("maintenanceBasis"), QStringLiteral("提醒依据（设置日期时填写）"), 2, 5));
  }
  // A new record has nothing to explain, so the reason is asked for in revisions.
  if (state.isRevision()) place(multilineInput(QStringLiteral("reason"), QStringLiteral("本次修订说明"), 2, 5));
  layout->addStretch();
}

void EnterpriseBusinessEntryScreen::onSaved(const Json &entry) {
  // Closes the page once, even if the signal comes again; the flag also stops later rebuilds.
  if (m_closed) return;
  m_closed = true;
  // The guard is released before the page is popped, or it would still hold unsaved changes
  // against leaving.
  m_guard->setDirty(false);
  m_guard->setSaving(false);
  // The saved entry travels as JSON text in the result, so whoever opened the page has to parse
  // it.
  popBusinessPage(this, QVariant::fromValue(json::dumpCompactText(entry)));
}

}  // namespace veltro::business
