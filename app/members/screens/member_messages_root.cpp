/*
 * Holds the member chat page and the AI dialogue area in one stack and keeps the shown index and
 * the controller's visibility and Q&A flags in step. A choice enters through selectCategory, which
 * writes the flags. Controller signals come back through the two private handlers, which call
 * selectCategory only when the category really differs, so the round trip ends. The two attachment
 * coroutines at the end are independent of the widget and report failure by throwing.
 */
#include "members/screens/member_messages_root.h"

#include "api/api_exception.h"
#include "kit/section_lifecycle.h"

#include <QStackedLayout>

#include <stdexcept>

namespace veltro::members {

// m_controller is taken out of inputs in the initialiser list, because the body moves inputs into
// the screen.
MemberMessagesRoot::MemberMessagesRoot(MemberMessagesScreenInputs inputs, QString currentUserId, QWidget *dialogueArea,
                                       QWidget *parent)
    : QWidget(parent), m_controller(inputs.controller), m_currentUserId(std::move(currentUserId)), m_dialogue(dialogueArea) {
  setObjectName(QStringLiteral("member-messages-root"));
  m_stack = new QStackedLayout(this);
  m_stack->setContentsMargins(0, 0, 0, 0);
  m_screen = new MemberMessagesScreen(std::move(inputs), this);
  m_stack->addWidget(m_screen);
  if (!m_dialogue) m_dialogue = new QWidget;
  m_dialogue->setParent(this);
  m_stack->addWidget(m_dialogue);
  m_lifecycle = kit::SectionLifecycle::attach(this);
  connect(m_lifecycle, &kit::SectionLifecycle::activeChanged, this, [this] { _syncVisibility(); });

  m_category = (m_controller && m_controller->selectedConversation()) ? 0 : 1;
  m_stack->setCurrentIndex(m_category);
  if (m_controller) {
    // The baselines are taken before connecting and start(), so a conversation that was already
    // open does not count as a new one.
    m_lastConversation = m_controller->selectedConversation() ? std::optional<qint64>(m_controller->selectedConversation()->id)
                                                               : std::nullopt;
    m_lastOpenCount = m_controller->memberOpenCount();
    connect(m_controller, &MemberMessagesController::changed, this, &MemberMessagesRoot::_conversationChanged);
    connect(m_controller, &MemberMessagesController::intelligentQaHistoryVisibleChanged, this,
            &MemberMessagesRoot::_receiverChanged);
    m_controller->start();
  }
  _syncVisibility();
}

MemberMessagesRoot::~MemberMessagesRoot() {
  if (m_controller) m_controller->setViewVisible(false);
}

// The chat counts as viewed only while the section is active and index 0 is shown; the Q&A flag
// ignores the section's state.
void MemberMessagesRoot::_syncVisibility() {
  if (!m_controller) return;
  m_controller->setViewVisible(m_lifecycle->isActive() && m_category == 0);
  m_controller->setIntelligentQaHistoryVisible(m_category == 1);
}

void MemberMessagesRoot::selectCategory(int index) {
  m_category = index == 0 ? 0 : 1;
  m_stack->setCurrentIndex(m_category);
  _syncVisibility();
}

// While loading, the baselines stay as they are, so the change is still seen on a later signal. A
// changed open count switches even for the same id: count 3 to 4 with id 7 both times shows the
// chat.
void MemberMessagesRoot::_conversationChanged() {
  if (!m_controller || m_controller->loading()) return;
  const std::optional<qint64> selected =
      m_controller->selectedConversation() ? std::optional<qint64>(m_controller->selectedConversation()->id) : std::nullopt;
  if (selected && !m_controller->error() &&
      (m_controller->memberOpenCount() != m_lastOpenCount || selected != m_lastConversation) && m_category != 0)
    selectCategory(0);
  m_lastOpenCount = m_controller->memberOpenCount();
  m_lastConversation = selected;
}

void MemberMessagesRoot::_receiverChanged(bool visible) {
  const int wanted = visible ? 1 : 0;
  if (wanted != m_category) selectCategory(wanted);
}

QCoro::Task<> previewMemberAttachment(QPointer<QWidget> from, MemberMessageAttachment attachment,
                                      MemberConversation conversation, MemberMessage message,
                                      QPointer<MemberMessagesController> controller, MemberScreenServices services) {
  // The availability check comes first, so an expired attachment gives 410 even when no preview
  // service is set.
  if (!attachment.available) throw api::ApiException(QStringLiteral("附件原件已失效"), 410);
  if (!controller || !controller->service() || !services.previewAttachment) throw std::runtime_error("no preview");
  co_await services.previewAttachment(from, attachment, conversation.id, message.id, controller);
}

QCoro::Task<> downloadMemberAttachment(MemberMessageAttachment attachment, MemberConversation conversation,
                                       MemberMessage message, QPointer<MemberMessagesController> controller) {
  if (!controller || !controller->service()) throw std::runtime_error("附件未保存");
  const bool saved = co_await controller->service()->downloadAttachment(attachment, conversation.id, message.id);
  if (!saved) throw std::runtime_error("附件未保存");
}

}  // namespace veltro::members
