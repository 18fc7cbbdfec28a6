// Test entry point: a Qt application object exists for every test (a QApplication when
// the test binary links Qt Widgets, so windows can be built under the offscreen platform).
#include <gtest/gtest.h>

#ifdef KV_TEST_GUI
#include <QApplication>
using App = QApplication;
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

int main(int argc, char** argv) {
    // Test discovery runs these binaries at build time too: never depend on a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
