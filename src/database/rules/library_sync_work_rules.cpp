/*
 * Keeps a durable queue of library sync work in the library_sync_work table, with the rules that
 * decide when a row may run, wait or resume. Work enters through upsertWork, which folds repeated
 * requests for one server, kind and entity into one row. dueWork lists candidates, takeForRun
 * claims one, and completeWork, recordFailure or an endRun method closes the run. The free
 * functions supply the store's keys, retry times and checkpoint JSON. Album page and newest-ranks
 * marks live in the same table as completed rows, so cleanup of completed work reaches them too.
 */
#include "database/rules/library_sync_work_rules.h"

#include "common/credential_redaction.h"
#include "common/exponential_backoff.h"
#include "database/rules/rule_support.h"
#include "database/sqlite/connection.h"
#include "database/sqlite/sqlite_error.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <QCryptographicHash>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <nlohmann/json.hpp>

namespace tarlo {

// The result serves as a row's entity id, so enqueueing and deleting must both build it here.
// ("playlist", " 42 ") gives "playlist:42", ("starred", "") gives "@starred", and "catalog"
// without an id gives an empty string. The "@" keeps a target without an id apart from the
// "kind:id" form.
QString syncTargetKey(const QString& targetKindName, const QString& targetId)
{
    const QString id = targetId.trimmed();
    if (!id.isEmpty()) {
        return targetKindName + QLatin1Char(':') + id;
    }
    if (targetKindName == QLatin1String("catalog")) {
        return {};
    }
    return QLatin1Char('@') + targetKindName;
}

// Unknown or empty words fall back to background, so a row gets interactive standing only from an
// exact match.
QString normalizedWorkClass(const QString& workClass)
{
    return workClass == QLatin1String(kWorkInteractive) ? QString::fromLatin1(kWorkInteractive)
                                                         : QString::fromLatin1(kWorkBackground);
}

// newCount is the attempt number including the failure being recorded, so the first failure passes
// 1 and the backoff helper gets step 0. The helper's result is multiplied by 60, so its 15 and 360
// are in minutes.
qint64 workRetryDelaySeconds(qint64 newCount, bool busyDatabase)
{
    // A busy database gets a one-minute wait at counts 1 and 2; from 3 on it backs off like other
    // failures. The count covers failures of every cause, so a first busy error after two others
    // already takes the long wait.
    if (busyDatabase && newCount < 3) {
        return 60;
    }
    return exponentialBackoff(15, newCount - 1, 360) * 60;
}

// Returns the later of the computed backoff and the requested time. A retryAt can lengthen the
// wait but not shorten it: with a backoff ending at 10:15, a retryAt of 10:05 yields 10:15 and one
// of 11:00 yields 11:00.
QDateTime workRetryAt(const QDateTime& now, qint64 newCount, bool busyDatabase,
                      const std::optional<QDateTime>& retryAt)
{
    const QDateTime backoff = now.addSecs(workRetryDelaySeconds(newCount, busyDatabase));
    if (retryAt && retryAt->isValid() && *retryAt > backoff) {
        return *retryAt;
    }
    return backoff;
}

// Walks the chain of nested exceptions until it meets a SqliteException, so a busy error still
// counts after outer layers have wrapped it. The outermost SqliteException decides: if its code is
// another one, nothing nested below it is examined.
bool isBusyDatabaseFailure(const std::exception& error)
{
    if (const auto* sqlite = dynamic_cast<const SqliteException*>(&error)) {
        // 5 and 6 are SQLite's primary result codes SQLITE_BUSY and SQLITE_LOCKED.
        return sqlite->primaryCode() == 5 || sqlite->primaryCode() == 6;
    }
    try {
        // Does nothing when the error carries no nested exception, and control then falls through
        // to the final false.
        std::rethrow_if_nested(error);
    } catch (const std::exception& inner) {
        return isBusyDatabaseFailure(inner);
    } catch (...) {
    }
    return false;
}

// Applies the same test as the WHERE clauses of dueWork and takeForRun; change all three together.
// Comparing seconds instead of QDateTime values matches the stored precision, so a row whose
// notBefore falls in the current second is due.
bool isWorkDue(const LibrarySyncWorkTableData& work, const QDateTime& now)
{
    if (work.status != LibrarySyncWorkStatus::queued && work.status != LibrarySyncWorkStatus::failed) {
        return false;
    }
    return !work.notBefore || dateTimeToSeconds(*work.notBefore) <= dateTimeToSeconds(now);
}

namespace {

// Treats absent text, malformed JSON and JSON that is not an object alike, so mergeEvidence can
// add keys without checking. The false argument makes the parser return a discarded value instead
// of throwing.
nlohmann::ordered_json objectOrEmpty(const std::optional<QString>& text)
{
    if (!text) {
        return nlohmann::ordered_json::object();
    }
    auto parsed = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return nlohmann::ordered_json::object();
    }
    return parsed;
}

// An indent of -1 writes everything on one line. The replace handler substitutes invalid UTF-8,
// where the default handler would throw in the middle of a store operation.
QString compact(const nlohmann::ordered_json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace

// Lays the given keys over the stored checkpoint and then stamps the version. Stored
// {"a":1,"evidenceVersion":"v1"} with given {"b":2} and version "v2" becomes
// {"a":1,"evidenceVersion":"v2","b":2} and reports a change. A new row reports no change, while an
// existing row whose version is missing or not a string does.
EvidenceMerge mergeEvidence(bool storedRowExists, const std::optional<QString>& storedCheckpoint,
                            const std::optional<QString>& givenCheckpoint, const QString& evidenceVersion)
{
    nlohmann::ordered_json merged = objectOrEmpty(storedRowExists ? storedCheckpoint : std::nullopt);
    const std::string version = evidenceVersion.toStdString();
    const auto stored = merged.find("evidenceVersion");
    // Must be computed before the merge: a given key may overwrite the stored version, and adding
    // keys to an ordered_json object can invalidate the iterator.
    const bool sameVersion = stored != merged.end() && stored->is_string() && stored->get<std::string>() == version;
    const nlohmann::ordered_json given = objectOrEmpty(givenCheckpoint);
    for (const auto& [key, value] : given.items()) {
        merged[key] = value;
    }
    // Written last so that evidenceVersion wins over a key of the same name in the given
    // checkpoint.
    merged["evidenceVersion"] = version;
    return {compact(merged), storedRowExists && !sameVersion};
}

// Generation 7 at offset 500 gives "7:500". deleteAlbumPageMarks and completedAlbumPageBounds
// match on the "7:" part, and pageOffsetOf reads back the number after the colon.
QString albumPageEntityId(qint64 generation, qint64 offset)
{
    return QString::number(generation) + QLatin1Char(':') + QString::number(offset);
}

// hasMore follows from rawCount alone, an invariant that parseAlbumPageMark checks again on
// reading. The signature is a SHA-1 over the ids joined by newlines in the order given, so the
// same albums in another order produce a different signature.
AlbumPageMark albumPageMark(qint64 rawCount, qint64 count, const QStringList& albumIds)
{
    const QByteArray joined = albumIds.join(QLatin1Char('\n')).toUtf8();
    return {rawCount, count, rawCount > 0,
            QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha1).toHex())};
}

