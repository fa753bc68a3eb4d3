#pragma once
// A layout that places its items left to right and wraps to a new run when the width is used up,
// like a word-wrapped line of text. Height follows width (heightForWidth).

#include <QLayout>
#include <QList>

namespace veltro::kit {

class FlowLayout : public QLayout {
  Q_OBJECT

 public:
  explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8, int runSpacing = 8);
  ~FlowLayout() override;

  void setSpacing(int spacing) override;
  [[nodiscard]] int spacing() const override { return m_spacing; }
  void setRunSpacing(int runSpacing);
  [[nodiscard]] int runSpacing() const { return m_runSpacing; }

  void addItem(QLayoutItem *item) override;
  void insertWidget(int index, QWidget *widget);
  [[nodiscard]] int count() const override;
  [[nodiscard]] QLayoutItem *itemAt(int index) const override;
  QLayoutItem *takeAt(int index) override;

  [[nodiscard]] Qt::Orientations expandingDirections() const override;
  [[nodiscard]] bool hasHeightForWidth() const override;
  [[nodiscard]] int heightForWidth(int width) const override;
  [[nodiscard]] QSize minimumSize() const override;
  [[nodiscard]] QSize sizeHint() const override;
  void setGeometry(const QRect &rect) override;

 private:
  int doLayout(const QRect &rect, bool apply) const;

  QList<QLayoutItem *> m_items;
  int m_spacing;
  int m_runSpacing;
};

}  // namespace veltro::kit
