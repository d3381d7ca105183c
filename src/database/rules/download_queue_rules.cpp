#include "database/rules/download_queue_rules.h"

#include "common/credential_redaction.h"
#include "common/ordered_json.h"
#include "common/sha256.h"
#include "database/rules/cached_tracks_rules.h"
#include "database/sqlite/connection.h"
#include "database/tables/cached_tracks_table.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>

#include <sys/stat.h>

namespace tarlo {

namespace {

template <typename E>
QList<E> enumValues()
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    QList<E> values;
    for (int i = 0; i < meta.keyCount(); ++i) {
        values.append(static_cast<E>(meta.value(i)));
    }
    return values;
}

QList<DownloadQueueTableData> readRows(Statement& select)
{
    QList<DownloadQueueTableData> rows;
    while (select.step() == StepResult::Row) {
        rows.append(tablesOf(select.connection()).downloadQueueTable().map(select));
    }
    return rows;
}

constexpr char kQueueOrder[] = " ORDER BY priority DESC, added_at ASC, id ASC";

const char* phaseWord(DownloadJournalPhase phase)
{
    switch (phase) {
    case DownloadJournalPhase::transferring:
        return "transferring";
    case DownloadJournalPhase::verified:
        return "verified";
    case DownloadJournalPhase::published:
        return "published";
    case DownloadJournalPhase::conflict:
        return "conflict";
    }
    return "transferring";
}

std::optional<DownloadJournalPhase> phaseOfWord(const std::string& word)
{
    for (DownloadJournalPhase phase : {DownloadJournalPhase::transferring, DownloadJournalPhase::verified,
                                       DownloadJournalPhase::published, DownloadJournalPhase::conflict}) {
        if (word == phaseWord(phase)) {
            return phase;
        }
    }
    return std::nullopt;
}

} // namespace

QList<DownloadStatus> downloadStatusValues() { return enumValues<DownloadStatus>(); }
QString downloadStatusName(DownloadStatus status) { return ColumnCodec<DownloadStatus>::name(status); }
QString downloadStatusText(DownloadStatus status) { return ColumnCodec<DownloadStatus>::text(status); }
QList<DownloadFailureReason> downloadFailureReasonValues() { return enumValues<DownloadFailureReason>(); }
QString downloadFailureReasonName(DownloadFailureReason reason)
{
    return ColumnCodec<DownloadFailureReason>::name(reason);
}
QString downloadFailureReasonText(DownloadFailureReason reason)
{
    return ColumnCodec<DownloadFailureReason>::text(reason);
}

DownloadFailureHandling downloadFailureHandling(DownloadFailureReason reason)
{
    switch (reason) {
    case DownloadFailureReason::notFound:
    case DownloadFailureReason::notAudio:
        return DownloadFailureHandling::giveUp;
    case DownloadFailureReason::noSpace:
    case DownloadFailureReason::folderUnavailable:
    case DownloadFailureReason::permission:
        return DownloadFailureHandling::hold;
    case DownloadFailureReason::serverError:
    case DownloadFailureReason::network:
    case DownloadFailureReason::timeout:
    case DownloadFailureReason::truncated:
    case DownloadFailureReason::unknown:
        break;
    }
    return DownloadFailureHandling::retry;
}

DownloadFailure downloadFailureForHttpStatus(int httpStatus)
{
    DownloadFailureReason reason = DownloadFailureReason::unknown;
    if (httpStatus == 404 || httpStatus == 410) {
        reason = DownloadFailureReason::notFound;
    } else if (httpStatus == 401 || httpStatus == 403) {
        reason = DownloadFailureReason::permission;
    } else if (httpStatus >= 500) {
        reason = DownloadFailureReason::serverError;
    }
    return {reason, QStringLiteral("HTTP %1").arg(httpStatus)};
}

QString truncatedDownloadDetail(qint64 receivedBytes, std::optional<qint64> announcedBytes)
{
    if (!announcedBytes) {
        return QStringLiteral("Empty file");
    }
    return QStringLiteral("%1 / %2 bytes").arg(receivedBytes).arg(*announcedBytes);
}

