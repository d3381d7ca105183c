/*
 * Holds the decisions about sync work that need no database handle: how a target becomes a key,
 * when a failed row may run again, and what the checkpoint JSON says. The work store calls these
 * functions from inside its statements and transactions, so they only compute from their
 * arguments. Checkpoints are written and read here as a pair, and a change to a written key needs
 * the same change in its reader. Unreadable checkpoint text does not throw; it counts as no
 * checkpoint.
 */
#include "database/tables/library_sync_work_rules.h"

#include "common/exponential_backoff.h"
#include "database/sqlite/sqlite_error.h"
#include "database/tables/column_codec.h"

#include <QCryptographicHash>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tarlo {

// Gives "album:42" for album and " 42 ", "@starred" for starred without an id, and an empty key
// for the catalog without an id. The "@" keeps a target without an id apart from one with an id,
// whose key starts with the kind name.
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

// Any word other than the interactive one, an empty or unknown one included, becomes background,
// so the upsert only has to compare two values.
QString normalizedWorkClass(const QString& workClass)
{
    return workClass == QLatin1String(kWorkInteractive) ? QString::fromLatin1(kWorkInteractive)
                                                         : QString::fromLatin1(kWorkBackground);
}

// newCount includes the failure just met, so it starts at 1. With a busy database, failures 1 and
// 2 wait 60 seconds each; from the third on the ordinary backoff applies. The backoff is reckoned
// in minutes, hence the factor 60.
qint64 workRetryDelaySeconds(qint64 newCount, bool busyDatabase)
{
    if (busyDatabase && newCount < 3) {
        return 60;
    }
    return exponentialBackoff(15, newCount - 1, 360) * 60;
}

// The later of the backoff and the given time wins, so retryAt can lengthen the wait but not
// shorten it. A first busy failure at 12:00:00 gives 12:01:00; a retryAt of 12:05:00 moves that to
// 12:05:00, one of 12:00:30 changes nothing.
QDateTime workRetryAt(const QDateTime& now, qint64 newCount, bool busyDatabase,
                      const std::optional<QDateTime>& retryAt)
{
    const QDateTime backoff = now.addSecs(workRetryDelaySeconds(newCount, busyDatabase));
    if (retryAt && retryAt->isValid() && *retryAt > backoff) {
        return *retryAt;
    }
    return backoff;
}

// Walks down the nested exceptions until it meets a SqliteException, and that first one decides,
// whatever lies beneath it.
bool isBusyDatabaseFailure(const std::exception& error)
{
    if (const auto* sqlite = dynamic_cast<const SqliteException*>(&error)) {
        // 5 is SQLITE_BUSY and 6 is SQLITE_LOCKED.
        return sqlite->primaryCode() == 5 || sqlite->primaryCode() == 6;
    }
    try {
        // Does nothing when no exception is nested, and control then falls through to the final
        // false.
        std::rethrow_if_nested(error);
    } catch (const std::exception& inner) {
        return isBusyDatabaseFailure(inner);
    } catch (...) {
    }
    return false;
}

bool isWorkDue(const LibrarySyncWorkTableData& work, const QDateTime& now)
{
    if (work.status != QLatin1String(kWorkQueued) && work.status != QLatin1String(kWorkFailed)) {
        return false;
    }
    // Compares whole seconds, the unit the rows are stored in, so this agrees with the SQL of
    // dueWork and takeForRun. A row whose time equals now is due.
    return !work.notBefore || dateTimeToSeconds(*work.notBefore) <= dateTimeToSeconds(now);
}

