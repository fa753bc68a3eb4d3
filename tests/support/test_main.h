#pragma once
// The main of every test executable: offscreen platform, test-mode standard paths, a fresh
// in-memory credential store and empty preferences.

#include <QApplication>
#include <QtTest/QtTest>

#include <chrono>

namespace veltro::test {
void prepareEnvironment();
void prepareApplication();

// Drains the event loop: posted events, deferred deletes, due timers and whatever the fake service
// and other loopback peers answer, until nothing has happened for `quiet` (at most `limit`). For tests
// that show something did *not* happen; to wait for something that should happen, use QTRY_* or a
// signal spy's wait.
void settle(std::chrono::milliseconds quiet = std::chrono::milliseconds(25),
            std::chrono::milliseconds limit = std::chrono::seconds(2));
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