QString albumPageMarkJson(const AlbumPageMark& mark)
{
    nlohmann::ordered_json json;
    // parseAlbumPageMark accepts this number only. Raising it in both places makes stored marks of
    // the earlier layout read as absent.
    json["version"] = 3;
    json["rawCount"] = mark.rawCount;
    json["count"] = mark.count;
    json["hasMore"] = mark.hasMore;
    json["signature"] = mark.signature.toStdString();
    return compact(json);
}

// Returns a mark only if every member is present, has the right type and agrees with the others;
// otherwise nullopt, so callers see an unreadable mark just like no mark.
std::optional<AlbumPageMark> parseAlbumPageMark(const std::optional<QString>& checkpoint)
{
    if (!checkpoint) {
        return std::nullopt;
    }
    const auto json = nlohmann::ordered_json::parse(checkpoint->toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    auto integer = [&](const char* key) -> std::optional<qint64> {
        const auto it = json.find(key);
        // Rejects numbers stored as floating point, such as 3.0, as well as strings.
        if (it == json.end() || !it->is_number_integer()) {
            return std::nullopt;
        }
        return it->get<qint64>();
    };
    const auto version = integer("version");
    const auto count = integer("count");
    const auto rawCount = integer("rawCount");
    const auto hasMore = json.find("hasMore");
    const auto signature = json.find("signature");
    // An empty optional compares unequal to 3, so this also covers a missing or non-integer
    // version.
    if (version != 3 || !count || !rawCount || hasMore == json.end() || !hasMore->is_boolean()
        || signature == json.end() || !signature->is_string()) {
        return std::nullopt;
    }
    const bool more = hasMore->get<bool>();
    // Requires 0 <= count <= rawCount, and hasMore exactly when rawCount is above zero. rawCount
    // 500, count 498 and hasMore true passes, as does 0, 0 and false; rawCount 10 with hasMore
    // false is rejected.
    if (*count < 0 || *rawCount < *count || (more && *rawCount <= 0) || (!more && *rawCount != 0)) {
        return std::nullopt;
    }
    return AlbumPageMark{*rawCount, *count, more, QString::fromStdString(signature->get<std::string>())};
}

LibrarySyncWorkKind workKindOf(LibrarySyncPlanKind kind)
{
    switch (kind) {
    case LibrarySyncPlanKind::probe:
        return LibrarySyncWorkKind::probe;
    case LibrarySyncPlanKind::targetedHydration:
        return LibrarySyncWorkKind::targetedHydration;
    case LibrarySyncPlanKind::deltaReconcile:
        return LibrarySyncWorkKind::deltaReconcile;
    case LibrarySyncPlanKind::catalogSnapshot:
        return LibrarySyncWorkKind::catalogSnapshot;
    case LibrarySyncPlanKind::compatibilityAudit:
        return LibrarySyncWorkKind::compatibilityAudit;
    case LibrarySyncPlanKind::fullRepair:
        return LibrarySyncWorkKind::fullRepair;
    }
    // Reached only by a value outside the enumerators. Having no default label lets compilers that
    // check enum switches point out a newly added kind.
    return LibrarySyncWorkKind::probe;
}

// The reverse of workKindOf, except that it can fail: a stored kind without an enum value has no
// plan, and neither do the two mark kinds, which record progress and are not runnable plans.
std::optional<LibrarySyncPlanKind> planKindOf(const StoredName<LibrarySyncWorkKind>& kind)
{
    if (!kind.value()) {
        return std::nullopt;
    }
    switch (*kind.value()) {
    case LibrarySyncWorkKind::probe:
        return LibrarySyncPlanKind::probe;
    case LibrarySyncWorkKind::targetedHydration:
        return LibrarySyncPlanKind::targetedHydration;
    case LibrarySyncWorkKind::deltaReconcile:
        return LibrarySyncPlanKind::deltaReconcile;
    case LibrarySyncWorkKind::catalogSnapshot:
        return LibrarySyncPlanKind::catalogSnapshot;
    case LibrarySyncWorkKind::compatibilityAudit:
        return LibrarySyncPlanKind::compatibilityAudit;
    case LibrarySyncWorkKind::fullRepair:
        return LibrarySyncPlanKind::fullRepair;
    case LibrarySyncWorkKind::catalogAlbumPage:
    case LibrarySyncWorkKind::catalogNewestRanks:
        return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// The comparison is case-sensitive. A name missing from this list makes resumedTarget ignore the
// checkpoint's targetKind, so a new target kind must be added here to survive a resume.
bool isTargetKindName(const QString& kind)
{
    static const QStringList kinds = {QStringLiteral("catalog"),  QStringLiteral("artist"),
                                      QStringLiteral("album"),    QStringLiteral("playlist"),
                                      QStringLiteral("playlistHeaders"), QStringLiteral("starred")};
    return kinds.contains(kind);
}

// A JSON null counts as absent, which lets scanSnapshotCheckpoint clear an intent by writing null.
std::optional<std::string> textMember(const nlohmann::ordered_json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// The checkpoint object, or nullopt for NULL and text that is no object.
std::optional<nlohmann::ordered_json> checkpointObject(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    auto parsed = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

// Accepts both forms of entity id: "album:42" and plain "42" each give "42" for kind "album". An
// id carrying another kind's prefix is returned unchanged.
QString withoutPrefix(const QString& entityId, const QString& kind)
{
    const QString prefix = kind + QLatin1Char(':');
    return entityId.startsWith(prefix) ? entityId.mid(prefix.size()) : entityId;
}

} // namespace

// The catalog kind is left out because resumedTarget falls back to it. With nothing to record the
// result is nullopt, not "{}": upsertWork reads nullopt without an evidence version as "keep the
// stored checkpoint", whereas an empty object would replace it.
std::optional<QString> requestCheckpoint(const QString& targetKindName, bool manualCatalogCheck)
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (targetKindName != QLatin1String("catalog")) {
        json["targetKind"] = targetKindName.toStdString();
    }
    if (manualCatalogCheck) {
        json["intent"] = kIntentCheckForUpdates;
    }
    if (json.empty()) {
        return std::nullopt;
    }
    return compact(json);
}

QString scanSnapshotCheckpoint(bool manualCatalogCheck)
{
    nlohmann::ordered_json json;
    // Intent is written even when it is null. mergeEvidence copies null values as well, so an
    // automatic scan overwrites the intent left by an earlier manual check; leaving the key out
    // would keep the old one.
    json["intent"] = manualCatalogCheck ? nlohmann::ordered_json(kIntentCheckForUpdates) : nlohmann::ordered_json();
    return compact(json);
}

QString playlistHydrationCheckpoint(const QString& evidence)
{
    nlohmann::ordered_json json;
    json["targetKind"] = "playlist";
    json["evidence"] = evidence.toStdString();
    return compact(json);
}

// Rebuilds what a stored row was aimed at. The checkpoint's targetKind decides first:
// {"targetKind":"playlist"} on entity "playlist:42" gives kind "playlist" and id "42". Without a
// usable targetKind, a targeted hydration with an entity id is taken as an album, and everything
// else as the catalog.
ResumedTarget resumedTarget(const LibrarySyncWorkTableData& work)
{
    const auto checkpoint = checkpointObject(work.checkpointJson);
    ResumedTarget target;
    target.manualCatalogCheck = checkpoint && textMember(*checkpoint, "intent") == kIntentCheckForUpdates;
    const auto kind = checkpoint ? textMember(*checkpoint, "targetKind") : std::nullopt;
    if (kind && isTargetKindName(QString::fromStdString(*kind))) {
        target.kind = QString::fromStdString(*kind);
        // Only these kinds name a single item. For catalog, playlistHeaders and starred the id
        // stays as ResumedTarget initialises it.
        if (target.kind == QLatin1String("artist") || target.kind == QLatin1String("album")
            || target.kind == QLatin1String("playlist")) {
            target.id = withoutPrefix(work.entityId, target.kind);
        }
    } else if (work.kind == LibrarySyncWorkKind::targetedHydration && !work.entityId.isEmpty()) {
        target.kind = QStringLiteral("album");
        target.id = withoutPrefix(work.entityId, target.kind);
    } else {
        target.kind = QStringLiteral("catalog");
    }
    return target;
}

// Recognises the row by its evidenceVersion key, which mergeEvidence writes when upsertWork is
// given an evidence version. The kind is tested first, so other kinds carrying that key do not
// count.
bool isScanTriggeredSnapshot(const LibrarySyncWorkTableData& work)
{
    if (work.kind != LibrarySyncWorkKind::catalogSnapshot) {
        return false;
    }
    const auto checkpoint = checkpointObject(work.checkpointJson);
    if (!checkpoint) {
        return false;
    }
    const auto it = checkpoint->find("evidenceVersion");
    return it != checkpoint->end() && !it->is_null();
}

bool automaticCheckMayResume(const LibrarySyncWorkTableData& work, const QDateTime& now)
{
    if (!isScanTriggeredSnapshot(work) || work.status != LibrarySyncWorkStatus::failed) {
        return true;
    }
    // A failed scan-triggered snapshot holds back automatic checks for 24 hours: false after 23
    // hours, true at exactly 24. The wait runs from updatedAt, so any write that moves it,
    // including a repeated upsertWork, starts the wait again.
    return dateTimeToSeconds(now) - dateTimeToSeconds(work.updatedAt) >= 24 * 3600;
}

// Decides whether a target should be hydrated, given its row if there is one. A target without a
// row is due, a running or cancelled one is not, and a completed one becomes due again after 12
// hours. Queued, failed and other remaining states are due once their notBefore has passed.
bool isTargetedHydrationDue(const std::optional<LibrarySyncWorkTableData>& work, const QDateTime& now)
{
    constexpr qint64 kRefreshAfterSeconds = 12 * 3600;
    if (!work) {
        return true;
    }
    if (work->status == LibrarySyncWorkStatus::cancelled || work->status == LibrarySyncWorkStatus::running) {
        return false;
    }
    // Tested before the status so that a cooldown also holds back a completed row.
    if (work->notBefore && dateTimeToSeconds(*work->notBefore) > dateTimeToSeconds(now)) {
        return false;
    }
    if (work->status == LibrarySyncWorkStatus::completed) {
        return dateTimeToSeconds(now) - dateTimeToSeconds(work->updatedAt) >= kRefreshAfterSeconds;
    }
    return true;
}

} // namespace tarlo

namespace tarlo {

namespace {

// The trailing space matters because callers append their WHERE clause directly.
constexpr char kSelectWork[] = "SELECT * FROM library_sync_work ";

std::optional<QString> redactedText(const std::optional<QString>& text)
{
    return text ? std::optional<QString>(redactCredentials(*text)) : std::nullopt;
}

// Turns enum values into the words stored in the table, so that they can be compared with text
// columns in SQL.
template <typename E>
QStringList namesOf(const QList<E>& values)
{
    QStringList names;
    for (E value : values) {
        names.append(storedWordOf(value));
    }
    return names;
}

// The number after the last ":" of a page row's entity id; 0 when it is none.
qint64 pageOffsetOf(const QString& entityId)
{
    bool ok = false;
    const qint64 offset = entityId.section(QLatin1Char(':'), -1).toLongLong(&ok);
    return ok ? offset : 0;
}

} // namespace

LibrarySyncWorkStore::LibrarySyncWorkStore(Connection& connection)
    : db_(connection)
{
}

// Appends the given clause to the common SELECT and maps the first row. bind must fill every
// placeholder in that clause, numbered from 1. Mapping happens while the statement still stands on
// the row.
std::optional<LibrarySyncWorkTableData> LibrarySyncWorkStore::readOne(const QString& sql,
                                                                      const std::function<void(Statement&)>& bind)
{
    Statement select = db_.prepare(QLatin1String(kSelectWork) + sql);
    bind(select);
    if (select.step() != StepResult::Row) {
        return std::nullopt;
    }
    return tablesOf(db_).librarySyncWorkTable().map(select);
}

// These three columns are the conflict target of upsertWork, which SQLite accepts only with a
// unique constraint on them, so at most one row can match.
std::optional<LibrarySyncWorkTableData> LibrarySyncWorkStore::workByKey(qint64 serverId, LibrarySyncWorkKind kind,
                                                                        const QString& entityId)
{
    return readOne(QStringLiteral("WHERE server_id = ? AND kind = ? AND entity_id = ?"), [&](Statement& s) {
        s.bindInt64(1, serverId);
        s.bindText(2, storedWordOf(kind));
        s.bindText(3, entityId);
    });
}

std::optional<LibrarySyncWorkTableData> LibrarySyncWorkStore::workById(qint64 id)
{
    return readOne(QStringLiteral("WHERE id = ?"), [&](Statement& s) { s.bindInt64(1, id); });
}

// Inserts a queued row or folds the request into the existing one, and returns the row's id in
// both cases. The stored checkpoint is read in the same transaction as the write, so the merge
// cannot overwrite a checkpoint that changed in between.
qint64 LibrarySyncWorkStore::upsertWork(const WorkEnqueue& work)
{
    const QDateTime now = work.now.value_or(QDateTime::currentDateTimeUtc());
    std::optional<QString> checkpoint = work.checkpointJson;
    bool reactivate = work.reactivate;
    bool releaseCooldown = work.releaseCooldown;

    JoinedTransaction transaction(db_);
    if (work.evidenceVersion) {
        const auto stored = workByKey(work.serverId, work.kind, work.entityId);
        const EvidenceMerge merge = mergeEvidence(stored.has_value(), stored ? stored->checkpointJson : std::nullopt,
                                                  work.checkpointJson, *work.evidenceVersion);
        checkpoint = merge.checkpointJson;
        // New evidence overrides the caller's flags: a finished row is queued again and a waiting
        // one loses its cooldown, since its earlier outcome belonged to the old evidence.
        if (merge.evidenceChanged) {
            reactivate = true;
            releaseCooldown = true;
        }
    }
    // In the update part the bare column names are the stored values.
    CachedStatement upsertLease = db_.cached(QStringLiteral(
        "INSERT INTO library_sync_work (server_id, kind, entity_id, priority, work_class, status, checkpoint_json, "
        "attempt_count, not_before, last_error_type, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 'queued', ?6, 0, NULL, NULL, ?7, ?7) "
        "ON CONFLICT (server_id, kind, entity_id) DO UPDATE SET "
        "priority = max(priority, excluded.priority), "
        "work_class = CASE WHEN excluded.work_class = 'interactive' OR work_class = 'interactive' "
        "THEN 'interactive' ELSE 'background' END, "
        "status = CASE WHEN status IN ('queued', 'running', 'failed') THEN status "
        "WHEN ?8 THEN 'queued' ELSE status END, "
        "checkpoint_json = CASE WHEN ?9 THEN excluded.checkpoint_json ELSE checkpoint_json END, "
        "attempt_count = CASE WHEN ?8 AND status NOT IN ('queued', 'running', 'failed') THEN 0 "
        "ELSE attempt_count END, "
        "not_before = CASE WHEN ?10 THEN NULL ELSE not_before END, "
        "last_error_type = NULL, "
        "updated_at = excluded.updated_at "
        "RETURNING id"));
    Statement& upsert = *upsertLease;
    upsert.bindInt64(1, work.serverId);
    upsert.bindText(2, storedWordOf(work.kind));
    upsert.bindText(3, work.entityId);
    upsert.bindInt64(4, work.priority);
    upsert.bindText(5, normalizedWorkClass(work.workClass));
    upsert.bindOptional(6, checkpoint);
    upsert.bindInt64(7, dateTimeToSeconds(now));
    upsert.bindBool(8, reactivate);
    upsert.bindBool(9, checkpoint.has_value());
    upsert.bindBool(10, releaseCooldown);
    upsert.step();
    // Read before the reset, which discards the returned row. The reset must precede the commit,
    // because SQLite refuses COMMIT while a writing statement still has a row pending.
    const qint64 id = upsert.columnInt64(0);
    upsert.reset();
    transaction.commit();
    return id;
}

// Lists candidates without claiming them, highest priority first, then oldest, with id as the
// tie-breaker for equal seconds. A row may change before it is run, so the runner still has to win
// takeForRun.
QList<LibrarySyncWorkTableData> LibrarySyncWorkStore::dueWork(qint64 serverId, const QDateTime& now, int limit)
{
    Statement select = db_.prepare(QLatin1String(kSelectWork)
                                   + QStringLiteral("WHERE server_id = ? AND status IN ('queued', 'failed') "
                                                    "AND (not_before IS NULL OR not_before <= ?) "
                                                    "ORDER BY priority DESC, created_at ASC, id ASC LIMIT ?"));
    select.bindInt64(1, serverId);
    select.bindInt64(2, dateTimeToSeconds(now));
    select.bindInt64(3, limit);
    QList<LibrarySyncWorkTableData> rows;
    const LibrarySyncWorkTable& table = tablesOf(db_).librarySyncWorkTable();
    while (select.step() == StepResult::Row) {
        rows.append(table.map(select));
    }
    return rows;
}

namespace {

// The change count belongs to the connection's latest write, so it must be read straight after
// run, before another statement replaces it.
int runChange(Connection& db, const QString& sql, const std::function<void(Statement&)>& bind)
{
    Statement statement = db.prepare(sql);
    bind(statement);
    statement.run();
    return db.changes();
}

} // namespace

// The status test and the change are one UPDATE, which makes this the claim: if two callers try
// the same row, the second finds it running and gets false. A row that is gone or still cooling
// down gives false as well.
bool LibrarySyncWorkStore::takeForRun(qint64 id, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'running', updated_at = ?1 "
                                    "WHERE id = ?2 AND status IN ('queued', 'failed') "
                                    "AND (not_before IS NULL OR not_before <= ?1)"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, id);
                     })
        > 0;
}

