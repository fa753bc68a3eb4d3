/*
 * Checks and builds the information block of a layout drawing, shows a scene view full screen, and
 * edits the block in a dialog. The page takes the view in, registers with the window chrome in its
 * constructor or on a later show, and sends the back button, the chrome's callback and Escape
 * through closePage(). The editor fills its inputs from the block and remembers their texts;
 * save() must run the checks before enterpriseDrawingBlock() turns the texts into a block. edit()
 * joins the editor to a dialog, an unsaved-input guard and a local copy, and returns the block or
 * nothing.
 */
#include "business/widgets/enterprise_drawing_page.h"

#include "devices/models/smart_json.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/fit_scroll_area.h"
#include "kit/icons.h"
#include "kit/navigator.h"
#include "kit/route.h"
#include "kit/theme.h"
#include "kit/tokens.h"
#include "kit/unsaved_input_guard.h"
#include "shell/widgets/desktop_window_chrome.h"
#include "shell/widgets/desktop_window_frame.h"

#include <QDate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include "foundation/text/shared_texts.h"

namespace veltro::business {

using devices::smartFind;
using devices::smartRows;

std::optional<QString> enterpriseDrawingDateError(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  // The shape and the calendar are tested separately: 2026-02-30 fits the pattern but is no valid
  // day, while the pattern insists on ASCII digits and on two-digit months and days.
  static const QRegularExpression shape(QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}\\z"));
  const QDate date = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
  if (!shape.match(trimmed).hasMatch() || !date.isValid() || date.toString(Qt::ISODate).left(10) != trimmed)
    return QStringLiteral("请输入有效日期，例如2026-10-31");
  return std::nullopt;
}

std::optional<QString> enterpriseDrawingAngleError(const QString &text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  bool ok = false;
  const double value = trimmed.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0 || value >= 360) return QStringLiteral("请输入0至小于360的角度");
  return std::nullopt;
}

Json enterpriseDrawingBlock(const Json &initial, const QString &title, const QString &number, const QString &date,
                            const QString &scale, const QString &northAngle, const QString &legend) {
  Json block = initial.is_object() ? initial : Json::object();
  // These four are written even when blank, so clearing an input replaces the stored value instead
  // of leaving the old one.
  block["title"] = json::str(title.trimmed());
  block["number"] = json::str(number.trimmed());
  block["date"] = json::str(date.trimmed());
  block["scale"] = json::str(scale.trimmed());
  // The editor shows only the labels of the legend, so the colours are recovered from the old
  // entries by label. With an old entry A in #ff0000 and the lines "A", "" and "B", the result is
  // A in #ff0000 and B in the default colour. A renamed label counts as new and gets the default.
  const Json *oldLegend = smartFind(initial, "legend");
  const Json oldEntries = smartRows(oldLegend ? *oldLegend : Json());
  Json entries = Json::array();
  for (const QString &line : legend.split(u'\n')) {
    const QString label = line.trimmed();
    if (label.isEmpty()) continue;
    QString color = QColor(kit::tokens::kEnterpriseDrawingPageLegendDefault).name();
    for (const Json &entry : oldEntries) {
      const Json *old = smartFind(entry, "label");
      // The first old entry with this label decides: the search ends there even when it has no
      // colour, and the default then stays. Two lines with the same label get the same colour.
      if (!old || json::textOf(*old) != label) continue;
      const Json *kept = smartFind(entry, "color");
      if (kept && !kept->is_null() && !json::textOf(*kept).isEmpty()) color = json::textOf(*kept);
      break;
    }
    entries.push_back(Json{{"label", json::str(label)}, {"color", json::str(color)}});
  }
  block["legend"] = entries;
  const QString angle = northAngle.trimmed();
  block["northAngle"] = angle.isEmpty() ? Json() : Json(angle.toDouble());
  return block;
}

// ---- page ----

