#include "kit/section_stack.h"

#include "kit/destination_button.h"
#include "kit/destination_model.h"
#include "kit/keyboard.h"
#include "kit/kit_log.h"
#include "kit/section_memento.h"
#include "kit/view_state_store.h"

#include <QApplication>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <exception>

namespace veltro::kit {

namespace {

QString focusKey(const QString &prefix) { return prefix + QStringLiteral("focus"); }

bool canTakeFocus(const QWidget *widget) {
  return widget && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

}  // namespace

SectionStack::SectionStack(const QString &key, QWidget *parent) : QWidget(parent), m_key(key) {
  setObjectName(key + QStringLiteral("-sections"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_stack = new QStackedWidget(this);
  m_stack->setObjectName(objectName() + QStringLiteral("-stack"));
  layout->addWidget(m_stack);
  // The last control of the shown section that had the focus is where the focus returns to.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
    const auto it = m_sections.find(m_current);
    if (now && it != m_sections.end() && it->widget && it->widget->isAncestorOf(now)) it->focus = now;
  });
}

SectionStack::~SectionStack() {
  // The sections die after this body; their focus changes must not reach a half-destroyed stack.
  disconnect(qApp, nullptr, this, nullptr);
  // The shown section's memento too: a stack built anew with this key shows it as it was.
  if (!m_current.isEmpty()) leave(m_current);
}

void SectionStack::registerSection(const QString &key, SectionFactory factory) {
  m_sections[key].factory = std::move(factory);
}

QString SectionStack::mementoPrefix(const QString &key) const {
  return QStringLiteral("sections/%1/%2/").arg(m_key, key);
}

QWidget *SectionStack::section(const QString &key) const {
  const auto it = m_sections.constFind(key);
  return it == m_sections.constEnd() ? nullptr : it->widget.data();
}

bool SectionStack::showSection(const QString &key) {
  const auto it = m_sections.find(key);
  if (it == m_sections.end()) {
    qCWarning(lcKit) << "no section" << key << "in" << m_key;
    restoreFollowed();
    return false;
  }
  if (key == m_current && it->widget) return true;
  QWidget *focus = QApplication::focusWidget();
  QWidget *outgoing = currentSection();
  const bool focusFollows = isVisible() && (!focus || (outgoing && (outgoing == focus || outgoing->isAncestorOf(focus))) ||
                                            qobject_cast<DestinationButton *>(focus));
  QWidget *widget = it->widget ? it->widget.data() : build(key, *it);
  if (!widget) {
    restoreFollowed();
    return false;
  }
  if (!m_current.isEmpty()) leave(m_current);
  m_current = key;
  m_stack->setCurrentWidget(widget);
  restoreSectionMemento(widget, ViewStateStore::shared(), mementoPrefix(key));
  if (focusFollows) focusInto(key);
  // Sections shown by name (a route) move the tab bar or rail along.
  if (m_followed) m_followed->setCurrentId(key);
  Q_EMIT currentChanged(key);
  return true;
}

QWidget *SectionStack::build(const QString &key, Entry &entry) {
  QWidget *widget = nullptr;
  // Called from the model's signals too: a failing factory must not escape into them.
  try {
    widget = entry.factory ? entry.factory() : nullptr;
  } catch (const std::exception &e) {
    qCWarning(lcKit) << "section" << key << "could not be built:" << e.what();
  } catch (...) {
    qCWarning(lcKit) << "section" << key << "could not be built";
  }
  if (!widget) return nullptr;
  if (widget->objectName().isEmpty()) widget->setObjectName(m_key + QStringLiteral("-section-") + key);
  entry.widget = widget;
  m_stack->addWidget(widget);
  Q_EMIT sectionBuilt(key, widget);
  return widget;
}

void SectionStack::leave(const QString &key) {
  const auto it = m_sections.find(key);
  if (it == m_sections.end() || !it->widget) return;
  ViewStateStore &store = ViewStateStore::shared();
  const QString prefix = mementoPrefix(key);
  saveSectionMemento(it->widget, store, prefix);
  if (it->focus && it->widget->isAncestorOf(it->focus) && !it->focus->objectName().isEmpty()) {
    store.setValue(focusKey(prefix), it->focus->objectName());
  }
}

void SectionStack::focusInto(const QString &key) {
  const auto it = m_sections.find(key);
  if (it == m_sections.end() || !it->widget) return;
  QWidget *section = it->widget;
  QWidget *target = canTakeFocus(it->focus) && section->isAncestorOf(it->focus) ? it->focus.data() : nullptr;
  if (!target) {
    // Built anew: the control of the same name.
    const QString name = ViewStateStore::shared().value(focusKey(mementoPrefix(key))).toString();
    if (auto *named = name.isEmpty() ? nullptr : section->findChild<QWidget *>(name); canTakeFocus(named)) target = named;
  }
  if (!target) target = initialFocusTarget(section);
  // The keyboard's reason: the ring shows when the switch came from the keyboard.
  if (target) target->setFocus(Qt::PopupFocusReason);
}

void SectionStack::restoreFollowed() {
  // A destination chosen in a bar whose section cannot be shown: the bar shows the section that stays.
  if (m_followed && !m_current.isEmpty()) m_followed->setCurrentId(m_current);
}

void SectionStack::follow(DestinationModel *model) {
  if (m_followed) disconnect(m_followed, nullptr, this, nullptr);
  m_followed = model;
  if (!model) return;
  connect(model, &DestinationModel::currentChanged, this, [this](const QString &id) {
    if (!id.isEmpty()) showSection(id);
  });
  if (!model->currentId().isEmpty()) showSection(model->currentId());
}

void SectionStack::releaseSection(const QString &key) {
  const auto it = m_sections.find(key);
  if (it == m_sections.end() || !it->widget || key == m_current) return;
  QWidget *widget = it->widget;
  saveSectionMemento(widget, ViewStateStore::shared(), mementoPrefix(key));
  it->widget = nullptr;
  it->focus = nullptr;
  m_stack->removeWidget(widget);
  // Later: the release may come from inside the section (a signal it emits).
  widget->deleteLater();
}

}  // namespace veltro::kit
