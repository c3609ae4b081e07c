// main() for the display tests: a QApplication, then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstring>

#include "platform/System.h"

int main(int argc, char** argv) {
    // Listing the tests (CTest's discovery) needs no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) {
            ::testing::InitGoogleTest(&argc, argv);
            return RUN_ALL_TESTS();
        }
    }
    ruvaro::platform::PreferSoftwareDrawing();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
