// The scan-status gate in front of a candidate's publication, and the
// publication itself: classification, the apply transaction and the
// clean-up.

#include "features/library/data/catalog_candidate_pipeline.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/daos/song_identity_dao.h"
#include "database/rules/library_sync_state_rules.h"
#include "features/library/data/library_catalog_diff_analyzer.h"
#include "features/server/data/server_config_repository.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

// The streak at which a held promotion may go through: streaks 1 and 2 are held, and from 3 on the
// release conditions are tried.
constexpr int kReleaseAfter = 3;

// The time is brought to UTC first, so one instant gives one text whatever its offset: 12:00 at
// +02:00 becomes 10:00 UTC. Tokens are compared as plain strings, so this form must stay stable
// between runs. No last scan gives an empty token.
QString tokenOf(const ScanStatus& status)
{
    if (!status.lastScan) {
        return {};
    }
    return status.lastScan->toUTC().toString(Qt::ISODateWithMs);
}

QCoro::Task<std::optional<ScanStatus>> scanStatusOrMissing(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics)
{
    std::exception_ptr failure;
    std::optional<ScanStatus> status;
    try {
        status = co_await engine.api().getScanStatus(metrics.handles.requestScope);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Only the not-found exception is turned into an empty status. For anything else the inner
        // handler leaves the stored failure set, and it is thrown again below for the caller to
        // classify.
        try {
            std::rethrow_exception(failure);
        } catch (const SubsonicNotFoundException&) {
            status.reset();
            failure = nullptr;
        } catch (...) {
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return status;
}

// Decides what a failed status request means: fallback consults the stored observation, unreadable
// can hold the promotion, and propagate hands the exception on to the caller.
enum class ScanFailure { fallback, unreadable, propagate };

ScanFailure scanFailureOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const SubsonicApiException& api) {
        // An API error without a code is read as 0, which is in the list, so it falls back too. A
        // code outside the list, such as 10, makes the status unreadable instead.
        static const QList<int> missing{0, 40, 50, 70, 404, 501};
        return missing.contains(api.code().value_or(0)) ? ScanFailure::fallback : ScanFailure::unreadable;
    } catch (const SubsonicException&) {
        return ScanFailure::unreadable;
    } catch (...) {
        // Exceptions from outside the Subsonic family say nothing about the scan status and must
        // not be swallowed as an unreadable one.
        return ScanFailure::propagate;
    }
}

// Tells whether this server has ever reported a scan token that was stored. A blank token counts
// as none.
QCoro::Task<bool> hasObservedScanToken(DatabaseLibrarySyncEngine& engine, qint64 serverId)
{
    LibrarySyncDao& sync = engine.database().librarySyncDao();
    const std::optional<LibrarySyncDao::ScanRow> row = co_await sync.getScanObservation(serverId, ScopePtr());
    co_return row && !row->observedToken.value_or(QString()).trimmed().isEmpty();
}

// Counts the request with zero duration, so it shows in the number of requests but adds no time.
void countScanRequest(SyncRunMetrics& metrics)
{
    metrics.recordRequest(std::chrono::nanoseconds(0), QStringLiteral("getScanStatus"));
}

QCoro::Task<ScanReadResult> fallbackRead(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics, qint64 serverId)
{
    // A server that once gave a token does support scan status, so its refusal now is a passing
    // failure. The difference matters: unsupported on both reads lets the promotion through, while
    // unreadable holds it. The stored observation is left as it is here, which keeps the token for
    // the next such check.
    if (co_await hasObservedScanToken(engine, serverId)) {
        co_return ScanReadResult{ScanRead::unreadable, std::nullopt};
    }
    LibrarySyncDao& sync = engine.database().librarySyncDao();
    co_await sync.recordScanObservation(serverId, false, false, std::nullopt, metrics.handles.writeScope);
    co_return ScanReadResult{ScanRead::unsupported, std::nullopt};
}

OrderedJson scanDetails(qint64 generation, const ScanReadResult& collection, const ScanReadResult& promotion)
{
    // An absent token is written as null, so the ledger entry has the same keys in each case.
    auto token = [](const ScanReadResult& read) -> OrderedJson {
        if (read.token) {
            return read.token->toStdString();
        }
        return nullptr;
    };
    OrderedJson details = OrderedJson::object();
    details["generation"] = generation;
    details["tokenAtCollection"] = token(collection);
    details["tokenAtPromotion"] = token(promotion);
    details["readAtCollection"] = scanReadName(collection.read).toStdString();
    details["readAtPromotion"] = scanReadName(promotion.read).toStdString();
    return details;
}

