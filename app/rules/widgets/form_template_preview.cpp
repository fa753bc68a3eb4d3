/*
 * Builds the preview panel and redraws it from its members whenever the style, the object or the
 * load state changes: rebuild() drops m_body and makes a new one. When a source is in use,
 * choosing an object or pressing refresh runs load(), which asks m_onPreviewRecord for values and
 * stores an answer or an error before it redraws. Otherwise the values come from the template
 * through previewLocalValues(). Since load() suspends while it waits, m_alive and m_generation
 * decide whether its answer may still touch the panel. openFormTemplatePreview() wraps the panel
 * in a scrolling dialog.
 */
#include "rules/widgets/form_template_preview.h"

#include "foundation/async/guarded.h"
#include "members/services/enterprise_configuration_service.h"
#include "members/utils/configuration_readers.h"
#include "business/widgets/enterprise_object_picker.h"
#include "business/widgets/enterprise_record_fields.h"
#include "kit/app_inline_search.h"
#include "kit/app_style.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/tokens.h"
#include "rules/widgets/rules_editor_support.h"

#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace veltro::rules {

namespace {

using members::configText;

const QString kPreviewFailed = QStringLiteral("预览暂时无法读取，请重试");

}  // namespace

// The arguments are moved into the members, so the body has to read m_template, m_config and
// m_objects instead. A template or config that is not an object becomes {}, which keeps the later
// lookups by key valid.
FormTemplatePreview::FormTemplatePreview(Json templateRow, Json config, QList<Json> objects,
                                         PreviewRecord onPreviewRecord, std::optional<Json> recordRule, QWidget *parent)
    : QWidget(parent),
      m_template(templateRow.is_object() ? std::move(templateRow) : Json::object()),
      m_config(config.is_object() ? std::move(config) : Json::object()),
      m_objects(std::move(objects)),
      m_onPreviewRecord(std::move(onPreviewRecord)),
      m_recordRule(std::move(recordRule)) {
  setObjectName(QStringLiteral("form-template-preview"));
  m_previewObjects = previewObjects(m_template, m_config, m_objects, m_recordRule ? *m_recordRule : Json());
  m_layout = new QVBoxLayout(this);
  m_layout->setContentsMargins(0, 0, 0, 0);
  rebuild();
  // With exactly one object there is nothing to choose, so its values are requested at once. With
  // none or several, m_objectId stays empty until chooseObject().
  if (usesSource() && m_previewObjects.size() == 1) {
    m_objectId = configText(m_previewObjects.first(), "objectId");
    async::runDetached(load());
  }
}

// A suspended load() holds its own copy of this shared flag and tests it on waking, when the
// widget may already be gone.
FormTemplatePreview::~FormTemplatePreview() { *m_alive = false; }

// Without a callback the preview stays local. With one, a record rule is enough by itself; failing
// that, a single field whose source is "automatic" switches the whole form to requested values.
bool FormTemplatePreview::usesSource() const {
  if (!m_onPreviewRecord) return false;
  if (m_recordRule) return true;
  for (const Json &field : members::configRows(m_template.contains("fields") ? m_template["fields"] : Json())) {
    if (configText(field, "source") == u"automatic") return true;
  }
  return false;
}

Json FormTemplatePreview::previewValues() const {
  if (m_preview && m_preview->contains("values") && (*m_preview)["values"].is_object()) return (*m_preview)["values"];
  return previewLocalValues(m_template);
}

// The new fields start again from previewValues(), so text typed in the fill style is not carried
// over.
void FormTemplatePreview::setRecordStyle(bool recordStyle) {
  m_recordStyle = recordStyle;
  rebuild();
}

void FormTemplatePreview::chooseObject(const QString &objectId) {
  m_objectId = objectId;
  rebuild();
  async::runDetached(load());
}

// Requests the values for m_objectId and redraws twice: once with the progress bar, once with the
// result. An id that matches no preview row ends the call before any state changes.
QCoro::Task<> FormTemplatePreview::load() {
  std::optional<Json> object;
  for (const Json &row : m_previewObjects) {
    if (configText(row, "objectId") == m_objectId) {
      object = row;
      break;
    }
  }
  if (!object || m_objectId.isEmpty() || !m_onPreviewRecord) co_return;
  const std::shared_ptr<bool> alive = m_alive;
  // Each request takes the next number. If object A is asked for as 1 and object B as 2, an answer
  // for A that arrives late finds m_generation at 2 and is dropped.
  const int generation = ++m_generation;
  m_loading = true;
  m_error.reset();
  m_preview.reset();
  rebuild();
  std::optional<QString> failure;
  try {
    Json answer = co_await m_onPreviewRecord(m_template, m_objectId, *object);
    // *alive must be tested first, because m_generation belongs to a widget that may have been
    // destroyed during the wait. A superseded request leaves m_loading alone, as the newer one
    // still needs it.
    if (!*alive || generation != m_generation) co_return;
    // Both parts have to be objects for the answer to count, although only "values" is read in
    // this class.
    if (answer.is_object() && answer.contains("formSnapshot") && answer["formSnapshot"].is_object() &&
        answer.contains("values") && answer["values"].is_object()) {
      m_preview = std::move(answer);
    } else {
      failure = QStringLiteral("预览内容不完整");
    }
  } catch (const members::EnterpriseConfigurationApiException &error) {
    failure = members::serviceFailureText(error.message(), error.statusCode(), kPreviewFailed);
  } catch (...) {
    failure = kPreviewFailed;
  }
  // The same test again for the paths that come through a catch block, which skipped the one after
  // the wait.
  if (!*alive || generation != m_generation) co_return;
  m_error = failure;
  m_loading = false;
  rebuild();
}

