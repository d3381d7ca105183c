/*
 * Matches provisional albums and artists that are absent from a candidate generation to the
 * entries that replace them. For each kind it gathers evidence from where the songs sit now,
 * decides every entity by MBID, then by song membership, and records an alias or, if the entity
 * carries user state, a recovery review. Albums get one more step that matches by folded name.
 * Albums have to run before artists, because each album alias also counts as evidence for its
 * artist. All reads and writes go through one set of DAOs, made over the caller's transaction when
 * there is one.
 */
#include "features/library/data/entity_identity_reconciler.h"

#include "common/app_logger.h"
#include "common/ordered_json.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/tarlo_database.h"
#include "features/library/data/song_identity_reconciler.h"
#include "utils/search_text.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tarlo {

namespace {

// Ordered set of ids.
using IdSet = QStringList;

// Keeps insertion order while dropping duplicates, so the size of a set is the number of distinct
// ids; decideEntity relies on that to tell one match from several.
void insertOnce(IdSet& set, const QString& id)
{
    if (!set.contains(id)) {
        set.append(id);
    }
}

// An empty folded name equals nothing, not even another empty one, so two nameless entities are
// not taken for the same.
bool sameFoldedName(const std::optional<QString>& first, const std::optional<QString>& second)
{
    const QString folded = foldEntityName(first);
    return !folded.isEmpty() && folded == foldEntityName(second);
}

// (id, title, MBID, subtitle) of an album or artist.
struct Projection {
    QString id;
    QString title;
    std::optional<QString> mbid;
    // The artist name for an album, null for an artist; it is only stored in the review row.
    std::optional<QString> subtitle;
    // External entities get no review, see hasOwnUserState.
    bool isExternal = false;
};

struct CandidateRecord {
    QString name;
    std::optional<QString> mbid;
};

// Either newId and matchReason are set, which means an alias, or reviewReason is. candidateIds
// repeats the ids inside details so that refineAlbumDecisions can count claims without parsing
// JSON.
struct EntityDecision {
    std::optional<QString> newId;
    std::optional<QString> matchReason;
    std::optional<QString> reviewReason;
    std::optional<QString> details;
    QStringList candidateIds;
};

EntityDecision alias(const QString& id, const QString& reason)
{
    return EntityDecision{id, reason, std::nullopt, std::nullopt, {}};
}

// matchReason names the rule that found the candidates and goes into the JSON details; the
// decision's own matchReason stays null because nothing is aliased.
EntityDecision review(const QString& reason, const QStringList& candidates, const QString& matchReason)
{
    OrderedJson ids = OrderedJson::array();
    for (const QString& id : candidates) {
        ids.push_back(id.toStdString());
    }
    OrderedJson details = OrderedJson::object();
    details["candidateIds"] = ids;
    details["matchReason"] = matchReason.toStdString();
    return EntityDecision{std::nullopt, std::nullopt, reason, dumpOrderedJson(details), candidates};
}

EntityDecision missingFromCatalog()
{
    return EntityDecision{std::nullopt, std::nullopt, QStringLiteral("missingFromCatalog"), std::nullopt, {}};
}

// Maps an old album or artist id to the ids its songs now belong to. More than one entry means
// that the songs were split over several new entities.
struct Evidence {
    QHash<QString, IdSet> byEntity;
    // Albums only: which songs gave the evidence.
    QHash<QString, QSet<QString>> mappedSongs;
    bool keepMappedSongs = false;

