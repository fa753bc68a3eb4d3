/*
 * Builds the requirements editor as a column of blocks that mirrors a model. An edit in a block
 * goes to the model through the block's handle, and the model's row signals then come back to the
 * column, which inserts, deletes or refreshes blocks. A handle stays fixed for the life of its
 * block, while the row number is passed in again at every refresh, so a block keeps editing its
 * own requirement after rows above it come or go.
 */
#include "business/widgets/enterprise_monitoring_requirements.h"

#include "business/models/enterprise_monitoring_requirements_model.h"
#include "records/models/enterprise_business_rows.h"
#include "records/models/enterprise_form_values.h"
#include "business/widgets/enterprise_business_ui.h"
#include "business/widgets/enterprise_entry_controls.h"
#include "business/widgets/enterprise_object_picker.h"
#include "kit/app_inline_search.h"
#include "kit/button.h"
#include "kit/form_field.h"
#include "kit/icons.h"
#include "kit/theme.h"
#include "kit/tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace veltro::business {

namespace {

// "objectId" is asked for before "id": an object with objectId "A" and id "7" is keyed "A", the
// value that requirements store under "objectId".
QString objectKeyOf(const Json &object) {
  const Json *id = json::firstNonNull(object, {"objectId", "id"});
  return records::textOrEmpty(id);
}

// The shown date of a stored requirement date: the date part of its display form.
QString shownDate(const QString &stored) {
  return records::enterpriseDatePart(records::enterpriseFormDisplayDateTime(stored));
}

}  // namespace

// One requirement's block; it follows its row by handle.
class RequirementBlock : public QWidget {
 public:
  RequirementBlock(EnterpriseMonitoringRequirementsModel *model, quint64 handle,
                   const EnterpriseMonitoringRequirements::Options &options, QWidget *parent)
      : QWidget(parent), m_model(model), m_handle(handle), m_options(options) {
    // The row is used at once to read the requirement, so the handle must be live in the model
    // here. The column takes it from handleAt() just before.
    const int row = model->rowOf(handle);
    const Json &requirement = model->requirement(row);
    // Read once: the object names and field keys below are built from it and are not renamed
    // later.
    m_id = records::textOrEmpty(json::find(requirement, "id"));
    setObjectName(QStringLiteral("monitoring-requirement-") + m_id);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kit::tokens::kSpace8);

