#pragma once
// Fragments of the organization pages: their theme, the page background and the facts (label and
// value cards, two to a line from 600 px).

#include "kit/theme.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

class QGridLayout;

namespace veltro::shell {

// The work business theme with dialogs and flat cards (radius 20) on the lowest surface colour.
[[nodiscard]] kit::Theme organizationTheme(const kit::Theme &theme);

// Its child on the theme's page background.
class OrganizationBackground : public QWidget {
  Q_OBJECT

 public:
  explicit OrganizationBackground(QWidget *child, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *event) override;
};

class OrganizationFacts : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwoColumnsFrom = 600;
  static constexpr int kSpacing = 12;

  // Label and value texts, in order; an empty value shows "未设置".
  explicit OrganizationFacts(const QList<QPair<QString, QString>> &facts, QWidget *parent = nullptr);

  [[nodiscard]] int columns() const { return m_columns; }
  [[nodiscard]] QList<QWidget *> cards() const { return m_cards; }
  [[nodiscard]] bool hasHeightForWidth() const override { return true; }
  [[nodiscard]] int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void arrange(int width);

  QList<QWidget *> m_cards;
  QGridLayout *m_grid = nullptr;
  int m_columns = 0;
};

}  // namespace veltro::shell
