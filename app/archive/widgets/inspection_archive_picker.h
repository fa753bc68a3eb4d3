#pragma once
// The archive picker: a full page over one identity context's archive in which the user searches
// and ticks materials, then closes it with "使用这些资料" (the chosen list, possibly empty) or the
// close button (nothing). Opened by the inspection node views, the site plan recognition (single
// choice), the business pages and the workspace shell; openInspectionArchivePicker pushes it on a
// navigator (the business detail surface's, or the window's) and resumes with its result.

#include "archive/controllers/inspection_archive_picker_state.h"
#include "foundation/lists/keyed_list_model.h"

#include <QFrame>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QLabel;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace veltro::kit {
class AppInlineSearch;
class Button;
class CheckBox;
class ElidedLabel;
class ModelRowView;
class Navigator;
}  // namespace veltro::kit

namespace veltro::archive {

// One result row: the material and whether it is chosen.
struct InspectionArchivePickerRow {
  ArchiveMaterial material;
  bool ticked = false;
  friend bool operator==(const InspectionArchivePickerRow &, const InspectionArchivePickerRow &) = default;
};

class InspectionArchivePickerModel : public kit::KeyedListModel<InspectionArchivePickerRow> {
 public:
  enum Role { FileIdRole = Qt::UserRole + 1, TickedRole };
  explicit InspectionArchivePickerModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class InspectionArchivePickerRowWidget : public QFrame {
  Q_OBJECT

 public:
  InspectionArchivePickerRowWidget(std::function<void(const QString &key, const QString &action)> handler,
                                   QWidget *parent = nullptr);
  void present(const InspectionArchivePickerRow &row);

 protected:
  void mouseReleaseEvent(QMouseEvent *event) override;

 private:
  std::function<void(const QString &, const QString &)> m_handler;
  QString m_key;
  kit::CheckBox *m_tick = nullptr;
  kit::ElidedLabel *m_name = nullptr;
  QToolButton *m_preview = nullptr;
};

class InspectionArchivePicker : public QWidget {
  Q_OBJECT

 public:
  using PreviewMaterial = std::function<void(const ArchiveMaterial &material)>;
  static inline const QString kScrollKey = QStringLiteral("business-material-picker");

  InspectionArchivePicker(std::shared_ptr<ApiEnvironmentalArchiveRepository> repository,
                          account::AuthProvider *account, InspectionArchivePickerOptions options,
                          PreviewMaterial previewMaterial, QWidget *parent = nullptr);
  ~InspectionArchivePicker() override;

  [[nodiscard]] InspectionArchivePickerState &state() const { return *m_state; }
  [[nodiscard]] InspectionArchivePickerModel *model() const { return m_model; }

  // Closes the page: with a list ("使用这些资料") or with nothing (the close button).
  void finish(std::optional<QList<ArchiveMaterial>> result);
  // How the page ends itself where it stands in a page stack of its own (a detail surface): called
  // with the list as a QVariant, or an invalid one. Without it the page pops its navigator's route.
  void setCloser(std::function<void(const QVariant &result)> closer) { m_closer = std::move(closer); }

 Q_SIGNALS:
  // When the page is not on a navigator, its result goes here.
  void finished(std::optional<QList<ArchiveMaterial>> result);

 protected:
  // Escape that nothing inside took closes the page without a result, as its close button does.
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void refresh();
  void refreshChoice();
  void onRowAction(const QString &key, const QString &action);

  std::unique_ptr<InspectionArchivePickerState> m_state;
  PreviewMaterial m_preview;
  std::function<void(const QVariant &)> m_closer;
  InspectionArchivePickerModel *m_model = nullptr;
  kit::AppInlineSearch *m_search = nullptr;
  kit::Button *m_searchButton = nullptr;
  QProgressBar *m_progress = nullptr;
  QWidget *m_failure = nullptr;
  QStackedWidget *m_body = nullptr;
  QScrollArea *m_scroll = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  QLabel *m_empty = nullptr;
  kit::Button *m_more = nullptr;
  QLabel *m_count = nullptr;
  kit::Button *m_confirm = nullptr;
  bool m_finished = false;
};

// Pushes the picker on `navigator` and resumes with the chosen list, or none when it was closed
// (close button, Escape, the navigator gone). Resumes from the event loop: check your guard after.
QCoro::Task<std::optional<QList<ArchiveMaterial>>> openInspectionArchivePicker(
    kit::Navigator *navigator, std::shared_ptr<ApiEnvironmentalArchiveRepository> repository,
    account::AuthProvider *account, InspectionArchivePickerOptions options,
    InspectionArchivePicker::PreviewMaterial previewMaterial);

}  // namespace veltro::archive