EnterpriseDrawingPage::EnterpriseDrawingPage(QString title, QWidget *view, shell::DesktopWindowChrome *chrome, QWidget *parent)
    : QWidget(parent), m_view(view) {
  setObjectName(QStringLiteral("enterprise-drawing-page"));
  // The page paints its own background, so what lies beneath it does not show through.
  setAutoFillBackground(true);
  const kit::Theme &theme = kit::Theme::current();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto *bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("drawing-page-bar"));
  auto *row = new QHBoxLayout(bar);
  row->setContentsMargins(kit::tokens::kSpace8, kit::tokens::kSpace4, kMargin, kit::tokens::kSpace4);
  auto *back = new QToolButton(bar);
  back->setObjectName(QStringLiteral("drawing-exit-fullscreen"));
  back->setToolTip(kit::texts::back());
  back->setAccessibleName(kit::texts::back());
  back->setAutoRaise(true);
  back->setIcon(kit::lineIcon(kit::Icon::ArrowBack, theme.colors().onSurface, 24));
  back->setIconSize(QSize(24, 24));
  connect(back, &QToolButton::clicked, this, &EnterpriseDrawingPage::closePage);
  row->addWidget(back);
  auto *label = new QLabel(bar);
  label->setObjectName(QStringLiteral("drawing-page-title"));
  label->setFont(theme.font(kit::TextRole::TitleMedium));
  // The title is elided at 2000 pixels, and the Ignored policy below lets the label shrink under
  // its text width, so a long title cannot force the page wide. The tooltip keeps the whole title.
  label->setText(label->fontMetrics().elidedText(title, Qt::ElideRight, 2000));
  label->setToolTip(title);
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(label, 1);
  column->addWidget(bar);
  if (m_view) {
    // The page becomes the view's parent and so its owner: the view is deleted with the page
    // unless it is given another parent first.
    m_view->setParent(this);
    // The view's toolbar starts at its own left edge; the page keeps it off the window's.
    auto *body = new QVBoxLayout;
    body->setContentsMargins(kMargin, 0, kMargin, kMargin);
    body->addWidget(m_view);
    column->addLayout(body, 1);
  }
  if (chrome) registerWith(chrome);
}

EnterpriseDrawingPage::~EnterpriseDrawingPage() {
  // The pointer is null when the chrome was destroyed before the page, and there is then nothing
  // to remove.
  if (m_chrome) m_chrome->removeDetail(this);
}

void EnterpriseDrawingPage::registerWith(shell::DesktopWindowChrome *chrome) {
  // One registration at a time: showEvent() can run repeatedly, and the destructor removes the
  // page from the single chrome held here.
  if (m_chrome || !chrome) return;
  m_chrome = chrome;
  // The callback holds the page weakly, so a call that comes after the page is gone does nothing.
  QPointer<EnterpriseDrawingPage> self(this);
  m_chrome->addDetail(this, [self] {
    if (self) self->closePage();
  });
}

void EnterpriseDrawingPage::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (m_chrome) return;
  // The page may get its final parents only after construction, so the search upwards waits for
  // the show. The nearest frame wins; when there is none, nothing is registered and the next show
  // tries again.
  for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
    if (auto *frame = qobject_cast<shell::DesktopWindowFrame *>(w)) {
      registerWith(&frame->chrome());
      return;
    }
  }
}

void EnterpriseDrawingPage::keyPressEvent(QKeyEvent *event) {
  // The keypad flag is masked out before the comparison. Escape with Shift, Ctrl or another
  // modifier goes to the base class.
  if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    event->accept();
    closePage();
    return;
  }
  QWidget::keyPressEvent(event);
}

void EnterpriseDrawingPage::closePage() {
  kit::Navigator *navigator = kit::Navigator::of(this);
  if (!navigator) return;
  kit::Route *route = kit::Route::of(this);
  // maybePop() acts on the top route and may leave it open. When another route lies above this
  // page, popping would reach that one instead, so the page's own route is taken out of the stack
  // directly.
  if (route && navigator->currentRoute() == route) navigator->maybePop();
  else if (route) navigator->removeRoute(route);
}

// ---- editor ----

