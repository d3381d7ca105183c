#pragma once

#include "database/tables/cached_tracks_table.h"
#include "database/tables/download_queue_table.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

class Connection;

// The enumerations' values in declaration order, stored words and text forms
// ("DownloadStatus.queued").
QList<DownloadStatus> downloadStatusValues();
QString downloadStatusName(DownloadStatus status);
QString downloadStatusText(DownloadStatus status);
QList<DownloadFailureReason> downloadFailureReasonValues();
QString downloadFailureReasonName(DownloadFailureReason reason);
QString downloadFailureReasonText(DownloadFailureReason reason);

inline constexpr char kDownloadPartSuffix[] = ".tarlo-part";
inline constexpr qint64 kMaxDownloadRetries = 3;

// What a failure of a reason does to its row.
enum class DownloadFailureHandling { giveUp, retry, hold };
DownloadFailureHandling downloadFailureHandling(DownloadFailureReason reason);

struct DownloadFailure {
    DownloadFailureReason reason = DownloadFailureReason::unknown;
    QString detail;
    bool operator==(const DownloadFailure&) const = default;
};
// 404/410 not found, 401/403 permission, 500 and above server error, any
// other status unknown; the detail is "HTTP <status>".
DownloadFailure downloadFailureForHttpStatus(int httpStatus);
// "Empty file" without an announced length, else "<received> / <announced> bytes".
QString truncatedDownloadDetail(qint64 receivedBytes, std::optional<qint64> announcedBytes);

// The row's status and retry count after a failure. Offline (or while the
// connection is being re-evaluated) a retryable failure spends no retry.
struct DownloadFailureOutcome {
    DownloadStatus status = DownloadStatus::queued;
    qint64 retryCount = 0;
    bool operator==(const DownloadFailureOutcome&) const = default;
};
DownloadFailureOutcome downloadFailureOutcome(DownloadFailureReason reason, qint64 retryCount, bool online);

// Progress is written at most every half second and only once it has grown
// by 0.01, and always when it reaches 1.0.
bool shouldWriteDownloadProgress(double lastWritten, qint64 msSinceLastWrite, double progress);

// ---- The finish journal ----

enum class DownloadJournalPhase { transferring, verified, published, conflict };

// The JSON journal of a row's transfer and finishing steps. Written compact,
// keys in a fixed order per phase.
struct DownloadFinishJournal {
    DownloadJournalPhase phase = DownloadJournalPhase::transferring;
    // Absolute destination path (not in a transferring journal).
    QString path;
    // The temporary file, destination + ".tarlo-part".
    QString partPath;
    qint64 size = 0;
    QString sha256;
    QString format;
    std::optional<qint64> bitRate;
    // The path the file was published under; none before the publication.
    std::optional<QString> publicationLocator;

    static DownloadFinishJournal transferring(const QString& partPath);
    static DownloadFinishJournal verified(const QString& path, const QString& partPath, qint64 size,
                                          const QString& sha256, const QString& format,
                                          std::optional<qint64> bitRate);
    // The published form of a verified journal, describing the published
    // file, with the destination as its publication locator.
    DownloadFinishJournal publishedAs(qint64 publishedSize, const QString& publishedSha256) const;

    QString toJson() const;
    // None for text that is no journal object of a known phase.
    static std::optional<DownloadFinishJournal> parse(const QString& text);
    bool operator==(const DownloadFinishJournal&) const = default;
};

// The stored journal with only "phase" replaced by "conflict".
QString conflictJournalOf(const QString& storedJournal);

// Lower-case hexadecimal SHA-256 of a file's content, or none when it cannot be read.
std::optional<QString> fileSha256(const QString& path);

