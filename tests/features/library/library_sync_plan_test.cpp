/*
 * Pins down the values that a sync run is built from: the request, its budget, the target read
 * back from a stored work item, and the network policy. A request's origin, intent, target and
 * grant feed its coalescing key and priority, and together with plan kind, policy and stored
 * metadata they set the budget. A work item and its checkpoint JSON are turned back into a target
 * and a request, with gaps filled from an incoming request. The tests share no state, and they
 * compare exact numbers and strings, so a changed limit or key format needs a matching change
 * here.
 */
#include "library_sync_test_support.h"

#include "features/library/domain/library_sync_plan.h"
#include "features/library/domain/sync_metadata.h"

namespace tarlo {
namespace {

using test::cellular;
using test::requestOf;
using test::wifi;

constexpr qint64 kMiB = 1048576;

TEST(LibrarySyncRequestKeys, TargetKeysAndCoalescing)
{
    // Ids are trimmed first: " a1 " becomes album:a1, and a blank album id leaves the marked form
    // @album. A blank catalogue id gives an empty key instead.
    EXPECT_EQ(syncTargetKeyOf({LibrarySyncTargetKind::album, QStringLiteral("  ")}), QStringLiteral("@album"));
    EXPECT_EQ(syncTargetKeyOf({LibrarySyncTargetKind::album, QStringLiteral(" a1 ")}), QStringLiteral("album:a1"));
    EXPECT_EQ(syncTargetKeyOf({LibrarySyncTargetKind::catalog, QStringLiteral(" ")}), QString());
    EXPECT_EQ(syncTargetKeyOf(starredTarget()), QStringLiteral("@starred"));

    const auto timer = requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck);
    EXPECT_EQ(timer.coalescingKey(), QStringLiteral("automaticCatalogCheck:catalog::none:"));
    EXPECT_EQ(timer.coalescingKey(), requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck).coalescingKey());
    EXPECT_EQ(requestOf(SyncRunOrigin::libraryPullToRefresh, SyncRunIntent::manualCatalogCheck).coalescingKey(),
              requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck).coalescingKey());
    // For a repair the origin is part of the key, so a settings repair and one from a cache reset
    // stay apart although intent and target match.
    EXPECT_NE(requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary).coalescingKey(),
              requestOf(SyncRunOrigin::cacheReset, SyncRunIntent::repairLibrary).coalescingKey());
    // A confirmation does not split requests.
    auto confirmed = requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary);
    confirmed.confirmation = HeldDeletionConfirmation{1, 4, 600, QStringLiteral("f")};
    EXPECT_EQ(confirmed.coalescingKey(),
              requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary).coalescingKey());

    const auto starred = requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck, starredTarget());
    // The request carries manualCatalogCheck, yet a starred target turns the effective intent into
    // auxiliaryRefresh. The plan code below is taken from the effective intent, and with
    // targetedHydration it gives 4.
    EXPECT_EQ(starred.effectiveIntent(), SyncRunIntent::auxiliaryRefresh);
    EXPECT_EQ(runPlanCode(LibrarySyncPlanKind::targetedHydration, starred.effectiveIntent()), 4);
}

TEST(LibrarySyncRequestKeys, PriorityAndUserInitiated)
{
    EXPECT_FALSE(isUserInitiated(SyncRunOrigin::timer));
    EXPECT_FALSE(isUserInitiated(SyncRunOrigin::androidWorker));
    EXPECT_TRUE(isUserInitiated(SyncRunOrigin::reconnect));
    // The same automaticCatalogCheck scores 100 from an interaction but 20 from the timer, so the
    // intent alone does not fix the priority. A repair at 80 and a manual refresh at 60 lie
    // between them.
    EXPECT_EQ(requestPriority(requestOf(SyncRunOrigin::interaction, SyncRunIntent::automaticCatalogCheck)), 100);
    EXPECT_EQ(requestPriority(requestOf(SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary)), 80);
    EXPECT_EQ(requestPriority(requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck)), 20);
    EXPECT_EQ(requestPriority(requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck)), 60);
}