namespace {

nlohmann::ordered_json objectOrEmpty(const std::optional<QString>& text)
{
    if (!text) {
        return nlohmann::ordered_json::object();
    }
    // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
    // turns into an empty object.
    auto parsed = nlohmann::ordered_json::parse(text->toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) {
        return nlohmann::ordered_json::object();
    }
    return parsed;
}

QString compact(const nlohmann::ordered_json& value)
{
    // Writes one line without indentation. The replace handler puts U+FFFD in place of invalid
    // UTF-8, where the default handler would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace

// Lays the given members over the stored ones, at the top level only. Stored
// {"a":1,"evidenceVersion":"1"} with given {"b":2} and version "2" becomes
// {"a":1,"evidenceVersion":"2","b":2} and reports a change. A row that did not exist reports none,
// while an existing row without a readable version does.
EvidenceMerge mergeEvidence(bool storedRowExists, const std::optional<QString>& storedCheckpoint,
                            const std::optional<QString>& givenCheckpoint, const QString& evidenceVersion)
{
    nlohmann::ordered_json merged = objectOrEmpty(storedRowExists ? storedCheckpoint : std::nullopt);
    const std::string version = evidenceVersion.toStdString();
    const auto stored = merged.find("evidenceVersion");
    // Settled before the loop, which may overwrite the stored version and, by adding members,
    // invalidate the iterator.
    const bool sameVersion = stored != merged.end() && stored->is_string() && stored->get<std::string>() == version;
    const nlohmann::ordered_json given = objectOrEmpty(givenCheckpoint);
    for (const auto& [key, value] : given.items()) {
        merged[key] = value;
    }
    // Set after the loop so that an evidenceVersion inside the given checkpoint can't win over the
    // argument.
    merged["evidenceVersion"] = version;
    return {compact(merged), storedRowExists && !sameVersion};
}

// Generation 7 at offset 500 gives "7:500". deleteAlbumPageMarks matches on the part up to the
// colon, so the order and the separator must stay.
QString albumPageEntityId(qint64 generation, qint64 offset)
{
    return QString::number(generation) + QLatin1Char(':') + QString::number(offset);
}

// The signature hashes the ids in the order given, so the same albums in another order yield a
// different one. hasMore follows from rawCount alone, a rule that parseAlbumPageMark checks again.
AlbumPageMark albumPageMark(qint64 rawCount, qint64 count, const QStringList& albumIds)
{
    const QByteArray joined = albumIds.join(QLatin1Char('\n')).toUtf8();
    return {rawCount, count, rawCount > 0,
            QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha1).toHex())};
}

QString albumPageMarkJson(const AlbumPageMark& mark)
{
    nlohmann::ordered_json json;
    // parseAlbumPageMark accepts this version only; raising it in both places makes it turn down
    // marks written before.
    json["version"] = 3;
    json["rawCount"] = mark.rawCount;
    json["count"] = mark.count;
    json["hasMore"] = mark.hasMore;
    json["signature"] = mark.signature.toStdString();
    return compact(json);
}

std::optional<AlbumPageMark> parseAlbumPageMark(const std::optional<QString>& checkpoint)
{
    if (!checkpoint) {
        return std::nullopt;
    }
    const auto json = nlohmann::ordered_json::parse(checkpoint->toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        return std::nullopt;
    }
    // Yields nothing for a missing member and for a number with a fraction part, such as 3.0.
    auto integer = [&](const char* key) -> std::optional<qint64> {
        const auto it = json.find(key);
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
    if (version != 3 || !count || !rawCount || hasMore == json.end() || !hasMore->is_boolean()
        || signature == json.end() || !signature->is_string()) {
        return std::nullopt;
    }
    const bool more = hasMore->get<bool>();
    // Requires 0 <= count <= rawCount, and hasMore exactly when rawCount is above 0. 500 raw with
    // 480 counted and more to come passes; 480 raw with 500 counted fails, and so does an empty
    // page that claims more.
    if (*count < 0 || *rawCount < *count || (more && *rawCount <= 0) || (!more && *rawCount != 0)) {
        return std::nullopt;
    }
    return AlbumPageMark{*rawCount, *count, more, QString::fromStdString(signature->get<std::string>())};
}

bool isPlanKindName(const QString& kind)
{
    static const QStringList kinds = {QStringLiteral("probe"),          QStringLiteral("targetedHydration"),
                                      QStringLiteral("deltaReconcile"), QStringLiteral("catalogSnapshot"),
                                      QStringLiteral("compatibilityAudit"), QStringLiteral("fullRepair")};
    return kinds.contains(kind);
}

namespace {

bool isTargetKindName(const QString& kind)
{
    static const QStringList kinds = {QStringLiteral("catalog"),  QStringLiteral("artist"),
                                      QStringLiteral("album"),    QStringLiteral("playlist"),
                                      QStringLiteral("playlistHeaders"), QStringLiteral("starred")};
    return kinds.contains(kind);
}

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

// Takes the prefix off once: "album:42" becomes "42", and an id stored without a prefix is
// returned unchanged.
QString withoutPrefix(const QString& entityId, const QString& kind)
{
    const QString prefix = kind + QLatin1Char(':');
    return entityId.startsWith(prefix) ? entityId.mid(prefix.size()) : entityId;
}

} // namespace

// A plain catalog request has nothing to note and returns nullopt rather than "{}", which
// upsertWork, when no evidence version is given, takes as leave to keep the stored checkpoint.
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
    // Without a manual check the intent is written as an explicit null. mergeEvidence copies it
    // over a stored intent, which a left-out member would let stand.
    json["intent"] = manualCatalogCheck ? nlohmann::ordered_json(kIntentCheckForUpdates) : nlohmann::ordered_json();
    return compact(json);
}