// Records that the candidate stays unpublished. The staged rows are not touched, and the status
// goes back to waiting for a deletion confirmation if the candidate carries a large deletion,
// otherwise to collecting.
QCoro::Task<void> holdCatalogPromotion(DatabaseLibrarySyncEngine& engine, OrderedJson details,
                                       bool clearHeldDeletion, QString reason, qint64 serverId, bool largeDeletion,
                                       SyncRunMetrics& metrics)
{
    LibrarySyncStateTableCompanion change;
    change.serverId = serverId;
    change.candidateStatus =
        largeDeletion ? SyncCandidateStatus::awaitingDeletionConfirmation : SyncCandidateStatus::collecting;
    // The fingerprint and the count of a held deletion describe one thing and are reset together.
    // Without the flag neither is assigned here.
    if (clearHeldDeletion) {
        change.deletionCandidateFingerprint = std::optional<QString>();
        change.deletionCandidateCount = 0;
    }
    LibrarySyncDao& sync = engine.database().librarySyncDao();
    co_await sync.upsertSyncState(change, metrics.handles.writeScope);
    co_await sync.appendLedgerEntry(serverId, QStringLiteral("catalogPromotion"), reason, details,
                                    metrics.handles.writeScope);
}

// Reads the server configuration anew at each call, because the streaks live in its capabilities
// text and are changed by metadata merges.
QCoro::Task<qint64> storedStreak(DatabaseLibrarySyncEngine& engine, const char* key)
{
    const std::optional<ServerConfigModel> server = co_await engine.serverConfigRepository().getServerConfig();
    co_return readSyncMetadataInt(server ? server->capabilitiesJson : std::nullopt, QString::fromLatin1(key));
}

void throwIfCancelled(DatabaseLibrarySyncEngine& engine)
{
    if (engine.cancelRequested()) {
        throw SyncCancelledException();
    }
}

// How often one promotion rolls back to let waiting writes go first; the
// attempt after the last one holds the writer to its end, so a stream of
// writes cannot keep the catalogue from being published.
constexpr int kPromotionYields = 2;

// In its own frame: it may outlive the promotion that starts it.
QCoro::Task<void> removeStagedRows(TarloDatabase& database, qint64 serverId, qint64 generation, ScopePtr scope)
{
    LibrarySyncCandidateDao& candidates = database.librarySyncCandidateDao();
    co_await candidates.deleteGeneration(serverId, generation, std::move(scope));
}

QCoro::Task<void> applyInTransaction(DatabaseLibrarySyncEngine& engine, CandidateApply& apply,
                                     SyncRunMetrics& metrics, DatabaseTransaction& tx)
{
    co_await applyCatalogCandidate(engine, tx, apply, metrics);
}

} // namespace

// These names end up in the ledger details, so changing one changes what is recorded there.
QString scanReadName(ScanRead read)
{
    switch (read) {
    case ScanRead::idle:
        return QStringLiteral("idle");
    case ScanRead::scanning:
        return QStringLiteral("scanning");
    case ScanRead::unreadable:
        return QStringLiteral("unreadable");
    case ScanRead::unsupported:
        return QStringLiteral("unsupported");
    }
    return QString();
}

// Weighs the read taken at collection against the one taken at promotion; the order of the tests
// matters. Scanning beats unreadable, so scanning with unreadable gives scan. Idle with
// unsupported gives unreadable, since only a pair of unsupported reads passes without a token.
ScanVerdict classifyScanVerdict(const ScanReadResult& atCollection, const ScanReadResult& atPromotion)
{
    const ScanRead a = atCollection.read;
    const ScanRead b = atPromotion.read;
    if (a == ScanRead::unsupported && b == ScanRead::unsupported) {
        return ScanVerdict::none;
    }
    if (a == ScanRead::scanning || b == ScanRead::scanning) {
        return ScanVerdict::scan;
    }
    if (a != ScanRead::idle || b != ScanRead::idle) {
        return ScanVerdict::unreadable;
    }
    // Both reads are idle here. Equal tokens, or none on either side, mean no scan finished in
    // between; T1 against T2, or a token on one side only, means the catalogue may have changed
    // while it was collected.
    return atCollection.token == atPromotion.token ? ScanVerdict::none : ScanVerdict::scan;
}