    auto *top = new QHBoxLayout;
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("monitoring-requirement-heading"));
    QFont font = kit::Theme::current().font(kit::TextRole::TitleSmall);
    font.setWeight(QFont::DemiBold);
    m_heading->setFont(font);
    top->addWidget(m_heading, 1);
    if (options.editable) {
      QToolButton *remove = kit::makeCloseButton(QStringLiteral("monitoring-requirement-remove-") + m_id,
                                                 QStringLiteral("移除此项"), this);
      connect(remove, &QToolButton::clicked, this, [this] {
        if (m_model) m_model->remove(m_handle);
      });
      top->addWidget(remove);
    }
    layout->addLayout(top);

    // Objects sharing a key become one choice: the later object's data wins but the first one's
    // place is kept. Keys A, B, A give A (with the third object's data), then B.
    for (const Json &object : options.objects) {
      const QString key = objectKeyOf(object);
      bool replaced = false;
      for (EnterpriseObjectOption &existing : m_choices) {
        if (existing.id == key) {
          existing.row = object;
          replaced = true;
        }
      }
      if (!replaced) m_choices.append({key, object});
    }
    // Stays empty when the editor is read-only, so a pick has no way into the model.
    EnterpriseObjectSelect::ChangeCallback onChanged;
    if (options.editable) {
      onChanged = [this](const QString &id) {
        if (m_model) m_model->setObjectId(m_handle, id);
      };
    }
    m_object = new EnterpriseObjectSelect(QStringLiteral("监测对象"), selectedObject(requirement), options.rows, m_choices,
                                          onChanged, {}, this);
    m_object->setObjectName(QStringLiteral("monitoring-requirement-object-") + m_id);
    layout->addWidget(m_object);

    auto *metrics = new kit::FormField(m_id + QStringLiteral(":metrics"), QStringLiteral("应测指标（用顿号分隔）"), {}, this);
    // The text is set before the signal is connected, so filling the field cannot write back into
    // the model.
    metrics->setText(EnterpriseMonitoringRequirementsModel::metricsText(requirement));
    metrics->input()->setReadOnly(!options.editable);
    connect(metrics, &kit::FormField::edited, this, [this, metrics] {
      if (m_model) m_model->setMetricsText(m_handle, metrics->text());
    });
    layout->addWidget(metrics);

    m_start = dateRow(QStringLiteral("periodStart"), QStringLiteral("本期开始日期"));
    layout->addWidget(m_start);

    auto *count = new kit::FormField(m_id + QStringLiteral(":count"), QStringLiteral("本期应测次数"), {}, this);
    count->setText(EnterpriseMonitoringRequirementsModel::countText(requirement));
    // The hint steers input methods such as on-screen keyboards and is no validator:
    // setCountText() gets the text as it stands.
    count->input()->setInputMethodHints(Qt::ImhDigitsOnly);
    count->input()->setReadOnly(!options.editable);
    connect(count, &kit::FormField::edited, this, [this, count] {
      if (m_model) m_model->setCountText(m_handle, count->text());
    });
    layout->addWidget(count);

    m_due = dateRow(QStringLiteral("dueAt"), QStringLiteral("应完成期限"));
    layout->addWidget(m_due);
    // Comes last because it writes to the heading, the object picker and both date controls, which
    // must exist by then.
    update(row);
  }

  [[nodiscard]] quint64 handle() const { return m_handle; }

  // Refreshes the block from its current row; a negative row or a destroyed model leaves it
  // unchanged. Metrics and count are left out on purpose of typing: rewriting them could disturb
  // the text and cursor under the user's hands. A change to those two made elsewhere therefore
  // shows only once the block is rebuilt. The name hides QWidget::update() for callers of this
  // class.
  void update(int row) {
    if (!m_model || row < 0) return;
    const Json &requirement = m_model->requirement(row);
    m_heading->setText(QStringLiteral("第 %1 项").arg(row + 1));
    m_object->setSelectedId(selectedObject(requirement));
    m_start->setText(records::textOrEmpty(json::find(requirement, "periodStart")));
    m_due->setText(records::textOrEmpty(json::find(requirement, "dueAt")));
  }

 private:
  // Gives no selection for an empty id or one that is not among the choices. The stored id is not
  // touched by this lookup.
  std::optional<QString> selectedObject(const Json &requirement) const {
    const QString id = records::textOrEmpty(json::find(requirement, "objectId"));
    for (const EnterpriseObjectOption &choice : m_choices) {
      if (!id.isEmpty() && choice.id == id) return id;
    }
    return std::nullopt;
  }

  // `key` serves twice: as the control's key suffix (id "r1" gives "r1:periodStart") and as the
  // field name handed to setDate(). It must match the name that update() reads.
  EntryDateControl *dateRow(const QString &key, const QString &label) {
    EntryDateControl::Options options;
    options.key = m_id + QLatin1Char(':') + key;
    options.label = label;
    options.calendarText = QStringLiteral("选择日期");
    options.first = QDate(1900, 1, 1);
    options.last = QDate(2200, 1, 1);
    // Formats for display only; update() hands the control the stored text.
    options.display = shownDate;
    // A function rather than a value, so a form left open past midnight still gets the right day.
    options.today = [] { return QDate::currentDate(); };
    options.isCurrent = m_options.isCurrent;
    auto *control = new EntryDateControl(std::move(options), this);
    control->setEditable(m_options.editable);
    connect(control, &EntryDateControl::picked, this, [this, key](const QString &date) {
      if (m_model) m_model->setDate(m_handle, key, date);
    });
    return control;
  }

  // Turns null when the model is destroyed, which the callbacks and update() test before use.
  QPointer<EnterpriseMonitoringRequirementsModel> m_model;
  quint64 m_handle;
  EnterpriseMonitoringRequirements::Options m_options;
  QString m_id;
  EnterpriseObjectOptions m_choices;
  QLabel *m_heading = nullptr;
  EnterpriseObjectSelect *m_object = nullptr;
  EntryDateControl *m_start = nullptr;
  EntryDateControl *m_due = nullptr;
};