// Does not require the row to be running; the mark methods complete a freshly queued row this way.
// A second call returns false and leaves updated_at alone, so the retention period is not
// extended. The checkpoint and attempt count are kept.
bool LibrarySyncWorkStore::completeWork(qint64 id, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'completed', last_error_type = NULL, "
                                    "not_before = NULL, updated_at = ? WHERE id = ? AND status <> 'completed'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, id);
                     })
        > 0;
}

// Ends a run whatever the current status, except completed, and records 'cancelled' as the error
// word. cancelQueued differs in touching only queued rows and leaving the error column as it was.
bool LibrarySyncWorkStore::endRunCancelled(qint64 id, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'cancelled', last_error_type = 'cancelled', "
                                    "not_before = NULL, updated_at = ? WHERE id = ? AND status <> 'completed'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, id);
                     })
        > 0;
}

// Puts the work back without counting a failure: attempt_count stays, so later backoff does not
// grow from it. retryAt sets the earliest next start.
bool LibrarySyncWorkStore::endRunRequeued(qint64 id, const std::optional<QDateTime>& retryAt, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'queued', last_error_type = NULL, "
                                    "not_before = ?, updated_at = ? WHERE id = ? AND status <> 'completed'"),
                     [&](Statement& s) {
                         bindOptionalSeconds(s, 1, retryAt);
                         s.bindInt64(2, dateTimeToSeconds(now));
                         s.bindInt64(3, id);
                     })
        > 0;
}

