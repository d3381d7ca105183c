/*
 * Pins the JSON text of the sync diagnostics overrides, the defaults of the diagnostics
 * controllers, the network type names, the cell counts and the readiness signal. The JSON is
 * compared as whole text, so a renamed, moved or added member fails the test. Each test builds its
 * own objects and depends on no other.
 */
#include <gtest/gtest.h>

#include "common/diagnostics_overrides.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

TEST(SyncDiagnosticsOverrides, JsonHasElevenMembersInFieldOrder)
{
    // The first six members are optional and print null while unset, which keeps "no override"
    // apart from an explicit false. The last five are plain flags and start as false.
    EXPECT_EQ(dumpOrderedJson(SyncDiagnosticsOverrides{}.toJson()).toStdString(),
              R"({"networkType":null,"nativeMetered":null,"backgroundSyncUnmeteredOnly":null,)"
              R"("automaticSyncAllowed":null,"interactiveHydrationAllowed":null,"meteredBudgetBytes":null,)"
              R"("requestReporting":false,"cachedListenBrainzPresentation":false,"forceSearchRemoteFailure":false,)"
              R"("radioPresentationFixture":false,"artistTopTracksPresentationFixture":false})");

    // Designated initializers must follow the order of declaration, so moving a field in the
    // struct breaks this list at compile time. The budget does not fit in 32 bits and must still
    // print as a whole number, without an exponent.
    const SyncDiagnosticsOverrides set{
        .networkType = NetworkType::cellular,
        .nativeMetered = true,
        .backgroundSyncUnmeteredOnly = false,
        .automaticSyncAllowed = true,
        .interactiveHydrationAllowed = false,
        .meteredBudgetBytes = 5'000'000'000,
        .requestReporting = true,
        .cachedListenBrainzPresentation = true,
        .forceSearchRemoteFailure = true,
        .radioPresentationFixture = true,
        .artistTopTracksPresentationFixture = true,
    };
    EXPECT_EQ(dumpOrderedJson(set.toJson()).toStdString(),
              R"({"networkType":"cellular","nativeMetered":true,"backgroundSyncUnmeteredOnly":false,)"
              R"("automaticSyncAllowed":true,"interactiveHydrationAllowed":false,"meteredBudgetBytes":5000000000,)"
              R"("requestReporting":true,"cachedListenBrainzPresentation":true,"forceSearchRemoteFailure":true,)"
              R"("radioPresentationFixture":true,"artistTopTracksPresentationFixture":true})");
}

TEST(DiagnosticsCells, HoldTheirDefaultsUnlessAHarnessGivesValues)
{
    EXPECT_EQ(SyncDiagnosticsOverridesController().value(), SyncDiagnosticsOverrides{});
    EXPECT_EQ(DesktopNowPlayingDiagnosticsController().value(), std::nullopt);
    EXPECT_EQ(TransportMotionPresentationController().value(), std::nullopt);
    EXPECT_TRUE(SyncDiagnosticsOverridesController({.forceSearchRemoteFailure = true}).value().forceSearchRemoteFailure);
    // Comparing with true holds only if a value is present and true; an empty optional would fail.
    EXPECT_EQ(DesktopNowPlayingDiagnosticsController(true).value(), true);
}

TEST(NetworkType, ValueNamesRoundTrip)
{
    for (const NetworkType type : {NetworkType::wifi, NetworkType::cellular, NetworkType::other, NetworkType::offline}) {
        EXPECT_EQ(networkTypeFromName(networkTypeName(type)), type);
    }
    EXPECT_EQ(networkTypeName(NetworkType::offline), QStringLiteral("offline"));
    // An unknown name gives no value and does not fall back to NetworkType::other.
    EXPECT_EQ(networkTypeFromName(QStringLiteral("ethernet")), std::nullopt);
}

TEST(DiagnosticsProviderCounter, FollowsAddedAndDisposedCells)
{
    DiagnosticsProviderCounter counter;
    StateContainerObserver& observer = counter;
    observer.didAddCell(QStringLiteral("a"));
    observer.didAddCell(QStringLiteral("b"));
    // Disposing lowers only the live count: two added and one disposed leave 1 live, while the
    // added count stays at 2.
    observer.didDisposeCell(QStringLiteral("a"));
    EXPECT_EQ(counter.liveCount(), 1);
    EXPECT_EQ(counter.addedCount(), 2);
    EXPECT_EQ(counter.disposedCount(), 1);
}

TEST(DiagnosticsPresentationController, ReportsReadinessOnce)
{
    DiagnosticsPresentationController controller;
    // The spy has to be connected before the first mark, since it records only signals emitted
    // after that.
    QSignalSpy spy(&controller, &DiagnosticsPresentationController::appReady);
    EXPECT_FALSE(controller.isAppReady());
    controller.markAppReady();
    // The second call must change nothing, so the spy still holds a single signal.
    controller.markAppReady();
    EXPECT_TRUE(controller.isAppReady());
    EXPECT_EQ(spy.count(), 1);
}

} // namespace
} // namespace tarlo
