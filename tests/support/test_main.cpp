#include "common/application_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QTemporaryDir>

namespace {

// The root view sets the application font and the default locale for the
// whole process, as the program wants; in a test process the next test
// would inherit them, so each test ends by putting them back.
class ProcessWideDefaults : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override
    {
        if (QGuiApplication::font() != font_) {
            QGuiApplication::setFont(font_);
        }
        if (QLocale() != locale_) {
            QLocale::setDefault(locale_);
        }
    }

private:
    QFont font_ = QGuiApplication::font();
    QLocale locale_;
};

// A test that starts this binary again names the test the child runs; a
// child that read the run's shard variables would take its own shard of that
// one test and, in every shard but the first, run nothing. This process has
// chosen its tests by the time the environments are set up.
class UnshardedChildren : public ::testing::EmptyTestEventListener {
public:
    void OnEnvironmentsSetUpStart(const ::testing::UnitTest&) override
    {
        qunsetenv("GTEST_TOTAL_SHARDS");
        qunsetenv("GTEST_SHARD_INDEX");
        qunsetenv("GTEST_SHARD_STATUS_FILE");
    }
};

} // namespace

// Every test binary runs inside a Qt application so that coroutines, timers
// and queued signals have an event loop. Screens render offscreen.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Each test process gets a home of its own: test processes run side by
    // side and would otherwise share (and race on) the start-up timeline,
    // the logs and the settings under the user's real directories.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tarlo-test-home-XXXXXX"));
    if (home.isValid()) {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral(".local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral(".config")).toUtf8());
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral(".cache")).toUtf8());
        qputenv("XDG_STATE_HOME", home.filePath(QStringLiteral(".local/state")).toUtf8());
    }
    // As the program does, so tests read local times as it does.
    tarlo::pinLocalTimeZone();
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessWideDefaults);
    ::testing::UnitTest::GetInstance()->listeners().Append(new UnshardedChildren);
    return RUN_ALL_TESTS();
}