TEST(SyncExecutionBudget, TableOfBudgets)
{
    using K = LibrarySyncPlanKind;
    using E = SyncEndpoint;
    const auto automatic = requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck);
    const auto manual = requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck);
    const auto bounded = requestOf(SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck, catalogTarget(),
                                   SyncNetworkGrant::boundedMeteredDiscovery);
    // The streak of 2 goes in as an integer, but the budget counts it as text alone, as the next
    // test shows, so mergeSyncMetadataJson has to store it as a string for the debt row below to
    // reach 5 pages.
    const std::optional<QString> debt =
        mergeSyncMetadataJson(std::nullopt, {{QStringLiteral("libraryDiscoveryDebtStreak"), qint64(2)}});
    // Rows are filled by position, and the five ints from page to concurrency can be swapped
    // without a compile error. perResponse and total are in bytes, so 16 * kMiB is 16777216.
    struct Case {
        const char* name;
        K kind;
        LibrarySyncRequest request;
        SyncNetworkPolicy policy;
        std::optional<QString> capabilities;
        QSet<E> endpoints;
        int page, entity, requests, seconds, concurrency;
        qint64 perResponse, total;
    };
    // Rows are best read in pairs. Moving a delta from automatic to manual raises entities from 32
    // to 64, time from 30 to 60 seconds and concurrency from 3 to 6. The bounded grant cuts a
    // cellular delta to 1 page, 3 entities and 1 request at a time, but on Wi-Fi it gives the same
    // numbers as a plain manual delta. A metered snapshot keeps its 512 MiB total while the limit
    // per response falls from 64 to 16 MiB. Targeted hydration gets 64 entities and 60 seconds
    // even when the timer asks for it.
    const Case cases[] = {
        {"probe automatic", K::probe, automatic, wifi(), {}, {E::indexes}, 0, 32, 1, 30, 3, 16 * kMiB, 32 * kMiB},
        {"probe manual", K::probe, manual, wifi(), {}, {E::indexes}, 0, 64, 1, 60, 6, 16 * kMiB, 64 * kMiB},
        {"delta automatic", K::deltaReconcile, automatic, wifi(), {},
         {E::indexes, E::newestAlbums, E::artist, E::album}, 2, 32, 96, 30, 3, 16 * kMiB, 32 * kMiB},
        {"delta automatic with debt", K::deltaReconcile, automatic, wifi(), debt,
         {E::indexes, E::newestAlbums, E::artist, E::album}, 5, 32, 96, 30, 3, 16 * kMiB, 32 * kMiB},
        {"delta manual", K::deltaReconcile, manual, wifi(), {}, {E::indexes, E::newestAlbums, E::artist, E::album},
         5, 64, 200, 60, 6, 16 * kMiB, 64 * kMiB},
        {"delta bounded metered", K::deltaReconcile, bounded, cellular(), {},
         {E::indexes, E::newestAlbums, E::artist, E::album}, 1, 3, 200, 60, 1, 16 * kMiB, 32 * kMiB},
        {"delta bounded unmetered", K::deltaReconcile, bounded, wifi(), {},
         {E::indexes, E::newestAlbums, E::artist, E::album}, 5, 64, 200, 60, 6, 16 * kMiB, 64 * kMiB},
        {"snapshot", K::catalogSnapshot, automatic, wifi(), {},
         {E::catalogAlbums, E::indexes, E::newestAlbums, E::artists, E::artist, E::album, E::bulkSongs}, 0, 10000,
         10000, 600, 3, 64 * kMiB, 512 * kMiB},
        {"snapshot metered", K::catalogSnapshot, manual, cellular(), {},
         {E::catalogAlbums, E::indexes, E::newestAlbums, E::artists, E::artist, E::album, E::bulkSongs}, 0, 10000,
         10000, 600, 1, 16 * kMiB, 512 * kMiB},
        {"audit", K::compatibilityAudit, automatic, wifi(), {},
         {E::newestAlbums, E::indexes, E::artists, E::artist, E::album}, 2, 32, 96, 30, 3, 16 * kMiB, 32 * kMiB},
        {"targeted starred", K::targetedHydration,
         requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck, starredTarget()), wifi(), {},
         {E::starred, E::album}, 0, 64, 200, 60, 6, 16 * kMiB, 64 * kMiB},
        {"targeted headers", K::targetedHydration,
         requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck, playlistHeadersTarget()), wifi(), {},
         {E::playlists}, 0, 64, 200, 60, 6, 16 * kMiB, 64 * kMiB},
        {"targeted album", K::targetedHydration,
         requestOf(SyncRunOrigin::interaction, SyncRunIntent::targetHydration,
                   {LibrarySyncTargetKind::album, QStringLiteral("a")}),
         wifi(), {}, {E::artist, E::album, E::playlists}, 0, 64, 200, 60, 6, 16 * kMiB, 64 * kMiB},
    };
    for (const Case& c : cases) {
        const SyncExecutionBudget budget = SyncExecutionBudget::forRequest(c.capabilities, c.kind, c.policy, c.request);
        // QSet equality ignores order but needs the same members, so an endpoint added to a plan
        // fails here just as a dropped one does.
        EXPECT_EQ(budget.allowedEndpoints, c.endpoints) << c.name;
        EXPECT_EQ(budget.pageBudget, c.page) << c.name;
        EXPECT_EQ(budget.entityBudget, c.entity) << c.name;
        EXPECT_EQ(budget.requestBudget, c.requests) << c.name;
        EXPECT_EQ(budget.timeBudget, std::chrono::seconds(c.seconds)) << c.name;
        EXPECT_EQ(budget.maxConcurrentRequests, c.concurrency) << c.name;
        EXPECT_EQ(budget.maxResponseBytes, c.perResponse) << c.name;
        EXPECT_EQ(budget.byteBudget, c.total) << c.name;
    }
}

