/*
 * Builds the labelled inputs, dropdowns and group headings of a configuration form. An input's
 * text lives both in its editor and in a controller outside the field, kept equal in both
 * directions. Typing goes from editor to controller, clears the error and emits edited(); a text
 * set on the controller comes back through textChanged and fills the editor without edited().
 * Equality checks on both sides end that round trip.
 */
#include "members/widgets/configuration_form_controls.h"

#include "kit/app_style.h"
#include "kit/form_errors.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace veltro::members {

// Stores the text before emitting, so a listener reading text() gets the new one. An equal text
// emits nothing, which stops field and controller from answering each other.
void ConfigTextController::setText(const QString &text) {
  if (text == m_text) return;
  m_text = text;
  Q_EMIT textChanged(m_text);
}

// No value differs from an empty one: where an option has the empty key, an empty value selects it
// and nullopt selects nothing.
kit::AppDropdownButtonFormField *configSelect(const std::optional<QString> &value, const QString &label,
                                              const ConfigOptions &options,
                                              std::function<void(const QString &key)> onChanged, QWidget *parent) {
  QList<kit::AppDropdownItem> items;
  bool known = false;
  for (const auto &[key, text] : options) {
    items.append({QVariant(key), text});
    if (value && key == *value) known = true;
  }
  // An unknown stored value shows as unset: no choice, only the label.
  const QVariant initial = known ? QVariant(*value) : QVariant();
  auto *field = new kit::AppDropdownButtonFormField(
      items,
      [onChanged = std::move(onChanged)](const QVariant &picked) {
        // An invalid variant would arrive as an empty text, which may be a real key; calling an
        // empty std::function would throw.
        if (!picked.isValid() || !onChanged) return;
        onChanged(picked.toString());
      },
      initial, parent);
  field->setObjectName(QStringLiteral("config-select:") + label);
  field->setDecoration({label, QString(), QString()});
  field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  return field;
}

// The clamp leaves exactly one editor set, which text() and editor() rely on: 1, 0 or -2 lines
// give m_line, 3 give m_multi. The controller is held by bare pointer and not owned, so it must
// outlive the field's use.
ConfigInputField::ConfigInputField(ConfigTextController *controller, const QString &label,
                                   const ConfigInputOptions &options, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_labelText(label), m_required(options.required),
      m_lines(std::max(1, options.lines)) {
  setObjectName(QStringLiteral("config-field:") + label);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace6);
  auto *title = new QLabel(label, this);
  kit::setTextStyle(title, kit::TextRole::LabelLarge);
  kit::setTextColor(title, QStringLiteral("onSurfaceVariant"));
  column->addWidget(title);

  const QString editorName = objectName() + QStringLiteral("-input");
  if (m_lines == 1) {
    m_line = new QLineEdit(controller->text(), this);
    m_line->setObjectName(editorName);
    m_line->setPlaceholderText(options.hint);
    m_line->setAccessibleName(label);
    m_line->setMinimumHeight(kit::tokens::kInputHeight);
    // textEdited fires for the user's changes but not for setText(), so a text coming from the
    // controller is not reported as edited().
    connect(m_line, &QLineEdit::textEdited, this, [this](const QString &text) {
      m_controller->setText(text);
      setError(QString());
      Q_EMIT edited();
    });
    title->setBuddy(m_line);
    column->addWidget(m_line);
  } else {
    m_multi = new QPlainTextEdit(this);
    m_multi->setObjectName(editorName);
    m_multi->setPlainText(controller->text());
    m_multi->setPlaceholderText(options.hint);
    m_multi->setAccessibleName(label);
    m_multi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    const int lineHeight = m_multi->fontMetrics().lineSpacing();
    // With a line spacing of 20, three lines take 60 plus the padding; the height stays fixed and
    // longer text scrolls.
    m_multi->setFixedHeight(lineHeight * m_lines + 2 * kit::tokens::kSpace8 +
                            kit::tokens::kConfigurationFormControlsMultiHeightExtra);
    connect(m_multi, &QPlainTextEdit::textChanged, this, [this] {
      const QString text = m_multi->toPlainText();
      // textChanged also fires for changes made by code, so only a text the controller does not
      // hold yet counts as an edit.
      if (text == m_controller->text()) return;
      m_controller->setText(text);
      setError(QString());
      Q_EMIT edited();
    });
    column->addWidget(m_multi);
  }
  // The opener may set the text itself (a rebuild keeps it, a reset does not).
  connect(controller, &ConfigTextController::textChanged, this, [this](const QString &text) {
    // While the user types, the editor already shows this text; setting it again would reset the
    // cursor.
    if (this->text() == text) return;
    if (m_line) m_line->setText(text);
    if (m_multi) {
      const QSignalBlocker block(m_multi);
      m_multi->setPlainText(text);
    }
  });

  m_error = new QLabel(this);
  m_error->setObjectName(objectName() + QStringLiteral("-error"));
  m_error->setWordWrap(true);
  kit::setTextStyle(m_error, kit::TextRole::BodySmall);
  kit::setTextColor(m_error, QStringLiteral("error"));
  m_error->hide();
  column->addWidget(m_error);
}

