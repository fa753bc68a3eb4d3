/*
 * Builds two dialogs, one for describing a new object on a site plan and one for choosing a PDF
 * page, both run through a coroutine `ask`. In the editor, typed text goes from the form fields
 * through `input()` into `checkSitePlanArea`, which yields field errors, an overall message or a
 * finished Json object. `save` shows the first two and leaves the dialog open, or stores the
 * object and accepts. The same key strings index `m_fields` and the error table, so a renamed key
 * must change in both. Results go into a member before `accept()`, because `ask` reads them once
 * the dialog has finished.
 */
#include "inspection/widgets/site_plan_area_editor.h"

#include "kit/app_dropdown.h"
#include "kit/app_style.h"
#include "kit/dialog_host.h"
#include "kit/fit_scroll_area.h"
#include "kit/form_field.h"
#include "kit/keyboard.h"
#include "kit/snack_bar.h"
#include "kit/tokens.h"
#include "kit/unsaved_changes_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::inspection {

namespace {

std::optional<double> number(const QString &text) {
  bool ok = false;
  const double value = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "请输入<lower>～<upper>", the upper bound cut to a whole number.
QString rangeText(int lower, double upper) {
  // The cut affects the hint alone: on a canvas 1000.7 wide the text says 1000, while the check
  // still compares with 1000.7 and accepts 1000.5.
  return QStringLiteral("请输入%1～%2").arg(lower).arg(static_cast<qint64>(std::trunc(upper)));
}

}  // namespace

// Works in stages: the single fields, then the fit on the canvas, then the object. A stage runs
// only when the one before it passed, so a result carries errors, a message or an object, never
// two of them.
SitePlanAreaCheck checkSitePlanArea(const SitePlanAreaInput &input, double canvasWidth, double canvasHeight) {
  SitePlanAreaCheck check;
  const bool outlet = input.kind == u"outlet";
  if (input.name.trimmed().isEmpty()) check.errors.insert(QStringLiteral("name"), QStringLiteral("请填写名称"));
  // The diameter counts for an outlet only, so text left in its hidden field cannot refuse an area
  // or a facility.
  if (outlet) {
    const std::optional<double> diameter = number(input.diameter);
    if (!diameter || *diameter <= 0 || *diameter > 4096)
      check.errors.insert(QStringLiteral("diameter"), QStringLiteral("请输入大于0且不超过4096的直径"));
  }
  const auto ranged = [&](const char *key, const QString &text, int lower, double upper) -> double {
    const std::optional<double> value = number(text);
    if (!value || *value < lower || *value > upper) {
      check.errors.insert(QString::fromLatin1(key), rangeText(lower, upper));
      // A filler value: the error just inserted makes the function return before any sum or object
      // uses it.
      return 0;
    }
    return *value;
  };
  const double x = ranged("x", input.x, 0, canvasWidth);
  const double y = ranged("y", input.y, 0, canvasHeight);
  const double width = ranged("width", input.width, 80, canvasWidth);
  const double height = ranged("height", input.height, 60, canvasHeight);
  if (!check.errors.isEmpty()) return check;
  // Each value can be within its own range while the object still sticks out. On a canvas 1000
  // wide, x = 900 and width = 160 both pass alone, but 900 + 160 = 1060 is refused. An object that
  // ends exactly on the edge is accepted.
  if (x + width > canvasWidth || y + height > canvasHeight) {
    check.message = QString::fromUtf16(kSitePlanAreaOutsideText);
    return check;
  }
  Json object{{"x", x}, {"y", y}, {"width", width}, {"height", height}, {"name", json::str(input.name.trimmed())}};
  // Parsing the diameter again cannot come back empty here, since a bad one has already caused the
  // return on errors.
  if (outlet) object["visual3d"] = Json{{"model", "outlet"}, {"diameter", *number(input.diameter)}};
  object["kind"] = json::str(input.kind);
  object["type"] = "custom";
  object["color"] = QColor(kit::tokens::kSitePlanAreaEditorAreaColor).name().toStdString();
  check.object = std::move(object);
  return check;
}

SitePlanAreaEditor::SitePlanAreaEditor(double canvasWidth, double canvasHeight, const QString &kind, QWidget *parent)
    : kit::Dialog(parent), m_canvasWidth(canvasWidth), m_canvasHeight(canvasHeight), m_kind(kind) {
  setObjectName(QStringLiteral("site-plan-area-editor"));
  setTitle(QStringLiteral("补充图上对象"));
  setFixedWidth(kit::tokens::kSitePlanAreaEditorWidth);
  const SitePlanAreaInput initial;
  auto *content = new QWidget;
  auto *column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace12);
  // Makes a field and registers it in `m_fields` under the key that `checkSitePlanArea` uses for
  // its errors. The input hint steers on-screen keyboards but does not stop other characters from
  // being typed, so the text still has to be parsed on saving.
  const auto field = [this](const char *key, const QString &label, const QString &text) {
    auto *f = new kit::FormField(QStringLiteral("site-plan-area-") + QString::fromLatin1(key), label);
    f->setText(text);
    f->input()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_fields.insert(QString::fromLatin1(key), f);
    return f;
  };
  kit::FormField *name = field("name", QStringLiteral("名称"), initial.name);
  name->input()->setInputMethodHints(Qt::ImhNone);
  name->input()->setMaxLength(80);
  column->addWidget(name);
  m_kindField = new kit::AppDropdownButtonFormField(
      {{QStringLiteral("area"), QStringLiteral("区域")},
       {QStringLiteral("facility"), QStringLiteral("设施")},
       {QStringLiteral("outlet"), QStringLiteral("排放口")}},
      [this](const QVariant &value) { setKind(value.toString()); }, kind, content);
  m_kindField->setObjectName(QStringLiteral("site-plan-area-kind"));
  m_kindField->setDecoration({QStringLiteral("对象类别"), {}, {}});
  column->addWidget(m_kindField);
  auto *note = new QLabel(QStringLiteral("位置和大小采用画布坐标，不代表实际米数。"), content);
  note->setObjectName(QStringLiteral("site-plan-area-note"));
  note->setWordWrap(true);
  kit::setTextStyle(note, kit::TextRole::BodySmall);
  kit::setTextColor(note, QStringLiteral("onSurfaceVariant"));
  column->addWidget(note);
  column->addWidget(field("diameter", QStringLiteral("烟囱直径（画布单位）"), initial.diameter));
  const auto pair = [&](kit::FormField *left, kit::FormField *right) {
    auto *row = new QHBoxLayout;
    row->setSpacing(kit::tokens::kSpace12);
    row->addWidget(left, 1);
    row->addWidget(right, 1);
    column->addLayout(row);
  };
  pair(field("x", QStringLiteral("水平位置"), initial.x), field("y", QStringLiteral("垂直位置"), initial.y));
  pair(field("width", QStringLiteral("宽度"), initial.width), field("height", QStringLiteral("高度"), initial.height));
  // Must follow the creation of the last field, as it connects what `m_fields` holds at this
  // moment.
  for (kit::FormField *f : std::as_const(m_fields)) connect(f, &kit::FormField::submitted, this, &SitePlanAreaEditor::save);
  setContent(new kit::FitScrollArea(content));
  addAction(kit::texts::cancel(), QStringLiteral("site-plan-area-cancel"), QDialog::Rejected);
  QPushButton *saveButton =
      addButton(kit::texts::save(), QStringLiteral("site-plan-area-save"), QStringLiteral("filled"));
  connect(saveButton, &QPushButton::clicked, this, &SitePlanAreaEditor::save);
  // Sets the first visibility of the diameter field, which the lookup in `setKind` needs to find
  // in `m_fields` already.
  setKind(kind);
  // A typed object is asked about before the window closes.
  kit::registerUnsavedDialog(this, [this, initialKind = kind] {
    // Compares the raw texts with the defaults, so "0.0" in place of "0" already counts as a
    // change. The kind is compared with the one the dialog was opened with, because that need not
    // be the default "area".
    const SitePlanAreaInput now = input();
    const SitePlanAreaInput initial;
    return now.name != initial.name || now.kind != initialKind || now.x != initial.x || now.y != initial.y ||
           now.width != initial.width || now.height != initial.height || now.diameter != initial.diameter;
  });
}

