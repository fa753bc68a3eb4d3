#pragma once
// Entry point of the application module, called by the host program with its arguments. The
// messengers the two share are in the platform layer (channels/method_channel.h).

#include <functional>

class QApplication;
class QWidget;

namespace veltro {

// Called once the root window exists, before it is shown: the host installs the answers of its
// native channels there.
using HostSetup = std::function<void(QWidget *rootWindow)>;

// The toolkit's own texts (standard dialogs, context menus) in Chinese: Qt's zh_CN catalogues beside
// the program ("translations/") or where Qt keeps them. False when neither has them. The census of
// screens loads them as the program does.
bool installStandardTranslations(QApplication &app);

// Runs the application until its window closes; answers the process exit code.
int runApplication(int &argc, char **argv, const HostSetup &hostSetup = {});

}  // namespace veltro