TEST(SyncExecutionBudget, DebtNeedsAPositiveIntegerText)
{
    const auto automatic = requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck);
    // Each text breaks one condition for counting debt: unparsable JSON, a number in place of a
    // string, zero, a string that is no number, and an array where an object belongs. They fall
    // back to the 2 pages of an ordinary automatic delta instead of the 5 given for debt.
    const std::optional<QString> texts[] = {
        QStringLiteral("not json"),
        QStringLiteral("{\"tarlo\":{\"libraryDiscoveryDebtStreak\":3}}"),
        QStringLiteral("{\"tarlo\":{\"libraryDiscoveryDebtStreak\":\"0\"}}"),
        QStringLiteral("{\"tarlo\":{\"libraryDiscoveryDebtStreak\":\"x\"}}"),
        QStringLiteral("{\"tarlo\":[]}"),
    };
    for (const auto& text : texts) {
        EXPECT_EQ(SyncExecutionBudget::forRequest(text, LibrarySyncPlanKind::deltaReconcile, wifi(), automatic)
                      .pageBudget,
                  2)
            << text->toStdString();
    }
    const auto labels = SyncExecutionBudget::forRequest({}, LibrarySyncPlanKind::catalogSnapshot, wifi(), automatic)
                            .allowedLabels();
    EXPECT_TRUE(labels.contains(QStringLiteral("getAlbumListPage")));
    EXPECT_TRUE(labels.contains(QStringLiteral("searchSongsPage")));
    EXPECT_FALSE(labels.contains(QStringLiteral("getStarredContent")));
}

