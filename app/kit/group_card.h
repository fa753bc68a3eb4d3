#pragma once
// A group of rows on one card (the settings page's groups): rounded corners, a thin outline, the
// rows one under another; the header that names a group above it, and the hairline between rows.
//
//   addSectionHeader(column, QStringLiteral("应用更新"), QStringLiteral("settings-section-update"));
//   auto *group = new kit::GroupCard(content);
//   kit::ActionRow *row = group->addActionRow(std::nullopt, QStringLiteral("更新日志"), subtitle, key);
//   column->addWidget(group);

#include "kit/icons.h"

#include <QFrame>
#include <QString>
#include <optional>

class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace veltro::kit {

class ActionRow;

class GroupCard : public QFrame {
  Q_OBJECT

 public:
  explicit GroupCard(QWidget *parent = nullptr);
  void addRow(QWidget *row);
  // A tappable row named `key`, added at the end.
  ActionRow *addActionRow(std::optional<Icon> icon, const QString &title, const QString &subtitle, const QString &key);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QVBoxLayout *m_layout = nullptr;
};

// The header of the group below it, in the primary colour, added to `column`.
QLabel *addSectionHeader(QBoxLayout *column, const QString &text, const QString &objectName);
// The hairline between two rows of `column`, in the divider colour, added at its end.
QFrame *addDivider(QBoxLayout *column);

}  // namespace veltro::kit
