#pragma once
// The main of every test executable: offscreen platform, test-mode standard paths, a fresh
// in-memory credential store and empty preferences.

#include <QApplication>
#include <QtTest/QtTest>

namespace veltro::test {
void prepareEnvironment();
void prepareApplication();
}  // namespace veltro::test

#define VELTRO_TEST_MAIN(TestObject)                 \
  int main(int argc, char **argv) {                  \
    veltro::test::prepareEnvironment();              \
    QApplication app(argc, argv);                    \
    veltro::test::prepareApplication();              \
    TestObject tc;                                   \
    QTEST_SET_MAIN_SOURCE_PATH                       \
    return QTest::qExec(&tc, argc, argv);            \
  }