// Parks the row outside the statuses that dueWork and takeForRun accept, so it does not start by
// itself. upsertWork with reactivate queues it again, and discardFullRepairWork deletes it if it
// is a full repair.
bool LibrarySyncWorkStore::endRunAwaitingConfirmation(qint64 id, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'awaitingConfirmation', "
                                    "last_error_type = NULL, not_before = NULL, updated_at = ? "
                                    "WHERE id = ? AND status <> 'completed'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, id);
                     })
        > 0;
}

// Computes the retry time from the attempt number that failWork is about to store. With one
// earlier attempt and a busy database, the new count is 2 and the row waits 60 seconds, or until a
// later retryAt. A missing or completed row is left untouched and gives false.
bool LibrarySyncWorkStore::recordFailure(qint64 id, const QString& errorWord, bool busyDatabase,
                                         const std::optional<QDateTime>& retryAt, const QDateTime& now)
{
    JoinedTransaction transaction(db_);
    const auto stored = workById(id);
    if (!stored || stored->status == LibrarySyncWorkStatus::completed) {
        return false;
    }
    const QDateTime notBefore = workRetryAt(now, stored->attemptCount + 1, busyDatabase, retryAt);
    const bool changed = failWork(id, errorWord, notBefore, now);
    transaction.commit();
    return changed;
}

