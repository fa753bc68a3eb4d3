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
  QWidget *m_spinner = nullptr;
  QWidget *m_errorPanel = nullptr;
  QLabel *m_errorText = nullptr;
  kit::ModelRowView *m_rows = nullptr;
  QLabel *m_empty = nullptr;
  kit::Button *m_refreshOrder = nullptr;
};

}  // namespace veltro::eia
