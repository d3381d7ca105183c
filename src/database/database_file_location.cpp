/*
 * Picks the path of the database file and, where the support directory is in use, first moves an
 * older database there from the documents directory. The resolution goes in a fixed order: damage
 * marker, leftover partial copies, existing target, then the move, with a rollback list to undo
 * it. Progress is not recorded anywhere; a run reads it from which files exist, so the main file
 * must move after its sidecars. Renames, copies and deletes go through the options, while
 * existence, size and content checks read the disk directly.
 */
#include "database/database_file_location.h"

#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "common/on_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>
#include <vector>

namespace tarlo {

namespace {

// Bytes read from each file per step of sameContents, which keeps memory use bounded however large
// the database is.
constexpr qint64 kCompareChunk = 1048576;
constexpr char kSqliteHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

[[noreturn]] void failFs(const QString& what, const QString& path, const std::error_code& code)
{
    // Only the message text of the code is kept, with no OsError attached, so
    // supportDirectoryProblem reports such an error as a plain failure.
    throw FileSystemException(what + QStringLiteral(": ") + QString::fromStdString(code.message()), path);
}

void plainRename(const QString& file, const QString& newPath)
{
    std::error_code code;
    // The error_code overload does not throw on a file system error, which lets the failure leave
    // as a FileSystemException. moveFile catches exactly that type to fall back to copying.
    std::filesystem::rename(fsPath(file), fsPath(newPath), code);
    if (code) {
        failFs(QStringLiteral("Cannot rename file"), file, code);
    }
}

void plainCopy(const QString& file, const QString& newPath)
{
    std::error_code code;
    std::filesystem::copy_file(fsPath(file), fsPath(newPath), std::filesystem::copy_options::overwrite_existing, code);
    if (code) {
        failFs(QStringLiteral("Cannot copy file"), file, code);
    }
}

void plainDelete(const QString& file)
{
    std::error_code code;
    // Removing a file that is not there sets no error, so deleting twice is not a failure.
    std::filesystem::remove(fsPath(file), code);
    if (code) {
        failFs(QStringLiteral("Cannot delete file"), file, code);
    }
}

// Turns an empty answer into an exception, because QDir would take an empty path as the current
// directory. The function must be set; withDefaults sees to that.
QString requireDirectory(const std::function<QString()>& read, const char* what)
{
    const QString dir = read();
    if (dir.isEmpty()) {
        throw FileSystemException(QStringLiteral("No %1 directory").arg(QLatin1String(what)));
    }
    return dir;
}

qint64 fileLength(const QString& path)
{
    std::error_code code;
    const auto size = std::filesystem::file_size(fsPath(path), code);
    if (code) {
        failFs(QStringLiteral("Cannot read file size"), path, code);
    }
    return static_cast<qint64>(size);
}

bool sameContents(const QString& a, const QString& b)
{
    // Different lengths settle the answer without reading either file.
    if (fileLength(a) != fileLength(b)) {
        return false;
    }
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly)) {
        throw FileSystemException(QStringLiteral("Cannot open file: ") + first.errorString(), a);
    }
    if (!second.open(QIODevice::ReadOnly)) {
        throw FileSystemException(QStringLiteral("Cannot open file: ") + second.errorString(), b);
    }
    for (;;) {
        const QByteArray left = first.read(kCompareChunk);
        const QByteArray right = second.read(kCompareChunk);
        if (first.error() != QFileDevice::NoError || second.error() != QFileDevice::NoError) {
            throw FileSystemException(QStringLiteral("Cannot read file"), a);
        }
        if (left != right) {
            return false;
        }
        // Both chunks are equal here, so one empty chunk means both files ended. Two equal files
        // of 2500000 bytes give chunks of 1048576, 1048576 and 402848 bytes, then an empty pair
        // and true.
        if (left.isEmpty()) {
            return true;
        }
    }
}