// The caller supplies the retry time here. Only the row's existence is checked, so a completed row
// would become failed; recordFailure does the status test before calling.
bool LibrarySyncWorkStore::failWork(qint64 id, const QString& lastErrorType, const std::optional<QDateTime>& notBefore,
                                    const QDateTime& now)
{
    // The read and the write commit together, so a second failure cannot
    // count from the same attempt number.
    JoinedTransaction transaction(db_);
    const auto stored = workById(id);
    if (!stored) {
        return false;
    }
    const int changed = runChange(db_,
                                  QStringLiteral("UPDATE library_sync_work SET status = 'failed', attempt_count = ?, "
                                                 "not_before = ?, last_error_type = ?, updated_at = ? WHERE id = ?"),
                                  [&](Statement& s) {
                                      s.bindInt64(1, stored->attemptCount + 1);
                                      bindOptionalSeconds(s, 2, notBefore);
                                      s.bindText(3, redactCredentials(lastErrorType));
                                      s.bindInt64(4, dateTimeToSeconds(now));
                                      s.bindInt64(5, id);
                                  });
    transaction.commit();
    return changed > 0;
}

// Builds the WHERE clause from the filter fields that are set, joined by AND. Each condition and
// its argument must be appended together, because the placeholders are matched by position. An
// empty kinds or statuses list means no restriction, not "match none".
int LibrarySyncWorkStore::updateWork(const WorkFilter& filter, const WorkUpdate& update)
{
    QStringList conditions;
    std::vector<SqlValue> args;
    if (filter.id) {
        conditions << QStringLiteral("id = ?");
        args.emplace_back(*filter.id);
    }
    if (filter.serverId) {
        conditions << QStringLiteral("server_id = ?");
        args.emplace_back(*filter.serverId);
    }
    if (!filter.kinds.isEmpty()) {
        // The whole list travels as one JSON array parameter, so the SQL text does not depend on
        // its length.
        conditions << QStringLiteral("kind IN (SELECT value FROM json_each(?))");
        args.emplace_back(rule_sql::jsonTextArray(namesOf(filter.kinds)));
    }
    if (!filter.statuses.isEmpty()) {
        conditions << QStringLiteral("status IN (SELECT value FROM json_each(?))");
        args.emplace_back(rule_sql::jsonTextArray(namesOf(filter.statuses)));
    }
    // Without this, a default filter would turn into an update of the entire table.
    if (conditions.isEmpty()) {
        throw std::invalid_argument("updateWork: the filter matches no column");
    }
    LibrarySyncWorkTableCompanion change;
    change.status = update.status;
    change.updatedAt = update.now;
    change.attemptCount = update.attemptCount;
    change.checkpointJson = update.checkpointJson;
    // value() is read only when the field is present. A present null passes through redactedText
    // as null, so an update can still clear the stored error.
    if (update.lastErrorType.isPresent()) {
        change.lastErrorType = redactedText(update.lastErrorType.value());
    }
    change.notBefore = update.notBefore;
    TableWriter writer(db_);
    return writer.update(tablesOf(db_).librarySyncWorkTable(), change, conditions.join(QStringLiteral(" AND ")), args);
}