void SitePlanAreaEditor::setKind(const QString &kind) {
  m_kind = kind;
  // The diameter keeps its text while it is hidden.
  m_fields.value(QStringLiteral("diameter"))->setVisible(kind == u"outlet");
}

SitePlanAreaInput SitePlanAreaEditor::input() const {
  SitePlanAreaInput in;
  in.name = m_fields.value(QStringLiteral("name"))->text();
  in.kind = m_kind;
  in.x = m_fields.value(QStringLiteral("x"))->text();
  in.y = m_fields.value(QStringLiteral("y"))->text();
  in.width = m_fields.value(QStringLiteral("width"))->text();
  in.height = m_fields.value(QStringLiteral("height"))->text();
  in.diameter = m_fields.value(QStringLiteral("diameter"))->text();
  return in;
}

void SitePlanAreaEditor::save() {
  const SitePlanAreaCheck check = checkSitePlanArea(input(), m_canvasWidth, m_canvasHeight);
  // Goes through all fields, not just the refused ones: a key without an error yields an empty
  // string, which clears the message left by an earlier attempt.
  for (auto it = m_fields.cbegin(); it != m_fields.cend(); ++it) (*it)->setError(check.errors.value(it.key()));
  // The first refused field, in the order the dialog shows them, takes the focus.
  for (const char *key : {"name", "x", "y", "width", "height", "diameter"}) {
    kit::FormField *field = m_fields.value(QString::fromLatin1(key));
    if (field && field->isVisible() && !field->error().isEmpty()) {
      kit::revealAndFocus(field->input());
      break;
    }
  }
  if (!check.message.isEmpty()) kit::showSnackBar(this, check.message);
  // Covers both refusals, field errors and an object outside the canvas; the dialog stays open
  // with its texts.
  if (!check.object) return;
  m_object = check.object;
  accept();
}