// Asks the server once and stores what it learned as the scan observation. An unreadable answer
// stores nothing, so an earlier token survives a bad request.
QCoro::Task<ScanReadResult> readScanStatus(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics,
                                           qint64 serverId)
{
    LibrarySyncDao& sync = engine.database().librarySyncDao();
    std::optional<ScanStatus> status;
    std::exception_ptr failure;
    try {
        status = co_await scanStatusOrMissing(engine, metrics);
    } catch (...) {
        failure = std::current_exception();
    }
    // Placed after the handler so that a failed request is counted as well, before any exception
    // is passed on.
    countScanRequest(metrics);
    // No failure but an empty status is the not-found case, which takes the same path as the
    // listed API codes.
    bool fallback = !failure && !status;
    if (failure) {
        const ScanFailure kind = scanFailureOf(failure);
        if (kind == ScanFailure::propagate) {
            std::rethrow_exception(failure);
        }
        AppLogger::warning(QStringLiteral("Scan status unavailable: %1").arg(errorText(failure)));
        if (kind == ScanFailure::unreadable) {
            co_return ScanReadResult{ScanRead::unreadable, std::nullopt};
        }
        fallback = true;
    }
    if (fallback) {
        co_return co_await fallbackRead(engine, metrics, serverId);
    }
    if (status->scanning) {
        co_await sync.recordScanObservation(serverId, true, true, std::nullopt, metrics.handles.writeScope);
        co_return ScanReadResult{ScanRead::scanning, std::nullopt};
    }
    const QString token = tokenOf(*status);
    // An idle server without a last scan is recorded with no token rather than an empty one, which
    // keeps the comparison of two idle reads exact.
    const std::optional<QString> given = token.isEmpty() ? std::nullopt : std::optional<QString>(token);
    co_await sync.recordScanObservation(serverId, false, true, given, metrics.handles.writeScope);
    co_return ScanReadResult{ScanRead::idle, given};
}

// Polls until the server is no longer scanning and returns true only then. Running out of attempts
// or one failed request gives false, which the promotion treats as a reason to hold. With zero
// attempts the answer is false without a request.
QCoro::Task<bool> waitForScanToSettle(DatabaseLibrarySyncEngine& engine, qint64 serverId, SyncRunMetrics& metrics)
{
    const int attempts = engine.options().scanPollAttempts;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        // The first question is asked at once and the interval is waited before each later one, so
        // 3 attempts wait twice.
        if (attempt > 1) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(engine.options().scanPollInterval);
            co_await timer;
            throwIfCancelled(engine);
        }
        std::optional<ScanStatus> status;
        bool failed = false;
        try {
            status = co_await scanStatusOrMissing(engine, metrics);
        } catch (const SyncCancelledException&) {
            throw;
        } catch (...) {
            failed = true;
        }
        // Checked before the failure is looked at, so a request that broke off during a
        // cancellation ends as a cancellation and not as an unsettled scan.
        throwIfCancelled(engine);
        countScanRequest(metrics);
        if (failed) {
            co_return false;
        }
        bool scanning = false;
        if (status) {
            scanning = status->scanning;
        } else {
            // With no status to go by, a server that has given a token before is taken to be still
            // busy, while one that never did counts as settled.
            scanning = co_await hasObservedScanToken(engine, serverId);
        }
        if (!scanning) {
            co_return true;
        }
    }
    co_return false;
}