// The blocks in model order, changed row by row as the model changes.
class RequirementColumn : public QWidget {
 public:
  RequirementColumn(EnterpriseMonitoringRequirementsModel *model, EnterpriseMonitoringRequirements::Options options,
                    QWidget *parent)
      : QWidget(parent), m_model(model), m_options(std::move(options)) {
    setObjectName(QStringLiteral("monitoring-requirement-blocks"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kit::tokens::kSpace20);
    // The signal comes after the rows are in the model, so handleAt() already knows them. Going
    // upwards keeps each index valid: for rows 2 to 3, block 2 goes in before block 3.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
      for (int row = first; row <= last; ++row) {
        auto *block = new RequirementBlock(m_model, m_model->handleAt(row), m_options, this);
        m_blocks.insert(row, block);
        m_layout->insertWidget(row, block);
      }
      renumber();
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
      // Backwards, so that taking a block does not shift those still to be taken. Removing 1 to 2
      // takes index 2, then 1; forwards, index 2 would by then hold the old block 3.
      for (int row = last; row >= first; --row) {
        if (row < m_blocks.size()) delete m_blocks.takeAt(row);
      }
      renumber();
    });
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &top, const QModelIndex &bottom) {
      for (int row = top.row(); row <= bottom.row() && row < m_blocks.size(); ++row) m_blocks.at(row)->update(row);
    });
    // A reset does not tell which rows survived, so the blocks are built anew and lose focus and
    // cursor position.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { remake(); });
    // Rows already in the model send no insert signal, so they are built here.
    remake();
  }

 private:
  // "第 n 项" counts by place.
  void renumber() {
    for (int row = 0; row < m_blocks.size(); ++row) m_blocks.at(row)->update(row);
  }

  void remake() {
    // Deleting a widget also takes it out of its layout, so the new blocks are appended to an
    // empty one.
    qDeleteAll(m_blocks);
    m_blocks.clear();
    for (int row = 0; row < m_model->rowCount(); ++row) {
      auto *block = new RequirementBlock(m_model, m_model->handleAt(row), m_options, this);
      m_blocks.append(block);
      m_layout->addWidget(block);
    }
  }

  EnterpriseMonitoringRequirementsModel *m_model;
  EnterpriseMonitoringRequirements::Options m_options;
  QVBoxLayout *m_layout = nullptr;
  // Index here, model row and place in the layout are the same number; the signal handlers and
  // renumber() rely on it.
  QList<RequirementBlock *> m_blocks;
};

EnterpriseMonitoringRequirements::EnterpriseMonitoringRequirements(EnterpriseMonitoringRequirementsModel *model,
                                                                   Options options, QWidget *parent)
    : QWidget(parent), m_model(model), m_options(std::move(options)) {
  setObjectName(QStringLiteral("monitoring-requirements"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QWidget *trailing = nullptr;
  // When read-only there is no button, and addButton() returns null.
  if (m_options.editable) {
    m_add = new kit::Button(QStringLiteral("增加一期"), kit::ButtonVariant::Tonal);
    m_add->setObjectName(QStringLiteral("monitoring-requirements-add"));
    m_add->setIcon(kit::lineIcon(kit::Icon::Add, kit::Theme::current().colors().onSecondaryContainer, 18));
    connect(m_add, &QPushButton::clicked, this, [this] {
      // Only the model is changed here; the new block appears through the column's rowsInserted
      // handler.
      if (m_model) m_model->add(m_options.objects);
    });
    trailing = m_add;
  }
  // Passes a copy of the options, as the add handler still needs m_options.objects.
  auto *column = new RequirementColumn(model, m_options, nullptr);
  layout->addWidget(new EnterpriseSection(QStringLiteral("应测事项"), column, std::nullopt, trailing));
}

}  // namespace veltro::business
