#include "common/application_support.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

// Every test binary runs inside a Qt application so that coroutines, timers
// and queued signals have an event loop. Screens render offscreen.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // As the program does, so tests read local times as it does.
    tarlo::pinLocalTimeZone();
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
