#pragma once
// "充值智审额度": the review credit packages of this platform and the pending order's status. The
// page closes with true once the server reported its order delivered.

#include "eia/controllers/eia_recharge_state.h"

#include <QWidget>

class QLabel;

namespace veltro {
class AppContext;
}

namespace veltro::kit {
class Button;
class ModelRowView;
class StateView;
}  // namespace veltro::kit

namespace veltro::eia {

class EiaRechargeScreen : public QWidget {
  Q_OBJECT

 public:
  EiaRechargeScreen(AppContext &context, std::shared_ptr<PaymentLauncher> launcher = {}, QWidget *parent = nullptr);

  [[nodiscard]] EiaRechargeState &state() { return *m_state; }

 protected:
  void showEvent(QShowEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void render();
  QWidget *buildCard(const QModelIndex &index, QWidget *parent);
  void updateCard(QWidget *card, const QModelIndex &index);

  EiaRechargeState *m_state = nullptr;
  bool m_attached = false;
  kit::StateView *m_states = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  kit::Button *m_refreshOrder = nullptr;
};

}  // namespace veltro::eia
