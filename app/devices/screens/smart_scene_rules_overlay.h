#pragma once
// The linkage rules of a live scene: the rule browser (the rules touching the scene or one point,
// a row each, a tap projects one) and the summary card of the projected rule with its endpoints
// and "清除高亮". Both read the page's state; rows are a keyed model.

#include "foundation/lists/keyed_list_model.h"

#include <QFrame>

class QLabel;
class QProgressBar;
class QScrollArea;
class QToolButton;

namespace veltro::kit {
class Button;
class ElidedLabel;
class ModelRowView;
class RetryRow;
}  // namespace veltro::kit

namespace veltro::devices {

class SmartSceneMapRuntimeState;

struct SceneRuleRowEntry {
  QString key;  // "scene-rule-<ruleId>"
  QString ruleId;
  QString title;
  QString subtitle;  // "已启用 · 2个执行点 · 1个点位不在本图"
  quint32 color = 0;
  bool selected = false;
  friend bool operator==(const SceneRuleRowEntry &, const SceneRuleRowEntry &) = default;
};

class SceneRuleRowModel : public kit::KeyedListModel<SceneRuleRowEntry> {
 public:
  explicit SceneRuleRowModel(QObject *parent = nullptr);
  [[nodiscard]] QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
};

class SceneRuleBrowser : public QFrame {
  Q_OBJECT

 public:
  explicit SceneRuleBrowser(SmartSceneMapRuntimeState &state, QWidget *parent = nullptr);

  void present();
  [[nodiscard]] SceneRuleRowModel *rows() const { return m_rows; }
  // The keyboard lands on the first rule, else on "重试", else on the close button.
  void focusFirst();

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  SmartSceneMapRuntimeState &m_state;
  SceneRuleRowModel *m_rows = nullptr;
  QLabel *m_title = nullptr;
  QToolButton *m_close = nullptr;
  QProgressBar *m_progress = nullptr;
  kit::RetryRow *m_errorRow = nullptr;
  kit::Button *m_retry = nullptr;
  QLabel *m_empty = nullptr;
  kit::ModelRowView *m_list = nullptr;
};

class SceneRuleSummary : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kMaxHeight = 200;
  explicit SceneRuleSummary(SmartSceneMapRuntimeState &state, QWidget *parent = nullptr);

  // Hidden without a projected rule; collapsed again for another rule.
  void present();
  [[nodiscard]] bool expanded() const { return m_expanded; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void fitHeight();

  SmartSceneMapRuntimeState &m_state;
  QScrollArea *m_scroll = nullptr;
  QWidget *m_tile = nullptr;
  kit::ElidedLabel *m_title = nullptr;
  QLabel *m_subtitle = nullptr;
  QLabel *m_chevron = nullptr;
  QWidget *m_body = nullptr;
  QLabel *m_condition = nullptr;
  QLabel *m_endpoints = nullptr;
  kit::Button *m_clear = nullptr;
  QString m_shownRule;
  bool m_expanded = false;
};

// The linkage glyph of the toolbar, the browser's rows and "相关联动".
[[nodiscard]] QIcon sceneLinkageIcon(const QColor &color, int size);

}  // namespace veltro::devices