    // A song without an entity on either side, or still on the same one, says nothing about a
    // replacement and is skipped.
    void add(const std::optional<QString>& oldEntity, const std::optional<QString>& newEntity, const QString& songId)
    {
        if (!oldEntity || !newEntity || *oldEntity == *newEntity) {
            return;
        }
        insertOnce(byEntity[*oldEntity], *newEntity);
        if (keepMappedSongs) {
            // Keyed by the song's old id and held as a set, so a song that is added twice counts
            // once towards full coverage.
            mappedSongs[*oldEntity].insert(songId);
        }
    }
};

using EntityOf = std::function<std::optional<QString>(const SongsTableData&)>;

// Compares each song's earlier row with its current one, first through the song aliases, then for
// songs that kept their id. Example: s1 was in album A, its alias s9 is now in album B, so A gets
// the evidence B with s1 as the mapped song.
void buildMembershipEvidence(Evidence& evidence, const QList<SongsTableData>& songs,
                             const QHash<QString, SongsTableData>& current, const QList<SongIdentityAlias>& aliases,
                             const EntityOf& entityOf)
{
    // Holds pointers into songs, so that list must stay unchanged while the map is in use.
    QHash<QString, const SongsTableData*> byId;
    for (const SongsTableData& song : songs) {
        byId.insert(song.id, &song);
    }
    for (const SongIdentityAlias& alias : aliases) {
        const auto old = byId.constFind(alias.oldId);
        const auto now = current.constFind(alias.newId);
        if (old != byId.cend() && now != current.cend()) {
            evidence.add(entityOf(**old), entityOf(*now), alias.oldId);
        }
    }
    for (const SongsTableData& song : songs) {
        const auto now = current.constFind(song.id);
        if (now != current.cend()) {
            evidence.add(entityOf(song), entityOf(*now), song.id);
        }
    }
}

// The rules run from strongest to weakest and the first that applies decides. An MBID found in the
// catalogue settles the matter, even as a review; only an entity without an MBID, or with one that
// no candidate has, is judged by its songs.
EntityDecision decideEntity(const std::optional<QString>& mbid, const QString& title, const IdSet& evidence,
                            const QHash<QString, IdSet>& mbidIndex, const QHash<QString, CandidateRecord>& candidates,
                            const std::function<bool(const QString&)>& fullCoverage)
{
    if (const std::optional<QString> key = normalizeMbid(mbid)) {
        const IdSet matches = mbidIndex.value(*key);
        if (matches.size() == 1) {
            const auto candidate = candidates.constFind(matches.front());
            if (candidate != candidates.cend() && sameFoldedName(candidate->name, title)) {
                return alias(matches.front(), QStringLiteral("stableMbid"));
            }
            // The MBID fits one candidate but the names differ. This goes to review and does not
            // fall back to membership.
            return review(QStringLiteral("ambiguousMatch"), matches, QStringLiteral("stableMbid"));
        }
        if (matches.size() > 1) {
            return review(QStringLiteral("conflictingMbid"), matches, QStringLiteral("stableMbid"));
        }
    }
    // This reason is also the one refineAlbumDecisions looks for, so an album that ends here still
    // gets its chance by folded name.
    if (evidence.isEmpty()) {
        return missingFromCatalog();
    }
    if (evidence.size() > 1) {
        return review(QStringLiteral("ambiguousMatch"), evidence, QStringLiteral("membership"));
    }
    const QString only = evidence.front();
    const auto candidate = candidates.constFind(only);
    if (candidate != candidates.cend()) {
        if (sameFoldedName(candidate->name, title)) {
            return alias(only, QStringLiteral("membership"));
        }
        // Lets a renamed entity through when the caller's check accepts the candidate. Artists
        // have no such check, so for them a differing name ends in a review.
        if (fullCoverage && fullCoverage(only)) {
            return alias(only, QStringLiteral("membershipFullCoverage"));
        }
    }
    // Reached when the names differ without full coverage, or when the songs point to an id that
    // is not among the candidates.
    return review(QStringLiteral("ambiguousMatch"), {only}, QStringLiteral("membership"));
}

// What decideAndApply needs to treat albums and artists alike. evidence must be set; fullCoverage
// and refine may stay empty. The callbacks and the evidence pointer borrow locals of reconcile,
// which awaits the run and so keeps them alive.
struct KindRun {
    IdentityKind kind = IdentityKind::album;
    QList<Projection> entities;
    QHash<QString, CandidateRecord> candidates;
    QList<QString> candidateOrder;
    const Evidence* evidence = nullptr;
    std::function<QCoro::Task<bool>(const Projection&)> needsReview;
    std::function<QCoro::Task<bool>(QString oldId, QString newId, QString reason)> aliasAction;
    std::function<bool(const QString& oldId, const QString& candidateId)> fullCoverage;
    std::function<QCoro::Task<QHash<QString, EntityDecision>>(QHash<QString, EntityDecision>)> refine;
};

// aliases lists every alias decided on, whatever aliasAction returned, while applied counts those
// for which it returned true.
struct KindOutcome {
    QList<SongIdentityAlias> aliases;
    qint64 applied = 0;
    qint64 reviews = 0;
};

// Works in separate passes: index the MBIDs, decide every entity, refine, then write. The writes
// come last because refining has to see all decisions together to notice two old entities that
// want the same candidate.
QCoro::Task<KindOutcome> decideAndApply(KindRun run, LibrarySyncDao& sync, qint64 generation, qint64 serverId)
{
    QHash<QString, IdSet> mbidIndex;
    // Walks candidateOrder and not the hash, whose order is arbitrary, so that the ids in a review
    // follow the order the candidates were read in.
    for (const QString& id : run.candidateOrder) {
        if (const std::optional<QString> key = normalizeMbid(run.candidates.value(id).mbid)) {
            insertOnce(mbidIndex[*key], id);
        }
    }
    QList<Projection> examined;
    for (const Projection& entity : run.entities) {
        // An entity whose id is in this generation is still in the catalogue and needs no
        // replacement.
        if (!run.candidates.contains(entity.id)) {
            examined.append(entity);
        }
    }
    QHash<QString, EntityDecision> decisions;
    for (const Projection& entity : examined) {
        std::function<bool(const QString&)> coverage;
        if (run.fullCoverage) {
            // id is copied, but run is captured by reference; that holds because the check is used
            // only inside the decideEntity call below.
            coverage = [&run, id = entity.id](const QString& candidate) { return run.fullCoverage(id, candidate); };
        }
        decisions.insert(entity.id, decideEntity(entity.mbid, entity.title, run.evidence->byEntity.value(entity.id),
                                                 mbidIndex, run.candidates, coverage));
    }
    if (run.refine) {
        decisions = co_await run.refine(decisions);
    }
    KindOutcome outcome;
    for (const Projection& entity : examined) {
        const EntityDecision decision = decisions.value(entity.id);
        if (!decision.newId) {
            // An unmatched entity without user state is passed over: neither an alias nor a review
            // is written for it.
            if (co_await run.needsReview(entity)) {
                RecoveryReviewInput input;
                input.serverId = serverId;
                input.entityType = run.kind;
                input.oldId = entity.id;
                input.reason = decision.reviewReason.value_or(QStringLiteral("missingFromCatalog"));
                input.evidenceGeneration = generation;
                input.candidateJson = decision.details;
                input.savedTitle = entity.title;
                input.savedSubtitle = entity.subtitle;
                co_await sync.upsertRecoveryReview(input);
                ++outcome.reviews;
            }
            continue;
        }
        const QString reason = decision.matchReason.value_or(QString());
        outcome.aliases.append(SongIdentityAlias{entity.id, *decision.newId});
        if (co_await run.aliasAction(entity.id, *decision.newId, reason)) {
            ++outcome.applied;
        }
        AppLogger::debug(QStringLiteral("Identity reconciliation: %1 %2 -> %3 (%4).")
                             .arg(storedWordOf(run.kind), entity.id, *decision.newId, reason));
    }
    co_return outcome;
}

// A count or year of 0 is treated like a missing one.
std::optional<qint64> known(const std::optional<qint64>& value)
{
    if (!value || *value == 0) {
        return std::nullopt;
    }
    return value;
}

// Different MBIDs rule a pair out. After that two known years decide alone, and the song count is
// used only when a year is missing. Example: 1999 against 2001 fails even with 12 songs each,
// while year 0 against 2001 with 12 songs each passes.
bool albumsCompatible(const AlbumsTableData& old, const LibrarySyncCandidateAlbumsTableData& candidate)
{
    const std::optional<QString> a = normalizeMbid(old.releaseMbid);
    const std::optional<QString> b = normalizeMbid(candidate.releaseMbid);
    if (a && b && *a != *b) {
        return false;
    }
    if (known(old.year) && known(candidate.year)) {
        return *old.year == *candidate.year;
    }
    return known(old.songCount) && old.songCount == candidate.songCount;
}

// Tells whether losing the entity would touch something the user left on it. entity is taken by
// value so that the coroutine keeps its own copy across the await.
QCoro::Task<bool> hasOwnUserState(LibrarySyncDao& sync, IdentityKind kind, Projection entity,
                                   std::optional<QString> userName)
{
    if (entity.isExternal) {
        co_return false;
    }
    QStringList asked;
    asked.append(entity.id);
    const QSet<QString> ids = co_await sync.getIdsWithUserState(kind, asked, userName);
    co_return ids.contains(entity.id);
}

QCoro::Task<bool> aliasAlbum(SongIdentityDao& identities, QString oldId, QString newId, QString reason,
                             QDateTime matchedAt)
{
    const bool recorded = co_await identities.recordAlbumAlias(newId, reason, oldId, matchedAt);
    // Runs whether or not the alias was newly recorded, so the surviving album is opened for
    // hydration in both cases.
    co_await identities.reopenAlbumHydration(newId);
    co_return recorded;
}

QCoro::Task<bool> aliasArtist(SongIdentityDao& identities, QString oldId, QString newId, QString reason,
                              QDateTime matchedAt)
{
    co_return co_await identities.recordArtistAlias(newId, reason, oldId, matchedAt);
}

// Borrowed pointers only; what they point to has to outlive the refinement coroutine, which
// reconcile ensures by awaiting it.
struct AlbumRefinement {
    LibraryDao* library = nullptr;
    const QStringList* newAlbumIds = nullptr;
    const QHash<QString, LibrarySyncCandidateAlbumsTableData>* candidates = nullptr;
    const QHash<QString, AlbumsTableData>* oldAlbums = nullptr;
    const QList<Projection>* entities = nullptr;
};

// A missing album whose folded name and artist, with a fitting year or
// song count, name exactly one new album that nothing else claims.
QCoro::Task<QHash<QString, EntityDecision>> refineAlbumDecisions(AlbumRefinement ctx,
                                                                  QHash<QString, EntityDecision> decisions)
{
    const QString missing = QStringLiteral("missingFromCatalog");
    // Keeps name and artist apart in the joined key: without it "ab" with "c" and "a" with "bc"
    // would share one key.
    const QString separator(QChar(u'\0'));
    QHash<QString, QStringList> nameIndex;
    // Only albums listed as new are indexed, so a folded name alone cannot lead to an album that
    // was there before.
    for (const QString& id : *ctx.newAlbumIds) {
        const auto candidate = ctx.candidates->constFind(id);
        if (candidate != ctx.candidates->cend()) {
            nameIndex[foldEntityName(candidate->name) + separator + foldEntityName(candidate->artistName)].append(id);
        }
    }
    // Candidate id to the old albums that point at it, whether by alias or as one of several
    // review candidates. A candidate with a second claimant is not aliased by name.
    QHash<QString, QSet<QString>> claims;
    for (auto it = decisions.cbegin(); it != decisions.cend(); ++it) {
        if (it->newId) {
            claims[*it->newId].insert(it.key());
        }
        for (const QString& id : it->candidateIds) {
            claims[id].insert(it.key());
        }
    }
    QList<QPair<QString, QStringList>> kept;
    for (const Projection& entity : *ctx.entities) {
        const auto decision = decisions.constFind(entity.id);
        if (decision == decisions.cend() || decision->reviewReason != missing) {
            continue;
        }
        const AlbumsTableData old = ctx.oldAlbums->value(entity.id);
        const QString name = foldEntityName(old.name);
        const QString artist = foldEntityName(old.artistName);
        // A name match needs both parts; an album without a title or an artist keeps its
        // missingFromCatalog decision.
        if (name.isEmpty() || artist.isEmpty()) {
            continue;
        }
        QStringList matches;
        for (const QString& id : nameIndex.value(name + separator + artist)) {
            if (albumsCompatible(old, ctx.candidates->value(id))) {
                matches.append(id);
            }
        }
        if (matches.isEmpty()) {
            continue;
        }
        // Claims are entered before the song check below on purpose of order: if X and Y both
        // match N and X still has songs, X is dropped from kept, yet its claim stays and Y goes to
        // review.
        for (const QString& id : matches) {
            claims[id].insert(entity.id);
        }
        // A song still on the old id keeps it from being renamed away.
        if (co_await ctx.library->albumHasSongs(entity.id)) {
            continue;
        }
        // Makes the ids stored in a review independent of the order of newAlbumIds.
        std::sort(matches.begin(), matches.end());
        kept.append({entity.id, matches});
    }
    QHash<QString, EntityDecision> refined = decisions;
    // Needs the complete claims, hence the second loop; deciding in the first one would let the
    // album seen first take a candidate that a later one matches too.
    for (const auto& [oldId, matches] : kept) {
        if (matches.size() == 1 && claims.value(matches.front()).size() == 1) {
            refined[oldId] = alias(matches.front(), QStringLiteral("foldedName"));
        } else {
            refined[oldId] = review(QStringLiteral("ambiguousMatch"), matches, QStringLiteral("foldedName"));
        }
    }
    co_return refined;
}

} // namespace

