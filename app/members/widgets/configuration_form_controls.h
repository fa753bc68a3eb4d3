#pragma once
// The shared controls of every configuration editor: a choice among fixed keys (configSelect), a
// text (configInput) and a group heading. The editor dialog lays them out and validates them when
// the user saves; the openers rebuild their fields on every pick, so a text lives in a controller
// the opener owns and survives the rebuild.

#include "kit/app_dropdown.h"
#include "kit/icons.h"

#include <QIcon>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace veltro::members {

// The text of one configInput, owned by the editor that builds the field.
class ConfigTextController : public QObject {
  Q_OBJECT

 public:
  explicit ConfigTextController(QString text = QString(), QObject *parent = nullptr)
      : QObject(parent), m_text(std::move(text)) {}

  [[nodiscard]] const QString &text() const { return m_text; }
  void setText(const QString &text);

 Q_SIGNALS:
  void textChanged(const QString &text);

 private:
  QString m_text;
};

// Key and label, in the order shown; a key may be the empty text.
using ConfigOptions = std::vector<std::pair<QString, QString>>;

// The seven business domains, as the configuration editors offer them.
[[nodiscard]] const ConfigOptions &configBusinessOptions();

// A dropdown form field on `value`: no choice shown when the options do not hold it. onChanged gets
// the picked key only.
[[nodiscard]] kit::AppDropdownButtonFormField *configSelect(const std::optional<QString> &value, const QString &label,
                                                            const ConfigOptions &options,
                                                            std::function<void(const QString &key)> onChanged,
                                                            QWidget *parent = nullptr);

struct ConfigInputOptions {
  QString hint;
  int lines = 1;
  bool required = false;
};

// A labelled text on a controller; a required one refuses blank text with "请填写<label>".
class ConfigInputField : public QWidget {
  Q_OBJECT

 public:
  ConfigInputField(ConfigTextController *controller, const QString &label, const ConfigInputOptions &options,
                   QWidget *parent = nullptr);

  [[nodiscard]] QString text() const;
  [[nodiscard]] QString label() const { return m_labelText; }
  [[nodiscard]] bool isRequired() const { return m_required; }
  [[nodiscard]] int lines() const { return m_lines; }
  [[nodiscard]] QString errorText() const { return m_errorText; }
  // The editing widget: a QLineEdit for one line, else a QPlainTextEdit.
  [[nodiscard]] QWidget *editor() const;

  // Shows the message and answers true when the text passes.
  bool validate();
  // Puts `text` in as if the user had typed it (a kept copy brought back).
  void setTypedText(const QString &text);

 Q_SIGNALS:
  void edited();

 private:
  void setError(const QString &message);

  ConfigTextController *m_controller;
  QString m_labelText;
  bool m_required;
  int m_lines;
  QString m_errorText;
  QLineEdit *m_line = nullptr;
  QPlainTextEdit *m_multi = nullptr;
  QLabel *m_error = nullptr;
};

[[nodiscard]] ConfigInputField *configInput(ConfigTextController *controller, const QString &label,
                                            const ConfigInputOptions &options = {}, QWidget *parent = nullptr);

// The heading of a group of fields: icon, bold title and a divider filling the line.
class ConfigurationGroupHeading : public QWidget {
  Q_OBJECT

 public:
  ConfigurationGroupHeading(const QString &title, kit::Icon icon, QWidget *parent = nullptr);
  // For icons the kit does not draw: painted in the theme's primary colour like the others.
  ConfigurationGroupHeading(const QString &title, kit::IconPainter icon, QWidget *parent = nullptr);

  [[nodiscard]] QString title() const;

 private:
  void build(const QString &title, const QIcon &icon);
  QLabel *m_title = nullptr;
};

}  // namespace veltro::members