// Replaces the whole checkpoint, unlike upsertWork, which merges when it has an evidence version.
// It also moves updated_at, from which the 12-hour, 24-hour and retention periods are measured.
int LibrarySyncWorkStore::updateWorkCheckpoint(qint64 id, const std::optional<QString>& checkpointJson,
                                               const QDateTime& now)
{
    return runChange(db_, QStringLiteral("UPDATE library_sync_work SET checkpoint_json = ?, updated_at = ? WHERE id = ?"),
                     [&](Statement& s) {
                         s.bindOptional(1, checkpointJson);
                         s.bindInt64(2, dateTimeToSeconds(now));
                         s.bindInt64(3, id);
                     });
}

// Returns rows left in running to the queue with attempt count and not_before unchanged. It cannot
// tell a live run from a leftover one, so calling it during a run would let the same row be
// claimed a second time.
int LibrarySyncWorkStore::requeueRunning(qint64 serverId, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'queued', updated_at = ? "
                                    "WHERE server_id = ? AND status = 'running'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, serverId);
                     });
}

// A row that is already running, or has failed, is left alone and gives false.
bool LibrarySyncWorkStore::cancelQueued(qint64 serverId, LibrarySyncWorkKind kind, const QString& entityId,
                                        const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'cancelled', updated_at = ? "
                                    "WHERE server_id = ? AND kind = ? AND entity_id = ? AND status = 'queued'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, serverId);
                         s.bindText(3, storedWordOf(kind));
                         s.bindText(4, entityId);
                     })
        > 0;
}

