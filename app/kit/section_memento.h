#pragma once
// A section's memento: what it showed when it was left — the position of its main scroll area or
// list, the key of the list's current row, the chosen tab of each of its tab bars and the text of its
// filter field — kept in ViewStateStore under the section's prefix, so a section looks the same when
// it comes back, also when it was built anew (released, or its whole shell rebuilt). SectionStack
// saves it when a section is left and restores it when the section is shown again.
//
// Every section gets the defaults: the first scroll area under it (a list view counts), rows found
// by their display text, its TabBars by objectName, the first search field (kitRole "search-field",
// as AppInlineSearch's). A section that knows better implements this interface and names its controls,
// or keeps more:
//
//   class CasesSection : public QWidget, public kit::SectionMemento {
//    protected:
//     int mementoRowKeyRole() const override { return CaseListModel::IdRole; }
//   };

#include <QString>
#include <Qt>

class QAbstractScrollArea;
class QLineEdit;
class QWidget;

namespace veltro::kit {

class ViewStateStore;

class SectionMemento {
 public:
  virtual ~SectionMemento();

  // The defaults save and restore the controls named below.
  virtual void saveMemento(ViewStateStore &store, const QString &prefix) const;
  virtual void restoreMemento(ViewStateStore &store, const QString &prefix);

 protected:
  [[nodiscard]] virtual QAbstractScrollArea *mementoScrollArea() const;
  [[nodiscard]] virtual QLineEdit *mementoFilterField() const;
  // The role whose value identifies a row of the main list.
  [[nodiscard]] virtual int mementoRowKeyRole() const { return Qt::DisplayRole; }

 private:
  [[nodiscard]] QWidget *sectionWidget() const;
};

// The section's own memento when it implements SectionMemento, else the defaults. A row or scroll
// position whose content is not there yet (a section built anew loads its list) is restored once
// it arrives, unless the user moved first.
void saveSectionMemento(QWidget *section, ViewStateStore &store, const QString &prefix);
void restoreSectionMemento(QWidget *section, ViewStateStore &store, const QString &prefix);

}  // namespace veltro::kit