// Returns true once the candidate is published and false when it is held for a later run. The scan
// verdict is settled first, then the candidate is classified, applied in a transaction and cleaned
// up. Failures and cancellation leave as exceptions, not as false.
QCoro::Task<bool> promoteCatalogCandidate(DatabaseLibrarySyncEngine& engine, CandidatePromotion promotion,
                                          SyncRunMetrics& metrics)
{
    const qint64 serverId = promotion.serverId;
    LibrarySyncDao& sync = engine.database().librarySyncDao();
    const LibrarySyncDao::StateRow row = co_await sync.ensureSyncState(serverId, metrics.handles.writeScope);
    // The start comes from the caller, else from the stored candidate, else it is the epoch, so
    // the apply step gets a valid time in each case.
    QDateTime collectionStart = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    if (promotion.collectionStart) {
        collectionStart = *promotion.collectionStart;
    } else if (row.candidateStartedAt) {
        collectionStart = *row.candidateStartedAt;
    }

    ScanReadResult promotionRead = co_await readScanStatus(engine, metrics, serverId);
    throwIfCancelled(engine);
    engine.ensureNetworkAllowed(metrics);
    ScanVerdict verdict = classifyScanVerdict(promotion.collectionRead, promotionRead);

    // This lambda is a coroutine, and its capture lives in the lambda object. Keeping it in a
    // named local makes the object outlast the await.
    auto libraryIsEmpty = [&engine]() -> QCoro::Task<bool> {
        LibraryDao& library = engine.database().libraryDao();
        const LibraryCatalogCounts counts = co_await library.getCatalogCounts();
        co_return counts.songRows == 0 && counts.albumRows == 0 && counts.artistRows == 0;
    };
    const bool bothScanning =
        promotion.collectionRead.read == ScanRead::scanning && promotionRead.read == ScanRead::scanning;
    // An empty library has no published catalogue that a doubtful snapshot could spoil, so it is
    // filled at once. This covers unreadable reads and a scan running at both reads; a token that
    // changed, or a scan seen at only one of them, still goes through the deferral below.
    if (verdict == ScanVerdict::unreadable || (verdict == ScanVerdict::scan && bothScanning)) {
        const bool empty = co_await libraryIsEmpty();
        if (empty) {
            verdict = ScanVerdict::none;
        }
    }

    if (verdict == ScanVerdict::unreadable) {
        const qint64 n = co_await storedStreak(engine, sync_metadata_keys::kScanUnreadableStreak);
        OrderedJson details = scanDetails(promotion.generation, promotion.collectionRead, promotionRead);
        details["unreadableStreak"] = n + 1;
        // With a stored streak of 0 or 1 the new one is 1 or 2 and the promotion is held. A stored
        // 2 makes it 3, and the code goes on to read the status once more.
        if (n + 1 < kReleaseAfter) {
            SyncMetadataUpdates updates;
            updates.append({QString::fromLatin1(sync_metadata_keys::kScanUnreadableStreak), n + 1});
            co_await engine.mergeSyncMetadata(updates, metrics);
            co_await holdCatalogPromotion(engine, details, promotion.clearHeldDeletion,
                                          QStringLiteral("scanStatusUnreadable"), serverId, promotion.largeDeletion,
                                          metrics);
            AppLogger::warning(
                QStringLiteral("Deferred catalog promotion: scan status unreadable (streak %1).").arg(n + 1));
            co_return false;
        }
        // The last chance for a real answer before the release. If it shows a scan, the block for
        // scan verdicts takes over; if it is idle with the same token, the promotion simply
        // continues.
        promotionRead = co_await readScanStatus(engine, metrics, serverId);
        throwIfCancelled(engine);
        engine.ensureNetworkAllowed(metrics);
        verdict = classifyScanVerdict(promotion.collectionRead, promotionRead);
        if (verdict == ScanVerdict::unreadable) {
            // Built again because the promotion read has been replaced since the first details
            // were made. The streak itself stays stored until the clean-up, so if the apply fails,
            // the next unreadable run comes straight back to this point.
            details = scanDetails(promotion.generation, promotion.collectionRead, promotionRead);
            details["unreadableStreak"] = n + 1;
            co_await sync.appendLedgerEntry(serverId, QStringLiteral("catalogPromotion"),
                                            QStringLiteral("scanStatusUnreadableCapRelease"), details,
                                            metrics.handles.writeScope);
            AppLogger::warning(QStringLiteral("Released deferred catalog promotion after %1 consecutive unreadable "
                                              "scan-status reads.")
                                   .arg(n + 1));
        }
    }

    // A separate test rather than an else branch, since the repeated read above can turn an
    // unreadable verdict into a scan.
    if (verdict == ScanVerdict::scan) {
        const qint64 m = co_await storedStreak(engine, sync_metadata_keys::kScanDeferralStreak);
        const qint64 s = m + 1;
        OrderedJson details = scanDetails(promotion.generation, promotion.collectionRead, promotionRead);
        details["deferralStreak"] = s;
        // The streak alone does not release a candidate whose collection did not start from an
        // idle read. With a stored streak of 2 and an idle collection the server is polled; with a
        // stored 5 and a scan at collection it is held again.
        bool deferred = s < kReleaseAfter || promotion.collectionRead.read != ScanRead::idle;
        if (!deferred) {
            deferred = !(co_await waitForScanToSettle(engine, serverId, metrics));
        }
        if (deferred) {
            SyncMetadataUpdates updates;
            updates.append({QString::fromLatin1(sync_metadata_keys::kScanDeferralStreak), s});
            co_await engine.mergeSyncMetadata(updates, metrics);
            co_await holdCatalogPromotion(engine, details, promotion.clearHeldDeletion,
                                          QStringLiteral("scanChangedDuringCollection"), serverId,
                                          promotion.largeDeletion, metrics);
            AppLogger::warning(
                QStringLiteral("Deferred catalog promotion: server scan changed during collection (streak %1).")
                    .arg(s));
            co_return false;
        }
        SyncMetadataUpdates updates;
        // Cleared before the apply, so if the promotion fails later, the count of deferrals starts
        // again from 1.
        updates.append({QString::fromLatin1(sync_metadata_keys::kScanDeferralStreak), std::monostate{}});
        co_await engine.mergeSyncMetadata(updates, metrics);
        co_await sync.appendLedgerEntry(serverId, QStringLiteral("catalogPromotion"),
                                        QStringLiteral("scanChurnCapRelease"), details, metrics.handles.writeScope);
        AppLogger::warning(QStringLiteral("Released deferred catalog promotion after %1 consecutive scan-churn "
                                          "deferrals: server settled. The freshest completed snapshot wins.")
                               .arg(s));
    }

    // Preparing.
    CandidateApply apply;
    apply.generation = promotion.generation;
    apply.serverId = serverId;
    apply.collectionStart = collectionStart;
    apply.isRepair = promotion.isRepair;
    apply.albumDeletions = promotion.albumDeletions;
    apply.artistDeletions = promotion.artistDeletions;
    if (const std::optional<ServerConfigModel> signedIn = co_await engine.serverConfigRepository().getServerConfig()) {
        apply.userName = signedIn->username;
    }
    SongIdentityDao& provisional = engine.database().songIdentityDao();
    // The session for remapping song identities is opened only if there are provisional songs and
    // the options supply a way to open one; otherwise the apply runs without it.
    apply.provisionalSongs = co_await provisional.getProvisionalSongs(ScopePtr());
    if (!apply.provisionalSongs.isEmpty() && engine.options().openSongIdentitySession) {
        SongIdentityDao& identities = engine.database().songIdentityDao();
        // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
        SongIdentitySessionCallbacks callbacks{engine.options().onBeforeSongIdentityRemap,
                                               engine.options().readActiveSongId};
        apply.songSession = co_await engine.options().openSongIdentitySession(identities, std::move(callbacks));
    }
    LibraryCatalogDiffAnalyzer analyzer(engine.database(), engine.options().readProtectedSongIds,
                                        metrics.handles.writeScope);
    // The staged rows are compared before the transaction begins, which keeps that work out of the
    // time the writer is held.
    const CatalogDiffStats stats = co_await analyzer.analyze(promotion.generation, serverId);
    apply.analysisMs = stats.elapsed.count();
    apply.artistChanged = stats.artistsChanged;
    apply.albumChanged = stats.albumsChanged;
    apply.songChanged = stats.songsChanged;
    // Adds up the three kinds: 2 artists, 5 albums and 40 songs give 47. The log lines report this
    // sum.
    apply.changed = stats.artistsChanged + stats.albumsChanged + stats.songsChanged;
    apply.unchanged = stats.artistsUnchanged + stats.albumsUnchanged + stats.songsUnchanged;
    apply.pages = stats.pages;
    apply.maximumPageSize = stats.maxPage;
    apply.maximumPageLatencyMs = stats.slowestPage.count();
    apply.rssGrowthBytes = stats.rssGrowth;
    AppLogger::info(QStringLiteral("Catalog candidate classified in %1ms: changed=%2 unchanged=%3 pages=%4 "
                                   "maxPage=%5 rssGrowth=%6.")
                        .arg(apply.analysisMs)
                        .arg(apply.changed)
                        .arg(apply.unchanged)
                        .arg(apply.pages)
                        .arg(apply.maximumPageSize)
                        .arg(apply.rssGrowthBytes));

    // Applying.
    throwIfCancelled(engine);
    // Together with the cancellation check just before, this is the last point where the function
    // itself stops the run; from here on it goes through to publication and clean-up.
    engine.ensureNetworkAllowed(metrics);
    apply.stopwatch.start();
    // The applying status is written outside the catalogue transaction, so rolling that back does
    // not restore the previous status.
    LibrarySyncStateTableCompanion applying;
    applying.serverId = serverId;
    applying.candidateStatus = SyncCandidateStatus::applying;
    co_await sync.upsertSyncState(applying, metrics.handles.writeScope);
    if (promotion.onStage) {
        promotion.onStage(LibrarySyncStage::applyingCandidate);
    }
    int attempts = 0;
    // Called anew for each attempt, with the same apply object, so whatever one attempt leaves in
    // it is there for the next. The referenced locals stay alive because the transaction is
    // awaited in this frame.
    std::function<QCoro::Task<void>(DatabaseTransaction&)> write = [&engine, &apply, &metrics,
                                                                    &attempts](DatabaseTransaction& tx) {
        if (++attempts > 1) {
            AppLogger::info(QStringLiteral("Catalog promotion gave way to a waiting write; attempt %1.").arg(attempts));
        }
        return applyInTransaction(engine, apply, metrics, tx);
    };
    co_await engine.database().yieldingTransaction(write, kPromotionYields, metrics.handles.writeScope);
    AppLogger::info(QStringLiteral("Catalog candidate promoted in %1ms: writes=%2.")
                        .arg(apply.stopwatch.elapsed())
                        .arg(apply.changed));
    metrics.countWriteBatch();
    if (promotion.onStage) {
        promotion.onStage(LibrarySyncStage::cleaningCandidate);
    }
    // Deleting a file cannot be rolled back, so it waits until the transaction has gone through.
    deleteDeferredCacheFiles(apply.filesToDelete);
    QCoro::Task<void> removal = removeStagedRows(engine.database(), serverId, promotion.generation,
                                                 metrics.handles.writeScope);
    // If the caller provides a slot, it takes over the task and this function does not wait for
    // the rows to be removed. Otherwise the removal is finished here and its failure would surface
    // from this call.
    if (promotion.stagedRowsRemoval) {
        promotion.stagedRowsRemoval->emplace(std::move(removal));
    } else {
        co_await std::move(removal);
    }
    // A held promotion returns before this point, so a scan is marked as reconciled only when its
    // catalogue has been published.
    if (promotion.scanToken) {
        co_await sync.markScanReconciled(serverId, *promotion.scanToken, metrics.handles.writeScope);
    }
    // Read again after the apply, because the merges made on the way here may have changed the
    // stored metadata.
    const std::optional<ServerConfigModel> server = co_await engine.serverConfigRepository().getServerConfig();
    const std::optional<QString> capabilities = server ? server->capabilitiesJson : std::nullopt;
    SyncMetadataUpdates cleanup;
    if (readSyncMetadataValue(capabilities, QString::fromLatin1(sync_metadata_keys::kCandidateScanToken))) {
        cleanup.append({QString::fromLatin1(sync_metadata_keys::kCandidateScanToken), std::monostate{}});
    }
    // Publication ends both streaks. Only keys that hold something are cleared, so an ordinary run
    // with no streak and no candidate token does no merge at all.
    for (const char* key : {sync_metadata_keys::kScanDeferralStreak, sync_metadata_keys::kScanUnreadableStreak}) {
        if (readSyncMetadataInt(capabilities, QString::fromLatin1(key)) > 0) {
            cleanup.append({QString::fromLatin1(key), std::monostate{}});
        }
    }
    if (!cleanup.isEmpty()) {
        co_await engine.mergeSyncMetadata(cleanup, metrics);
    }
    co_return true;
}

LibrarySyncPhases::ScanStatusRead scanStatusReadPhase()
{
    // The result is dropped on purpose: the phase is run for the observation the read stores and
    // the request it counts.
    return [](DatabaseLibrarySyncEngine& engine, qint64 serverId, SyncRunMetrics& metrics) -> QCoro::Task<void> {
        co_await readScanStatus(engine, metrics, serverId);
    };
}

} // namespace tarlo