// Clean-up that may fail: the error is logged and the resolution goes on.
void deleteWhenPresent(const QString& path, const DatabaseFileLocationOptions& ops)
{
    try {
        if (entityExists(path)) {
            ops.deleteFile(path);
        }
    } catch (const std::exception& e) {
        AppLogger::warning(QStringLiteral("Could not delete %1: %2").arg(QFileInfo(path).fileName(),
                                                                          QString::fromUtf8(e.what())));
    }
}

// Moves source to destination; true when it had to copy (the source is then
// still there and must be deleted later).
bool moveFile(const QString& source, const QString& destination, const DatabaseFileLocationOptions& ops,
              const std::function<void()>& copyStarted)
{
    try {
        // A rename leaves no source behind, hence false. Only FileSystemException leads to the
        // copy below; another exception type from a replaced operation passes straight to the
        // caller.
        ops.renameFile(source, destination);
        return false;
    } catch (const FileSystemException&) {
        // Different file systems, most likely: copy, check, then rename.
    }
    if (copyStarted) {
        copyStarted();
    }
    // The copy grows under a separate name beside the destination. An interrupted copy therefore
    // never appears under the destination name, where a later run would take it for a finished
    // file.
    const QString partial = destination + QLatin1String(kPartialCopySuffix);
    try {
        ops.copyFile(source, partial);
        // Compares sizes only, not contents. Throwing inside the try block also removes the
        // partial file.
        if (fileLength(source) != fileLength(partial)) {
            throw FileSystemException(QStringLiteral("Database migration copy size mismatch"));
        }
        ops.renameFile(partial, destination);
    } catch (...) {
        if (entityExists(partial)) {
            try {
                ops.deleteFile(partial);
            } catch (...) {
                // The next resolution removes the leftover.
            }
        }
        // The caller gets the first error, even when deleting the partial file failed as well.
        throw;
    }
    return true;
}

// Renames sidecars whose main file is gone instead of deleting them, so their contents are kept.
// Each has its own try block, and one failure does not stop the others.
void setAsideLoneSidecars(const QString& legacy, const DatabaseFileLocationOptions& ops)
{
    int count = 0;
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        const QString sidecar = legacy + suffix;
        if (!entityExists(sidecar)) {
            continue;
        }
        try {
            // With "-wal.orphaned" already taken, the sidecar becomes "-wal.orphaned.1". An
            // earlier set-aside file is not overwritten.
            const auto [n, name] = findFreeNumberedPath(sidecar + QLatin1String(kOrphanedSuffix));
            ops.renameFile(sidecar, name);
            ++count;
        } catch (...) {
            AppLogger::warning(QStringLiteral("Could not set aside legacy database sidecar %1: %2")
                                   .arg(suffix, typeNameOf(std::current_exception())));
        }
    }
    if (count > 0) {
        AppLogger::warning(
            QStringLiteral("Legacy database sidecars without a main file were set aside as .orphaned: %1").arg(count));
    }
}

DatabaseFileLocationOptions withDefaults(DatabaseFileLocationOptions ops)
{
    // Tests whether the option was given, not its value: an explicit false stays false.
    if (!ops.useSupportDirectory) {
#if defined(Q_OS_LINUX) || defined(Q_OS_WIN) || defined(Q_OS_MACOS) || defined(Q_OS_IOS)
        ops.useSupportDirectory = true;
#else
        ops.useSupportDirectory = false;
#endif
    }
    if (!ops.readApplicationSupportDirectory) {
        ops.readApplicationSupportDirectory = [] { return applicationSupportDirectory(); };
    }
    if (!ops.readApplicationDocumentsDirectory) {
        ops.readApplicationDocumentsDirectory = [] {
            return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        };
    }
    if (!ops.renameFile) {
        ops.renameFile = plainRename;
    }
    if (!ops.copyFile) {
        ops.copyFile = plainCopy;
    }
    if (!ops.deleteFile) {
        ops.deleteFile = plainDelete;
    }
    return ops;
}

// One file of the move, always written in the forward direction, from legacy to support directory.
// The rollback reads it backwards.
struct MoveRecord {
    QString destination;
    QString source;
};