EnterpriseDrawingMetadataEditor::EnterpriseDrawingMetadataEditor(Json initial, QWidget *parent)
    : QWidget(parent), m_initial(initial.is_object() ? std::move(initial) : Json::object()) {
  setObjectName(QStringLiteral("drawing-meta-form"));
  const kit::Theme &theme = kit::Theme::current();
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kit::tokens::kSpace16);
  const auto textOf = [this](const char *key) {
    // A missing key and a null both open as an empty input; other values, such as a numeric angle,
    // are shown as text.
    const Json *value = smartFind(m_initial, key);
    return value && !value->is_null() ? json::textOf(*value) : QString();
  };
  // Builds one captioned input and appends it to the column, so the order of the calls below is
  // the order on screen. The key selects the value and also forms the object name. Passing `error`
  // adds a message label that starts hidden and takes up room only while save() shows it.
  const auto field = [&](const char *key, const QString &caption, const QString &hint, QLabel **error) -> QLineEdit * {
    auto *box = new QWidget(this);
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(kit::tokens::kSpace4);
    auto *label = new QLabel(caption, box);
    inner->addWidget(label);
    auto *input = new QLineEdit(textOf(key), box);
    input->setObjectName(QStringLiteral("drawing-meta-") + QString::fromLatin1(key));
    input->setAccessibleName(caption);
    label->setBuddy(input);
    inner->addWidget(input);
    if (!hint.isEmpty()) {
      auto *hintLabel = new QLabel(hint, box);
      hintLabel->setFont(theme.font(kit::TextRole::BodySmall));
      inner->addWidget(hintLabel);
    }
    if (error) {
      *error = new QLabel(box);
      (*error)->setObjectName(QStringLiteral("drawing-meta-") + QString::fromLatin1(key) + QStringLiteral("-error"));
      QPalette palette = (*error)->palette();
      palette.setColor(QPalette::WindowText, theme.colors().error);
      (*error)->setPalette(palette);
      (*error)->hide();
      inner->addWidget(*error);
    }
    column->addWidget(box);
    return input;
  };
  m_title = field("title", QStringLiteral("图名"), {}, nullptr);
  m_number = field("number", QStringLiteral("图号"), {}, nullptr);
  m_date = field("date", QStringLiteral("绘制日期（YYYY-MM-DD）"), {}, &m_dateError);
  m_scale = field("scale", QStringLiteral("比例说明"), {}, nullptr);
  m_angle = field("northAngle", QStringLiteral("北向角度（顺时针，0°为图面向上）"), QStringLiteral("未知时留空，不显示方向标"), &m_angleError);
  auto *legendLabel = new QLabel(QStringLiteral("图例说明"), this);
  column->addWidget(legendLabel);
  QStringList labels;
  const Json *legend = smartFind(m_initial, "legend");
  if (legend && legend->is_array()) {
    // One line for each entry that is an object. An entry without a label opens as a blank line,
    // which enterpriseDrawingBlock() drops on save.
    for (const Json &entry : *legend) {
      if (!entry.is_object()) continue;
      const Json *label = smartFind(entry, "label");
      labels << (label && !label->is_null() ? json::textOf(*label) : QString());
    }
  }
  m_legend = new QPlainTextEdit(labels.join(u'\n'), this);
  m_legend->setObjectName(QStringLiteral("drawing-meta-legend"));
  m_legend->setAccessibleName(QStringLiteral("图例说明"));
  m_legend->setFixedHeight(m_legend->fontMetrics().lineSpacing() * 3 + kit::tokens::kTextEditFramePadding);
  legendLabel->setBuddy(m_legend);
  column->addWidget(m_legend);
  // The baseline is read back from the inputs rather than from the block, so isChanged() compares
  // texts of the same form. It has to follow the filling of all inputs, or a freshly opened editor
  // would already count as changed.
  m_loadedTexts = texts();
  for (QLineEdit *line : {m_title, m_number, m_date, m_scale, m_angle})
    connect(line, &QLineEdit::textChanged, this, &EnterpriseDrawingMetadataEditor::edited);
  connect(m_legend, &QPlainTextEdit::textChanged, this, &EnterpriseDrawingMetadataEditor::edited);
}

namespace {

// The order is that of texts(), and the first five also match the inputs listed in restoreTyped().
// Moving a key in one place alone would store a text under another field's name.
constexpr const char *kTypedKeys[] = {"title", "number", "date", "scale", "northAngle", "legend"};

}  // namespace

Json EnterpriseDrawingMetadataEditor::typed() const {
  Json out = Json::object();
  const QStringList now = texts();
  // The text goes in untrimmed and unchecked, so a half-typed date such as "2026-1" is kept too.
  for (int i = 0; i < now.size(); ++i) out[kTypedKeys[i]] = now.at(i).toStdString();
  return out;
}

void EnterpriseDrawingMetadataEditor::restoreTyped(const Json &kept) {
  if (!kept.is_object()) return;
  const auto text = [&kept](const char *key) -> std::optional<QString> {
    // A key that is missing or not a string leaves its input alone, so a partial copy restores
    // what it has. An empty string does clear the input.
    if (!kept.contains(key) || !kept[key].is_string()) return std::nullopt;
    return json::qstr(kept[key].get<std::string>());
  };
  QLineEdit *lines[] = {m_title, m_number, m_date, m_scale, m_angle};
  // Setting a different text emits edited() just as typing does, while m_loadedTexts stays at the
  // opened block, so restored input counts as changed.
  for (int i = 0; i < 5; ++i)
    if (const std::optional<QString> value = text(kTypedKeys[i])) lines[i]->setText(*value);
  if (const std::optional<QString> legend = text("legend")) m_legend->setPlainText(*legend);
}

