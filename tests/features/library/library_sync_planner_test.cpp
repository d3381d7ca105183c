/*
 * Checks how a planner turns a context into a plan, and when the network permits that plan. A
 * context joins a request and a network policy with facts such as staleness, backlog and
 * capability mode. A base plan follows from the target and those facts, and then the network and
 * the app's state may defer it and extend its reason. networkAllows is also tested directly, and
 * the capability mode is derived from stored metadata. Reasons are compared as exact text, so
 * renaming one breaks these tests.
 */
#include "library_sync_test_support.h"

#include "features/library/domain/library_sync_planner.h"

namespace tarlo {
namespace {

using test::cellular;
using test::offline;
using test::requestOf;
using test::wifi;

using K = LibrarySyncPlanKind;

// The baseline is a foreground app with a catalogue and nothing due: with kTimer on Wi-Fi it plans
// allDomainsFresh. Tests then set the few fields their rule depends on, so a new default here
// shifts many cases at once.
LibrarySyncPlannerContext contextOf(LibrarySyncRequest request, SyncNetworkPolicy policy)
{
    LibrarySyncPlannerContext context;
    context.request = request;
    context.policy = policy;
    context.hasCatalog = true;
    context.isForeground = true;
    return context;
}

const auto kTimer = requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck);
const auto kManual = requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck);

// The fifteen catalogue rules, each case built so that exactly its rule
// decides; on an allowed network the base plan stands.
TEST(LibrarySyncPlanner, CatalogueRules)
{
    // In expected, the two booleans separate three outcomes: true, false runs now; false, true is
    // deferred; false, false means nothing is due.
    struct Case {
        const char* name;
        LibrarySyncPlannerContext context;
        LibrarySyncPlan expected;
    };
    // The context is taken by value and change edits that copy, so a row can adjust its fields
    // without touching another row.
    auto with = [](LibrarySyncPlannerContext c, auto change) {
        change(c);
        return c;
    };
    const auto repair = requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary);
    const auto bounded = requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck, catalogTarget(),
                                   SyncNetworkGrant::boundedMeteredDiscovery);
    const auto broad = requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck, catalogTarget(),
                                 SyncNetworkGrant::broadMeteredOnce);
    // Rule order shows in neighbouring rows. Without a catalogue a repair still beats the initial
    // snapshot. For a manual check on cellular the grant decides: none gives a probe,
    // broadMeteredOnce the usual delta and boundedMeteredDiscovery the limited one. On an
    // automatic cellular check, a pendingWorkCount of 1 makes the probe run, while the same
    // context without it has nothing to do.
    const Case cases[] = {
        {"1 repair before any catalogue", with(contextOf(repair, wifi()), [](auto& c) { c.hasCatalog = false; }),
         {K::fullRepair, "userRequestedRepair", true, false}},
        {"2 initial", with(contextOf(kTimer, wifi()), [](auto& c) { c.hasCatalog = false; }),
         {K::catalogSnapshot, "initialCatalog", true, false}},
        {"3 manual offline", contextOf(kManual, offline()),
         {K::deltaReconcile, "manualCatalogDiscoveryOffline", false, true}},
        {"4 manual metered probe", contextOf(kManual, cellular()), {K::probe, "manualMeteredProbe", true, false}},
        {"5 manual unmetered", contextOf(kManual, wifi()), {K::deltaReconcile, "manualCatalogDiscovery", true, false}},
        {"5 manual metered broad", contextOf(broad, cellular()),
         {K::deltaReconcile, "manualCatalogDiscovery", true, false}},
        {"6 manual metered bounded", contextOf(bounded, cellular()),
         {K::deltaReconcile, "manualMeteredLimitedDiscovery", true, false}},
        {"7 cellular probe", with(contextOf(kTimer, cellular()), [](auto& c) { c.pendingWorkCount = 1; }),
         {K::probe, "cellularProbeOnly", true, false}},
        {"8 cellular fresh", contextOf(kTimer, cellular()), {K::probe, "allDomainsFresh", false, false}},
        {"9 stale with backlog", with(contextOf(kTimer, wifi()), [](auto& c) {
             // Staleness comes before the backlog: the same 2 unhydrated albums without it lead to
             // resumePendingWork in the next row.
             c.isStale = true;
             c.unhydratedAlbumCount = 2;
         }),
         {K::deltaReconcile, "automaticDiscoveryBeforeBacklog", true, false}},
        {"10 backlog", with(contextOf(kTimer, wifi()), [](auto& c) { c.unhydratedAlbumCount = 2; }),
         {K::targetedHydration, "resumePendingWork", true, false}},
        {"11 unsupported audit", with(contextOf(kTimer, wifi()), [](auto& c) {
             // verificationDue by itself gives the auxiliaryDue probe of row 14; the capability
             // mode is what turns it into an audit, and the mode also selects the reason.
             c.capabilityMode = SyncCapabilityMode::unsupported;
             c.verificationDue = true;
         }),
         {K::compatibilityAudit, "providerCompatibilityAudit", true, false}},
        {"12 reliable audit", with(contextOf(kTimer, wifi()), [](auto& c) {
             c.capabilityMode = SyncCapabilityMode::reliable;
             c.verificationDue = true;
         }),
         {K::compatibilityAudit, "weeklyRotatingVerification", true, false}},
        {"13 all fresh", contextOf(kTimer, wifi()), {K::probe, "allDomainsFresh", false, false}},
        {"14 auxiliary due", with(contextOf(kTimer, wifi()), [](auto& c) { c.verificationDue = true; }),
         {K::probe, "auxiliaryDue", true, false}},
        {"15 stale", with(contextOf(kTimer, wifi()), [](auto& c) { c.isStale = true; }),
         {K::deltaReconcile, "automaticCatalogDiscovery", true, false}},
    };
    const LibrarySyncPlanner planner;
    for (const Case& c : cases) {
        EXPECT_EQ(planner.plan(c.context), c.expected) << c.name;
    }
}