QString ConfigInputField::text() const { return m_line ? m_line->text() : m_multi->toPlainText(); }

QWidget *ConfigInputField::editor() const {
  if (m_line) return m_line;
  return m_multi;
}

void ConfigInputField::setTypedText(const QString &text) {
  if (text == this->text()) return;
  // The controller's signal fills the editor. Neither editor reports a text set that way, so the
  // error is cleared and edited() emitted here by hand.
  m_controller->setText(text);
  setError(QString());
  Q_EMIT edited();
}

// Trimming serves the test only; the text keeps its spaces. A required "变更原因" holding two spaces
// fails with "请填写变更原因", while an optional field passes and loses any old error.
bool ConfigInputField::validate() {
  if (m_required && text().trimmed().isEmpty()) {
    setError(QStringLiteral("请填写") + m_labelText);
    return false;
  }
  setError(QString());
  return true;
}

// An empty message means no error: it hides the label and takes the mark off both the field and
// its editor.
void ConfigInputField::setError(const QString &message) {
  m_errorText = message;
  m_error->setText(message);
  m_error->setVisible(!message.isEmpty());
  kit::markFieldError(this, !message.isEmpty());
  kit::markFieldError(editor(), !message.isEmpty());
}

ConfigInputField *configInput(ConfigTextController *controller, const QString &label,
                              const ConfigInputOptions &options, QWidget *parent) {
  return new ConfigInputField(controller, label, options, parent);
}

ConfigurationGroupHeading::ConfigurationGroupHeading(const QString &title, kit::Icon icon, QWidget *parent)
    : QWidget(parent) {
  build(title, kit::lineIcon(icon, kit::Theme::current().colors().primary, 19));
}

ConfigurationGroupHeading::ConfigurationGroupHeading(const QString &title, kit::IconPainter icon, QWidget *parent)
    : QWidget(parent) {
  build(title, kit::paintedIcon(icon, kit::Theme::current().colors().primary, 19));
}

// Shared by both constructors, which differ only in where the icon comes from.
void ConfigurationGroupHeading::build(const QString &title, const QIcon &icon) {
  setObjectName(QStringLiteral("config-heading:") + title);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, kit::tokens::kSpace4, 0, kit::tokens::kSpace2);
  // Zero, because the gaps differ: 9 after the icon, 12 before the divider.
  row->setSpacing(0);
  auto *mark = new QLabel(this);
  mark->setPixmap(icon.pixmap(19, 19));
  mark->setFixedSize(kit::tokens::kConfigurationFormControlsMarkSize, kit::tokens::kConfigurationFormControlsMarkSize);
  row->addWidget(mark);
  row->addSpacing(9);
  m_title = new QLabel(title, this);
  m_title->setObjectName(objectName() + QStringLiteral("-title"));
  kit::setTextStyle(m_title, kit::TextRole::TitleSmall);
  // Read after the text role is applied, so bold is added to that style.
  QFont bold = m_title->font();
  bold.setBold(true);
  m_title->setFont(bold);
  row->addWidget(m_title);
  row->addSpacing(12);
  auto *divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setObjectName(objectName() + QStringLiteral("-divider"));
  row->addWidget(divider, 1);
}

QString ConfigurationGroupHeading::title() const { return m_title->text(); }

// Built on the first call and shared afterwards, so the reference stays valid. Callers of
// configSelect receive the key, not the label; after renaming a key, a value stored under the old
// one would show as unset.
const ConfigOptions &configBusinessOptions() {
  static const ConfigOptions options{{QStringLiteral("permits"), QStringLiteral("环保手续")},
                                     {QStringLiteral("layout"), QStringLiteral("平面布置图")},
                                     {QStringLiteral("facilities"), QStringLiteral("环保设施")},
                                     {QStringLiteral("operations"), QStringLiteral("运维管理")},
                                     {QStringLiteral("monitoring"), QStringLiteral("环境检测")},
                                     {QStringLiteral("waste"), QStringLiteral("固废管理")},
                                     {QStringLiteral("disclosure"), QStringLiteral("信息公开")}};
  return options;
}

}  // namespace veltro::members
