/*
 * Tests how libmpv is found and loaded, in the foreground and in the background, and how a failed
 * load is logged. A loaded library stays for the whole process, so each loading test has to start
 * without one and skips itself otherwise; run in one process, the first to load it makes the other
 * skip.
 */
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "audio/mpv_backend/mpv_library.h"
#include "audio/player_interface/audio_errors.h"
#include "common/app_logger.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <clocale>

namespace tarlo {
namespace {

// One test: the library, once loaded, stays loaded for the process.
TEST(MpvLibraryTest, ExplicitPathThenEnvironmentThenSystemNames)
{
    // libmpv refuses to create a handle under a numeric locale other than C, and QCoreApplication
    // takes the locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
    if (MpvLibrary::isLoaded()) {
        GTEST_SKIP() << "libmpv was loaded by an earlier test of this binary";
    }
    // Without a library every creation fails, and the back end stays usable.
    MpvAudioBackend backend;
    EXPECT_THROW(test::runTask(backend.init(InitRequest{QStringLiteral("p1"), std::nullopt})), AudioException);
    EXPECT_EQ(backend.playerCount(), 0) << "a failed creation leaves no player behind";

    // A path given by the caller gets no fallback: the failure is thrown and nothing is loaded.
    EXPECT_THROW(MpvLibrary::load(QStringLiteral("/nonexistent/lib/libmpv.so.2")), AudioException);
    EXPECT_FALSE(MpvLibrary::isLoaded());

    // A variable naming a missing file falls back to the system's names.
    qputenv("LIBMPV_LIBRARY_PATH", "/nonexistent/libmpv.so");
    MpvLibrary::load();
    // Removed at once so that later loads in this process do not see it.
    qunsetenv("LIBMPV_LIBRARY_PATH");
    ASSERT_TRUE(MpvLibrary::isLoaded());
    EXPECT_EQ(MpvLibrary::loadedName(), QStringLiteral("libmpv.so"));
    EXPECT_FALSE(localLibmpvPath().has_value());
}

// One test as well: the background load, the one start-up uses.
TEST(MpvLibraryTest, ABackgroundLoadWaitsForItsStartThenPutsTheLibraryInPlace)
{
    std::setlocale(LC_NUMERIC, "C");
    if (MpvLibrary::isLoaded()) {
        GTEST_SKIP() << "libmpv was loaded by an earlier test of this binary";
    }
    const Completer<Unit> start;
    const Completer<Unit> loaded = MpvLibrary::loadInBackground(std::nullopt, start);
    EXPECT_TRUE(MpvLibrary::whenLoaded() == loaded);
    // Gives a load that ignored the start a chance to show itself before the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(loaded.isCompleted()) << "nothing links before the start";
    EXPECT_FALSE(MpvLibrary::isLoaded());

    start.complete();
    test::runTask(loaded.wait());
    EXPECT_TRUE(MpvLibrary::isLoaded());
    EXPECT_EQ(MpvLibrary::loadedName(), QStringLiteral("libmpv.so"));
    EXPECT_TRUE(MpvLibrary::loadInBackground() == loaded) << "a later call gets the first call's result";
}

TEST(DesktopAudioBackendReport, AFailedLoadIsWarnedWithTheErrorAndTheStack)
{
    const Completer<Unit> loading;
    loading.completeError(std::make_exception_ptr(AudioException(QStringLiteral("no libmpv 4711"))));
    test::runTask(reportDesktopAudioBackendLoad(loading));

    // The entry must hold the error's text as one line with the first stack frame, #0, directly
    // below it.
    const QString heading = QStringLiteral("AudioException: no libmpv 4711\n");
    bool found = false;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        const qsizetype at = entry.text.indexOf(heading);
        if (at >= 0) {
            found = true;
            EXPECT_TRUE(entry.text.mid(at + heading.size()).startsWith(QStringLiteral("#0 "))) << entry.text.toStdString();
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace tarlo