// Completes both catalog kinds at once and drops their checkpoints. With no stored version left,
// the next upsertWork with an evidence version sees changed evidence and queues the row again,
// even if the version is the same as before.
int LibrarySyncWorkStore::completeRunningCatalogWork(qint64 serverId, const QDateTime& now)
{
    return runChange(db_,
                     QStringLiteral("UPDATE library_sync_work SET status = 'completed', checkpoint_json = NULL, "
                                    "not_before = NULL, last_error_type = NULL, updated_at = ? "
                                    "WHERE server_id = ? AND kind IN ('fullRepair', 'catalogSnapshot') "
                                    "AND status = 'running'"),
                     [&](Statement& s) {
                         s.bindInt64(1, dateTimeToSeconds(now));
                         s.bindInt64(2, serverId);
                     });
}

// Covers all servers, and the completed marks along with ordinary work. A row updated exactly at
// the cutoff second stays.
int LibrarySyncWorkStore::deleteCompletedBefore(const QDateTime& cutoff)
{
    return runChange(db_,
                     QStringLiteral("DELETE FROM library_sync_work WHERE status = 'completed' AND updated_at < ?"),
                     [&](Statement& s) { s.bindInt64(1, dateTimeToSeconds(cutoff)); });
}

int LibrarySyncWorkStore::pruneCompleted(const QDateTime& runCompletedAt)
{
    return deleteCompletedBefore(runCompletedAt.addSecs(-kCompletedWorkRetentionSeconds));
}

int LibrarySyncWorkStore::deleteServerWork(qint64 serverId)
{
    return runChange(db_, QStringLiteral("DELETE FROM library_sync_work WHERE server_id = ?"),
                     [&](Statement& s) { s.bindInt64(1, serverId); });
}

int LibrarySyncWorkStore::deleteAlbumPageMarks(qint64 serverId, qint64 generation)
{
    // The generation is a number, so the pattern holds no wildcard of its own.
    return runChange(db_,
                     QStringLiteral("DELETE FROM library_sync_work WHERE server_id = ? AND kind = 'catalogAlbumPage' "
                                    "AND entity_id LIKE ?"),
                     [&](Statement& s) {
                         s.bindInt64(1, serverId);
                         // The colon keeps generation 7 from also matching rows of generation 70.
                         s.bindText(2, QString::number(generation) + QStringLiteral(":%"));
                     });
}

int LibrarySyncWorkStore::deleteWork(qint64 serverId, LibrarySyncWorkKind kind, const QStringList& entityIds)
{
    QStringList unique = entityIds;
    unique.removeDuplicates();
    if (unique.isEmpty()) {
        return 0;
    }
    int deleted = 0;
    // Sends at most 500 ids per statement: 1200 distinct ids go out as 500, 500 and 200, and the
    // counts are added up.
    for (qsizetype start = 0; start < unique.size(); start += 500) {
        deleted += runChange(db_,
                             QStringLiteral("DELETE FROM library_sync_work WHERE server_id = ? AND kind = ? "
                                            "AND entity_id IN (SELECT value FROM json_each(?))"),
                             [&](Statement& s) {
                                 s.bindInt64(1, serverId);
                                 s.bindText(2, storedWordOf(kind));
                                 s.bindText(3, rule_sql::jsonTextArray(unique.mid(start, 500)));
                             });
    }
    return deleted;
}

// Builds the keys with syncTargetKey, so "42" deletes the row stored as "playlist:42". Ids that
// differ only in surrounding spaces give the same key, which deleteWork then reduces to one.
int LibrarySyncWorkStore::deletePlaylistHydration(qint64 serverId, const QStringList& playlistIds)
{
    QStringList keys;
    for (const QString& id : playlistIds) {
        keys << syncTargetKey(QStringLiteral("playlist"), id);
    }
    return deleteWork(serverId, LibrarySyncWorkKind::targetedHydration, keys);
}

// A running repair is not removed from under its run, and completed or cancelled rows are kept
// too.
int LibrarySyncWorkStore::discardFullRepairWork(qint64 serverId)
{
    return runChange(db_,
                     QStringLiteral("DELETE FROM library_sync_work WHERE server_id = ? AND kind = 'fullRepair' "
                                    "AND status IN ('awaitingConfirmation', 'queued', 'failed')"),
                     [&](Statement& s) { s.bindInt64(1, serverId); });
}