DownloadFailureOutcome downloadFailureOutcome(DownloadFailureReason reason, qint64 retryCount, bool online)
{
    switch (downloadFailureHandling(reason)) {
    case DownloadFailureHandling::giveUp:
        return {DownloadStatus::failed, retryCount};
    case DownloadFailureHandling::hold:
        return {DownloadStatus::queued, retryCount};
    case DownloadFailureHandling::retry:
        break;
    }
    if (!online) {
        return {DownloadStatus::queued, retryCount};
    }
    if (retryCount < kMaxDownloadRetries) {
        return {DownloadStatus::queued, retryCount + 1};
    }
    return {DownloadStatus::failed, retryCount};
}

bool shouldWriteDownloadProgress(double lastWritten, qint64 msSinceLastWrite, double progress)
{
    if (progress >= 1.0) {
        return lastWritten < 1.0;
    }
    return msSinceLastWrite >= 500 && progress - lastWritten >= 0.01;
}

// ---- Journal ----

DownloadFinishJournal DownloadFinishJournal::transferring(const QString& partPath)
{
    DownloadFinishJournal journal;
    journal.phase = DownloadJournalPhase::transferring;
    journal.partPath = partPath;
    return journal;
}

DownloadFinishJournal DownloadFinishJournal::verified(const QString& path, const QString& partPath, qint64 size,
                                                      const QString& sha256, const QString& format,
                                                      std::optional<qint64> bitRate)
{
    return {DownloadJournalPhase::verified, path, partPath, size, sha256, format, bitRate};
}

DownloadFinishJournal DownloadFinishJournal::publishedAs(qint64 publishedSize, const QString& publishedSha256) const
{
    DownloadFinishJournal journal = *this;
    journal.phase = DownloadJournalPhase::published;
    journal.publicationLocator = path;
    journal.partPath.clear();
    journal.size = publishedSize;
    journal.sha256 = publishedSha256;
    return journal;
}

QString DownloadFinishJournal::toJson() const
{
    OrderedJson object = OrderedJson::object();
    object["phase"] = phaseWord(phase);
    if (phase == DownloadJournalPhase::transferring) {
        object["partPath"] = jsonString(partPath);
        return dumpOrderedJson(object);
    }
    object["publicationLocator"] = publicationLocator ? jsonString(*publicationLocator) : OrderedJson(nullptr);
    object["path"] = jsonString(path);
    if (phase != DownloadJournalPhase::published && partPath.endsWith(QLatin1String(kDownloadPartSuffix))) {
        object["partPath"] = jsonString(partPath);
    }
    object["size"] = size;
    object["sha256"] = jsonString(sha256);
    object["format"] = jsonString(format);
    object["bitRate"] = bitRate ? OrderedJson(*bitRate) : OrderedJson(nullptr);
    object["treeUri"] = nullptr;
    object["relativePath"] = nullptr;
    return dumpOrderedJson(object);
}

std::optional<DownloadFinishJournal> DownloadFinishJournal::parse(const QString& text)
{
    const std::optional<OrderedJson> json = tryParseOrderedJson(text);
    if (!json || !json->is_object() || !json->contains("phase") || !(*json)["phase"].is_string()) {
        return std::nullopt;
    }
    const std::optional<DownloadJournalPhase> phase = phaseOfWord((*json)["phase"].get<std::string>());
    if (!phase) {
        return std::nullopt;
    }
    DownloadFinishJournal journal;
    journal.phase = *phase;
    auto text_ = [&](const char* key) { return json->contains(key) ? qStringOf((*json)[key]) : QString(); };
    journal.partPath = text_("partPath");
    journal.path = text_("path");
    journal.sha256 = text_("sha256");
    journal.format = text_("format");
    if (json->contains("publicationLocator") && (*json)["publicationLocator"].is_string()) {
        journal.publicationLocator = text_("publicationLocator");
    }
    if (json->contains("size") && (*json)["size"].is_number_integer()) {
        journal.size = (*json)["size"].get<qint64>();
    }
    if (json->contains("bitRate") && (*json)["bitRate"].is_number_integer()) {
        journal.bitRate = (*json)["bitRate"].get<qint64>();
    }
    return journal;
}

QString conflictJournalOf(const QString& storedJournal)
{
    OrderedJson object = parseOrderedJson(storedJournal);
    object["phase"] = "conflict";
    return dumpOrderedJson(object);
}

std::optional<QString> fileSha256(const QString& path)
{
    return sha256OfFile(path);
}

