/*
 * Keeps a SQLite table in a download folder with one row for each relative path. openManifest
 * makes sure the folder exists and leaves the rest to openManifestFile, which returns a connection
 * with its lock wait, journal mode and table already set up. The read and upsert functions work on
 * such a connection, while writeManifestRecords opens its own and wraps a whole batch in one
 * transaction.
 */
#include "features/downloads/data/download_manifest.h"

#include "common/file_system_exception.h"
#include "database/sqlite/connection.h"

#include <QDir>
#include <QFileInfo>

namespace tarlo {

namespace {

// The primary key on relative_path is what the upsert's ON CONFLICT clause depends on. IF NOT
// EXISTS lets every opening run this statement.
constexpr char kCreateSql[] =
    "CREATE TABLE IF NOT EXISTS download_records ( relative_path TEXT PRIMARY KEY, song_id TEXT NOT NULL, "
    "profile_fingerprint TEXT NOT NULL, file_size INTEGER NOT NULL, format TEXT NOT NULL, updated_at INTEGER NOT NULL)";

} // namespace

std::unique_ptr<Connection> openManifestFile(const QString& file)
{
    auto connection = Connection::open(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
    // Finished downloads are recorded from a pool thread while the event
    // loop may read or write the same file: wait for the other's lock.
    connection->execute(QStringLiteral("PRAGMA busy_timeout=10000;"));
    // Runs after the timeout is set, because changing the journal mode can itself need a lock. It
    // also converts a file that was left in WAL mode.
    connection->execute(QStringLiteral("PRAGMA journal_mode=DELETE;"));
    connection->execute(QString::fromLatin1(kCreateSql));
    return connection;
}

std::unique_ptr<Connection> openManifest(const QString& folder)
{
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        throw FileSystemException(QStringLiteral("Could not create the download folder."), folder);
    }
    return openManifestFile(QDir(folder).filePath(QString::fromLatin1(kManifestFileName)));
}

QHash<QString, ManifestRecord> readManifest(Connection& manifest)
{
    QHash<QString, ManifestRecord> records;
    Statement statement = manifest.prepare(QStringLiteral(
        "SELECT relative_path, song_id, profile_fingerprint, file_size, format, updated_at FROM download_records "
        "ORDER BY relative_path"));
    while (statement.step() == StepResult::Row) {
        ManifestRecord record;
        record.relativePath = statement.columnText(0);
        record.songId = statement.columnText(1);
        record.profileFingerprint = statement.columnText(2);
        record.fileSize = statement.columnInt64(3);
        record.format = statement.columnText(4);
        // The column holds milliseconds since the epoch, as upsertManifestRecord writes them;
        // changing the unit on one side alone would shift every stored time.
        record.updatedAt = QDateTime::fromMSecsSinceEpoch(statement.columnInt64(5));
        records.insert(record.relativePath, record);
    }
    return records;
}

void upsertManifestRecord(Connection& manifest, const ManifestRecord& record, bool mayHoldBackslashes)
{
    if (mayHoldBackslashes) {
        // For the new path "A/b.mp3" a stored "A\b.mp3" becomes equal after the replace and is
        // deleted. The first condition spares the row with the exact path, which the upsert then
        // updates in place.
        CachedStatement clean = manifest.cached(
        QStringLiteral("DELETE FROM download_records WHERE relative_path <> ?1 AND replace(relative_path, '\\', '/') = ?1"));
        clean->bindText(1, record.relativePath);
        clean->run();
    }
    CachedStatement upsert = manifest.cached(QStringLiteral(
        "INSERT INTO download_records(relative_path, song_id, profile_fingerprint, file_size, format, updated_at) "
        "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(relative_path) DO UPDATE SET song_id=excluded.song_id, "
        "profile_fingerprint=excluded.profile_fingerprint, file_size=excluded.file_size, format=excluded.format, "
        "updated_at=excluded.updated_at"));
    // Parameters count from 1 and must follow the column list of the INSERT, whereas the result
    // columns in readManifest count from 0.
    upsert->bindText(1, record.relativePath);
    upsert->bindText(2, record.songId);
    upsert->bindText(3, record.profileFingerprint);
    upsert->bindInt64(4, record.fileSize);
    upsert->bindText(5, record.format);
    upsert->bindInt64(6, record.updatedAt.toMSecsSinceEpoch());
    upsert->run();
}

bool manifestHoldsBackslashes(Connection& manifest)
{
    CachedStatement any = manifest.cached(
        QStringLiteral("SELECT EXISTS (SELECT 1 FROM download_records WHERE instr(relative_path, '\\') > 0)"));
    // EXISTS yields one row holding 0 or 1, so the value decides, not the presence of a row.
    return any->step() == StepResult::Row && any->columnInt64(0) != 0;
}

void writeManifestRecords(const QString& folder, const QList<ManifestRecord>& records)
{
    auto manifest = openManifest(folder);
    try {
        manifest->execute(QStringLiteral("BEGIN"));
        // The clean-up scans the whole table; with no backslash anywhere
        // there is nothing for it to find.
        bool backslashes = manifestHoldsBackslashes(*manifest);
        for (const ManifestRecord& record : records) {
            // The flag stays on once a record brings a backslash, since that row is now in the
            // table: after "a\x", a later "a/x" in the same batch must still replace it.
            backslashes = backslashes || record.relativePath.contains(QLatin1Char('\\'));
            upsertManifestRecord(*manifest, record, backslashes);
        }
        manifest->execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // SQLite ends the transaction by itself on some errors, and BEGIN may have failed. A
        // ROLLBACK would then throw and hide the first error.
        if (manifest->inTransaction()) {
            manifest->execute(QStringLiteral("ROLLBACK"));
        }
        throw;
    }
}

bool isManifestOrWritingFile(const QString& path)
{
    // Takes the part after the last slash, or the whole text without one. The names below repeat
    // kManifestFileName, so they must change together with it.
    const QString name = path.section(QLatin1Char('/'), -1);
    return name == QLatin1String(".tarlo-downloads.sqlite") || name == QLatin1String(".tarlo-downloads.sqlite-wal")
           || name == QLatin1String(".tarlo-downloads.sqlite-shm") || name == QLatin1String(".tarlo-downloads.sqlite-journal")
           || name.endsWith(QLatin1String(".tarlo-writing"));
}

} // namespace tarlo
