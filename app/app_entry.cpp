#include "app_entry.h"

#include "foundation/config/build_config.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace veltro {

int runApplication(int &argc, char **argv, const HostSetup &hostSetup) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("VELTRO"));
  QCoreApplication::setApplicationName(QStringLiteral("veltro-enterprise"));
  QCoreApplication::setApplicationVersion(BuildConfig::appVersion());
  BuildConfig::applyDevelopmentEnvironment();

  QWidget window;
  window.setObjectName(QStringLiteral("root-window"));
  window.setWindowTitle(QStringLiteral("VELTRO 企业版"));
  auto *layout = new QVBoxLayout(&window);
  auto *label = new QLabel(QStringLiteral("VELTRO 企业版"), &window);
  label->setAlignment(Qt::AlignCenter);
  layout->addWidget(label);
  window.setGeometry(10, 10, 1280, 720);
  if (hostSetup) hostSetup(&window);
  window.show();
  return app.exec();
}

}  // namespace veltro
