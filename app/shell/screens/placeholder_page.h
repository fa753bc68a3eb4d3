#pragma once
// The frame of the pages whose subsystems have not landed yet: the app bar with the page's title
// and a short note, so that routes into them can be followed.

#include <QWidget>

class QVBoxLayout;

namespace veltro::shell {

class VeltroAppBar;

class PlaceholderPage : public QWidget {
  Q_OBJECT

 public:
  PlaceholderPage(const QString &objectName, const QString &title, const QString &note, QWidget *parent = nullptr);

  [[nodiscard]] VeltroAppBar *appBar() const { return m_appBar; }
  [[nodiscard]] QVBoxLayout *body() const { return m_body; }

 private:
  VeltroAppBar *m_appBar = nullptr;
  QVBoxLayout *m_body = nullptr;
};

}  // namespace veltro::shell