TEST(LibrarySyncPlanner, OtherTargets)
{
    const LibrarySyncPlanner planner;
    // A starred check from the timer still names targetedHydration when nothing is due, but it
    // neither runs nor waits. Setting auxiliaryDue makes it run, with a reason made of targeted
    // and the target kind run together.
    const auto automaticStarred = requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck, starredTarget());
    EXPECT_EQ(planner.plan(contextOf(automaticStarred, wifi())),
              (LibrarySyncPlan{K::targetedHydration, "starredFresh", false, false}));
    auto due = contextOf(automaticStarred, wifi());
    due.auxiliaryDue = true;
    EXPECT_EQ(planner.plan(due), (LibrarySyncPlan{K::targetedHydration, "targetedstarred", true, false}));
    // A manual starred request always fetches, due or not.
    const auto manualStarred = requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck, starredTarget());
    EXPECT_EQ(planner.plan(contextOf(manualStarred, wifi())),
              (LibrarySyncPlan{K::targetedHydration, "targetedstarred", true, false}));
    const auto headers =
        requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck, playlistHeadersTarget());
    EXPECT_EQ(planner.plan(contextOf(headers, wifi())).reason, QStringLiteral("playlistHeadersFresh"));
}

TEST(LibrarySyncPlanner, NetworkDeferralSuffixes)
{
    const LibrarySyncPlanner planner;
    // A stale automatic catalogue check offline: "Deferred", never "Offline".
    auto stale = contextOf(kTimer, offline());
    stale.isStale = true;
    EXPECT_EQ(planner.plan(stale),
              (LibrarySyncPlan{K::deltaReconcile, "automaticCatalogDiscoveryDeferred", false, true}));

    // A deferral adds a suffix to the base reason instead of replacing it. For this one album
    // request, background on Wi-Fi gives Deferred, offline gives Offline, and background on
    // cellular gives MeteredDeferred.
    const auto album = requestOf(SyncRunOrigin::interaction, SyncRunIntent::targetHydration,
                                 {LibrarySyncTargetKind::album, QStringLiteral("a1")});
    auto background = contextOf(album, wifi());
    // Wi-Fi would allow the fetch; being out of the foreground is what defers it.
    background.isForeground = false;
    EXPECT_EQ(planner.plan(background), (LibrarySyncPlan{K::targetedHydration, "targetedalbumDeferred", false, true}));
    auto offlineAlbum = contextOf(album, offline());
    EXPECT_EQ(planner.plan(offlineAlbum).reason, QStringLiteral("targetedalbumOffline"));
    auto meteredBackground = contextOf(album, cellular());
    meteredBackground.isForeground = false;
    EXPECT_EQ(planner.plan(meteredBackground).reason, QStringLiteral("targetedalbumMeteredDeferred"));
    // In the foreground an interaction uses the targeted permission.
    EXPECT_EQ(planner.plan(contextOf(album, cellular())).reason, QStringLiteral("targetedalbum"));

    // An automatic stale check while music plays waits.
    auto playing = contextOf(kTimer, wifi());
    playing.isStale = true;
    // Row 15 of the rule table is this same context without playback, and there it runs, so
    // playback alone causes the deferral.
    playing.isPlaybackActive = true;
    EXPECT_TRUE(planner.plan(playing).deferred);
}

