// The main of every test executable: a QApplication on the offscreen platform (gtest_discover_tests
// runs the binaries without CTest's environment), and a private user-defaults file per process.

#include "QRXTestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    qrx::test::QRXTestEnvironment environment;
    return RUN_ALL_TESTS();
}