void createDirectory(const QString& dir)
{
    std::error_code code;
    std::filesystem::create_directories(fsPath(dir), code);
    if (code) {
        // Unlike failFs, this attaches the system error code, from which supportDirectoryProblem
        // derives a specific fault.
        throw FileSystemException(QStringLiteral("Cannot create directory"), dir, OsError::fromCode(code.value()));
    }
}

// What kept the support directory from being used.
DataFolderProblem supportDirectoryProblem(const QString& supportDir, const std::exception_ptr& error)
{
    // The directory is still empty when looking it up was the step that failed, so there is no
    // path to report.
    if (supportDir.isEmpty()) {
        return DataFolderProblem{DataFolderFault::unknown, QString(), std::nullopt};
    }
    try {
        std::rethrow_exception(error);
    } catch (const FileSystemException& e) {
        if (e.osError()) {
            return DataFolderProblem{dataFolderFaultOf(e.osError()->code), supportDir, e.osError()};
        }
    } catch (...) {
    }
    return DataFolderProblem{DataFolderFault::failed, supportDir, std::nullopt};
}

} // namespace

QStringList databaseSidecarSuffixes()
{
    return {QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal"), QString()};
}

QString resolveDatabaseFileNow(const DatabaseFileLocationOptions& given)
{
    const DatabaseFileLocationOptions ops = withDefaults(given);
    const QString fileName = QLatin1String(kDatabaseFileName);

    if (!*ops.useSupportDirectory) {
        return QDir(requireDirectory(ops.readApplicationDocumentsDirectory, "documents")).filePath(fileName);
    }
    // Read outside the try block: without a documents directory there is neither a source nor a
    // fallback, and the error goes to the caller as it is.
    const QString legacy = QDir(requireDirectory(ops.readApplicationDocumentsDirectory, "documents")).filePath(fileName);

    std::vector<MoveRecord> rollback;
    QString supportDir;
    try {
        supportDir = requireDirectory(ops.readApplicationSupportDirectory, "application support");
        const QString target = QDir(supportDir).filePath(fileName);

        // This check has to stay ahead of the clean-up and the move, which both change files.
        if (databaseDamageMarkerExists(target)) {
            return target; // a repair is pending; touch nothing
        }
        // Partial copies can lie on both sides, since a rollback copies towards the legacy
        // location. Two bases with four suffixes make eight names to check.
        for (const QString& base : {legacy, target}) {
            for (const QString& suffix : databaseSidecarSuffixes()) {
                deleteWhenPresent(base + suffix + QLatin1String(kPartialCopySuffix), ops);
            }
        }
        if (entityExists(target)) {
            if (!entityExists(legacy)) {
                setAsideLoneSidecars(legacy, ops);
            }
            return target; // a legacy database beside it stays untouched
        }
        createDirectory(supportDir);
        if (!entityExists(legacy)) {
            return target;
        }

        std::vector<MoveRecord> pending;
        std::vector<MoveRecord> toDelete;
        // Sorts the files by what an earlier, interrupted run left. For example, "-wal" on both
        // sides was copied but not yet deleted, "-shm" only at the destination was already moved,
        // and the main file only at the source still has to go.
        for (const QString& suffix : databaseSidecarSuffixes()) {
            const MoveRecord record{target + suffix, legacy + suffix};
            const bool sourceExists = entityExists(record.source);
            const bool destinationExists = entityExists(record.destination);
            if (sourceExists && destinationExists) {
                // A differing pair is not added to the rollback list before the throw, so neither
                // of its two files is touched.
                if (!sameContents(record.source, record.destination)) {
                    throw FileSystemException(QStringLiteral("Migration destination already exists"));
                }
                rollback.push_back(record);
                toDelete.push_back(record);
            } else if (destinationExists) {
                rollback.push_back(record);
            } else if (sourceExists) {
                pending.push_back(record);
            }
        }
        // The main file is last in this order. If the process stops before it has moved, the
        // target is missing and the legacy file present, so the next run comes back here and
        // finishes the rest.
        for (const MoveRecord& record : pending) {
            const bool copied = moveFile(record.source, record.destination, ops,
                                         [&rollback, &record] { rollback.push_back(record); });
            if (copied) {
                toDelete.push_back(record);
            } else {
                rollback.push_back(record);
            }
        }
        // Copied sources are deleted only after every file has arrived. Until then the legacy set
        // can be restored just by dropping the copies.
        for (const MoveRecord& record : toDelete) {
            ops.deleteFile(record.source);
        }
        return target;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString typeName = typeNameOf(error);
        // Put back what was moved; an error here ends the resolution.
        for (auto it = rollback.rbegin(); it != rollback.rend(); ++it) {
            if (!entityExists(it->destination)) {
                continue;
            }
            // A renamed file has no source and is moved back. A copied one still has its source,
            // so only the copy is deleted below, as is a destination left over when moving back
            // needed a copy itself.
            if (!entityExists(it->source)) {
                moveFile(it->destination, it->source, ops, {});
            }
            if (entityExists(it->destination)) {
                ops.deleteFile(it->destination);
            }
        }
        // Must be asked after the rollback, which may have just put the legacy file back.
        if (!entityExists(legacy)) {
            // No earlier database to fall back to: a new one is never made
            // in the legacy location.
            throw DataFolderUnusableException(supportDirectoryProblem(supportDir, error));
        }
        AppLogger::warning(QStringLiteral("Database migration failed; using legacy location: ") + typeName);
        return legacy;
    }
}

QCoro::Task<QString> resolveDatabaseFile(DatabaseFileLocationOptions options)
{
    // A move across file systems copies and compares whole files.
    auto resolve = [options = std::move(options)] { return resolveDatabaseFileNow(options); };
    // The job holds the options by value, so it needs no reference to the caller's object while
    // this coroutine is suspended.
    co_return co_await onWorker(std::move(resolve));
}

std::pair<int, QString> findFreeNumberedPath(const QString& basePath, const QStringList& extras, int from)
{
    for (int n = from;; ++n) {
        // With from = 0 and both "db" and "db.1" taken, the result is {2, "db.2"}. A free
        // candidate is still skipped when one of its extras exists.
        const QString candidate = n == 0 ? basePath : basePath + u'.' + QString::number(n);
        bool taken = entityExists(candidate);
        for (qsizetype i = 0; !taken && i < extras.size(); ++i) {
            taken = entityExists(candidate + extras[i]);
        }
        if (!taken) {
            return {n, candidate};
        }
    }
}

bool entityExists(const QString& path)
{
    std::error_code code;
    // symlink_status looks at the link itself and does not follow it, which is why a dangling link
    // counts.
    const auto status = std::filesystem::symlink_status(fsPath(path), code);
    return !code && status.type() != std::filesystem::file_type::not_found;
}

bool hasForeignHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(sizeof kSqliteHeader);
    if (file.error() != QFileDevice::NoError) {
        return false;
    }
    // The size is passed explicitly so that the closing zero byte takes part in the comparison. A
    // shorter file gives a shorter array, which is unequal.
    return head != QByteArray(kSqliteHeader, sizeof kSqliteHeader);
}

// A given isIOS overrides the platform of the build, and readDocuments replaces the system lookup.
std::optional<QString> iosContainerHome(std::optional<bool> isIOS, const std::function<QString()>& readDocuments)
{
#if defined(Q_OS_IOS)
    const bool onIOS = isIOS.value_or(true);
#else
    const bool onIOS = isIOS.value_or(false);
#endif
    if (!onIOS) {
        return std::nullopt;
    }
    const QString documents =
        readDocuments ? readDocuments() : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // For "/home/Documents" this gives "/home"; the path is only cut, not looked up on disk.
    return QFileInfo(documents).absolutePath();
}

QString databaseDamageMarkerFile(const QString& databaseFile)
{
    return databaseFile + QLatin1String(kDamageMarkerSuffix);
}

bool databaseDamageMarkerExists(const QString& databaseFile)
{
    return QFileInfo::exists(databaseDamageMarkerFile(databaseFile));
}

} // namespace tarlo
