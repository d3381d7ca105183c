// The probe run (one getIndexes with the stored cursor) and the hydration
// state refresh against a loopback server.

#include "library_catalog_stub.h"

#include "features/library/data/library_sync_freshness.h"

#include <QTimeZone>

namespace tarlo {
namespace {

using test::Response;
using test::runTask;

// Milliseconds since the epoch. It serves both as the stored cursor and as the base of the served
// index time, so a case states its distance from the cursor directly, such as kCursorMs + 1000 for
// one second later.
constexpr qint64 kCursorMs = 1767225600000;

// Runs probe plans straight through the engine. build() has to come first, because probe() and
// storeCursor() both work on engine_.
class CatalogProbeTest : public test::StubbedSyncEngineFixture {
protected:
    // Sets only the probe phase and leaves the other phases at their defaults, so this engine is
    // meant for probe plans and direct calls.
    void build()
    {
        LibrarySyncPhases phases;
        phases.probe = catalogProbePhase();
        buildEngine({}, false, phases);
    }
    LibrarySyncState probe()
    {
        SyncExecutionPlan plan;
        plan.kind = LibrarySyncPlanKind::probe;
        return runTask(engine_->execute(plan));
    }
    // Stores the cursor through the engine's own metadata merge. Leaving this call out is what
    // makes the "no cursor" case.
    void storeCursor()
    {
        SyncMetadataUpdates updates;
        updates.append({QString::fromLatin1(sync_metadata_keys::kIndexesCursor),
                        QDateTime::fromMSecsSinceEpoch(kCursorMs, QTimeZone::utc())});
        runTask(engine_->mergeSyncMetadata(updates, metrics_));
    }
    // Needed by the engine calls made outside a run; no test here reads it.
    SyncRunMetrics metrics_;
};

TEST_F(CatalogProbeTest, TheIndexTimeAgainstTheCursorTellsWhetherTheCatalogueChanged)
{
    struct Case {
        const char* name;
        bool cursor;
        // When set, this replaces the whole getIndexes reply, so lastModified has no effect in
        // that case.
        std::optional<Response> answer;
        std::optional<qint64> lastModified;
        bool changed;
        bool unsupported;
    };
    // At most one of the two flags is true in a case. A time after the cursor means changed, and
    // so does having no cursor to compare with. A time before the cursor, or no time at all,
    // counts as unsupported and not as unchanged, just like the two error replies.
    const QList<Case> cases = {
        {"equal", true, std::nullopt, kCursorMs, false, false},
        {"later", true, std::nullopt, kCursorMs + 1000, true, false},
        {"earlier", true, std::nullopt, kCursorMs - 1000, false, true},
        {"no time", true, std::nullopt, std::nullopt, false, true},
        {"no cursor", false, std::nullopt, kCursorMs, true, false},
        {"not implemented", true, Response::json("no", 501, "Not Implemented"), std::nullopt, false, true},
        {"not found", true, Response::subsonicError(70, "not found"), std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the stored capabilities before each case, so that a result does not depend on
        // what an earlier case left there.
        runTask(db_->write([](Connection& conn) { conn.execute(QStringLiteral("UPDATE server_config SET capabilities = NULL")); }));
        test::StubCatalog catalog;
        catalog.artists.insert(QStringLiteral("ar-1"), QStringLiteral("Band"));
        catalog.indexLastModifiedMs = c.lastModified;
        catalog.indexAnswer = c.answer;
        int indexRequests = 0;
        // The catalogue is copied into the handler, while the counter is captured by reference so
        // that it can be read here after the run.
        stub_->setHandler([catalog, &indexRequests](const test::LoopbackHttpServer::Request& request) {
            indexRequests += request.path.endsWith(QStringLiteral("getIndexes.view")) ? 1 : 0;
            return catalog.answer(request);
        });
        build();
        if (c.cursor) {
            storeCursor();
        }
        const LibrarySyncState final = probe();
        // The probe has to succeed even where getIndexes is refused; the refusal shows only in the
        // flags below.
        EXPECT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(final.probeIndexChanged, c.changed);
        EXPECT_EQ(final.probeIndexesUnsupported, c.unsupported);
        // An index that cannot be judged still reports available updates, so unsupported is never
        // taken for up to date.
        EXPECT_EQ(final.updatesAvailable, c.changed || c.unsupported);
        // The engine's count and the server's count are checked separately, so a repeated request
        // that the engine did not record would still show.
        EXPECT_EQ(final.endpointRequests.value(QStringLiteral("getIndexes")), 1);
        EXPECT_EQ(indexRequests, 1) << "never retried";
        // Only the two error replies give this version. The "earlier" and "no time" cases set the
        // unsupported flag as well, but must not carry it.
        EXPECT_EQ(final.probeEvidenceVersion == QStringLiteral("indexesUnsupported"), c.answer.has_value());
        EXPECT_TRUE(final.lastCheckedAt.has_value());
    }
}

// The scan read of the probe: a reconciliation that waits counts as a
// change only while the server still reports the token it waits for.
TEST_F(CatalogProbeTest, APendingScanCountsOnlyWhileTheServerReportsItsToken)
{
    const QByteArray lastScan = "2026-01-01T10:00:00.000Z";
    const Response idle = Response::subsonicOk("\"scanStatus\":{\"scanning\":false,\"lastScan\":\"" + lastScan + "\"}");
    test::StubCatalog catalog;
    catalog.artists.insert(QStringLiteral("ar-1"), QStringLiteral("Band"));
    // Equal to the cursor, so the index alone reports no change and each change expected below has
    // to come from the scan read.
    catalog.indexLastModifiedMs = kCursorMs;
    // The handler holds this by reference, so assigning a new reply changes what the server says
    // next without setting the handler again.
    Response scanAnswer = idle;
    stub_->setHandler([&catalog, &scanAnswer](const test::LoopbackHttpServer::Request& request) {
        if (request.path.endsWith(QStringLiteral("getScanStatus.view"))) {
            return scanAnswer;
        }
        return catalog.answer(request);
    });
    build();
    storeCursor();

    // A scan the mirror has not caught up with: the index is unchanged, the
    // scan token is new.
    LibrarySyncState final = probe();
    ASSERT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
    EXPECT_TRUE(final.probeIndexChanged.value_or(false));
    EXPECT_EQ(final.endpointRequests.value(QStringLiteral("getScanStatus")), 1);

    struct Case {
        const char* name;
        Response answer;
        bool changed;
        bool warned;
    };
    // These cases build on the probe above, which left its token waiting. The same token still
    // counts as a change, since nothing has reconciled it in between. A running scan reports no
    // token and counts as none, without a warning. A server error also counts as none, but is
    // logged and does not fail the probe.
    const QList<Case> cases = {
        {"same token", idle, true, false},
        {"scanning now", Response::subsonicOk("\"scanStatus\":{\"scanning\":true}"), false, false},
        {"subsonic error", Response::subsonicError(10, "Scanner busy"), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scanAnswer = c.answer;
        final = probe();
        ASSERT_EQ(final.status, LibrarySyncStatus::succeeded) << final.errorMessage.value_or(QString()).toStdString();
        EXPECT_EQ(final.probeIndexChanged, c.changed);
        EXPECT_EQ(final.updatesAvailable, c.changed);
        EXPECT_EQ(final.endpointRequests.value(QStringLiteral("getScanStatus")), 1);
        bool warned = false;
        // Nothing in this loop clears the log, so the case that warns comes last; a quiet case
        // after it could still find that entry.
        for (const LogEntry& entry : AppLogger::warningEntries()) {
            warned |= entry.text.startsWith(QStringLiteral("Scan status unavailable: ")) &&
                      entry.text.contains(QStringLiteral("Scanner busy"));
        }
        EXPECT_EQ(warned, c.warned);
    }

    // A failure that is not the server's ends the probe.
    runTask(db_->write([](Connection& conn) {
        // Refuses updates of the stored scan observation, which makes the failure a local database
        // error while the server keeps answering normally.
        conn.execute(QStringLiteral("CREATE TRIGGER refuse_scan BEFORE UPDATE ON library_scan_observation "
                                    "BEGIN SELECT RAISE(ABORT, 'observation refused'); END"));
    }));
    // A later lastScan than before, so the probe has a new token to record and runs into the
    // trigger.
    scanAnswer = Response::subsonicOk("\"scanStatus\":{\"scanning\":false,\"lastScan\":\"2026-01-02T10:00:00.000Z\"}");
    final = probe();
    EXPECT_EQ(final.status, LibrarySyncStatus::failed);
}

TEST_F(CatalogProbeTest, HydrationStateCountsOnlyIncompleteAlbumsWhenAllHaveEvidence)
{
    for (const char* id : {"al-1", "al-2", "al-3"}) {
        seedAlbum(QString::fromLatin1(id), {}, false);
    }
    build();
    const QStringList waiting{QStringLiteral("al-1"), QStringLiteral("al-2"), QStringLiteral("al-3")};
    // Taken from the engine itself, so the evidence written below matches the albums as they are
    // stored now.
    const QMap<QString, QString> fingerprints = runTask(engine_->albumFingerprints(waiting));
    // Covers two of the three waiting albums, plus an id that has no album.
    QMap<QString, QString> evidence{{QStringLiteral("al-1"), fingerprints.value(QStringLiteral("al-1"))},
                                    {QStringLiteral("al-2"), fingerprints.value(QStringLiteral("al-2"))},
                                    {QStringLiteral("gone"), QStringLiteral("x")}};
    runTask(engine_->writeIncompleteAlbumEvidence(evidence, metrics_));
    LibrarySyncState state = runTask(refreshHydrationState(*engine_, {}, waiting, metrics_));
    EXPECT_EQ(state.pendingHydrationCount, 3);
    // al-3 has no evidence yet, so one of the three may still be waiting for another reason.
    EXPECT_FALSE(state.onlyIncompleteAlbumDetails);
    // The entry without an album is not kept. The this-> is needed because the local map hides the
    // fixture's method of the same name.
    EXPECT_EQ(this->evidence().keys(), (QStringList{QStringLiteral("al-1"), QStringLiteral("al-2")}));

    evidence.remove(QStringLiteral("gone"));
    // Now all three waiting albums have matching evidence, which is what turns the flag on.
    evidence.insert(QStringLiteral("al-3"), fingerprints.value(QStringLiteral("al-3")));
    runTask(engine_->writeIncompleteAlbumEvidence(evidence, metrics_));
    EXPECT_TRUE(runTask(refreshHydrationState(*engine_, {}, waiting, metrics_)).onlyIncompleteAlbumDetails);

    // An album that changed since loses its entry.
    runTask(db_->write([](Connection& c) { c.execute(QStringLiteral("UPDATE albums SET name = 'B' WHERE id = 'al-2'")); }));
    // The new name no longer fits the fingerprint stored for al-2, so only two of three entries
    // hold and the flag goes back to false. The refresh also removes the stale entry from storage.
    state = runTask(refreshHydrationState(*engine_, {}, waiting, metrics_));
    EXPECT_FALSE(state.onlyIncompleteAlbumDetails);
    EXPECT_FALSE(this->evidence().contains(QStringLiteral("al-2")));
}

} // namespace
} // namespace tarlo
