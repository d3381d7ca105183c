/*
 * Pins the texts and integers that the sync rules derive from their enumerations: coalescing keys,
 * run plan codes, enumeration indexes, plan kind names and plan reasons. The expected values are
 * written out as literals and not computed from the enumerations, so a renamed or reordered
 * enumerator fails here instead of passing on both sides. The tests share no state and open no
 * database; the larger ones walk a table of cases.
 */
#include <gtest/gtest.h>

#include "database/rules/library_sync_run_rules.h"

namespace tarlo {
namespace {

using Kind = LibrarySyncTargetKind;

// One request and the key it must give. The key has five parts joined by colons: effective intent,
// target kind, target id, network grant and origin. A part with nothing to say stays empty but
// keeps its colon, so a catalog check without id reads "automaticCatalogCheck:catalog::none:".
struct KeyCase {
    SyncRunOrigin origin;
    SyncRunIntent intent;
    Kind kind;
    std::optional<QString> id;
    SyncNetworkGrant grant;
    const char* key;
};

// The first two rows differ only in origin and expect one key, so a timer run and an interaction
// run coalesce. The origin is written for settingsRepair and cacheReset, while desktopCommand
// leaves it out even with the same repairLibrary intent.
TEST(LibrarySyncCodesTest, CoalescingKeys)
{
    // The id goes in unescaped: playlist "p:1" gives "targetHydration:playlist:p:1:none:", which
    // has one colon more than the others. Keys can be compared, but not split back into their
    // parts.
    const KeyCase cases[] = {
        {SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck, Kind::catalog, {}, SyncNetworkGrant::none,
         "automaticCatalogCheck:catalog::none:"},
        {SyncRunOrigin::interaction, SyncRunIntent::automaticCatalogCheck, Kind::catalog, {}, SyncNetworkGrant::none,
         "automaticCatalogCheck:catalog::none:"},
        {SyncRunOrigin::settingsRepair, SyncRunIntent::repairLibrary, Kind::catalog, {},
         SyncNetworkGrant::broadMeteredOnce, "repairLibrary:catalog::broadMeteredOnce:settingsRepair"},
        {SyncRunOrigin::cacheReset, SyncRunIntent::repairLibrary, Kind::catalog, {}, SyncNetworkGrant::none,
         "repairLibrary:catalog::none:cacheReset"},
        {SyncRunOrigin::desktopCommand, SyncRunIntent::repairLibrary, Kind::catalog, {}, SyncNetworkGrant::none,
         "repairLibrary:catalog::none:"},
        // The effective intent of a target, whatever the request's own.
        {SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck, Kind::album, QStringLiteral("al-1"),
         SyncNetworkGrant::none, "targetHydration:album:al-1:none:"},
        {SyncRunOrigin::homeRefresh, SyncRunIntent::manualCatalogCheck, Kind::artist, QStringLiteral("ar-1"),
         SyncNetworkGrant::boundedMeteredDiscovery, "targetHydration:artist:ar-1:boundedMeteredDiscovery:"},
        {SyncRunOrigin::resume, SyncRunIntent::automaticCatalogCheck, Kind::playlist, QStringLiteral("p:1"),
         SyncNetworkGrant::none, "targetHydration:playlist:p:1:none:"},
        {SyncRunOrigin::timer, SyncRunIntent::automaticCatalogCheck, Kind::starred, {}, SyncNetworkGrant::none,
         "auxiliaryRefresh:starred::none:"},
        {SyncRunOrigin::reconnect, SyncRunIntent::repairLibrary, Kind::playlistHeaders, {}, SyncNetworkGrant::none,
         "auxiliaryRefresh:playlistHeaders::none:"},
        {SyncRunOrigin::androidWorker, SyncRunIntent::automaticCatalogCheck, Kind::catalog, {}, SyncNetworkGrant::none,
         "automaticCatalogCheck:catalog::none:"},
    };
    for (const KeyCase& c : cases) {
        const LibrarySyncRequest request{c.origin, c.intent, {c.kind, c.id}, c.grant};
        EXPECT_EQ(request.coalescingKey(), QString::fromLatin1(c.key)) << c.key;
    }
}

// Each variant changes one field of the base, so a key that left that field out would collide with
// the base key. The target is an album throughout, which shows that the two repair origins are
// kept for a single target too, not just for the catalog.
TEST(LibrarySyncCodesTest, RequestsDifferingInIdGrantOrKeptOriginDoNotShareAKey)
{
    const LibrarySyncRequest base{SyncRunOrigin::timer, SyncRunIntent::repairLibrary,
                                  {Kind::album, QStringLiteral("a")}, SyncNetworkGrant::none};
    LibrarySyncRequest otherId = base;
    otherId.target.id = QStringLiteral("b");
    LibrarySyncRequest otherGrant = base;
    otherGrant.networkGrant = SyncNetworkGrant::broadMeteredOnce;
    LibrarySyncRequest repair = base;
    repair.origin = SyncRunOrigin::settingsRepair;
    LibrarySyncRequest reset = base;
    reset.origin = SyncRunOrigin::cacheReset;
    const QStringList keys{base.coalescingKey(), otherId.coalescingKey(), otherGrant.coalescingKey(),
                           repair.coalescingKey(), reset.coalescingKey()};
    // The set drops duplicates, so its size equals the list's only when all five keys differ. The
    // failure message prints the keys to show which ones collided.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << keys.join(QLatin1Char(' ')).toStdString();
}

// Encoding takes the intent as well as the kind, because targetedHydration has two codes: 4 for
// auxiliaryRefresh and 3 for the other intents listed. Decoding gives back the kind alone, so 3
// and 4 both return targetedHydration and the intent can't be recovered from the code.
TEST(LibrarySyncCodesTest, RunPlanCodesRoundTrip)
{
    struct Case {
        LibrarySyncPlanKind kind;
        SyncRunIntent intent;
        qint64 code;
    };
    const Case cases[] = {
        {LibrarySyncPlanKind::probe, SyncRunIntent::automaticCatalogCheck, 0},
        {LibrarySyncPlanKind::deltaReconcile, SyncRunIntent::manualCatalogCheck, 1},
        {LibrarySyncPlanKind::fullRepair, SyncRunIntent::repairLibrary, 2},
        {LibrarySyncPlanKind::targetedHydration, SyncRunIntent::targetHydration, 3},
        {LibrarySyncPlanKind::targetedHydration, SyncRunIntent::automaticCatalogCheck, 3},
        {LibrarySyncPlanKind::targetedHydration, SyncRunIntent::auxiliaryRefresh, 4},
        {LibrarySyncPlanKind::catalogSnapshot, SyncRunIntent::automaticCatalogCheck, 5},
        {LibrarySyncPlanKind::compatibilityAudit, SyncRunIntent::automaticCatalogCheck, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runPlanCode(c.kind, c.intent), c.code);
        EXPECT_EQ(planKindOfRunPlanCode(c.code), c.kind);
    }
    // The codes run from 0 to 6, so -1 and 7 are the nearest values outside on either side.
    for (qint64 bad : {qint64(-1), qint64(7), qint64(100)}) {
        try {
            planKindOfRunPlanCode(bad);
            // Reached only when the call returns normally, so a bad code that decodes to some kind
            // is reported with its value.
            ADD_FAILURE() << bad;
        } catch (const SyncRunHistoryException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unknown sync history plan kind"));
        }
    }
}

// The run tables keep indexes: a reordered enumeration would silently change
// what every stored row means.
TEST(LibrarySyncCodesTest, StoredIndexesKeepTheirValues)
{
    EXPECT_EQ(syncEnumIndex(SyncRunOrigin::desktopCommand), 4);
    EXPECT_EQ(syncEnumIndex(SyncRunOrigin::timer), 6);
    EXPECT_EQ(syncEnumIndex(SyncRunOrigin::androidWorker), 10);
    // Fourteen keys make 0 to 13 the valid origin indexes, which the checks on 13 and 14 below
    // rely on. A new origin changes all three.
    EXPECT_EQ(QMetaEnum::fromType<SyncRunOrigin>().keyCount(), 14);
    EXPECT_EQ(syncEnumIndex(LibrarySyncTargetKind::starred), 5);
    EXPECT_EQ(syncEnumIndex(SyncRunOutcomeKind::skipped), 7);
    EXPECT_EQ(syncEnumIndex(SyncSafeReason::unknownFailure), 14);
    EXPECT_EQ(syncEnumIndex(SyncSafeReason::scanChanged), 16);
    EXPECT_EQ(syncEnumIndex(SyncNetworkGrant::broadMeteredOnce), 2);
    EXPECT_EQ(syncEnumIndex(SyncRunIntent::auxiliaryRefresh), 4);
    EXPECT_EQ(syncEnumFromIndex<SyncRunOrigin>(13), SyncRunOrigin::reserved13);
    EXPECT_THROW(syncEnumFromIndex<SyncRunOrigin>(14), std::out_of_range);
    // A negative index must throw as well, not be cast to an enumerator that doesn't exist.
    EXPECT_THROW(syncEnumFromIndex<SyncRunIntent>(-1), std::out_of_range);
}

// The match is case-sensitive, and an unknown name gives nullopt, where an unknown code throws.
TEST(LibrarySyncCodesTest, PlanKindTextsMapBackByExactName)
{
    EXPECT_EQ(planKindFromName(QStringLiteral("fullRepair")), LibrarySyncPlanKind::fullRepair);
    EXPECT_EQ(planKindFromName(QStringLiteral("catalogSnapshot")), LibrarySyncPlanKind::catalogSnapshot);
    EXPECT_EQ(planKindFromName(QStringLiteral("FullRepair")), std::nullopt);
    EXPECT_EQ(planKindFromName(QStringLiteral("")), std::nullopt);
    EXPECT_EQ(planKindFromName(QStringLiteral("retired")), std::nullopt);
}

// The three simple builders treat case differently. The targeted prefix is joined to the kind as
// it stands ("targetedalbum"), the fresh suffix follows the kind, and the resume prefix
// capitalises the kind's first letter, so deltaReconcile becomes "resumeDeltaReconcile".
TEST(LibrarySyncCodesTest, ComposedPlanReasons)
{
    // The held-back reason keeps its base text and adds a suffix chosen with the help of two
    // adjacent flags. True and true gives MeteredDeferred, and false and true gives Offline for
    // starred. Swapped flags would still compile, so their order matters at each call.
    const std::pair<QString, const char*> cases[] = {
        {targetedPlanReason(LibrarySyncTargetKind::album), "targetedalbum"},
        {targetedPlanReason(LibrarySyncTargetKind::playlistHeaders), "targetedplaylistHeaders"},
        {freshPlanReason(LibrarySyncTargetKind::starred), "starredFresh"},
        {freshPlanReason(LibrarySyncTargetKind::playlistHeaders), "playlistHeadersFresh"},
        {resumePlanReason(LibrarySyncPlanKind::deltaReconcile), "resumeDeltaReconcile"},
        {resumePlanReason(LibrarySyncPlanKind::probe), "resumeProbe"},
        {heldBackPlanReason(QStringLiteral("automaticCatalogDiscovery"), LibrarySyncTargetKind::catalog, false, false),
         "automaticCatalogDiscoveryDeferred"},
        {heldBackPlanReason(QStringLiteral("auxiliaryDue"), LibrarySyncTargetKind::starred, false, true),
         "auxiliaryDueOffline"},
        {heldBackPlanReason(QStringLiteral("targetedalbum"), LibrarySyncTargetKind::album, true, true),
         "targetedalbumMeteredDeferred"},
        {heldBackPlanReason(QStringLiteral("targetedalbum"), LibrarySyncTargetKind::album, true, false),
         "targetedalbumDeferred"},
    };
    for (const auto& [reason, expected] : cases) {
        EXPECT_EQ(reason, QString::fromLatin1(expected));
    }
}

} // namespace
} // namespace tarlo