// What a file looked like when it was read: its length and the time of its
// last change (nanoseconds since 1970).
struct FileStamp {
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// None when nothing readable is at the path.
std::optional<FileStamp> fileStampOf(const QString& path);

enum class PublishResult { published, conflict, failed };
// Moves the verified part file to its destination. An existing destination
// is never replaced: a file this row did not create stays as it is and the
// result is conflict. `rename` moves a file and never replaces one.
bool renameKeepingTarget(const QString& from, const QString& to);
PublishResult publishPartFile(const DownloadFinishJournal& verified,
                              const std::function<bool(const QString&, const QString&)>& rename = renameKeepingTarget);

// ---- Statements ----

struct DownloadRequest {
    QString songId = {};
    std::optional<QString> quality = {};
    std::optional<QString> format = {};
    std::optional<QString> albumId = {};
    std::optional<QString> playlistId = {};
    bool operator==(const DownloadRequest&) const = default;
};

// Queues the songs that have no "queued" or "downloading" row; their "failed"
// rows are deleted first. One transaction; returns the new row ids.
QList<qint64> enqueueDownloads(Connection& db, const QList<DownloadRequest>& requests, const QDateTime& now);

// Queue order: priority descending, then added_at, then id.
QList<DownloadQueueTableData> downloadQueue(Connection& db);
QList<DownloadQueueTableData> queuedDownloads(Connection& db);
// Every column of the queued rows in queue order, as one text: equal texts,
// equal rows.
QString queuedDownloadsText(Connection& db);
// At most `limit` queued rows in queue order, from the one after `after`.
QList<DownloadQueueTableData> queuedDownloadsPage(Connection& db, int limit,
                                                  const std::optional<DownloadQueueTableData>& after);
std::optional<DownloadQueueTableData> downloadRow(Connection& db, qint64 id);

// "downloading" also clears the failure reason and detail; other statuses keep them.
bool setDownloadStatus(Connection& db, qint64 id, DownloadStatus status);
bool writeDownloadProgress(Connection& db, qint64 id, double progress);
bool writeFinishJournal(Connection& db, qint64 id, const DownloadFinishJournal& journal);
// Status, progress 0.0, reason, redacted detail and journal NULL together.
// Returns the outcome, or none when there is no such row.
std::optional<DownloadFailureOutcome> recordDownloadFailure(Connection& db, qint64 id, const DownloadFailure& failure,
                                                            bool online);
// The download folder has a problem: every queued row waits with its reason.
int holdQueuedDownloads(Connection& db, const DownloadFailure& failure);
// A permanent download whose file has gone: its cached-track row is deleted
// and, unless the server deleted the song or the queue holds a row for it,
// the song is queued again in the stored format and bit rate; one
// transaction. True when a row was queued.
bool requeueMissingPermanentFile(Connection& db, const QString& songId, const std::optional<QString>& format,
                                 std::optional<qint64> bitRate, const QDateTime& now);
// Back to a fresh "queued" row: progress 0.0, no reason, detail or journal, no retries.
bool resetDownload(Connection& db, qint64 id);
int retryFailedDownloads(Connection& db);
// The permanent cached-track row is written and the queue row deleted,
// together. Returns the song's cached-track row as it was before, if any.
std::optional<CachedTracksTableData> completeDownload(Connection& db, qint64 id, const QString& songId,
                                                      const DownloadFinishJournal& published, const QDateTime& now);

// A finish whose file recovery hashed outside the transaction: only when the
// file is still the one hashed (same length and modification time) are the
// permanent row written and the queue row deleted, together. False, with
// nothing written, when the file changed or went meanwhile.
bool completeCheckedDownload(Connection& db, qint64 id, const QString& songId, const DownloadFinishJournal& published,
                             const FileStamp& hashed, const QDateTime& now);
// A file at a finished journal's destination that is not the one it
// describes: the row waits as "queued", its stored journal with "phase"
// set to "conflict" and all else kept. The file is not touched.
bool markFinishConflict(Connection& db, qint64 id, const QString& storedJournal);

// A song's id changed on the server: its rows take the new id, or are
// deleted when the new id already has a row. Returns the rows moved.
int remapDownloadSong(Connection& db, const QString& oldId, const QString& newId);


} // namespace tarlo
