#pragma once
// The sections of a page (the services beside a rail, the tabs inside a service), registered by key
// with a factory and built when first shown, not when the page starts. A section that is left stays
// built and hidden: its SectionLifecycle turns inactive, so its polls and timers stop until it is
// shown again. Leaving saves its memento (section_memento.h) in ViewStateStore under
// "sections/<key>/<section key>/", and coming back restores it — also into a section built anew
// after releaseSection or in a new stack of the same key.
//
// The focus follows the switch when it was in the section that is left, on a destination of a tab
// bar or rail (the user chose the section there), or nowhere: it goes back to the control of the
// shown section that had it last, else to the section's first control. Focus elsewhere stays.
//
//   auto *sections = new kit::SectionStack(QStringLiteral("records"), this);
//   sections->registerSection(QStringLiteral("daily"), [this] { return new DailyRecordsSection(m_context); });
//   sections->follow(tabsModel);   // shows the model's current destination

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace veltro::kit {

class DestinationModel;
class ViewStateStore;

class SectionStack : public QWidget {
  Q_OBJECT

 public:
  using SectionFactory = std::function<QWidget *()>;

  explicit SectionStack(const QString &key, QWidget *parent = nullptr);
  ~SectionStack() override;

  void registerSection(const QString &key, SectionFactory factory);
  // Shows the section, building it first if needed. False for an unknown key or a factory that
  // gave nothing; the shown section stays then (and the followed model goes back to it).
  bool showSection(const QString &key);
  // Shows the model's current destination now and whenever it changes.
  void follow(DestinationModel *model);
  // Destroys a built section other than the shown one after saving its memento; it is built anew
  // the next time it is shown.
  void releaseSection(const QString &key);

  [[nodiscard]] QString currentKey() const { return m_current; }
  [[nodiscard]] QWidget *currentSection() const { return section(m_current); }
  // The built section of the key; null until it is first shown.
  [[nodiscard]] QWidget *section(const QString &key) const;
  [[nodiscard]] QString mementoPrefix(const QString &key) const;

 Q_SIGNALS:
  void sectionBuilt(const QString &key, QWidget *section);
  void currentChanged(const QString &key);

 private:
  struct Entry {
    SectionFactory factory;
    QPointer<QWidget> widget;
    QPointer<QWidget> focus;  // the control that had the focus when the section was left
  };

  QWidget *build(const QString &key, Entry &entry);
  void leave(const QString &key);
  void focusInto(const QString &key);
  void restoreFollowed();

  QString m_key;
  QStackedWidget *m_stack = nullptr;
  QHash<QString, Entry> m_sections;
  QString m_current;
  QPointer<DestinationModel> m_followed;
};

}  // namespace veltro::kit