QString playlistHydrationCheckpoint(const QString& evidence)
{
    nlohmann::ordered_json json;
    // Without this member resumedTarget would take a targetedHydration row for an album.
    json["targetKind"] = "playlist";
    json["evidence"] = evidence.toStdString();
    return compact(json);
}

// Trusts the target kind in the checkpoint first, then the kind of the row, and ends at the
// catalog. "playlist:9" with targetKind playlist gives playlist and id 9; a targetedHydration row
// "42" without a checkpoint gives album 42. Kinds other than artist, album and playlist carry no
// id.
ResumedTarget resumedTarget(const LibrarySyncWorkTableData& work)
{
    const auto checkpoint = checkpointObject(work.checkpointJson);
    ResumedTarget target;
    target.manualCatalogCheck = checkpoint && textMember(*checkpoint, "intent") == kIntentCheckForUpdates;
    const auto kind = checkpoint ? textMember(*checkpoint, "targetKind") : std::nullopt;
    if (kind && isTargetKindName(QString::fromStdString(*kind))) {
        target.kind = QString::fromStdString(*kind);
        if (target.kind == QLatin1String("artist") || target.kind == QLatin1String("album")
            || target.kind == QLatin1String("playlist")) {
            target.id = withoutPrefix(work.entityId, target.kind);
        }
    } else if (work.kind == QLatin1String("targetedHydration") && !work.entityId.isEmpty()) {
        target.kind = QStringLiteral("album");
        target.id = withoutPrefix(work.entityId, target.kind);
    } else {
        target.kind = QStringLiteral("catalog");
    }
    return target;
}

// mergeEvidence is what writes evidenceVersion, so its presence marks a snapshot queued on
// evidence; a null value doesn't count.
bool isScanTriggeredSnapshot(const LibrarySyncWorkTableData& work)
{
    if (work.kind != QLatin1String("catalogSnapshot")) {
        return false;
    }
    const auto checkpoint = checkpointObject(work.checkpointJson);
    if (!checkpoint) {
        return false;
    }
    const auto it = checkpoint->find("evidenceVersion");
    return it != checkpoint->end() && !it->is_null();
}

// Holds back only a failed snapshot of that sort, until a full day after its last update: one last
// updated at 10:00 may resume from 10:00 the next day. Everything else may resume at once.
bool automaticCheckMayResume(const LibrarySyncWorkTableData& work, const QDateTime& now)
{
    if (!isScanTriggeredSnapshot(work) || work.status != QLatin1String(kWorkFailed)) {
        return true;
    }
    return dateTimeToSeconds(now) - dateTimeToSeconds(work.updatedAt) >= 24 * 3600;
}

} // namespace tarlo
