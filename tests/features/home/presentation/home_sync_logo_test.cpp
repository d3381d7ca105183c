#include "features/home/presentation/home_sync_logo.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using Ring = HomeSyncLogoState::Ring;

LibrarySyncState state(LibrarySyncStatus status, std::optional<qint64> processed = {},
                       std::optional<qint64> total = {}, bool fastPath = false)
{
    LibrarySyncState s;
    s.status = status;
    s.processed = processed;
    s.total = total;
    s.fastPathActive = fastPath;
    return s;
}

LibrarySyncState busyFailure()
{
    LibrarySyncState s = state(LibrarySyncStatus::failed);
    s.failureCategory = QStringLiteral("databaseBusy");
    return s;
}

TEST(HomeSyncLogo, RingAndLabelFollowTheSync)
{
    struct Case {
        const char* name;
        LibrarySyncState sync;
        bool pending;
        bool visible;
        Ring ring;
        double fraction;
        const char* label;
    };
    const Case cases[] = {
        {"idle", state(LibrarySyncStatus::idle), false, false, Ring::full, 0, nullptr},
        {"250 of 1000", state(LibrarySyncStatus::running, 250, 1000), false, true, Ring::determinate, 0.25,
         "Syncing library metadata (250/1000)"},
        {"no total", state(LibrarySyncStatus::running, 5, 0), false, true, Ring::indeterminate, 0,
         "Syncing library metadata..."},
        {"fast path", state(LibrarySyncStatus::running, 5, 10, true), false, true, Ring::indeterminate, 0,
         "Syncing library metadata..."},
        {"failed", state(LibrarySyncStatus::failed), false, true, Ring::full, 0, "Last sync failed"},
        {"a busy database is hidden", busyFailure(), false, false, Ring::full, 0, nullptr},
        {"pending", state(LibrarySyncStatus::succeeded), true, true, Ring::indeterminate, 0,
         "Syncing library metadata..."},
        {"pending while running is the running state", state(LibrarySyncStatus::running, 1, 4), true, true,
         Ring::determinate, 0.25, "Syncing library metadata (1/4)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HomeSyncLogoState s = homeSyncLogoState(c.sync, c.pending, 96, 0);
        EXPECT_EQ(s.visible, c.visible);
        EXPECT_EQ(s.ring, c.ring);
        EXPECT_DOUBLE_EQ(s.fraction, c.fraction);
        EXPECT_EQ(s.label, c.label ? std::optional(QString::fromUtf8(c.label)) : std::nullopt);
    }
    EXPECT_TRUE(homeSyncLogoState(state(LibrarySyncStatus::running), false, 96, 0).liveRegion);
    EXPECT_FALSE(homeSyncLogoState(state(LibrarySyncStatus::failed), false, 96, 0).liveRegion);
}

TEST(HomeSyncLogo, StrokeAndPullGeometry)
{
    const LibrarySyncState idle = state(LibrarySyncStatus::idle);
    EXPECT_DOUBLE_EQ(homeSyncLogoState(idle, false, 96, 0).strokeWidth, 5.2);
    EXPECT_NEAR(homeSyncLogoState(idle, false, 48, 0).strokeWidth, 2.64, 1e-9);
    EXPECT_DOUBLE_EQ(homeSyncLogoState(idle, false, 20, 0).strokeWidth, 2.2);
    const HomeSyncLogoState half = homeSyncLogoState(idle, false, 96, 0.5);
    EXPECT_DOUBLE_EQ(half.rotationDegrees, 3.5);
    EXPECT_NEAR(half.offsetY, 4.8, 1e-9);
    EXPECT_DOUBLE_EQ(homeSyncLogoState(idle, false, 96, 1.4).rotationDegrees, 7.0);
}

} // namespace
} // namespace tarlo
