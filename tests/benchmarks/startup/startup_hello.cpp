// The reference of the start-up benchmark: a Qt Widgets hello world that shows the welcome page's
// Chinese texts (the same fonts are found and laid out), at the program's window size.

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("澄溪环保AI 企业版"));
  auto *grid = new QGridLayout(&window);
  grid->addWidget(new QLabel(QStringLiteral("澄溪环保AI")), 0, 0);
  auto *title = new QLabel(QStringLiteral("企业环保工作台"));
  QFont large = title->font();
  large.setPointSize(28);
  large.setBold(true);
  title->setFont(large);
  grid->addWidget(title, 1, 0);
  grid->addWidget(new QPushButton(QStringLiteral("登录企业工作台")), 2, 0);
  int column = 1;
  for (const QString &text : {QStringLiteral("资料归档"), QStringLiteral("岗位协作"), QStringLiteral("迎检核查")}) {
    grid->addWidget(new QLabel(text), 1, column++);
  }
  grid->addWidget(new QLabel(QStringLiteral("企业版")), 0, 3);
  window.resize(1280, 720);
  window.show();
  return app.exec();
}