void FormTemplatePreview::rebuild() {
  // A click on a chip or on refresh reaches this point from inside the old body, so the body may
  // only be deleted later, once the signal has returned. Until then it is still in m_layout, and
  // hiding it keeps it from taking up space.
  if (m_body) {
    m_body->hide();
    m_body->deleteLater();
  }
  m_body = new QWidget(this);
  auto *layout = new QVBoxLayout(m_body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kit::tokens::kSpace10);
  auto *badge = new QLabel(QStringLiteral("填写预览 · 不生成业务记录"), m_body);
  badge->setObjectName(QStringLiteral("preview-badge"));
  kit::setStyleRole(badge, QStringLiteral("badge"));
  layout->addWidget(badge, 0, Qt::AlignLeft);
  if (usesSource()) {
    if (!m_previewObjects.isEmpty()) {
      business::EnterpriseObjectOptions options;
      for (const Json &row : m_previewObjects) options.append({configText(row, "objectId"), row});
      std::optional<QString> selected;
      if (!m_objectId.isEmpty()) selected = m_objectId;
      auto *select = new business::EnterpriseObjectSelect(QStringLiteral("预览设备"), selected, m_objects, options,
                                                          [this](const QString &id) { chooseObject(id); }, {}, m_body);
      select->setObjectName(QStringLiteral("preview-object"));
      layout->addWidget(select);
    } else {
      layout->addWidget(editorText(QStringLiteral("请先为表单对象关联自动记录规则。"), m_body, QStringLiteral("preview-no-objects")));
    }
    if (m_loading) {
      auto *bar = new QProgressBar(m_body);
      bar->setObjectName(QStringLiteral("preview-loading"));
      // An empty range makes Qt show a busy bar without a percentage.
      bar->setRange(0, 0);
      bar->setTextVisible(false);
      bar->setFixedHeight(kit::tokens::kLinearProgressHeight);
      layout->addWidget(bar);
    }
    if (m_error) layout->addWidget(editorError(*m_error, m_body, QStringLiteral("preview-error")));
    if (!m_objectId.isEmpty()) {
      auto *refresh = new kit::Button(QStringLiteral("刷新预览"), kit::ButtonVariant::Text, m_body);
      refresh->setObjectName(QStringLiteral("preview-refresh"));
      refresh->setEnabled(!m_loading);
      connect(refresh, &QPushButton::clicked, this, [this] { async::runDetached(load()); });
      layout->addWidget(refresh, 0, Qt::AlignLeft);
    }
  }
  layout->addWidget(editorText(configText(m_template, "purpose"), m_body, QStringLiteral("preview-purpose")));
  layout->addWidget(editorText(QStringLiteral("第") + configText(m_template, "version", QStringLiteral("1")) +
                                   QStringLiteral("版"),
                               m_body, QStringLiteral("preview-version")));
  auto *styles = new QWidget(m_body);
  auto *flow = new kit::FlowLayout(styles);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const bool record : {true, false}) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, record ? QStringLiteral("记录样式") : QStringLiteral("填写样式"), styles);
    chip->setObjectName(record ? QStringLiteral("preview-record-style") : QStringLiteral("preview-fill-style"));
    chip->setSelected(m_recordStyle == record);
    connect(chip, &QAbstractButton::clicked, this, [this, record] { setRecordStyle(record); });
    flow->addWidget(chip);
  }
  layout->addWidget(styles);
  // With a source, no fields appear until an answer is stored. load() clears m_preview first, so a
  // refresh or a failure never leaves earlier values on show.
  if (!usesSource() || m_preview) {
    business::EnterpriseRecordFields::Parameters parameters;
    Json fields = Json::array();
    for (const Json &field : members::configRows(m_template.contains("fields") ? m_template["fields"] : Json())) {
      fields.push_back(field);
    }
    parameters.fields = std::move(fields);
    parameters.initialValues = previewValues();
    parameters.readOnly = m_recordStyle;
    // Defaults are applied for the local preview only; with a source, the initial values are those
    // of the answer.
    parameters.applyDefaults = !usesSource();
    auto *view = new business::EnterpriseRecordFields(std::move(parameters), {}, m_body);
    view->setObjectName(QStringLiteral("preview-fields"));
    layout->addWidget(view);
  }
  const QString attachment = configText(m_template, "attachmentRequirement");
  if (!attachment.isEmpty()) {
    layout->addWidget(editorText(QStringLiteral("必要附件：") + attachment, m_body, QStringLiteral("preview-attachment")));
  }
  m_layout->addWidget(m_body);
}

QCoro::Task<> openFormTemplatePreview(QWidget *parent, Json templateRow, Json config, QList<Json> objects,
                                      PreviewRecord onPreviewRecord, std::optional<Json> recordRule) {
  auto *dialog = new kit::Dialog(parent);
  dialog->setObjectName(QStringLiteral("form-template-preview-dialog"));
  // The name has to be read before templateRow is moved into the preview below.
  const QString name = configText(templateRow, "name");
  dialog->setTitle(name.isEmpty() ? QStringLiteral("填写预览") : name);
  auto *scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  // The preview is created without a parent because QScrollArea::setWidget() takes ownership of
  // it.
  scroll->setWidget(new FormTemplatePreview(std::move(templateRow), std::move(config), std::move(objects),
                                            std::move(onPreviewRecord), std::move(recordRule)));
  scroll->setMinimumSize(kit::tokens::kFormTemplatePreviewScrollMinWidth,
                         kit::tokens::kFormTemplatePreviewScrollMinHeight);
  dialog->setContent(scroll);
  dialog->addAction(QStringLiteral("返回设置"), QStringLiteral("form-template-preview-close"), QDialog::Rejected);
  co_await kit::DialogHost::exec(dialog);
}

}  // namespace veltro::rules
