/*
 * Shows which objects a template applies to and lets the user change them in a searchable
 * checklist. The selection widget displays its ids as chips, and its button opens a dialog over a
 * choice model that filters the candidates and records the ticks. Confirming passes the resulting
 * ids to the owner's callback; an empty list means the template is shared by responsibility scope.
 * The widget does not update its own ids or chips afterwards, so the owner has to act on the
 * callback.
 */
#include "rules/widgets/template_object_selection.h"

#include "foundation/async/guarded.h"
#include "records/models/enterprise_daily_objects.h"
#include "kit/app_inline_search.h"
#include "kit/button.h"
#include "kit/chip.h"
#include "kit/dialog.h"
#include "kit/dialog_host.h"
#include "kit/flow_layout.h"
#include "kit/icons.h"
#include "rules/widgets/rules_editor_support.h"

#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QVBoxLayout>
#include "foundation/text/shared_texts.h"

namespace veltro::rules {

namespace {

// Takes the first key that is present and not null. A blank "objectName" therefore wins over a
// filled "name" and gives an empty result.
QString firstName(const Json &row) {
  for (const char *key : {"objectName", "name"}) {
    if (row.is_object() && row.contains(key) && !row[key].is_null()) return json::textOf(row[key]).trimmed();
  }
  return {};
}

}  // namespace

// Room for all rows, capped at 55% of the window: a window 720 high allows at most 396, however
// many rows there are.
int templateObjectDialogHeight(int rows, int windowHeight) {
  const int wanted = rows * TemplateObjectSelection::kRowHeight + TemplateObjectSelection::kDialogChrome;
  return std::min(wanted, static_cast<int>(windowHeight * 0.55));
}

// Fills m_names and m_labels in step with m_candidates, so one candidate number addresses all
// three lists. m_shown then holds the candidate numbers that pass the filter, in list order.
TemplateObjectChoiceModel::TemplateObjectChoiceModel(QList<Json> candidates, QList<Json> objects, QStringList chosen,
                                                     QObject *parent)
    : QAbstractListModel(parent), m_candidates(std::move(candidates)), m_objects(std::move(objects)) {
  for (const QString &id : chosen) {
    if (!m_chosen.contains(id)) m_chosen << id;  // repeated ids collapse
  }
  // One picker index for the whole list: the labels of the list are worked out once.
  records::EnterprisePickerIndex index(m_objects);
  for (const Json &row : m_candidates) {
    QString label;
    try {
      label = index.label(row);
    } catch (const std::exception &) {
      label = firstName(row);
    }
    const QString id = templateObjectId(row);
    const QString name = firstName(row);
    // A row with no name, or whose name is just its id, shows a placeholder. The search still uses
    // its label, so it can be found by what the label contains.
    m_names << (name.isEmpty() || name == id ? QStringLiteral("对象名称待完善") : label);
    m_labels << label.toLower();
  }
  // An empty query lets every candidate through, which fills m_shown for the first time.
  setQuery(QString());
}

int TemplateObjectChoiceModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QVariant TemplateObjectChoiceModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  // View rows are positions in the filtered list and must be translated before m_candidates or
  // m_names is read.
  const int candidate = m_shown.at(index.row());
  if (role == Qt::DisplayRole) return m_names.at(candidate);
  if (role == Qt::CheckStateRole) {
    // Ticks are kept as ids, not rows, so they survive filtering. A chosen id that has no
    // candidate row also stays chosen, since only unticking a row removes one.
    return m_chosen.contains(templateObjectId(m_candidates.at(candidate))) ? Qt::Checked : Qt::Unchecked;
  }
  if (role == Qt::UserRole) return templateObjectId(m_candidates.at(candidate));
  return {};
}

Qt::ItemFlags TemplateObjectChoiceModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

bool TemplateObjectChoiceModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (role != Qt::CheckStateRole || !checkIndex(index, CheckIndexOption::IndexIsValid)) return false;
  const QString id = templateObjectId(m_candidates.at(m_shown.at(index.row())));
  // Anything other than fully checked counts as off.
  const bool on = value.toInt() == Qt::Checked;
  // Newly ticked ids go to the end: with a, b chosen, unticking a and ticking it again gives b, a.
  if (on && !m_chosen.contains(id)) m_chosen << id;
  if (!on) m_chosen.removeAll(id);
  Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

// Every word must occur somewhere in the label, in any order and ignoring case. "Pump 12" finds
// "pump station 12" but not "pump 3".
void TemplateObjectChoiceModel::setQuery(const QString &query) {
  const QStringList words = query.trimmed().toLower().split(u' ', Qt::SkipEmptyParts);
  QList<int> shown;
  for (int i = 0; i < m_candidates.size(); ++i) {
    bool all = true;
    for (const QString &word : words) all = all && m_labels.at(i).contains(word);
    if (all) shown << i;
  }
  // An unchanged result skips the reset, which would otherwise clear the view's current row and
  // resize the dialog for nothing.
  if (shown == m_shown) return;
  // The rows that leave and come back are few per keystroke; a reset keeps the code plain.
  beginResetModel();
  m_shown = std::move(shown);
  endResetModel();
}