TEST(LibrarySyncPlanner, NetworkAllowsRules)
{
    const auto repair = requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary);
    const auto broadManual = requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck,
                                       catalogTarget(), SyncNetworkGrant::broadMeteredOnce);
    const auto bounded = requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck, catalogTarget(),
                                   SyncNetworkGrant::boundedMeteredDiscovery);
    const QString background = QStringLiteral("background");
    const QString interactive = QStringLiteral("interactive");
    // The fields follow the parameter order of networkAllows, with name in front and the expected
    // answer last. Three booleans stand side by side, so check playing, backgroundJob and
    // foreground by position when adding a row.
    struct Case {
        const char* name;
        bool playing, backgroundJob, foreground;
        K kind;
        SyncNetworkPolicy policy;
        LibrarySyncRequest request;
        QString workClass;
        bool scanTriggered;
        bool allowed;
    };
    // Some rows are worth comparing. A full repair needs the repairLibrary intent even on Wi-Fi. A
    // cellular snapshot without a scan passes with the broad grant, although the policy itself
    // forbids broad sync; the bounded grant admits a metered delta but no audit. With neither
    // foreground nor job, a manual delta passes as background work and is refused as interactive,
    // while a probe passes even on cellular. Playback stops the manual job and the automatic check
    // alike, and offline refuses even a probe.
    const Case cases[] = {
        {"offline", false, false, true, K::probe, offline(), kTimer, background, false, false},
        {"scan snapshot metered", false, false, true, K::catalogSnapshot, cellular(), kManual, background, true, false},
        {"scan snapshot metered broad", false, false, true, K::catalogSnapshot,
         SyncNetworkPolicy::resolve(false, std::nullopt, NetworkType::cellular), broadManual, background, true, true},
        {"scan snapshot wifi", false, false, true, K::catalogSnapshot, wifi(), kManual, background, true, true},
        {"repair plan without repair intent", false, false, true, K::fullRepair, wifi(), kManual, background, false,
         false},
        {"repair", false, false, true, K::fullRepair, wifi(), repair, background, false, true},
        {"probe in background", false, false, false, K::probe, cellular(), kTimer, background, false, true},
        {"automatic neither foreground nor job", false, false, false, K::deltaReconcile, wifi(), kTimer, background,
         false, false},
        {"interactive neither foreground nor job", false, false, false, K::deltaReconcile, wifi(), kManual,
         interactive, false, false},
        {"manual in background", false, false, false, K::deltaReconcile, wifi(), kManual, background, false, true},
        {"job while playing", true, true, false, K::deltaReconcile, wifi(), kManual, background, false, false},
        {"interactive targeted on cellular", false, false, true, K::targetedHydration, cellular(), kManual,
         interactive, false, true},
        {"automatic while playing", true, false, true, K::deltaReconcile, wifi(), kTimer, background, false, false},
        {"broad grant on metered", false, false, true, K::catalogSnapshot, cellular(), broadManual, background, false,
         true},
        {"unmetered", false, false, true, K::catalogSnapshot, wifi(), kManual, background, false, true},
        {"metered bounded delta", false, false, true, K::deltaReconcile, cellular(), bounded, background, false,
         true},
        {"metered bounded audit", false, false, true, K::compatibilityAudit, cellular(), bounded, background, false,
         false},
        {"metered plain delta", false, false, true, K::deltaReconcile, cellular(), kManual, background, false, false},
    };
    for (const Case& c : cases) {
        // networkAllows is static and gets its inputs as arguments, so no planner or context is
        // set up here.
        EXPECT_EQ(LibrarySyncPlanner::networkAllows(c.playing, c.backgroundJob, c.foreground, c.kind, c.policy,
                                                    c.request, c.workClass, c.scanTriggered),
                  c.allowed)
            << c.name;
    }
}

TEST(LibrarySyncPlanner, CapabilityModeFromMetadata)
{
    // Missing metadata and a cursor that is no timestamp both mean unknown, so bad data is not
    // taken for an unsupported provider.
    EXPECT_EQ(syncCapabilityModeOf(std::nullopt), SyncCapabilityMode::unknown);
    EXPECT_EQ(syncCapabilityModeOf(QStringLiteral("{\"tarlo\":{\"libraryIndexesCursor\":\"2024-01-02T03:04:05.000Z\"}}")),
              SyncCapabilityMode::reliable);
    EXPECT_EQ(syncCapabilityModeOf(QStringLiteral("{\"tarlo\":{\"libraryIndexesCursor\":\"garbage\"}}")),
              SyncCapabilityMode::unknown);
    // The unsupported mark outranks a valid cursor, and its presence is enough: the value x is no
    // timestamp.
    EXPECT_EQ(syncCapabilityModeOf(QStringLiteral(
                  "{\"tarlo\":{\"libraryIndexesCursor\":\"2024-01-02T03:04:05.000Z\",\"libraryIndexesUnsupportedAt\":\"x\"}}")),
              SyncCapabilityMode::unsupported);
}

} // namespace
} // namespace tarlo
