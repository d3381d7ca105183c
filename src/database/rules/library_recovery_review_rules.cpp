/*
 * Manages reviews of library items, such as songs missing from the server's catalogue, and counts
 * how often a local like was absent on the server. Only pending reviews are refreshed, pruned or
 * dropped for an alias, so a decision already made survives those steps.
 * pruneResolvedRecoveryReviews gathers evidence from catalogue, alias and user-state queries and
 * lets reviewResolves judge each review. reconcileStarredAbsences first clears the counts that no
 * longer apply, then raises the others, and returns the likes found absent repeatedly. Long id
 * lists are worked through in batches.
 */
#include "database/rules/library_recovery_review_rules.h"

#include "common/ordered_json.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "utils/catalog_source.h"
#include "database/tables/database_tables.h"

#include <nlohmann/json.hpp>

namespace tarlo {

namespace {

// Runs the statement once per group of ids ("?" in the text becomes the
// group's placeholders); returns the changed rows.
template <typename Id, typename Bind>
int runInGroups(Connection& db, const QString& sqlWithList, const QList<Id>& ids, Bind bindLeading, int leading)
{
    int changed = 0;
    // With a batch size of 500, 1200 ids run as 500, 500 and 200, which keeps down the number of
    // parameters in one statement; SQLite limits it. An empty list runs nothing and returns 0.
    for (qsizetype start = 0; start < ids.size(); start += kReviewBatchSize) {
        const auto group = ids.mid(start, kReviewBatchSize);
        QStringList marks;
        marks.reserve(group.size());
        for (qsizetype i = 0; i < group.size(); ++i) {
            marks.append(QStringLiteral("?"));
        }
        // The search is for the marker with its parentheses, so a plain ? before it, as in
        // server_id = ?, is left alone; three ids give (?,?,?). The text is copied first because
        // replace changes it in place, and the next group needs the marker again.
        Statement statement = db.prepare(QString(sqlWithList).replace(QStringLiteral("(?)"),
                                                                      QLatin1Char('(') + marks.join(QLatin1Char(','))
                                                                          + QLatin1Char(')')));
        bindLeading(statement);
        // Parameters count from 1 and the leading ones come first: with leading = 2, the first id
        // is bound at 3. A wrong leading count would overwrite a leading value or leave a marker
        // unbound.
        for (qsizetype i = 0; i < group.size(); ++i) {
            if constexpr (std::is_same_v<Id, QString>) {
                statement.bindText(int(leading + i + 1), group[i]);
            } else {
                statement.bindInt64(int(leading + i + 1), group[i]);
            }
        }
        statement.run();
        changed += db.changes();
    }
    return changed;
}

} // namespace

bool isExternalItem(const LibraryRecoveryReviewTableData& review, const SongsTableData* song)
{
    return isExternalCatalogItem(review.oldId, song ? std::optional<bool>(song->isExternal) : std::nullopt);
}

QStringList reviewCandidateIds(const std::optional<QString>& candidateJson)
{
    if (!candidateJson) {
        return {};
    }
    // The false turns parse exceptions off, so malformed text comes back as a discarded value and
    // ends in an empty list, as does a missing or non-array candidateIds.
    const auto json = nlohmann::json::parse(candidateJson->toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return {};
    }
    const auto list = json.find("candidateIds");
    if (list == json.end() || !list->is_array()) {
        return {};
    }
    QStringList ids;
    // Entries that are not strings are skipped and the rest keep their order: ["a", 7, "b"] gives
    // a and b.
    for (const auto& entry : *list) {
        if (entry.is_string()) {
            ids.append(QString::fromStdString(entry.get<std::string>()));
        }
    }
    return ids;
}

bool upsertRecoveryReview(Connection& db, const RecoveryReviewInput& input, const QDateTime& now)
{
    // The read and the write share one transaction, so a decision the user
    // makes in between cannot be overwritten.
    JoinedTransaction transaction(db);
    CachedStatement select = db.cached(QStringLiteral(
        "SELECT * FROM library_recovery_review WHERE server_id = ? AND entity_type = ? AND old_id = ?"));
    select->bindInt64(1, input.serverId);
    select->bindText(2, storedWordOf(input.entityType));
    select->bindText(3, input.oldId);
    std::optional<LibraryRecoveryReviewTableData> stored;
    if (select->step() == StepResult::Row) {
        stored = tablesOf(db).libraryRecoveryReviewTable().map(*select);
    }
    select->reset();
    if (stored && stored->disposition != QLatin1String(kReviewPending)) {
        return false;
    }
    auto row = LibraryRecoveryReviewTableCompanion::insert(input.serverId, input.entityType, input.oldId,
                                                           input.reason, stored ? stored->createdAt : now, now);
    row.savedTitle = input.savedTitle;
    row.savedSubtitle = input.savedSubtitle;
    row.evidenceGeneration = input.evidenceGeneration;
    row.candidateJson = input.candidateJson;

    TableWriter writer(db);
    const LibraryRecoveryReviewTable& table = tablesOf(db).libraryRecoveryReviewTable();
    bool written = false;
    if (!stored) {
        written = writer.insert(table, row).has_value();
    } else {
        // The identity columns and the creation time are taken out, so a refresh leaves them as
        // first written and renews the reason, evidence, saved texts and update time.
        const auto refresh = row.copyWith(
            {.id = absent, .serverId = absent, .entityType = absent, .oldId = absent, .createdAt = absent});
        // Still pending: the guard repeats the check inside the statement.
        written = writer.update(table, refresh, QStringLiteral("id = ? AND disposition = 'pending'"),
                                {SqlValue(stored->id)})
            > 0;
    }
    transaction.commit();
    return written;
}

int insertMissingSongReviews(Connection& db, qint64 serverId, qint64 generation, const QList<MissingSong>& songs,
                             const QDateTime& batchStartedAt)
{
    JoinedTransaction transaction(db);
    TableWriter writer(db);
    const LibraryRecoveryReviewTable& table = tablesOf(db).libraryRecoveryReviewTable();
    int inserted = 0;
    for (const MissingSong& song : songs) {
        auto row = LibraryRecoveryReviewTableCompanion::insert(serverId, IdentityKind::song, song.id,
                                                               QString::fromLatin1(kReasonMissingFromCatalog),
                                                               batchStartedAt, batchStartedAt);
        row.savedTitle = std::optional<QString>(song.title);
        row.savedSubtitle = song.artistName;
        row.evidenceGeneration = std::optional<qint64>(generation);
        row.candidateJson = std::optional<QString>();
        // An ignored insert gives no value and is not counted, so an existing review keeps its
        // contents and decision. Three songs of which one already has a review return 2.
        if (writer.insert(table, row, InsertMode::OrIgnore)) {
            ++inserted;
        }
    }
    transaction.commit();
    return inserted;
}

// The disposition is stored as given, without a check of the word. With onlyIfPending, the
// condition in the statement makes check and write one step, and false means that the id is
// unknown or was already decided; without it an earlier decision is overwritten.
bool setRecoveryReviewDisposition(Connection& db, qint64 id, const QString& disposition, const QDateTime& now,
                                  bool onlyIfPending)
{
    Statement update = db.prepare(QStringLiteral("UPDATE library_recovery_review SET disposition = ?, updated_at = ? "
                                                 "WHERE id = ?")
                                  + (onlyIfPending ? QStringLiteral(" AND disposition = 'pending'") : QString()));
    update.bindText(1, disposition);
    update.bindInt64(2, dateTimeToSeconds(now));
    update.bindInt64(3, id);
    update.run();
    return db.changes() > 0;
}

int keepAllPendingReviews(Connection& db, qint64 serverId, const QDateTime& now)
{
    CachedStatement update = db.cached(QStringLiteral("UPDATE library_recovery_review SET disposition = 'keptForLater', "
                                                 "updated_at = ? WHERE server_id = ? AND disposition = 'pending'"));
    update->bindInt64(1, dateTimeToSeconds(now));
    update->bindInt64(2, serverId);
    update->run();
    return db.changes();
}

bool reviewResolves(const LibraryRecoveryReviewTableData& review, const ReviewEvidence& evidence)
{
    const bool missing = review.reason == QLatin1String(kReasonMissingFromCatalog);
    // Song reviews are filed under the local song the server may know by
    // another id. One whose id is a live catalogue song is settled: either
    // the server now holds that very song, or the row is one an earlier
    // version filed under the server song (relinking it would replace the
    // live song with the local copy).
    if (evidence.liveInAppliedCatalog) {
        return true;
    }
    // With an alias the item's new id is known, and without a local row there is nothing left to
    // recover, so neither needs a decision.
    if (evidence.hasAlias || !evidence.existsLocally) {
        return true;
    }
    // What remains exists locally without being live or aliased. If it is missing from the
    // catalogue and carries no user data, the review can go; with user data it stays, and a review
    // with another reason stays in either case.
    return missing && !evidence.carriesUserData;
}

// The pending condition is tested again in the statement, so a review decided since the ids were
// gathered survives, and the result can be lower than the number of ids.
int deletePendingReviews(Connection& db, const QList<qint64>& ids)
{
    return runInGroups(db, QStringLiteral("DELETE FROM library_recovery_review WHERE disposition = 'pending' AND id IN (?)"),
                       ids, [](Statement&) {}, 0);
}

namespace {

// Chosen here from the kind, never taken from the caller as text.
const char* entityTableOf(IdentityKind entityType)
{
    switch (entityType) {
    case IdentityKind::song:
        return "songs";
    case IdentityKind::album:
        return "albums";
    case IdentityKind::artist:
        break;
    }
    return "artists";
}

// The ids of each group of 500 that the statement returns; ?1 is the group
// as a JSON list, and bindRest binds the statement's other parameters.
template <typename Bind>
QSet<QString> idsInGroups(Connection& db, const QString& sql, const QStringList& ids, Bind bindRest)
{
    QSet<QString> found;
    if (ids.isEmpty()) {
        return found;
    }
    // Unlike in runInGroups, the group travels as one JSON parameter, so the SQL text is the same
    // for every group size and a single cached statement serves them all.
    CachedStatement select = db.cached(sql);
    for (qsizetype start = 0; start < ids.size(); start += kReviewBatchSize) {
        OrderedJson group = OrderedJson::array();
        for (const QString& id : ids.mid(start, kReviewBatchSize)) {
            group.push_back(jsonString(id));
        }
        select->reset();
        select->bindText(1, dumpOrderedJson(group));
        bindRest(*select);
        while (select->step() == StepResult::Row) {
            found.insert(select->columnText(0));
        }
    }
    return found;
}

} // namespace

// True for a song worth keeping: not external by flag or id prefix, and starred, rated or in a
// playlist that counts. A local playlist counts; another must be writable, have no owner or belong
// to the given user, and not carry the auto-import comment. The alias names the songs table in the
// enclosing query and goes into the SQL as text. The result contains one bare ? for the user name,
// which the caller must bind.
QString songRetentionPredicate(const QString& alias)
{
    return QStringLiteral(
               "(%1.is_external = 0 AND %1.id NOT LIKE 'ext-%' AND %1.id NOT LIKE 'remote-%' AND (%1.starred IS NOT "
               "NULL OR %1.user_rating IS NOT NULL OR EXISTS (SELECT 1 FROM playlist_songs ps JOIN playlists p ON "
               "p.id = ps.playlist_id WHERE ps.song_id = %1.id AND (p.is_local = 1 OR (COALESCE(p.read_only, 0) = 0 "
               "AND (p.owner IS NULL OR lower(p.owner) = lower(?)) AND COALESCE(p.comment, '') NOT LIKE "
               "'Auto-imported from ''%')))))")
        .arg(alias);
}

QSet<QString> idsWithUserState(Connection& db, IdentityKind entityType, const QStringList& ids,
                               const std::optional<QString>& userName, bool ownStateOnly)
{
    QString condition;
    // Songs come first, so ownStateOnly has no effect on them. For albums and artists it limits
    // the test to the star of a row that is not external; otherwise one of their songs that passes
    // the song predicate is enough, even if the album or artist itself has no star.
    if (entityType == IdentityKind::song) {
        condition = songRetentionPredicate(QStringLiteral("x"));
    } else if (ownStateOnly) {
        condition = QStringLiteral("(x.starred IS NOT NULL AND x.is_external = 0)");
    } else if (entityType == IdentityKind::album) {
        condition = QStringLiteral("(x.starred IS NOT NULL OR x.user_rating IS NOT NULL OR EXISTS (SELECT 1 FROM "
                                   "songs s WHERE s.album_id = x.id AND %1))")
                        .arg(songRetentionPredicate(QStringLiteral("s")));
    } else {
        condition = QStringLiteral("(x.starred IS NOT NULL OR EXISTS (SELECT 1 FROM songs s WHERE s.artist_id = "
                                   "x.id AND %1))")
                        .arg(songRetentionPredicate(QStringLiteral("s")));
    }
    const bool needsUser = condition.contains(QLatin1Char('?'));
    return idsInGroups(db,
                       QStringLiteral("SELECT x.id FROM %1 x WHERE x.id IN (SELECT value FROM json_each(?1)) AND %2")
                           .arg(QLatin1String(entityTableOf(entityType)), condition),
                       ids, [&](Statement& s) {
                           if (needsUser) {
                               // SQLite numbers a bare ? one above the highest number so far. ?1
                               // stands earlier in the text, so the user name is parameter 2. The
                               // own-state condition has no ?, and binding a parameter the
                               // statement lacks is an error, hence needsUser.
                               s.bindText(2, userName.value_or(QString()));
                           }
                       });
}

QHash<QString, ReviewEvidence> readReviewEvidence(Connection& db, qint64 serverId, IdentityKind entityType,
                                                  qint64 appliedGeneration, const QStringList& oldIds,
                                                  const std::optional<QString>& userName)
{
    const QString table = QLatin1String(entityTableOf(entityType));
    // Live means in exactly the applied generation and not provisional; a song must also not be
    // marked deleted on the server. A row from an older generation still counts as existing in the
    // next query, which is how an item can exist locally without being live.
    const QSet<QString> live = idsInGroups(
        db,
        QStringLiteral("SELECT id FROM %1 WHERE id IN (SELECT value FROM json_each(?1)) AND is_provisional = 0 AND "
                       "catalog_generation = ?2%2")
            .arg(table,
                 entityType == IdentityKind::song ? QStringLiteral(" AND server_deleted_at IS NULL") : QString()),
        oldIds, [&](Statement& s) { s.bindInt64(2, appliedGeneration); });
    const QSet<QString> existing =
        idsInGroups(db, QStringLiteral("SELECT id FROM %1 WHERE id IN (SELECT value FROM json_each(?1))").arg(table),
                    oldIds, [](Statement&) {});
    const QSet<QString> aliased = idsInGroups(
        db,
        QStringLiteral("SELECT old_id FROM entity_identity_aliases WHERE old_id IN (SELECT value FROM json_each(?1)) "
                       "AND entity_type = ?2 AND (server_id = ?3 OR server_id IS NULL)"),
        oldIds, [&](Statement& s) {
            s.bindText(2, storedWordOf(entityType));
            s.bindInt64(3, serverId);
        });
    const QSet<QString> withUserState = idsWithUserState(db, entityType, oldIds, userName);
    QHash<QString, ReviewEvidence> evidence;
    // Every id asked about gets an entry, with all four flags false if no query returned it, so
    // the lookup in pruneResolvedRecoveryReviews never meets a missing key.
    for (const QString& id : oldIds) {
        evidence.insert(id, ReviewEvidence{.liveInAppliedCatalog = live.contains(id),
                                           .existsLocally = existing.contains(id),
                                           .hasAlias = aliased.contains(id),
                                           .carriesUserData = withUserState.contains(id)});
    }
    return evidence;
}

int pruneResolvedRecoveryReviews(Connection& db, qint64 serverId, qint64 appliedGeneration,
                                 const std::optional<QString>& userName)
{
    JoinedTransaction transaction(db);
    int resolved = 0;
    for (const IdentityKind kind : {IdentityKind::song, IdentityKind::album, IdentityKind::artist}) {
        CachedStatement select = db.cached(QStringLiteral(
            "SELECT * FROM library_recovery_review WHERE server_id = ? AND entity_type = ? AND disposition = "
            "'pending' ORDER BY id"));
        select->bindInt64(1, serverId);
        select->bindText(2, storedWordOf(kind));
        // The reviews of a kind are read out in full before the first delete, so the query is
        // finished when rows of its own table are removed.
        QList<LibraryRecoveryReviewTableData> reviews;
        while (select->step() == StepResult::Row) {
            reviews.append(tablesOf(db).libraryRecoveryReviewTable().map(*select));
        }
        select->reset();
        for (qsizetype start = 0; start < reviews.size(); start += kReviewBatchSize) {
            const QList<LibraryRecoveryReviewTableData> group = reviews.mid(start, kReviewBatchSize);
            QStringList oldIds;
            for (const auto& review : group) {
                oldIds.append(review.oldId);
            }
            const QHash<QString, ReviewEvidence> evidence =
                readReviewEvidence(db, serverId, kind, appliedGeneration, oldIds, userName);
            QList<qint64> gone;
            for (const auto& review : group) {
                if (reviewResolves(review, evidence.value(review.oldId))) {
                    gone.append(review.id);
                }
            }
            resolved += deletePendingReviews(db, gone);
        }
    }
    transaction.commit();
    return resolved;
}

// Opens no transaction of its own: recordIdentityAlias calls it inside the one that writes the
// alias. The ids must differ, as checked there, because the last statement deletes whatever is
// still under the old id and would otherwise remove the rows meant to be kept.
void applyAliasToReviewsAndAbsences(Connection& db, IdentityKind kind, const QString& oldId, const QString& newId)
{
    const QString entityType = storedWordOf(kind);
    CachedStatement reviews = db.cached(QStringLiteral(
        "DELETE FROM library_recovery_review WHERE entity_type = ? AND old_id = ? AND disposition = 'pending'"));
    reviews->bindText(1, entityType);
    reviews->bindText(2, oldId);
    reviews->run();
    // A row whose server already has one for the new id cannot move and is ignored here, then
    // deleted below; deleting first would lose every count. If server 1 has rows for both ids and
    // server 2 only for the old one, server 2's row moves with its count, while server 1 keeps
    // just the row of the new id.
    CachedStatement move = db.cached(QStringLiteral(
        "UPDATE OR IGNORE starred_absence_candidates SET entity_id = ? WHERE entity_type = ? AND entity_id = ?"));
    move->bindText(1, newId);
    move->bindText(2, entityType);
    move->bindText(3, oldId);
    move->run();
    CachedStatement drop = db.cached(
        QStringLiteral("DELETE FROM starred_absence_candidates WHERE entity_type = ? AND entity_id = ?"));
    drop->bindText(1, entityType);
    drop->bindText(2, oldId);
    drop->run();
}

QSet<QString> recordStarredAbsences(Connection& db, qint64 serverId, const QString& entityType,
                                    const QStringList& ids, const QDateTime& observedAt)
{
    QSet<QString> seenBefore;
    if (ids.isEmpty()) {
        return seenBefore;
    }
    JoinedTransaction transaction(db);
    Statement observe = db.prepare(QStringLiteral(
        "INSERT INTO starred_absence_candidates (server_id, entity_type, entity_id, first_observed_at, "
        "last_observed_at) VALUES (?1, ?2, ?3, ?4, ?4) ON CONFLICT (server_id, entity_type, entity_id) DO UPDATE SET "
        "last_observed_at = excluded.last_observed_at, observation_count = observation_count + 1 "
        "RETURNING observation_count"));
    const qint64 at = dateTimeToSeconds(observedAt);
    for (const QString& id : ids) {
        observe.reset();
        observe.bindInt64(1, serverId);
        observe.bindText(2, entityType);
        observe.bindText(3, id);
        observe.bindInt64(4, at);
        // RETURNING gives the count after the change, so a stored 1 becomes 2 and puts the id in
        // the result. One step is enough, as SQLite makes the change before it returns the row.
        if (observe.step() == StepResult::Row && observe.columnInt64(0) >= 2) {
            seenBefore.insert(id);
        }
    }
    // The last insert may still stand on its returned row, and SQLite refuses a commit while a
    // write statement is in progress.
    observe.reset();
    transaction.commit();
    return seenBefore;
}

void clearStarredAbsences(Connection& db, qint64 serverId, const QString& entityType, const QStringList& ids)
{
    runInGroups(db,
                QStringLiteral("DELETE FROM starred_absence_candidates WHERE server_id = ? AND entity_type = ? "
                               "AND entity_id IN (?)"),
                ids,
                [&](Statement& s) {
                    s.bindInt64(1, serverId);
                    s.bindText(2, entityType);
                },
                2);
}

QStringList reconcileStarredAbsences(Connection& db, const LikeReconciliationInput& input, const QDateTime& now)
{
    JoinedTransaction transaction(db);
    // An id that the server reports, that is protected or that is unavailable loses its count, so
    // only absences without such a break in between add up.
    QSet<QString> cleared = input.serverLikes;
    cleared.unite(input.protectedIds).unite(input.unavailableLikes);
    clearStarredAbsences(db, input.serverId, input.entityType, QStringList(cleared.cbegin(), cleared.cend()));
    QStringList observed;
    // Suppose a, b and c are available likes, the server reports a, and b is protected: only c is
    // observed. If its stored count was 1 it rises to 2 and c is returned.
    for (const QString& id : input.availableLikes) {
        if (!input.serverLikes.contains(id) && !input.protectedIds.contains(id)) {
            observed.append(id);
        }
    }
    const QSet<QString> seenBefore = recordStarredAbsences(db, input.serverId, input.entityType, observed, now);
    QStringList confirmed;
    for (const QString& id : observed) {
        if (seenBefore.contains(id) && !confirmed.contains(id)) {
            confirmed.append(id);
        }
    }
    transaction.commit();
    return confirmed;
}

} // namespace tarlo
