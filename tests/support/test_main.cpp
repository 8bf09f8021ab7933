#include "core/thread_runtime.h"

#include <QApplication>

#include <gtest/gtest.h>

// Every test program runs headless with a real QApplication, so widgets, timers,
// sockets and coroutines behave as in the product.
int main(int argc, char** argv) {
    zivora::setUpThreadRuntime();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