std::optional<FileStamp> fileStampOf(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{qint64(info.st_size), qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool renameKeepingTarget(const QString& from, const QString& to)
{
    return QFile::rename(from, to);
}

PublishResult publishPartFile(const DownloadFinishJournal& verified,
                              const std::function<bool(const QString&, const QString&)>& rename)
{
    if (verified.path.isEmpty() || verified.partPath.isEmpty()) {
        return PublishResult::failed;
    }
    if (QFileInfo::exists(verified.path)) {
        return PublishResult::conflict;
    }
    QDir().mkpath(QFileInfo(verified.path).absolutePath());
    // The rename never replaces an existing file, so a file that appears in
    // the meantime is not overwritten either.
    if (!rename(verified.partPath, verified.path)) {
        return QFileInfo::exists(verified.path) ? PublishResult::conflict : PublishResult::failed;
    }
    return PublishResult::published;
}

// ---- Statements ----

QList<qint64> enqueueDownloads(Connection& db, const QList<DownloadRequest>& requests, const QDateTime& now)
{
    QList<qint64> ids;
    if (requests.isEmpty()) {
        return ids;
    }
    JoinedTransaction own(db);
    CachedStatement pending = db.cached(QStringLiteral(
        "SELECT count(*) FROM download_queue WHERE song_id = ? AND status IN ('queued', 'downloading')"));
    CachedStatement dropFailed = db.cached(QStringLiteral(
        "DELETE FROM download_queue WHERE status = 'failed' AND song_id IN (SELECT value FROM json_each(?))"));
    TableWriter writer(db);

    QList<const DownloadRequest*> toQueue;
    QSet<QString> seen;
    for (const DownloadRequest& request : requests) {
        if (request.songId.isEmpty() || seen.contains(request.songId)) {
            continue;
        }
        seen.insert(request.songId);
        pending->reset();
        pending->bindText(1, request.songId);
        pending->step();
        if (pending->columnInt64(0) == 0) {
            toQueue.append(&request);
        }
    }
    constexpr qsizetype kBatch = 500;
    for (qsizetype start = 0; start < toQueue.size(); start += kBatch) {
        OrderedJson batch = OrderedJson::array();
        for (qsizetype i = start; i < std::min(start + kBatch, toQueue.size()); ++i) {
            batch.push_back(jsonString(toQueue[i]->songId));
        }
        dropFailed->reset();
        dropFailed->bindText(1, dumpOrderedJson(batch));
        dropFailed->run();
    }
    for (const DownloadRequest* request : toQueue) {
        DownloadQueueTableCompanion row = DownloadQueueTableCompanion::insert(DownloadStatus::queued, now);
        row.songId = std::optional<QString>(request->songId);
        row.quality = request->quality;
        row.format = request->format;
        if (request->albumId) {
            row.albumId = request->albumId;
        }
        if (request->playlistId) {
            row.playlistId = request->playlistId;
        }
        if (const std::optional<qint64> id = writer.insert(tablesOf(db).downloadQueueTable(), row)) {
            ids.append(*id);
        }
    }
    own.commit();
    return ids;
}

QList<DownloadQueueTableData> downloadQueue(Connection& db)
{
    CachedStatement select = db.cached(QStringLiteral("SELECT * FROM download_queue") + QLatin1String(kQueueOrder));
    return readRows(*select);
}

QList<DownloadQueueTableData> queuedDownloads(Connection& db)
{
    CachedStatement select = db.cached(QStringLiteral("SELECT * FROM download_queue WHERE status = 'queued'")
                                  + QLatin1String(kQueueOrder));
    return readRows(*select);
}

QString queuedDownloadsText(Connection& db)
{
    static const QString sql = [] {
        QStringList columns;
        for (const ColumnInfo& column : DownloadQueueTable::info().columns) {
            columns.append(QString::fromLatin1(column.sqlName));
        }
        return QStringLiteral("SELECT json_group_array(json_array(%1)) FROM (SELECT * FROM download_queue "
                              "WHERE status = 'queued'%2)")
            .arg(columns.join(QLatin1String(", ")), QLatin1String(kQueueOrder));
    }();
    CachedStatement select = db.cached(sql);
    return select->step() == StepResult::Row ? select->columnText(0) : QString();
}

QList<DownloadQueueTableData> queuedDownloadsPage(Connection& db, int limit, const std::optional<DownloadQueueTableData>& after)
{
    if (!after) {
        CachedStatement select = db.cached(QStringLiteral("SELECT * FROM download_queue WHERE status = 'queued'")
                                           + QLatin1String(kQueueOrder) + QStringLiteral(" LIMIT ?"));
        select->bindInt64(1, limit);
        return readRows(*select);
    }
    // Keyset: the rows that follow `after` in queue order.
    CachedStatement select = db.cached(
        QStringLiteral("SELECT * FROM download_queue WHERE status = 'queued' AND (priority < ?1 OR (priority = ?1 AND "
                       "(added_at > ?2 OR (added_at = ?2 AND id > ?3))))")
        + QLatin1String(kQueueOrder) + QStringLiteral(" LIMIT ?4"));
    select->bindInt64(1, after->priority);
    select->bindInt64(2, dateTimeToSeconds(after->addedAt));
    select->bindInt64(3, after->id);
    select->bindInt64(4, limit);
    return readRows(*select);
}

std::optional<DownloadQueueTableData> downloadRow(Connection& db, qint64 id)
{
    CachedStatement select = db.cached(QStringLiteral("SELECT * FROM download_queue WHERE id = ?"));
    select->bindInt64(1, id);
    if (select->step() != StepResult::Row) {
        return std::nullopt;
    }
    return tablesOf(db).downloadQueueTable().map(*select);
}

bool setDownloadStatus(Connection& db, qint64 id, DownloadStatus status)
{
    DownloadQueueTableCompanion change;
    change.status = status;
    if (status == DownloadStatus::downloading) {
        change.failureReason = std::optional<DownloadFailureReason>();
        change.failureDetail = std::optional<QString>();
    }
    return TableWriter(db).update(tablesOf(db).downloadQueueTable(), change, QStringLiteral("id = ?"), {id}) == 1;
}

bool writeDownloadProgress(Connection& db, qint64 id, double progress)
{
    DownloadQueueTableCompanion change;
    change.progress = std::clamp(progress, 0.0, 1.0);
    return TableWriter(db).update(tablesOf(db).downloadQueueTable(), change, QStringLiteral("id = ?"), {id}) == 1;
}

bool writeFinishJournal(Connection& db, qint64 id, const DownloadFinishJournal& journal)
{
    DownloadQueueTableCompanion change;
    change.finishJournal = std::optional<QString>(journal.toJson());
    return TableWriter(db).update(tablesOf(db).downloadQueueTable(), change, QStringLiteral("id = ?"), {id}) == 1;
}

std::optional<DownloadFailureOutcome> recordDownloadFailure(Connection& db, qint64 id, const DownloadFailure& failure,
                                                            bool online)
{
    JoinedTransaction own(db);
    const std::optional<DownloadQueueTableData> row = downloadRow(db, id);
    if (!row) {
        return std::nullopt;
    }
    const DownloadFailureOutcome outcome = downloadFailureOutcome(failure.reason, row->retryCount, online);
    DownloadQueueTableCompanion change;
    change.status = outcome.status;
    change.progress = 0.0;
    change.failureReason = std::optional<DownloadFailureReason>(failure.reason);
    // Error texts can carry the request URL with its credentials.
    change.failureDetail = failure.detail.isEmpty() ? std::optional<QString>()
                                                    : std::optional<QString>(redactCredentials(failure.detail));
    change.finishJournal = std::optional<QString>();
    change.retryCount = outcome.retryCount;
    TableWriter(db).update(tablesOf(db).downloadQueueTable(), change, QStringLiteral("id = ?"), {id});
    own.commit();
    return outcome;
}

int holdQueuedDownloads(Connection& db, const DownloadFailure& failure)
{
    DownloadQueueTableCompanion change;
    change.failureReason = std::optional<DownloadFailureReason>(failure.reason);
    change.failureDetail = failure.detail.isEmpty() ? std::optional<QString>()
                                                    : std::optional<QString>(redactCredentials(failure.detail));
    return TableWriter(db).update(tablesOf(db).downloadQueueTable(), change, QStringLiteral("status = 'queued'"));
}

bool requeueMissingPermanentFile(Connection& db, const QString& songId, const std::optional<QString>& format,
                                 std::optional<qint64> bitRate, const QDateTime& now)
{
    JoinedTransaction own(db);
    CachedStatement drop = db.cached(QStringLiteral("DELETE FROM cached_tracks WHERE song_id = ? AND cache_type = 'permanent'"));
    drop->bindText(1, songId);
    drop->run();
    CachedStatement song = db.cached(QStringLiteral("SELECT server_deleted_at IS NULL FROM songs WHERE id = ?"));
    song->bindText(1, songId);
    bool requeue = song->step() == StepResult::Row && song->columnInt64(0) != 0;
    if (requeue) {
        CachedStatement queued = db.cached(QStringLiteral("SELECT 1 FROM download_queue WHERE song_id = ?"));
        queued->bindText(1, songId);
        requeue = queued->step() != StepResult::Row;
    }
    if (requeue) {
        DownloadQueueTableCompanion row = DownloadQueueTableCompanion::insert(DownloadStatus::queued, now);
        row.songId = std::optional<QString>(songId);
        row.format = format;
        row.quality = bitRate ? std::optional<QString>(QString::number(*bitRate)) : std::nullopt;
        TableWriter(db).insert(tablesOf(db).downloadQueueTable(), row);
    }
    own.commit();
    return requeue;
}

namespace {

DownloadQueueTableCompanion resetChange()
{
    DownloadQueueTableCompanion change;
    change.status = DownloadStatus::queued;
    change.progress = 0.0;
    change.failureReason = std::optional<DownloadFailureReason>();
    change.failureDetail = std::optional<QString>();
    change.finishJournal = std::optional<QString>();
    change.retryCount = qint64(0);
    return change;
}

} // namespace

bool resetDownload(Connection& db, qint64 id)
{
    return TableWriter(db).update(tablesOf(db).downloadQueueTable(), resetChange(), QStringLiteral("id = ?"), {id}) == 1;
}

int retryFailedDownloads(Connection& db)
{
    return TableWriter(db).update(tablesOf(db).downloadQueueTable(), resetChange(), QStringLiteral("status = 'failed'"));
}

std::optional<CachedTracksTableData> completeDownload(Connection& db, qint64 id, const QString& songId,
                                                      const DownloadFinishJournal& published, const QDateTime& now)
{
    JoinedTransaction own(db);
    std::optional<CachedTracksTableData> previous = cachedTrackOf(db, songId);
    CachedTracksTableCompanion track = CachedTracksTableCompanion::insert(
        songId, published.path, published.size, published.format, now, CacheType::permanent, DownloadStatus::complete);
    track.bitRate = published.bitRate;
    TableWriter(db).upsert(tablesOf(db).cachedTracksTable(), track);
    CachedStatement remove = db.cached(QStringLiteral("DELETE FROM download_queue WHERE id = ?"));
    remove->bindInt64(1, id);
    remove->run();
    own.commit();
    return previous;
}

int remapDownloadSong(Connection& db, const QString& oldId, const QString& newId)
{
    if (oldId == newId) {
        return 0;
    }
    JoinedTransaction own(db);
    CachedStatement taken = db.cached(QStringLiteral("SELECT count(*) FROM download_queue WHERE song_id = ?"));
    taken->bindText(1, newId);
    taken->step();
    const bool newIdHasRow = taken->columnInt64(0) > 0;
    CachedStatement statement = db.cached(newIdHasRow ? QStringLiteral("DELETE FROM download_queue WHERE song_id = ?")
                                                 : QStringLiteral("UPDATE download_queue SET song_id = ? WHERE song_id = ?"));
    int index = 1;
    if (!newIdHasRow) {
        statement->bindText(index++, newId);
    }
    statement->bindText(index, oldId);
    statement->run();
    const int moved = newIdHasRow ? 0 : db.changes();
    own.commit();
    return moved;
}

bool completeCheckedDownload(Connection& db, qint64 id, const QString& songId, const DownloadFinishJournal& published,
                             const FileStamp& hashed, const QDateTime& now)
{
    JoinedTransaction own(db);
    // The hash was taken before the transaction, so that no other write
    // waits behind it; what is registered must still be that file.
    if (fileStampOf(published.path) != hashed) {
        return false;
    }
    DownloadFinishJournal registered = published;
    registered.size = hashed.size;
    completeDownload(db, id, songId, registered, now);
    own.commit();
    return true;
}

bool markFinishConflict(Connection& db, qint64 id, const QString& storedJournal)
{
    DownloadQueueTableCompanion change;
    change.status = DownloadStatus::queued;
    change.finishJournal = std::optional<QString>(conflictJournalOf(storedJournal));
    return TableWriter(db).update(tablesOf(db).downloadQueueTable(), change, QStringLiteral("id = ?"), {id}) == 1;
}

} // namespace tarlo