QStringList EnterpriseDrawingMetadataEditor::texts() const {
  return {m_title->text(), m_number->text(), m_date->text(), m_scale->text(), m_angle->text(), m_legend->toPlainText()};
}

// Comparing texts instead of keeping a flag means that typing something and taking it back leaves
// the editor unchanged. Added spaces do count, although saving trims them.
bool EnterpriseDrawingMetadataEditor::isChanged() const { return texts() != m_loadedTexts; }

std::optional<Json> EnterpriseDrawingMetadataEditor::save() {
  // Both checks run before either result is acted on, so two bad inputs show their messages
  // together. A check that now passes hides the message of an earlier try.
  const std::optional<QString> dateError = enterpriseDrawingDateError(m_date->text());
  const std::optional<QString> angleError = enterpriseDrawingAngleError(m_angle->text());
  m_dateError->setText(dateError.value_or(QString()));
  m_dateError->setVisible(dateError.has_value());
  m_angleError->setText(angleError.value_or(QString()));
  m_angleError->setVisible(angleError.has_value());
  if (dateError || angleError) return std::nullopt;
  return enterpriseDrawingBlock(m_initial, m_title->text(), m_number->text(), m_date->text(), m_scale->text(), m_angle->text(),
                                m_legend->toPlainText());
}

// Everything is wired up before the single wait. The dialog and its children may be gone after it,
// so the guard is reached only through a QPointer from there on.
QCoro::Task<std::optional<Json>> EnterpriseDrawingMetadataEditor::edit(QWidget *from, Json initial, QString copyKey) {
  auto *dialog = new kit::Dialog(from);
  dialog->setObjectName(QStringLiteral("drawing-meta-dialog"));
  dialog->setTitle(QStringLiteral("图纸信息"));
  auto *editor = new EnterpriseDrawingMetadataEditor(std::move(initial));
  // The dialog grows with its form and scrolls only when the window is too low.
  auto *scroll = new kit::FitScrollArea(editor);
  dialog->setContent(scroll);
  dialog->setFixedWidth(kit::tokens::kEnterpriseDrawingPageDialogWidth);
  dialog->addAction(kit::texts::cancel(), QStringLiteral("drawing-meta-cancel"), QDialog::Rejected);
  QPushButton *save =
      dialog->addButton(kit::texts::save(), QStringLiteral("drawing-meta-save"), QStringLiteral("filled"));
  // A changed block is asked about before the dialog or the window closes, and its texts stay on
  // this computer until the caller saw the service take them.
  auto *guard = new kit::UnsavedInputGuard(dialog);
  dialog->setUnsavedGuard(guard);
  // The guard's functions hold the editor weakly: without it the copy is an empty object,
  // restoring does nothing and no change is reported.
  const QPointer<EnterpriseDrawingMetadataEditor> held(editor);
  guard->setLocalCopy({std::move(copyKey), [held] { return held ? held->typed() : Json::object(); },
                       [held](const Json &kept) {
                         if (held) held->restoreTyped(kept);
                       }});
  QObject::connect(editor, &EnterpriseDrawingMetadataEditor::edited, guard,
                   [guard, held] { guard->setUnsaved(held && held->isChanged()); });
  QObject::connect(save, &QPushButton::clicked, dialog, [dialog, editor] {
    // A failed check leaves the dialog open with its messages. The block travels as compact JSON
    // text, which fits a QVariant as a plain QString, and is parsed again after the wait.
    if (std::optional<Json> block = editor->save()) kit::DialogHost::finish(dialog, QVariant::fromValue(json::dumpCompactText(*block)));
  });
  const QPointer<kit::UnsavedInputGuard> kept(guard);
  const QVariant value = co_await kit::DialogHost::execForValue(dialog);
  if (kept) {
    // Handed over, not yet confirmed: on disk before the caller sends it. From here the copy is the
    // caller's to drop, so the dialog going later leaves it alone.
    kept->keepLocalCopy();
    // The copy is detached only after the write above, which needs the functions that read the
    // inputs.
    kept->setLocalCopy({});
    kept->confirmed();
  }
  // A close without a text value, such as cancelling, yields no block.
  if (!value.isValid() || value.typeId() != QMetaType::QString) co_return std::nullopt;
  co_return json::parse(value.toString());
}

}  // namespace veltro::business
