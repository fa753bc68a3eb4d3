/*
 * Shows a dialog where each submitted search refills a checkable list, and hands the ticked
 * materials back through a coroutine. The picker function owns the model; the list view edits it
 * through setData, and detached searches write to it through setMaterials. A shared generation
 * number ties an answer to the newest search, so late answers are dropped. It is raised once more
 * when the dialog ends, because the model dies with the coroutine while a search may still be
 * running.
 */
#include "widgets/business/archive_material_stand_in_picker.h"

#include "foundation/async/guarded.h"
#include "services/api/api_exception.h"
#include "widgets/kit/dialog.h"
#include "widgets/kit/dialog_host.h"
#include "widgets/kit/form_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace veltro::business {

ArchivePickModel::ArchivePickModel(QObject *parent)
    : kit::KeyedListModel<ArchivePickRow>([](const ArchivePickRow &row) { return row.key; }, parent) {}

QVariant ArchivePickModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const ArchivePickRow &row = entry(index.row());
  switch (role) {
    case Qt::DisplayRole: {
      // An original name made only of spaces trims to nothing, so the display name is shown
      // instead.
      const QString original = row.material.originalName.trimmed();
      return original.isEmpty() ? row.material.displayName : original;
    }
    case Qt::CheckStateRole:
      return row.checked ? Qt::Checked : Qt::Unchecked;
    default:
      return KeyedListModel::data(index, role);
  }
}

// Adds the checkable flag to what the base gives; without it the view's default delegate ignores
// clicks on the box and setData is not reached.
Qt::ItemFlags ArchivePickModel::flags(const QModelIndex &index) const {
  if (!index.isValid()) return QAbstractListModel::flags(index);
  return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
}

bool ArchivePickModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  if (role != Qt::CheckStateRole || !index.isValid()) return false;
  ArchivePickRow row = entry(index.row());
  const bool checked = value.toInt() == Qt::Checked;
  // The limit blocks only a new tick: with maxCount 3 and three rows ticked, a fourth is refused,
  // while unticking a row still goes through.
  if (checked && !row.checked && checkedCount() >= maxCount) return false;
  row.checked = checked;
  QList<ArchivePickRow> rows = entries();
  rows[index.row()] = row;
  setEntries(rows);
  return true;
}

int ArchivePickModel::checkedCount() const {
  int count = 0;
  for (const ArchivePickRow &row : entries()) count += row.checked ? 1 : 0;
  return count;
}

QList<archive::ArchiveMaterial> ArchivePickModel::checked() const {
  QList<archive::ArchiveMaterial> materials;
  for (const ArchivePickRow &row : entries()) {
    if (row.checked) materials.append(row.material);
  }
  return materials;
}

void ArchivePickModel::setMaterials(const QList<archive::ArchiveMaterial> &materials) {
  QList<ArchivePickRow> rows;
  // What was checked stays listed (first), so a new search does not drop a choice.
  for (const ArchivePickRow &row : entries()) {
    if (row.checked) rows.append(row);
  }
  for (const archive::ArchiveMaterial &material : materials) {
    // A material without a positive file id gets no row, since the row's key is made from that id.
    if (material.fileId <= 0) continue;
    const QString key = QString::number(material.fileId);
    bool present = false;
    // Looks through the kept rows and those just added, so duplicates collapse: with 7 ticked and
    // an answer of 7, 9, 9, the list becomes 7 (still ticked) and 9.
    for (const ArchivePickRow &row : rows) present = present || row.key == key;
    if (!present) rows.append({key, material, false});
  }
  setEntries(rows);
}

QCoro::Task<std::optional<QList<archive::ArchiveMaterial>>> showArchiveMaterialStandInPicker(QWidget *context,
                                                                                           ArchiveSearch search,
                                                                                           int maxCount, QString title) {
  auto *dialog = new kit::Dialog(context);
  dialog->setObjectName(QStringLiteral("archive-stand-in-picker"));
  dialog->setTitle(title);
  auto *content = new QWidget;
  auto *layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *field = new kit::FormField(QStringLiteral("archive-stand-in-search"), QStringLiteral("搜索档案"),
                                   QStringLiteral("输入名称关键词，回车搜索"), content);
  layout->addWidget(field);
  auto *message = new QLabel(QStringLiteral("正在读取档案…"), content);
  message->setObjectName(QStringLiteral("archive-stand-in-message"));
  message->setWordWrap(true);
  layout->addWidget(message);
  // Outlives the dialog (which goes once it closed) until the answer is read.
  auto owned = std::make_unique<ArchivePickModel>();
  ArchivePickModel *model = owned.get();
  model->maxCount = maxCount;
  auto *list = new QListView(content);
  list->setObjectName(QStringLiteral("archive-stand-in-list"));
  list->setAccessibleName(QStringLiteral("档案文件"));
  list->setModel(model);
  list->setMinimumHeight(240);
  layout->addWidget(list);
  dialog->setContent(content);
  dialog->addAction(QStringLiteral("取消"), QStringLiteral("archive-stand-in-cancel"), QDialog::Rejected);
  dialog->addAction(QStringLiteral("确定"), QStringLiteral("archive-stand-in-ok"), QDialog::Accepted, QStringLiteral("filled"));

  // One search at a time; a later one wins.
  auto generation = std::make_shared<int>(0);
  const QPointer<kit::Dialog> alive(dialog);
  const QPointer<QLabel> messageAlive(message);
  const auto run = [search, model, messageAlive, alive, generation](QString query) {
    QLabel *message = messageAlive;
    const int mine = ++*generation;
    // The inner lambda captures nothing and takes what it needs as parameters: a coroutine keeps
    // its parameters in its own frame, whereas captures would be gone with this temporary lambda
    // after the first suspension.
    async::runDetached([](ArchiveSearch search, QPointer<kit::Dialog> alive, ArchivePickModel *model, QLabel *message,
                          std::shared_ptr<int> generation, int mine, QString query) -> QCoro::Task<> {
      try {
        const archive::ArchiveSearchPage page = co_await search(query);
        // Earlier searches are not cancelled, only ignored. The first gets number 1 and the next
        // 2; if 1 answers last, it no longer equals the counter and leaves the list and message
        // alone.
        if (!alive || *generation != mine) co_return;
        model->setMaterials(page.items);
        message->setText(page.items.isEmpty() ? QStringLiteral("没有找到匹配的档案") : QStringLiteral("勾选要关联的原件"));
      } catch (const api::ApiException &error) {
        if (alive && *generation == mine) message->setText(error.message());
      } catch (...) {
        if (alive && *generation == mine) message->setText(QStringLiteral("档案暂时无法读取，请重试"));
      }
    }(search, alive, model, message, generation, mine, std::move(query)));
  };
  QObject::connect(field, &kit::FormField::submitted, dialog, [run, field] { run(field->text().trimmed()); });
  // The first search, with an empty query, is queued for the event loop rather than run here; with
  // the dialog as context it is dropped if the dialog is gone by then.
  QTimer::singleShot(0, dialog, [run] { run(QString()); });
  const int result = co_await kit::DialogHost::exec(dialog);
  *generation += 1;  // a search still under way changes nothing any more
  // Cancelling gives nullopt, while confirming with nothing ticked gives an empty list, so a
  // caller can tell the two apart.
  if (result != QDialog::Accepted) co_return std::nullopt;
  co_return model->checked();
}

}  // namespace veltro::business
