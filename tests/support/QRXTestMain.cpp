// The main of every test executable: a QApplication on the offscreen platform (gtest_discover_tests
// runs the binaries without CTest's environment), and a private user-defaults file per process.
// The framework's code is linked into the test executable, far from the modules it finds
// beside libQRXSharing, so the build's modules are named here.

#include "QRXTestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QRX_VIDEO_FRAME_MODULE"))
        qputenv("QRX_VIDEO_FRAME_MODULE", QRX_VIDEO_FRAME_MODULE_PATH);
    if (qEnvironmentVariableIsEmpty("QRX_DESKTOP_MODULE"))
        qputenv("QRX_DESKTOP_MODULE", QRX_DESKTOP_MODULE_PATH);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    qrx::test::QRXTestEnvironment environment;
    return RUN_ALL_TESTS();
}
