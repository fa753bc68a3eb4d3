/*
 * Hands each text the page posts to the receiver given at construction; an empty receiver drops
 * it.
 */
#include "web_channel_bridge.h"

namespace veltro::platform {

WebChannelBridge::WebChannelBridge(Receiver receiver, QObject *parent) : QObject(parent), m_receiver(std::move(receiver)) {}

void WebChannelBridge::post(const QString &name, const QString &payload) {
  if (m_receiver) m_receiver(name, payload);
}

}  // namespace veltro::platform
