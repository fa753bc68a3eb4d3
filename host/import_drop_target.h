#pragma once
// The host side of "veltro/enterprise_import_drop": files and folders dropped on the view window go to
// the application as a list of paths, only while the application has enabled dropping.

#include "channels/method_channel.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <memory>

class QWidget;

namespace veltro::host {

class ImportDropTarget : public QObject {
 public:
  static constexpr QStringView kChannel = u"veltro/enterprise_import_drop";

  // Starts with dropping disabled: the view accepts no dropped files until the application enables it.
  // Answers on `messenger`; calls the application ("dropPaths") on `toApplication`.
  ImportDropTarget(QWidget *view, std::shared_ptr<platform::BinaryMessenger> messenger,
                   std::shared_ptr<platform::BinaryMessenger> toApplication, QObject *parent = nullptr);
  ~ImportDropTarget() override;

  [[nodiscard]] platform::MethodResult handle(const platform::MethodCall &call);
  [[nodiscard]] bool isEnabled() const { return m_enabled; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QPointer<QWidget> m_view;
  platform::MethodChannel m_channel;
  platform::MethodChannel m_toApplication;
  bool m_enabled = false;
};

}  // namespace veltro::host