TemplateObjectSelection::TemplateObjectSelection(Json config, QList<Json> objects, QString objectType, QString business,
                                                 QStringList objectIds, bool scopeLocked, RowTest canSelect,
                                                 std::function<void(QStringList)> onChanged, QWidget *parent)
    : QWidget(parent),
      m_config(std::move(config)),
      m_objects(std::move(objects)),
      m_objectType(std::move(objectType)),
      m_business(std::move(business)),
      m_ids(std::move(objectIds)),
      m_canSelect(std::move(canSelect)),
      m_onChanged(std::move(onChanged)) {
  setObjectName(QStringLiteral("template-objects"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(editorCaption(QStringLiteral("适用对象"), this));
  // No ids is a state of its own, shared by scope, and not a missing choice.
  if (m_ids.isEmpty()) {
    layout->addWidget(editorText(QStringLiteral("按所选类型的实际责任范围共用"), this, QStringLiteral("template-objects-shared")));
  } else {
    auto *chips = new QWidget(this);
    chips->setObjectName(QStringLiteral("template-objects-chips"));
    auto *flow = new kit::FlowLayout(chips);
    flow->setContentsMargins(0, 0, 0, 0);
    const QList<Json> all = candidates();
    for (const QString &id : m_ids) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Action, templateObjectName(id, all, m_objects), chips);
      chip->setObjectName(QStringLiteral("template-object-chip"));
      // These chips only display names, so they stay out of the tab order.
      chip->setFocusPolicy(Qt::NoFocus);
      flow->addWidget(chip);
    }
    layout->addWidget(chips);
  }
  // With a locked scope there is no button, and so no way into choose() from this widget.
  if (!scopeLocked) {
    auto *button = new kit::Button(m_ids.isEmpty() ? QStringLiteral("选择具体对象") : QStringLiteral("调整适用对象"),
                                   kit::ButtonVariant::Text, this);
    button->setObjectName(QStringLiteral("template-objects-choose"));
    connect(button, &QPushButton::clicked, this, [this] { async::runDetached(choose()); });
    layout->addWidget(button, 0, Qt::AlignLeft);
  }
}

// Worked out anew on each call from the copies held here: once for the chip names and again
// whenever the dialog opens.
QList<Json> TemplateObjectSelection::candidates() const {
  return templateObjectCandidates(m_config, m_objects, m_objectType, m_business, m_canSelect);
}

QCoro::Task<> TemplateObjectSelection::choose() {
  // The widget may be destroyed while the dialog is open, so after the wait it is reached only
  // through this guarded pointer.
  QPointer<TemplateObjectSelection> self(this);
  auto *dialog = new kit::Dialog(this);
  dialog->setObjectName(QStringLiteral("template-objects-dialog"));
  dialog->setTitle(QStringLiteral("选择适用对象"));
  auto *model = new TemplateObjectChoiceModel(candidates(), m_objects, m_ids, dialog);
  auto *content = new QWidget;
  auto *layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *search = new kit::AppInlineSearch(QStringLiteral("搜索名称、编号、位置或排口"),
                                          [model](const QString &text) { model->setQuery(text); }, content);
  search->setObjectName(QStringLiteral("template-objects-search"));
  layout->addWidget(search);
  auto *shared = new kit::Button(QStringLiteral("按责任范围共用"), kit::ButtonVariant::Text, content);
  shared->setObjectName(QStringLiteral("template-objects-share"));
  layout->addWidget(shared, 0, Qt::AlignLeft);
  if (model->candidateCount() == 0) {
    layout->addWidget(editorText(QStringLiteral("当前没有可配置的对象，请先完善设备档案与责任。"), content,
                                 QStringLiteral("template-objects-none")));
  }
  auto *list = new QListView(content);
  list->setObjectName(QStringLiteral("template-objects-list"));
  list->setModel(model);
  list->setUniformItemSizes(true);
  list->setVisible(model->candidateCount() > 0);
  list->setMinimumHeight(kRowHeight);  // a single match stays readable
  layout->addWidget(list, 1);
  dialog->setContent(content);
  // Shared between the button's handler and this coroutine, so the answer can still be read if the
  // dialog is already gone.
  auto shareAll = std::make_shared<bool>(false);
  connect(shared, &QPushButton::clicked, dialog, [dialog, shareAll] {
    *shareAll = true;
    dialog->accept();
  });
  dialog->addAction(kit::texts::cancel(), QStringLiteral("template-objects-cancel"), QDialog::Rejected);
  dialog->addAction(kit::texts::ok(), QStringLiteral("template-objects-confirm"), QDialog::Accepted,
                    QStringLiteral("filled"));
  // The outer maximum restores the space for title and buttons when no row matches or the window
  // is very low. The extra 40 applies only when the note about missing objects is shown.
  const auto fit = [dialog, model, self] {
    const int windowHeight = self && self->window() ? self->window()->height() : 720;
    const int wanted = std::max(kDialogChrome, templateObjectDialogHeight(model->rowCount(), windowHeight)) +
                       (model->candidateCount() == 0 ? 40 : 0);
    // The dialog follows the filter but never below what its title, search, buttons and one row
    // need: a fixed height under that piles them on top of each other.
    const int least = dialog->layout() ? dialog->layout()->minimumSize().height() : 0;
    dialog->setFixedSize(kDialogWidth, std::max(wanted, least));
  };
  // The model's first reset happened in its constructor, before this connection, hence the direct
  // call to fit() below.
  connect(model, &QAbstractItemModel::modelReset, dialog, fit);
  fit();
  // The model belongs to the dialog and may be deleted with it before the result is read.
  QPointer<TemplateObjectChoiceModel> held(model);
  const int code = co_await kit::DialogHost::exec(dialog);
  if (!self || code != QDialog::Accepted) co_return;
  // Sharing discards the ticks and returns an empty list, the same as confirming with nothing
  // ticked. If the model is gone, the previous ids are reported unchanged.
  const QStringList result = *shareAll ? QStringList{} : (held ? held->chosen() : self->m_ids);
  if (self->m_onChanged) self->m_onChanged(result);
}

}  // namespace veltro::rules