// The form in which names are compared throughout: trimmed, lowercased, then folded as search
// text. Null gives an empty string, which the callers treat as no name.
QString foldEntityName(const std::optional<QString>& name)
{
    if (!name) {
        return {};
    }
    return foldSearchText(name->trimmed().toLower());
}

EntityIdentityReconciler::EntityIdentityReconciler(TarloDatabase& database, EntityIdentityReconcilerOptions options)
    : database_(database)
    , options_(std::move(options))
{
}

// songs are the rows as they were before, songAliases the old to new song ids; the current rows
// are read here. The result counts aliases per kind and the reviews of both kinds together.
QCoro::Task<EntityIdentityReconciliationSummary>
EntityIdentityReconciler::reconcile(qint64 generation, QStringList newAlbumIds, QList<SongsTableData> songs,
                                    qint64 serverId, QList<SongIdentityAlias> songAliases)
{
    DatabaseTransaction* tx = options_.transaction;
    // Inside the caller's transaction the objects are made over it; on the
    // database itself they are the database's own.
    std::optional<LibraryDao> libraryOnTx;
    std::optional<SongIdentityDao> identitiesOnTx;
    std::optional<LibrarySyncCandidateDao> candidatesOnTx;
    std::optional<LibrarySyncDao> syncOnTx;
    LibraryDao* library = &database_.libraryDao();
    SongIdentityDao* identities = &database_.songIdentityDao();
    LibrarySyncCandidateDao* candidatesDao = &database_.librarySyncCandidateDao();
    LibrarySyncDao* sync = &database_.librarySyncDao();
    // emplace returns the new object inside its optional. The optionals live in the coroutine
    // frame, so the pointers stay valid up to the last await.
    if (tx) {
        library = &libraryOnTx.emplace(database_, *tx);
        identities = &identitiesOnTx.emplace(database_, *tx);
        candidatesDao = &candidatesOnTx.emplace(database_, *tx);
        sync = &syncOnTx.emplace(database_, *tx);
    }
    const std::function<QDateTime()> clock = options_.clock;
    // Holds its own copy of the clock, and is asked anew for each alias, so matchedAt can differ
    // between aliases of one run.
    auto now = [clock] { return clock ? clock() : QDateTime::currentDateTimeUtc(); };
    const std::optional<QString> userName = options_.userName;
    EntityIdentityReconciliationSummary summary;

    // Where the songs are now.
    QStringList evidenceIds;
    for (const SongIdentityAlias& alias : songAliases) {
        evidenceIds.append(alias.newId);
    }
    for (const SongsTableData& song : songs) {
        evidenceIds.append(song.id);
    }
    // A song can be listed both by its own id and as the target of an alias; one read then serves
    // both.
    evidenceIds.removeDuplicates();
    QHash<QString, SongsTableData> current;
    if (!evidenceIds.isEmpty()) {
        const QList<SongsTableData> rows = co_await library->getSongsByIds(evidenceIds);
        for (const SongsTableData& row : rows) {
            current.insert(row.id, row);
        }
    }

    // ---- Albums ----
    const QList<AlbumsTableData> albums = co_await identities->getProvisionalAlbums();
    QList<LibrarySyncCandidateAlbumsTableData> candidateAlbums;
    // Without provisional albums there is nothing to match, so the candidates are not read.
    if (!albums.isEmpty()) {
        candidateAlbums = co_await candidatesDao->getCandidateAlbums(serverId, generation);
    }
    QHash<QString, LibrarySyncCandidateAlbumsTableData> albumCandidates;
    KindRun albumRun;
    albumRun.kind = IdentityKind::album;
    for (const LibrarySyncCandidateAlbumsTableData& c : candidateAlbums) {
        albumCandidates.insert(c.id, c);
        albumRun.candidates.insert(c.id, CandidateRecord{c.name, c.releaseMbid});
        albumRun.candidateOrder.append(c.id);
    }
    QHash<QString, AlbumsTableData> oldAlbums;
    for (const AlbumsTableData& album : albums) {
        oldAlbums.insert(album.id, album);
        albumRun.entities.append(Projection{album.id, album.name, album.releaseMbid, album.artistName, album.isExternal});
    }
    Evidence albumEvidence;
    // Needed by fullCoverage below, which counts the mapped songs; the artist evidence leaves it
    // off.
    albumEvidence.keepMappedSongs = true;
    buildMembershipEvidence(albumEvidence, songs, current, songAliases,
                            [](const SongsTableData& s) { return s.albumId; });
    albumRun.evidence = &albumEvidence;
    const IdentityKind albumKind = IdentityKind::album;
    LibrarySyncDao* syncDao = sync;
    SongIdentityDao* identityDao = identities;
    albumRun.needsReview = [syncDao, userName, albumKind](const Projection& entity) {
        return hasOwnUserState(*syncDao, albumKind, entity, userName);
    };
    albumRun.aliasAction = [identityDao, now](QString oldId, QString newId, QString reason) {
        return aliasAlbum(*identityDao, oldId, newId, reason, now());
    };
    // Accepts a renamed album when every one of its songs moved and the sizes are close. It is
    // asked only when the evidence names a single album, so all mapped songs lead to this
    // candidate. Example: 10 old songs, all 10 mapped, pass against 12 candidate songs but not
    // against 13. A one-song album is too little proof.
    albumRun.fullCoverage = [&oldAlbums, &albumCandidates, &albumEvidence](const QString& oldId,
                                                                           const QString& candidateId) {
        const AlbumsTableData old = oldAlbums.value(oldId);
        const auto candidate = albumCandidates.constFind(candidateId);
        if (!old.songCount || *old.songCount <= 1 || candidate == albumCandidates.cend() || !candidate->songCount) {
            return false;
        }
        return albumEvidence.mappedSongs.value(oldId).size() == *old.songCount &&
               std::abs(*old.songCount - *candidate->songCount) < 3;
    };
    // Points at the entities of albumRun itself, not at the copy decideAndApply receives, so
    // albumRun must stay in place until that call has finished.
    AlbumRefinement refinement{library, &newAlbumIds, &albumCandidates, &oldAlbums, &albumRun.entities};
    albumRun.refine = [refinement](QHash<QString, EntityDecision> decisions) {
        return refineAlbumDecisions(refinement, std::move(decisions));
    };
    const KindOutcome albumOutcome = co_await decideAndApply(albumRun, *sync, generation, serverId);
    summary.albumAliases = albumOutcome.aliases.size();
    summary.review = albumOutcome.reviews;

    // ---- Artists ----
    const QList<ArtistsTableData> artists = co_await identities->getProvisionalArtists();
    // The album results are already in the summary and are returned as they are.
    if (artists.isEmpty()) {
        co_return summary;
    }
    KindRun artistRun;
    artistRun.kind = IdentityKind::artist;
    const QList<LibrarySyncCandidateArtistsTableData> candidateArtists =
        co_await candidatesDao->getCandidateArtists(serverId, generation);
    for (const LibrarySyncCandidateArtistsTableData& c : candidateArtists) {
        artistRun.candidates.insert(c.id, CandidateRecord{c.name, c.artistMbid});
        artistRun.candidateOrder.append(c.id);
    }
    for (const ArtistsTableData& artist : artists) {
        artistRun.entities.append(Projection{artist.id, artist.name, artist.artistMbid, std::nullopt, artist.isExternal});
    }
    Evidence artistEvidence;
    buildMembershipEvidence(artistEvidence, songs, current, songAliases,
                            [](const SongsTableData& s) { return s.artistId; });
    // An aliased album links its old artist to the new album's artist, which helps artists whose
    // own songs gave no evidence. It can also add doubt: if songs lead from R1 to R2 and an album
    // leads to R3, membership sends R1 to review.
    for (const SongIdentityAlias& albumAlias : albumOutcome.aliases) {
        const auto old = oldAlbums.constFind(albumAlias.oldId);
        const auto replacement = albumCandidates.constFind(albumAlias.newId);
        if (old != oldAlbums.cend() && old->artistId && replacement != albumCandidates.cend() &&
            replacement->artistId) {
            insertOnce(artistEvidence.byEntity[*old->artistId], *replacement->artistId);
        }
    }
    artistRun.evidence = &artistEvidence;
    const IdentityKind artistKind = IdentityKind::artist;
    artistRun.needsReview = [syncDao, userName, artistKind](const Projection& entity) {
        return hasOwnUserState(*syncDao, artistKind, entity, userName);
    };
    artistRun.aliasAction = [identityDao, now](QString oldId, QString newId, QString reason) {
        return aliasArtist(*identityDao, oldId, newId, reason, now());
    };
    const KindOutcome artistOutcome = co_await decideAndApply(artistRun, *sync, generation, serverId);
    summary.artistAliases = artistOutcome.aliases.size();
    // Added, not assigned, because the album reviews are already in it.
    summary.review += artistOutcome.reviews;
    co_return summary;
}

} // namespace tarlo