QCoro::Task<std::optional<Json>> SitePlanAreaEditor::ask(QWidget *from, double canvasWidth, double canvasHeight,
                                                         QString kind) {
  // The dialog is a child of `from` and can be destroyed with it while the coroutine is suspended.
  // The QPointer then turns null, and the caller gets no object. `kind` is taken by value so that
  // the coroutine owns its copy.
  QPointer<SitePlanAreaEditor> dialog(new SitePlanAreaEditor(canvasWidth, canvasHeight, kind, from));
  const int code = co_await kit::DialogHost::exec(dialog);
  // Read right away: the host deletes the dialog later.
  if (code != QDialog::Accepted || !dialog) co_return std::nullopt;
  co_return dialog->object();
}

std::optional<int> sitePlanPageNumber(const QString &text) {
  bool ok = false;
  // `toInt` fails on fractions, empty text and numbers beyond the range of int: " 12 " gives 12,
  // while "3.5" gives none.
  const int page = text.trimmed().toInt(&ok);
  if (!ok || page <= 0) return std::nullopt;
  return page;
}

SitePlanPageDialog::SitePlanPageDialog(QWidget *parent) : kit::Dialog(parent) {
  setObjectName(QStringLiteral("site-plan-page-dialog"));
  setTitle(QStringLiteral("识别哪一页平面图？"));
  m_field = new kit::FormField(QStringLiteral("site-plan-page"), QStringLiteral("PDF页码"),
                               QStringLiteral("请输入包含平面图的页码"));
  m_field->input()->setInputMethodHints(Qt::ImhDigitsOnly);
  connect(m_field, &kit::FormField::submitted, this, &SitePlanPageDialog::start);
  setContent(m_field);
  addAction(kit::texts::cancel(), QStringLiteral("site-plan-page-cancel"), QDialog::Rejected);
  // This local hides the method `start` inside the constructor, hence the qualified
  // `&SitePlanPageDialog::start` in the connection.
  QPushButton *start = addButton(QStringLiteral("开始识别"), QStringLiteral("site-plan-page-start"), QStringLiteral("filled"));
  connect(start, &QPushButton::clicked, this, &SitePlanPageDialog::start);
  m_field->input()->setFocus();
}

void SitePlanPageDialog::start() {
  const std::optional<int> page = sitePlanPageNumber(m_field->text());
  if (!page) return;
  m_page = page;
  accept();
}

QCoro::Task<std::optional<int>> SitePlanPageDialog::ask(QWidget *from) {
  QPointer<SitePlanPageDialog> dialog(new SitePlanPageDialog(from));
  const int code = co_await kit::DialogHost::exec(dialog);
  // `start` sets the page before accepting, so an accepted dialog has one; the null check covers a
  // dialog destroyed along with `from` during the wait.
  if (code != QDialog::Accepted || !dialog) co_return std::nullopt;
  co_return dialog->page();
}

}  // namespace veltro::inspection
