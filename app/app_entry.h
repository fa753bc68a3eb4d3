#pragma once
// Entry point of the application module, called by the host program with its arguments after the
// program name.

#include <QStringList>

namespace veltro {

// Runs the application until its window closes; answers the process exit code.
int runApplication(int &argc, char **argv);

}  // namespace veltro
