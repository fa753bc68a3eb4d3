#pragma once
// The frame of an inspection node's page: the titled section every node panel uses, the one-line
// self-check conclusion, and the "附件" section with the node's source files, its check points and,
// on the self-check page, choosing archive files, uploading and returning to the automatic
// association. The views read the workbench state and change only its chosen materials.

#include "inspection/controllers/inspection_workbench_state.h"
#include "foundation/lists/keyed_list_model.h"
#include "kit/tokens.h"

#include <QFrame>
#include <functional>

class QLabel;
class QVBoxLayout;

namespace veltro::kit {
class Button;
class ModelRowView;
}  // namespace veltro::kit

namespace veltro::inspection {

// A panel with a title row (and an optional action at its end), a divider and the body.
class InspectionSection : public QFrame {
  Q_OBJECT

 public:
  InspectionSection(const QString &key, const QString &title, QWidget *body, QWidget *action = nullptr,
                    QWidget *parent = nullptr);
  void setTitle(const QString &title);
  [[nodiscard]] QWidget *body() const { return m_body; }

 private:
  QLabel *m_title = nullptr;
  QWidget *m_body = nullptr;
};

// The conclusion card of the inspection tab.
class InspectionSummaryCard : public QFrame {
  Q_OBJECT

 public:
  explicit InspectionSummaryCard(QWidget *parent = nullptr);
  void present(const InspectionNode &node);

 private:
  QLabel *m_icon = nullptr;
  QLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
};

class InspectionMaterialModel : public kit::KeyedListModel<ArchiveMaterial> {
 public:
  explicit InspectionMaterialModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

// The "附件" section of a node.
class InspectionMaterialsSection : public QFrame {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(const ArchiveMaterial &)> openMaterial;
    std::function<void(const InspectionNode &)> chooseFiles;
    // Absent when the user may not upload.
    std::function<void()> upload;
  };

  InspectionMaterialsSection(InspectionWorkbenchState &state, Actions actions, QWidget *parent = nullptr);
  void present(const InspectionNode &node);
  [[nodiscard]] InspectionMaterialModel *model() const { return m_model; }

 private:
  void setRequirementsOpen(bool open);

  InspectionWorkbenchState &m_state;
  Actions m_actions;
  InspectionNode m_node;
  InspectionMaterialModel *m_model = nullptr;
  QLabel *m_empty = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  kit::Button *m_requirementsToggle = nullptr;
  QLabel *m_requirements = nullptr;
  QWidget *m_buttons = nullptr;
  kit::Button *m_choose = nullptr;
  kit::Button *m_upload = nullptr;
  kit::Button *m_restore = nullptr;
};

// The "AI自查" body of a node: the review's progress, warnings, the assessment with its counts, the
// findings and missing materials, the review's explanation, and the review button.
class InspectionResultsSection : public QFrame {
  Q_OBJECT

 public:
  InspectionResultsSection(InspectionWorkbenchState &state, QWidget *parent = nullptr);
  void present(const InspectionNode &node);
  // "补充资料 / 继续交流" opens the business dialogue about the node; without it the button is left out.
  void setDiscuss(std::function<void(const InspectionNode &)> discuss);
  struct Actions {
    std::function<void(const ArchiveMaterial &)> openMaterial;
    std::function<void(const Json &ref)> openReference;
    // "安排处理" of a finding (the self-check page only): the node key and the finding unchanged.
    std::function<void(const QString &key, const Json &finding)> arrange;
  };
  void setActions(Actions actions);
  // Status colours of the results.
  static inline const QString kWarningAmber = QColor(kit::tokens::kInspectionNodeViewsWarningAmber).name().toUpper();
  static inline const QString kMutedGrey = QColor(kit::tokens::kMutedInk).name().toUpper();
  static inline const QString kSuccessTeal = QColor(kit::tokens::kInspectionNodeViewsSuccessTeal).name().toUpper();
  static inline const QString kAttentionOrange =
      QColor(kit::tokens::kInspectionNodeViewsAttentionOrange).name().toUpper();
  static inline const QString kSuggestionTeal =
      QColor(kit::tokens::kInspectionNodeViewsSuggestionTeal).name().toUpper();
  // "正在提交", "等待核查", the stage label or "核查中".
  [[nodiscard]] static QString progressLabel(const InspectionWorkbenchState &state, const InspectionNode &node);

 private:
  void rebuildDetails(const Json &result);

  InspectionWorkbenchState &m_state;
  Actions m_actions;
  InspectionNode m_node;
  QString m_shownKey;
  QLabel *m_headingIcon = nullptr;
  InspectionSection *m_section = nullptr;
  QLabel *m_status = nullptr;
  QLabel *m_banner = nullptr;
  QLabel *m_changed = nullptr;
  QLabel *m_failure = nullptr;
  QLabel *m_empty = nullptr;
  QLabel *m_heading = nullptr;
  QLabel *m_counts = nullptr;
  QWidget *m_findings = nullptr;
  QVBoxLayout *m_findingsLayout = nullptr;
  Json m_shownResult;
  kit::Button *m_review = nullptr;
  kit::Button *m_discuss = nullptr;
  std::function<void(const InspectionNode &)> m_onDiscuss;
  QLabel *m_note = nullptr;
};

}  // namespace veltro::inspection
