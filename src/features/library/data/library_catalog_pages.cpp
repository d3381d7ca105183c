// The album pages of a catalogue snapshot with their resume checkpoints,
// the newest-album ranks, and the repair of rows the server flags as
// external.

#include "features/library/data/catalog_candidate_pipeline.h"

#include "common/app_logger.h"

#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "features/server/data/server_config_repository.h"
#include "utils/catalog_source.h"

#include <QCryptographicHash>
#include <QElapsedTimer>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>

namespace tarlo {

namespace {

// Despite its name this is the lowest step limit that catalogPageStepLimit gives, not a number of
// albums per page.
constexpr int kPageLimit = 200;
// Albums per request in the newest-album walk; a page of exactly this size counts as full there.
constexpr int kNewestPageSize = 100;

// Keeps the order of the albums, which the page signatures depend on.
QStringList idsOf(const QList<Album>& albums)
{
    QStringList ids;
    ids.reserve(albums.size());
    for (const Album& album : albums) {
        ids.append(album.id);
    }
    return ids;
}

// The separator keeps neighbouring ids apart: "1","23" and "12","3" give different digests. The
// order counts too, so the same albums in another order make another signature.
QString sha1Of(const QStringList& ids)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(ids.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The label, type and numbers are taken by value because a request sent ahead outlives the
// statement that started it. The engine and the metrics are only referred to, so a started request
// has to end before they go away.
QCoro::Task<QList<Album>> fetchAlbumPage(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics, QString label,
                                         QString type, int size, int offset)
{
    SyncRequestScope* scope = metrics.handles.requestScope;
    std::function<QCoro::Task<QList<Album>>()> call = [&engine, scope, type, size, offset] {
        return engine.api().getAlbumListPage(scope, type, size, offset);
    };
    co_return co_await engine.budgetedRequest<QList<Album>>(metrics, label, call);
}

// The offset a page row stands for; none when it is not a number.
std::optional<qint64> offsetOfEntity(const QString& entityId)
{
    bool ok = false;
    // Reads what follows the last colon, so "12:400" gives 400. Text without a colon comes back
    // whole from section(), which is why a bare "400" needs the separate test below to be turned
    // down.
    const qint64 offset = entityId.section(QLatin1Char(':'), -1).toLongLong(&ok);
    if (!ok || !entityId.contains(QLatin1Char(':'))) {
        return std::nullopt;
    }
    return offset;
}

// What the write of one page needs, plus its one result: added is filled in by commitPage and
// means nothing before that has run.
struct PageCommit {
    DatabaseLibrarySyncEngine& engine;
    qint64 serverId;
    qint64 generation;
    qint64 offset;
    QList<AlbumsTableCompanion> rows;
    qint64 rawCount;
    QString signature;
    qint64 added = 0;
};

// Stages a page and records its checkpoint in the caller's transaction, so that rows and mark are
// stored together or not at all. The page is held by reference and must live until the task ends.
QCoro::Task<void> commitPage(PageCommit& page, DatabaseTransaction& tx)
{
    LibrarySyncCandidateDao candidates(page.engine.database(), tx);
    const qint64 before = co_await candidates.countCandidateAlbums(page.serverId, page.generation);
    if (!page.rows.isEmpty()) {
        co_await candidates.stageCandidateAlbums(page.serverId, page.generation, page.rows);
    }
    const qint64 after = co_await candidates.countCandidateAlbums(page.serverId, page.generation);
    // Counts how far the candidate grew, not how many rows were sent: 500 albums before and 697
    // after a page of 200 give 197.
    page.added = after - before;
    // An empty page gets a mark as well, with its "has more" value false, and that is what ends a
    // resumed walk. The raw count includes albums that were filtered out, since the next offset is
    // built from it.
    const AlbumPageMark mark{page.rawCount, page.added, page.rawCount > 0, page.signature};
    LibrarySyncDao work(page.engine.database(), tx);
    // The scope here is empty because the transaction around this call was already opened with the
    // run's write scope.
    co_await work.recordAlbumPageMark(page.serverId, page.generation, page.offset, mark, ScopePtr());
}

// Removes the staged rows and the work rows in one transaction, so no checkpoint stays behind for
// a page whose rows are gone.
QCoro::Task<void> dropGeneration(DatabaseLibrarySyncEngine& engine, qint64 serverId, qint64 generation,
                                 DatabaseTransaction& tx)
{
    LibrarySyncCandidateDao candidates(engine.database(), tx);
    co_await candidates.deleteGeneration(serverId, generation, ScopePtr());
    LibrarySyncDao work(engine.database(), tx);
    co_await work.deleteWorkRows(serverId, generation, ScopePtr());
}

} // namespace

std::optional<AlbumPageMark> parseCatalogPageCheckpoint(const QString& text)
{
    return parseAlbumPageMark(text);
}

// Rethrows the error to tell its type, so the pointer must not be null. A generic error without a
// code counts as 0 and gives false, as does everything else, a cancel included.
bool isAlbumListUnavailable(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SubsonicNotFoundException&) {
        return true;
    } catch (const SubsonicGenericException& generic) {
        const int status = generic.code().value_or(0);
        return status == 404 || status == 501;
    } catch (...) {
        return false;
    }
}

// The last copy of an album wins but stays at the place of the first: a (old), b, a (new) becomes
// a (new), b.
QList<Album> uniqueAlbumsById(const QList<Album>& albums)
{
    QList<Album> unique;
    QHash<QString, qsizetype> positions;
    for (const Album& album : albums) {
        const auto it = positions.constFind(album.id);
        if (it != positions.constEnd()) {
            unique[*it] = album;
            continue;
        }
        positions.insert(album.id, unique.size());
        unique.append(album);
    }
    return unique;
}

namespace {

struct ExternalMarks {
    TarloDatabase* database = nullptr;
    QStringList albumIds;
    QStringList artistIds;
    QStringList songIds;
    std::optional<qint64> serverId;
};

// The marks are held by reference across the suspension; the caller keeps them in its own frame
// until the transaction is over.
QCoro::Task<void> writeExternalMarks(const ExternalMarks& marks, DatabaseTransaction& tx)
{
    LibraryDao writer(*marks.database, tx);
    co_await writer.markExternal(marks.albumIds, marks.artistIds, marks.serverId, marks.songIds);
}

} // namespace

// Collects the ids whose flag is explicitly true; a flag that is not set counts as not external.
// The album walk calls this with the raw page, before it filters the external albums out.
QCoro::Task<void> repairExplicitExternalEvidence(DatabaseLibrarySyncEngine& engine, ScopePtr writeScope,
                                                 QList<Album> albums, QList<Artist> artists, QList<Song> songs)
{
    ExternalMarks marks{&engine.database()};
    for (const Album& album : albums) {
        if (album.isExternal.value_or(false)) {
            marks.albumIds.append(album.id);
        }
    }
    for (const Artist& artist : artists) {
        if (artist.isExternal.value_or(false)) {
            marks.artistIds.append(artist.id);
        }
    }
    for (const Song& song : songs) {
        if (song.isExternal.value_or(false)) {
            marks.songIds.append(song.id);
        }
    }
    // With nothing flagged, neither the server configuration is read nor a transaction opened.
    if (marks.albumIds.isEmpty() && marks.artistIds.isEmpty() && marks.songIds.isEmpty()) {
        co_return;
    }
    const std::optional<ServerConfigModel> server = co_await engine.serverConfigRepository().getServerConfig();
    marks.serverId = server ? server->id : std::nullopt;
    // Under the run's lease like its other writes: a run that lost it writes nothing.
    std::function<QCoro::Task<void>(DatabaseTransaction&)> write = [&marks](DatabaseTransaction& tx) {
        return writeExternalMarks(marks, tx);
    };
    co_await engine.database().transaction(write, std::move(writeScope));
}

// Upper bound on the steps of the album walk, so that a server which never sends an empty page
// cannot keep it going for ever. For 250000 reported albums at 500 a page this is 275499 / 500 =
// 550, plus 2, so 552; a report of 1000 gives 5, which is raised to 200. A page size below 1 is
// taken as 1 to avoid a division by zero.
int catalogPageStepLimit(qint64 reportedAlbumCount, int pageSize)
{
    const qint64 size = std::max(pageSize, 1);
    // Room for albums added while the walk runs, and the final empty page.
    const qint64 needed = (reportedAlbumCount + reportedAlbumCount / 10 + size - 1) / size + 2;
    return static_cast<int>(std::clamp<qint64>(needed, kPageLimit, std::numeric_limits<int>::max()));
}

// Never below 2, also when there is no plan or the plan allows a single request.
int sideBySidePageWidth(const DatabaseLibrarySyncEngine& engine)
{
    const std::optional<SyncExecutionPlan>& plan = engine.currentPlan();
    return plan ? std::max(2, plan->budget.maxConcurrentRequests) : 2;
}

namespace {

// A page request that went out ahead of the walk, with the offset it asked
// for.
struct AlbumPageAhead {
    // The queue is filled in rising order of offset, so its front is the page the walk wants next,
    // unless a short page moved the walk's own offset.
    qint64 offset = 0;
    QCoro::Task<QList<Album>> fetching;
};

// Requests that went out ahead and are no longer wanted end inside the
// walk (they report into the run's figures); their results and failures
// are dropped.
QCoro::Task<void> endUnwantedAlbumPages(std::deque<AlbumPageAhead>& ahead)
{
    while (!ahead.empty()) {
        // The task is moved out and its entry removed before the wait, so each one is awaited once
        // and the queue holds no emptied task if control comes back here. Waiting matters because
        // the requests still refer to the engine and the metrics.
        QCoro::Task<QList<Album>> fetching = std::move(ahead.front().fetching);
        ahead.pop_front();
        try {
            co_await std::move(fetching);
        } catch (...) {
        }
    }
}

// A page of the side-by-side trial, and when it came back on the trial's
// clock: the answer's own time, not when the walk turned to it.
QCoro::Task<QList<Album>> timedAlbumPage(QCoro::Task<QList<Album>> fetching,
                                         std::shared_ptr<const QElapsedTimer> clock,
                                         std::shared_ptr<qint64> arrivedMs)
{
    // QCoro starts a task when it is created, so this wait is already under way while the walk
    // stages another page. If the request fails, the time keeps its initial -1 and the exception
    // goes on to whoever awaits the page.
    QList<Album> page = co_await std::move(fetching);
    *arrivedMs = clock->elapsed();
    co_return page;
}

// The pages in order; gives the number of albums they added.
QCoro::Task<qint64> walkCatalogAlbumPages(DatabaseLibrarySyncEngine& engine, qint64 generation,
                                          SyncRunMetrics& metrics, CatalogPageCallback onPage, qint64 serverId,
                                          qint64 reportedAlbumCount, std::deque<AlbumPageAhead>& ahead,
                                          const std::function<void(bool)>& onSideBySide)
{
    const int pageSize = engine.options().albumPageSize;
    const int stepLimit = catalogPageStepLimit(reportedAlbumCount, pageSize);
    // The next page is asked for while a page is staged. After the first
    // page, alone, the next two go out together: when both of them are back
    // in less than one and a half times the first page's time, the server
    // answers requests side by side and keeps as many pages in flight as
    // the run may send at once; one that answers them in turn, or shares
    // one worker between them, has handed back only one of them by then
    // and keeps one page in flight. Which of the two comes back first says
    // nothing: a server that answers in turn may take either first. (Seen:
    // a single supysonic process at 1.7 to 3.1 times, four worker processes
    // mostly at 0.9 to 1.35.) Pages beyond the next go out only where
    // full pages still stay short of the albums the artists reported, so
    // the pages asked for are those of a page-by-page walk.
    const std::optional<SyncExecutionPlan>& plan = engine.currentPlan();
    // The trial has two requests in flight while the walk goes on, and it is only tried where the
    // plan allows at least three at once, or where there is no plan.
    const bool mayOverlap = !plan || plan->budget.maxConcurrentRequests >= 3;
    const int wide = sideBySidePageWidth(engine);
    // Empty until the trial has given an answer; until then, and after a "no", the walk keeps one
    // page ahead.
    std::optional<bool> sideBySide;
    // The values of -1 here and below mean "not measured yet" or "no trial started".
    qint64 soloMs = -1;
    qint64 trialOffset = -1;
    const auto trialClock = std::make_shared<QElapsedTimer>();
    const auto trialSecondMs = std::make_shared<qint64>(-1);
    const auto trialFirstMs = std::make_shared<qint64>(-1);
    // Only the first answer counts, so the callback runs at most once in a walk. It does not run
    // at all when no trial was finished.
    const auto decide = [&](bool answer) {
        if (!sideBySide) {
            sideBySide = answer;
            if (onSideBySide) {
                onSideBySide(answer);
            }
        }
    };
    LibrarySyncDao& work = engine.database().librarySyncDao();
    qint64 offset = 0;
    qint64 discovered = 0;
    int steps = 0;
    std::optional<QString> previousSignature;
    while (true) {
        engine.ensureNetworkAllowed(metrics);
        steps += 1;
        // Pages taken from checkpoints count as steps too, so a resumed walk has the same limit as
        // a fresh one.
        if (steps > stepLimit) {
            throw CatalogCandidateException(QStringLiteral("Album fast path exceeded page limit."));
        }
        const QString entityId = albumPageEntityId(generation, offset);
        const std::optional<LibrarySyncDao::WorkRow> row = co_await work.findWork(
            LibrarySyncWorkKind::catalogAlbumPage, serverId, entityId, metrics.handles.writeScope);
        // Resuming: a finished page is replayed from its mark, which moves the count, the offset
        // and the last signature on without a request. A checkpoint that cannot be parsed falls
        // through, and the page is fetched and committed again.
        if (row && row->status == LibrarySyncWorkStatus::completed) {
            if (const std::optional<AlbumPageMark> mark = parseAlbumPageMark(row->checkpointJson)) {
                discovered += mark->count;
                if (onPage) {
                    onPage(discovered, mark->hasMore);
                }
                if (!mark->hasMore) {
                    break;
                }
                offset += mark->rawCount;
                previousSignature = mark->signature;
                continue;
            }
        }

        // With 500 albums a page and requests out for 1000 and 1500, a page at 500 that brings
        // only 480 moves the offset to 980. Neither waiting answer fits then, so both are ended
        // and 980 is asked for afresh.
        if (!ahead.empty() && ahead.front().offset != offset) {
            co_await endUnwantedAlbumPages(ahead);
        }
        QList<Album> page;
        if (!ahead.empty()) {
            // Worked out before the entry leaves the queue, because its offset is gone afterwards.
            const bool trialSecond = trialOffset >= 0 && ahead.front().offset == trialOffset + pageSize;
            QCoro::Task<QList<Album>> fetching = std::move(ahead.front().fetching);
            ahead.pop_front();
            page = co_await std::move(fetching);
            // A page that arrived after a cancel is not staged: asked for
            // now, its request would not have gone out.
            if (engine.cancelRequested()) {
                throw SyncCancelledException();
            }
            // Decided at the second trial page, when the first has been taken in as well. If the
            // trial pages were dropped on the way, no decision is made and no second trial starts,
            // as trialOffset stays set.
            if (trialSecond && !sideBySide && *trialFirstMs >= 0 && *trialSecondMs >= 0) {
                const qint64 bothBackMs = std::max(*trialFirstMs, *trialSecondMs);
                // One and a half times in whole numbers. With a lone page at 400 ms, a pair back
                // at 380 and 590 ms gives 1180 < 1200 and means yes; 610 ms gives 1220 and means
                // no.
                const bool answer = bothBackMs * 2 < soloMs * 3;
                AppLogger::info(QStringLiteral("Catalog album pages: a lone page in %1 ms, two together back in %2 "
                                               "and %3 ms; side by side: %4.")
                                    .arg(soloMs)
                                    .arg(*trialFirstMs)
                                    .arg(*trialSecondMs)
                                    .arg(answer ? QStringLiteral("yes") : QStringLiteral("no")));
                decide(answer);
            }
        } else {
            QElapsedTimer clock;
            clock.start();
            page = co_await fetchAlbumPage(engine, metrics, QStringLiteral("getAlbumListPage"),
                                           QStringLiteral("alphabeticalByName"), pageSize, static_cast<int>(offset));
            // Only the first page that is fetched alone sets the yardstick, in a resumed walk the
            // first one without a usable checkpoint.
            if (soloMs < 0) {
                soloMs = clock.elapsed();
            }
        }
        co_await repairExplicitExternalEvidence(engine, metrics.handles.writeScope, page);
        QList<Album> kept;
        for (const Album& album : page) {
            if (!isExternalCatalogId(album.id, album.isExternal)) {
                kept.append(album);
            }
        }
        // Taken over the raw page, external albums included, so that verifyCatalogPageCheckpoints
        // can compare it with a fresh answer from the server.
        const QString signature = sha1Of(idsOf(page));
        // Two equal pages in a row mean the server did not move on with the offset. Only the page
        // directly before is compared, and an empty page is exempt because it is the regular end.
        if (!page.isEmpty() && previousSignature == signature) {
            throw CatalogCandidateException(QStringLiteral("Album fast path repeated a catalog page."));
        }
        // On the last permitted step nothing is sent ahead, since the next round would throw
        // before it could use the page.
        if (!page.isEmpty() && steps < stepLimit) {
            bool allowed = true;
            try {
                engine.ensureNetworkAllowed(metrics);
            } catch (...) {
                // A refusal is not thrown here, so the page in hand is still staged and gets its
                // checkpoint. The same check at the top of the next round raises it again.
                allowed = false;
            }
            const bool full = page.size() == pageSize;
            // With nothing waiting, the next offset follows the real size of this page; behind
            // waiting requests, full pages are assumed.
            qint64 next = ahead.empty() ? offset + page.size() : ahead.back().offset + pageSize;
            // Needs room for two pages below the reported count. At 500 a page and the first page
            // done, 1500 reported albums allow the trial (1000 < 1500), while 1000 do not. The
            // measured time must be above 0 because the comparison is made against it.
            const bool startTrial = !sideBySide && trialOffset < 0 && soloMs > 0 && mayOverlap && ahead.empty() &&
                                    full && next + pageSize < reportedAlbumCount;
            const int depth = startTrial ? 2 : sideBySide.value_or(false) ? wide : 1;
            if (startTrial) {
                trialOffset = next;
                // Started just before both requests go out, so their arrival times are measured
                // from the same moment.
                trialClock->start();
            }
            // The first request ahead needs no full page and no look at the reported count,
            // because the walk goes on until it gets an empty page and would ask for it anyway.
            // Further ones are speculative and need both.
            while (allowed && static_cast<int>(ahead.size()) < depth &&
                   (ahead.empty() || (full && next < reportedAlbumCount))) {
                QCoro::Task<QList<Album>> fetching =
                    fetchAlbumPage(engine, metrics, QStringLiteral("getAlbumListPage"),
                                   QStringLiteral("alphabeticalByName"), pageSize, static_cast<int>(next));
                // Compares offsets to tell the two trial requests apart; only these two are
                // wrapped with a clock.
                if (startTrial && next == trialOffset + pageSize) {
                    fetching = timedAlbumPage(std::move(fetching), trialClock, trialSecondMs);
                } else if (startTrial && next == trialOffset) {
                    fetching = timedAlbumPage(std::move(fetching), trialClock, trialFirstMs);
                }
                ahead.push_back({next, std::move(fetching)});
                next += pageSize;
            }
        }
        // Stays empty when the page held nothing but external albums. The page is committed all
        // the same, so that its checkpoint exists.
        QList<AlbumsTableCompanion> rows;
        if (!kept.isEmpty()) {
            const QStringList keptIds = idsOf(kept);
            AlbumChangeSetOptions options;
            options.catalogGeneration = generation;
            rows = toAlbumCompanions(kept, QSet<QString>(keptIds.cbegin(), keptIds.cend()), options);
        }
        // Lives in this frame while the transaction runs, and the lambda below writes its result
        // back through a reference.
        PageCommit commit{engine, serverId, generation, offset, rows, page.size(), signature};
        std::function<QCoro::Task<void>(DatabaseTransaction&)> write = [&commit](DatabaseTransaction& tx) {
            return commitPage(commit, tx);
        };
        co_await engine.database().transaction(write, metrics.handles.writeScope);
        // A commit that stores only a checkpoint does not count as a write batch.
        if (!rows.isEmpty()) {
            metrics.countWriteBatch();
        }
        // Read only after the transaction, since commitPage sets the value inside it.
        discovered += commit.added;
        if (onPage) {
            onPage(discovered, !page.isEmpty());
        }
        // Checked after the commit, so the closing mark is stored and a resumed walk can stop
        // without asking the server.
        if (page.isEmpty()) {
            break;
        }
        // Moves on by all albums received, the filtered ones too, because the server counts them
        // in its offsets.
        offset += page.size();
        previousSignature = signature;
    }
    co_return discovered;
}

} // namespace

QCoro::Task<QSet<QString>> collectCatalogAlbumPages(DatabaseLibrarySyncEngine& engine, qint64 generation,
                                                    SyncRunMetrics& metrics, CatalogPageCallback onPage,
                                                    qint64 serverId, qint64 reportedAlbumCount,
                                                    std::function<void(bool)> onSideBySide)
{
    // Owned here and not by the walk, so requests still in flight can be waited for after the walk
    // has thrown.
    std::deque<AlbumPageAhead> ahead;
    qint64 discovered = 0;
    std::exception_ptr failure;
    try {
        discovered = co_await walkCatalogAlbumPages(engine, generation, metrics, std::move(onPage), serverId,
                                                    reportedAlbumCount, ahead, onSideBySide);
    } catch (...) {
        // A coroutine cannot co_await inside a catch block, so the error is kept, the pending
        // requests are ended, and only then is it thrown on.
        failure = std::current_exception();
    }
    co_await endUnwantedAlbumPages(ahead);
    if (failure) {
        std::rethrow_exception(failure);
    }

    LibrarySyncCandidateDao& candidates = engine.database().librarySyncCandidateDao();
    const QSet<QString> ids = co_await candidates.getCandidateAlbumIds(serverId, generation, metrics.handles.writeScope);
    // The counts of the page marks must add up to the distinct ids in the candidate. If the marks
    // say 1200 and the candidate holds 1190, rows and checkpoints have drifted apart and the set
    // is not handed out.
    if (ids.size() == discovered) {
        co_return ids;
    }
    std::function<QCoro::Task<void>(DatabaseTransaction&)> drop = [&engine, serverId,
                                                                   generation](DatabaseTransaction& tx) {
        return dropGeneration(engine, serverId, generation, tx);
    };
    // The generation is dropped before the exception, so the marks that did not add up are not
    // resumed from.
    co_await engine.database().transaction(drop, metrics.handles.writeScope);
    throw CatalogCandidateException(QStringLiteral("Catalog candidate contains %1 albums but its page checkpoints "
                                                   "contain %2.")
                                        .arg(ids.size())
                                        .arg(discovered));
}

// Asks the server again for the pages whose bounds are listed and compares raw count and signature
// with the stored marks. One difference, or a row that cannot be read, gives false; no rows at all
// give true. A failed request is not turned into false but thrown on. The page size has to be the
// one the marks were made with, or the answers will not match.
QCoro::Task<bool> verifyCatalogPageCheckpoints(DatabaseLibrarySyncEngine& engine, qint64 serverId, qint64 generation,
                                               SyncRunMetrics& metrics)
{
    LibrarySyncDao& work = engine.database().librarySyncDao();
    const QList<LibrarySyncDao::WorkRow> rows =
        co_await work.listCompletedAlbumPageBounds(serverId, generation, metrics.handles.writeScope);
    for (const LibrarySyncDao::WorkRow& row : rows) {
        const std::optional<AlbumPageMark> mark = parseAlbumPageMark(row.checkpointJson.value_or(QString()));
        const std::optional<qint64> offset = offsetOfEntity(row.entityId);
        if (!mark || !offset) {
            co_return false;
        }
        const QList<Album> page = co_await fetchAlbumPage(engine, metrics, QStringLiteral("getAlbumListPage"),
                                                          QStringLiteral("alphabeticalByName"),
                                                          engine.options().albumPageSize, static_cast<int>(*offset));
        if (page.size() != mark->rawCount || sha1Of(idsOf(page)) != mark->signature) {
            co_return false;
        }
    }
    co_return true;
}

namespace {

// The newest pages in order into `walk`; false when `stop` ended it first.
QCoro::Task<bool> walkNewestPages(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics,
                                  const std::shared_ptr<const bool>& stop, int pagesInFlight,
                                  qint64 reportedAlbumCount, std::deque<AlbumPageAhead>& ahead, NewestAlbumWalk& walk)
{
    QSet<QString> seen;
    qint64 offset = 0;
    std::optional<QString> previousSignature;
    // The flag is looked at between pages only, so a page already being handled is finished first.
    // Without a flag the walk runs until it ends by itself.
    while (!(stop && *stop)) {
        // A short page moved the offset off the pages asked for ahead.
        if (!ahead.empty() && ahead.front().offset != offset) {
            co_await endUnwantedAlbumPages(ahead);
        }
        // Noted before the queue is emptied below, as the cancel check after the wait depends on
        // it.
        const bool early = !ahead.empty();
        QList<Album> page;
        std::exception_ptr failure;
        try {
            if (early) {
                QCoro::Task<QList<Album>> fetching = std::move(ahead.front().fetching);
                ahead.pop_front();
                page = co_await std::move(fetching);
            } else {
                page = co_await fetchAlbumPage(engine, metrics, QStringLiteral("getNewestAlbumList2"),
                                               QStringLiteral("newest"), kNewestPageSize, static_cast<int>(offset));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // A server without this list is not an error: the walk counts as complete with the
            // positions gathered so far, which may be none.
            if (isAlbumListUnavailable(failure)) {
                co_return true;
            }
            std::rethrow_exception(failure);
        }
        // Asked for now, a page that arrived after a cancel would not have gone out.
        if (early && engine.cancelRequested()) {
            throw SyncCancelledException();
        }
        if (page.isEmpty()) {
            co_return true;
        }
        QStringList ids;
        for (const Album& album : page) {
            // Trimmed before hashing and comparing, so ids that differ only in outer white space
            // are the same album.
            ids.append(album.id.trimmed());
        }
        const QString signature = sha1Of(ids);
        const qsizetype seenBefore = seen.size();
        bool blank = false;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QString& id = ids[i];
            if (id.isEmpty()) {
                blank = true;
                continue;
            }
            // An album that shows up again on a later page keeps its first, newer position.
            if (seen.contains(id)) {
                continue;
            }
            seen.insert(id);
            // The position is the place in the server's list: index 3 of the page at offset 100 is
            // 103. Skipped duplicates leave gaps.
            walk.positions.append({id, offset + i});
        }
        // Unlike the catalogue walk, this one also gives up when a page brings no new id or holds
        // a blank one. Some overlap between pages is accepted as long as at least one id is new.
        if (signature == previousSignature || seen.size() == seenBefore || blank) {
            throw CatalogCandidateException(QStringLiteral("Newest album pagination repeated before completion."));
        }
        // Full pages short of the reported albums: the pages a page-by-page
        // walk asks for next.
        if (pagesInFlight > 1 && page.size() == kNewestPageSize) {
            qint64 next = ahead.empty() ? offset + page.size() : ahead.back().offset + kNewestPageSize;
            while (static_cast<int>(ahead.size()) < pagesInFlight && next < reportedAlbumCount) {
                ahead.push_back({next, fetchAlbumPage(engine, metrics, QStringLiteral("getNewestAlbumList2"),
                                                      QStringLiteral("newest"), kNewestPageSize,
                                                      static_cast<int>(next))});
                next += kNewestPageSize;
            }
        }
        offset += page.size();
        previousSignature = signature;
    }
    co_return false;
}

} // namespace

// Only reads: the positions are gathered in memory and storeNewestRanks writes them later, so this
// can run before the candidate's album ids are known.
QCoro::Task<NewestAlbumWalk> walkNewestAlbums(DatabaseLibrarySyncEngine& engine, qint64 generation,
                                              SyncRunMetrics& metrics, qint64 serverId,
                                              std::shared_ptr<const bool> stop, int pagesInFlight,
                                              qint64 reportedAlbumCount)
{
    NewestAlbumWalk walk;
    LibrarySyncDao& work = engine.database().librarySyncDao();
    const std::optional<LibrarySyncDao::WorkRow> row =
        co_await work.findWork(LibrarySyncWorkKind::catalogNewestRanks, serverId,
                               QString::number(generation), metrics.handles.writeScope);
    // The ranks of this generation are already stored, so no request is sent and the flag tells
    // storeNewestRanks to do nothing.
    if (row && row->status == LibrarySyncWorkStatus::completed) {
        walk.alreadyStored = true;
        co_return walk;
    }
    std::deque<AlbumPageAhead> ahead;
    bool ended = false;
    std::exception_ptr failure;
    try {
        ended = co_await walkNewestPages(engine, metrics, stop, pagesInFlight, reportedAlbumCount, ahead, walk);
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed after a stop as well as after a failure, because both can leave requests in flight
    // that refer to the engine and the metrics.
    co_await endUnwantedAlbumPages(ahead);
    if (failure) {
        std::rethrow_exception(failure);
    }
    walk.stopped = !ended;
    co_return walk;
}

QCoro::Task<void> storeNewestRanks(DatabaseLibrarySyncEngine& engine, NewestAlbumWalk walk,
                                   QSet<QString> candidateAlbumIds, qint64 generation, SyncRunMetrics& metrics,
                                   qint64 serverId)
{
    // A stopped walk knows only part of the order. It writes neither ranks nor mark, so a later
    // call for this generation walks the list again.
    if (walk.alreadyStored || walk.stopped) {
        co_return;
    }
    QList<std::pair<QString, qint64>> ranks;
    // Positions are kept as they are and not renumbered: with a at 0, x at 1 and b at 2, and x not
    // among the candidates, a is stored with 0 and b with 2. The order is right, but there can be
    // gaps.
    for (const auto& [id, position] : walk.positions) {
        if (candidateAlbumIds.contains(id)) {
            ranks.append({id, position});
        }
    }
    LibrarySyncCandidateDao& candidates = engine.database().librarySyncCandidateDao();
    co_await candidates.setCandidateRecentlyAddedRanks(serverId, generation, ranks, metrics.handles.writeScope);
    LibrarySyncDao& work = engine.database().librarySyncDao();
    // Recorded after the ranks, even when there were none to store. If the run ends between the
    // two writes, the mark is absent and the ranks are worked out again.
    co_await work.recordNewestRanksMark(serverId, generation, metrics.handles.writeScope);
    metrics.countWriteBatch();
}

// Walk and store in one go, for a caller that already has the candidate's album ids.
QCoro::Task<void> rankNewestAlbums(DatabaseLibrarySyncEngine& engine, QSet<QString> candidateAlbumIds,
                                   qint64 generation, SyncRunMetrics& metrics, qint64 serverId)
{
    NewestAlbumWalk walk = co_await walkNewestAlbums(engine, generation, metrics, serverId);
    co_await storeNewestRanks(engine, std::move(walk), std::move(candidateAlbumIds), generation, metrics, serverId);
}

} // namespace tarlo
