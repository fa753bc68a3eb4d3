#pragma once
// The object a page's bridge script talks to over the web channel ("veltroBridge"). It only
// carries text: what the page sends is checked by the host that receives it.

#include <QObject>
#include <QString>

#include <functional>

namespace veltro::platform {

class WebChannelBridge : public QObject {
  Q_OBJECT

 public:
  using Receiver = std::function<void(const QString &name, const QString &payload)>;
  WebChannelBridge(Receiver receiver, QObject *parent);

  // Called by the page (veltro.post).
  Q_INVOKABLE void post(const QString &name, const QString &payload);

 Q_SIGNALS:
  // To the page's listeners (veltro.on).
  void toPage(const QString &name, const QString &payload);

 private:
  Receiver m_receiver;
};

}  // namespace veltro::platform
