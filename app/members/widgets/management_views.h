#pragma once
// The small views the settings sections share: the titled section card, a status badge, the empty
// block and the label and value facts.

#include "kit/icons.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <utility>

class QGridLayout;
class QLabel;
class QVBoxLayout;

namespace veltro::members {

// A flat card (radius 20) with a bold title, an optional muted subtitle and an optional trailing
// action on the title's line; the body follows 18 below the header.
class ManagementSection : public QFrame {
  Q_OBJECT

 public:
  ManagementSection(const QString &name, const QString &title, const QString &subtitle, QWidget *trailing,
                    int inset = 20, QWidget *parent = nullptr);

  [[nodiscard]] QVBoxLayout *body() const { return m_body; }
  [[nodiscard]] QLabel *titleLabel() const { return m_title; }
  // The trailing view stands below the title, the line being too narrow for both.
  [[nodiscard]] bool isTrailingBelow() const { return m_trailingBelow; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void placeTrailing();

  QVBoxLayout *m_body = nullptr;
  QLabel *m_title = nullptr;
  QGridLayout *m_header = nullptr;
  QPointer<QWidget> m_trailing;
  bool m_trailingBelow = false;
};

// A small pill: primary on the primary container, or dark amber on pale amber when `warning`.
[[nodiscard]] QLabel *managementBadge(const QString &text, bool warning, const QString &name);
// The centred empty block: the icon (36, primary), the title and the message when given.
[[nodiscard]] QWidget *managementEmpty(const QString &title, const QString &message, kit::Icon icon, const QString &name);
// Label and value rows in order: the label 92 wide and muted, "未设置" for an empty value. The value
// labels are named `prefix` + "-value:" + the label.
[[nodiscard]] QWidget *managementFacts(const QList<std::pair<QString, QString>> &facts, const QString &prefix);

}  // namespace veltro::members