TEST(SyncWorkItemTargets, FromCheckpointKindAndEntity)
{
    LibrarySyncWorkTableData work;
    work.kind = LibrarySyncWorkKind::targetedHydration;
    work.entityId = QStringLiteral("album:a7");
    // With no checkpoint the kind comes from the prefix of entityId, so album:a7 gives the album
    // a7. The extra parentheses stop the preprocessor from splitting the macro arguments at the
    // comma inside the braces.
    EXPECT_EQ(targetFromWorkItem(work, std::nullopt), (LibrarySyncTarget{LibrarySyncTargetKind::album,
                                                                          QStringLiteral("a7")}));
    work.entityId = QStringLiteral("playlist:p1");
    EXPECT_EQ(targetFromWorkItem(work, QStringLiteral("{\"targetKind\":\"playlist\"}")),
              (LibrarySyncTarget{LibrarySyncTargetKind::playlist, QStringLiteral("p1")}));
    // entityId still holds playlist:p1 here, so the checkpoint's targetKind wins and the leftover
    // id is dropped.
    EXPECT_EQ(targetFromWorkItem(work, QStringLiteral("{\"targetKind\":\"starred\"}")), starredTarget());
    work.kind = LibrarySyncWorkKind::deltaReconcile;
    work.entityId.clear();
    EXPECT_EQ(targetFromWorkItem(work, QStringLiteral("{\"targetKind\":\"nonsense\"}")), catalogTarget());

    const auto incoming = requestOf(SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck, catalogTarget(),
                                    SyncNetworkGrant::broadMeteredOnce);
    // The stored intent checkForUpdates becomes manualCatalogCheck with a pull-to-refresh origin
    // and overrides the incoming timer check. The grant is still taken from the incoming request.
    work.checkpointJson = QStringLiteral("{\"intent\":\"checkForUpdates\"}");
    const LibrarySyncRequest manual = requestForWorkItem(work, incoming);
    EXPECT_EQ(manual.origin, SyncRunOrigin::libraryPullToRefresh);
    EXPECT_EQ(manual.intent, SyncRunIntent::manualCatalogCheck);
    EXPECT_EQ(manual.networkGrant, SyncNetworkGrant::broadMeteredOnce);

    work.kind = LibrarySyncWorkKind::targetedHydration;
    work.entityId = QStringLiteral("a9");
    // An unreadable checkpoint overrides nothing, so origin and intent come from the incoming
    // request. The id a9 has no prefix and is read as an album id for targeted hydration.
    work.checkpointJson = QStringLiteral("{broken");
    const LibrarySyncRequest resumed = requestForWorkItem(work, incoming);
    EXPECT_EQ(resumed.origin, SyncRunOrigin::timer);
    EXPECT_EQ(resumed.intent, SyncRunIntent::automaticCatalogCheck);
    EXPECT_EQ(resumed.target, (LibrarySyncTarget{LibrarySyncTargetKind::album, QStringLiteral("a9")}));
}

TEST(SyncNetworkPolicy, Resolve)
{
    // Offline equals a default-constructed policy, so the defaults of SyncNetworkPolicy have to
    // permit nothing.
    EXPECT_EQ(SyncNetworkPolicy::resolve(true, std::nullopt, NetworkType::offline), SyncNetworkPolicy{});
    const SyncNetworkPolicy restricted = cellular();
    EXPECT_TRUE(restricted.metered);
    EXPECT_FALSE(restricted.broadSyncAllowed);
    EXPECT_TRUE(restricted.probeAllowed);
    EXPECT_TRUE(SyncNetworkPolicy::resolve(false, std::nullopt, NetworkType::cellular).broadSyncAllowed);
    EXPECT_TRUE(SyncNetworkPolicy::resolve(true, true, NetworkType::wifi).metered);

    // The rows spell out two rules. Cellular is metered even when reported otherwise; for the
    // other types a report decides, and without one wifi counts as unmetered and other as metered.
    // Broad sync is then allowed if the link is unmetered or unmeteredOnly is off: {true, false,
    // other} gives unmetered and broad, {true, false, cellular} gives metered and not broad.
    const struct {
        bool unmeteredOnly;
        std::optional<bool> reported;
        NetworkType type;
        bool metered;
        bool broad;
    } cases[] = {
        {true, true, NetworkType::wifi, true, false},       {false, true, NetworkType::wifi, true, true},
        {true, std::nullopt, NetworkType::wifi, false, true}, {true, std::nullopt, NetworkType::other, true, false},
        {true, false, NetworkType::other, false, true},     {true, false, NetworkType::cellular, true, false},
        {false, std::nullopt, NetworkType::other, true, true},
    };
    for (const auto& c : cases) {
        const SyncNetworkPolicy policy = SyncNetworkPolicy::resolve(c.unmeteredOnly, c.reported, c.type);
        EXPECT_EQ(policy.metered, c.metered) << networkTypeName(c.type).toStdString();
        EXPECT_EQ(policy.broadSyncAllowed, c.broad) << networkTypeName(c.type).toStdString();
        EXPECT_TRUE(policy.probeAllowed && policy.targetedAllowed);
    }
    // Offline allows nothing whatever the report says.
    const SyncNetworkPolicy offline = SyncNetworkPolicy::resolve(false, false, NetworkType::offline);
    EXPECT_FALSE(offline.metered || offline.broadSyncAllowed || offline.probeAllowed || offline.targetedAllowed);
}

} // namespace
} // namespace tarlo