// Neither statement has a WHERE clause, so this clears the work and staged candidates of every
// server, both or neither.
void LibrarySyncWorkStore::clearDurableSyncWork()
{
    JoinedTransaction transaction(db_);
    db_.execute(QStringLiteral("DELETE FROM library_sync_work"));
    // With the work gone no staged candidate stays; every other column of
    // the state (the published generation, the cursor, a held deletion's
    // digest, which counts only with its candidate status) is kept.
    db_.execute(QStringLiteral(
        "UPDATE library_sync_state SET candidate_generation = NULL, candidate_status = NULL, "
        "candidate_started_at = NULL, candidate_carried_forward_count = 0"));
    transaction.commit();
}

// Counts unfinished work whether or not it is due, so a failed row in cooldown is included, while
// one awaiting confirmation is not. An aggregate without GROUP BY yields one row even for an empty
// table, so the step result needs no check.
qint64 LibrarySyncWorkStore::pendingWorkCount(qint64 serverId)
{
    CachedStatement countLease = db_.cached(QStringLiteral(
        "SELECT count(*) FROM library_sync_work WHERE server_id = ? AND status IN ('queued', 'running', 'failed')"));
    Statement& count = *countLease;
    count.bindInt64(1, serverId);
    count.step();
    return count.columnInt64(0);
}

// Stores the mark as a completed row in three steps: get or create the row, replace its
// checkpoint, complete it. One transaction covers them, so other connections do not see a
// completed page with an old or missing mark. Recording the same page again overwrites its mark.
void LibrarySyncWorkStore::recordAlbumPageMark(qint64 serverId, qint64 generation, qint64 offset,
                                               const AlbumPageMark& mark, const QDateTime& now)
{
    JoinedTransaction transaction(db_);
    const qint64 id = upsertWork({.serverId = serverId,
                                  .kind = LibrarySyncWorkKind::catalogAlbumPage,
                                  .priority = kResumeMarkPriority,
                                  .entityId = albumPageEntityId(generation, offset),
                                  .now = now});
    runChange(db_, QStringLiteral("UPDATE library_sync_work SET checkpoint_json = ?, updated_at = ? WHERE id = ?"),
              [&](Statement& s) {
                  s.bindText(1, albumPageMarkJson(mark));
                  s.bindInt64(2, dateTimeToSeconds(now));
                  s.bindInt64(3, id);
              });
    // The result is ignored because false here means the row was already completed, which is the
    // state wanted.
    completeWork(id, now);
    transaction.commit();
}

// A missing row, an uncompleted one and an unreadable checkpoint all give nullopt, so the caller
// cannot tell them apart.
std::optional<AlbumPageMark> LibrarySyncWorkStore::completedAlbumPageMark(qint64 serverId, qint64 generation,
                                                                          qint64 offset)
{
    const auto row = workByKey(serverId, LibrarySyncWorkKind::catalogAlbumPage,
                               albumPageEntityId(generation, offset));
    if (!row || row->status != LibrarySyncWorkStatus::completed) {
        return std::nullopt;
    }
    return parseAlbumPageMark(row->checkpointJson);
}

// Returns the completed pages with the lowest and highest offset, in that order; a single page is
// returned once and none gives an empty list. Offsets 0, 500 and 1000 yield the rows for 0 and
// 1000. Gaps between the two are not reported.
QList<LibrarySyncWorkTableData> LibrarySyncWorkStore::completedAlbumPageBounds(qint64 serverId, qint64 generation)
{
    Statement select = db_.prepare(QLatin1String(kSelectWork)
                                   + QStringLiteral("WHERE server_id = ? AND kind = 'catalogAlbumPage' "
                                                    "AND entity_id LIKE ? AND status = 'completed' ORDER BY id"));
    select.bindInt64(1, serverId);
    select.bindText(2, QString::number(generation) + QStringLiteral(":%"));
    QList<LibrarySyncWorkTableData> rows;
    const LibrarySyncWorkTable& table = tablesOf(db_).librarySyncWorkTable();
    while (select.step() == StepResult::Row) {
        rows.append(table.map(select));
    }
    // Sorted by number because entity ids are text, where "7:1000" would come before "7:500".
    // Equal offsets keep the id order of the query.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return pageOffsetOf(a.entityId) < pageOffsetOf(b.entityId);
    });
    if (rows.size() > 1) {
        return {rows.first(), rows.last()};
    }
    return rows;
}

// The completed row is itself the mark and needs no checkpoint. Its entity id is the bare
// generation number, the same key hasNewestRanksMark looks up.
void LibrarySyncWorkStore::recordNewestRanksMark(qint64 serverId, qint64 generation, const QDateTime& now)
{
    JoinedTransaction transaction(db_);
    const qint64 id = upsertWork({.serverId = serverId,
                                  .kind = LibrarySyncWorkKind::catalogNewestRanks,
                                  .priority = kResumeMarkPriority,
                                  .entityId = QString::number(generation),
                                  .now = now});
    completeWork(id, now);
    transaction.commit();
}

bool LibrarySyncWorkStore::hasNewestRanksMark(qint64 serverId, qint64 generation)
{
    const auto row = workByKey(serverId, LibrarySyncWorkKind::catalogNewestRanks, QString::number(generation));
    // The status matters as well as the row, since a row of this kind in another state does not
    // show that the step was finished.
    return row && row->status == LibrarySyncWorkStatus::completed;
}

} // namespace tarlo
