#pragma once
// A row of joined toggle segments with single or multiple selection. Each segment is a tool button
// named "<objectName of the row>-<value>" (or the segment's own objectName), with kitRole "segment".

#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QToolButton;
class QHBoxLayout;

namespace veltro::kit {

struct Segment {
  QString value;
  QString label;
  QIcon icon;
  QString objectName;  // defaults to "<row objectName>-<value>"
  bool enabled = true;
};

class SegmentedButton : public QWidget {
  Q_OBJECT

 public:
  explicit SegmentedButton(QWidget *parent = nullptr);
  SegmentedButton(const QList<Segment> &segments, bool multiSelect, QWidget *parent = nullptr);

  void setSegments(const QList<Segment> &segments);
  [[nodiscard]] QList<Segment> segments() const { return m_segments; }

  // Single selection keeps exactly one segment selected unless empty selection is allowed, in
  // which case clicking the selected segment clears it. Multiple selection toggles segments but
  // keeps the last one unless empty selection is allowed.
  void setMultiSelectionEnabled(bool enabled);
  [[nodiscard]] bool isMultiSelectionEnabled() const { return m_multi; }
  void setEmptySelectionAllowed(bool allowed);
  [[nodiscard]] bool isEmptySelectionAllowed() const { return m_allowEmpty; }
  // Whether selected segments show a check mark before their label.
  void setShowSelectedIcon(bool show);

  [[nodiscard]] QStringList selected() const { return m_selected; }
  [[nodiscard]] QString selectedValue() const { return m_selected.value(0); }
  // Sets the selection without emitting selectionChanged (values that name no segment are dropped).
  void setSelected(const QStringList &values);

  [[nodiscard]] QToolButton *button(const QString &value) const;

 Q_SIGNALS:
  void selectionChanged(const QStringList &selected);

 private:
  void rebuild();
  void onClicked(const QString &value);
  void refresh();

  QHBoxLayout *m_layout = nullptr;
  QList<Segment> m_segments;
  QList<QToolButton *> m_buttons;
  QStringList m_selected;
  bool m_multi = false;
  bool m_allowEmpty = false;
  bool m_showSelectedIcon = true;
};

}  // namespace veltro::kit
