#pragma once
// The theme state: one preset only; choosing it tells the root view to rebuild with the same theme.

#include <QObject>
#include <qcoro/qcorotask.h>

namespace veltro::shell {

class AppThemeProvider : public QObject {
  Q_OBJECT

 public:
  explicit AppThemeProvider(QObject *parent = nullptr);

  QCoro::Task<> setThemePreset();

 Q_SIGNALS:
  void changed();
};

}  // namespace veltro::shell
