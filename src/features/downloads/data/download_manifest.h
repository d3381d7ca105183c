#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace tarlo {

class Connection;

inline constexpr const char* kManifestFileName = ".tarlo-downloads.sqlite";

// One file of a download folder as its manifest records it.
struct ManifestRecord {
    QString relativePath;
    QString songId;
    QString profileFingerprint;
    qint64 fileSize = 0;
    QString format;
    QDateTime updatedAt;
    bool operator==(const ManifestRecord&) const = default;
};

// The manifest of a folder (created with the folder when missing), opened
// on its own connection with a rollback journal.
std::unique_ptr<Connection> openManifest(const QString& folder);
std::unique_ptr<Connection> openManifestFile(const QString& file);
QHash<QString, ManifestRecord> readManifest(Connection& manifest);
// Also removes rows that name the same file with backslashes (a scan of the
// table, skipped when the caller knows no row holds one).
void upsertManifestRecord(Connection& manifest, const ManifestRecord& record, bool mayHoldBackslashes = true);
bool manifestHoldsBackslashes(Connection& manifest);
// All records in one transaction: either all are written or none.
void writeManifestRecords(const QString& folder, const QList<ManifestRecord>& records);

// The manifest's own files (its journal and WAL companions included) and
// files being written: never audio, never swept.
bool isManifestOrWritingFile(const QString& path);

} // namespace tarlo
