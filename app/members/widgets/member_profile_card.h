#pragma once
// A member's card: name, avatar, organization, role, masked account, join date and the actions
// message, voice call and video call (for an active colleague only), plus the opener's own controls.
// The card runs no request; every action goes back to the opener, after the card has closed.

#include "account/models/organization_member.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <qcoro/qcorotask.h>

class QGridLayout;

namespace veltro::members {

struct MemberProfileCardActions {
  std::function<void()> onMessage;  // null hides "发消息"
  std::function<void()> onVoiceCall;
  std::function<void()> onVideoCall;
  std::function<void()> onClose;
};

class MemberProfileCard : public QWidget {
  Q_OBJECT
 public:
  MemberProfileCard(account::OrganizationMember member, QString organizationName, MemberProfileCardActions actions,
                    QList<QWidget *> secondaryActions = {}, QWidget *parent = nullptr);

  // The action grid's columns for a width: labels measured in the large label style plus 32.
  [[nodiscard]] int columnsFor(int width) const;
  [[nodiscard]] QList<QWidget *> actionButtons() const { return m_actions; }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void layoutActions();

  account::OrganizationMember m_member;
  QList<QWidget *> m_actions;
  QWidget *m_grid = nullptr;
  int m_laidOutWidth = -1;
};

// Opens the card as a dialog 400 wide on a window at least 600 wide, else as a bottom sheet. Each
// action closes the card first. Completes when the card is closed.
QCoro::Task<> showMemberProfileCard(QWidget *from, account::OrganizationMember member,
                                    std::function<void()> onMessage, std::function<void()> onVideoCall,
                                    std::function<void()> onVoiceCall, QString organizationName,
                                    QList<QWidget *> secondaryActions = {});

}  // namespace veltro::members
