#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

namespace tarlo {

inline constexpr char kDatabaseFileName[] = "tarlo.sqlite.sqlite";
inline constexpr char kPartialCopySuffix[] = ".tarlo-part";
inline constexpr char kOrphanedSuffix[] = ".orphaned";
inline constexpr char kDamageMarkerSuffix[] = ".damage";

// Sidecars in the order they are handled; "" is the main file, last.
QStringList databaseSidecarSuffixes();

// Where the database lives and how the file operations are done. Every
// member has a platform default; tests replace the directories and the
// operations. File operations report failures as FileSystemException.
struct DatabaseFileLocationOptions {
    std::optional<bool> useSupportDirectory;
    std::function<QString()> readApplicationSupportDirectory;
    std::function<QString()> readApplicationDocumentsDirectory;
    std::function<void(const QString& file, const QString& newPath)> renameFile;
    std::function<void(const QString& file, const QString& newPath)> copyFile;
    std::function<void(const QString& file)> deleteFile;
};

// Finds the database file, moving it (with its sidecars) from the legacy
// documents location into the application support directory first. The
// move survives a crash at any point; when it fails, what was moved is put
// back and the legacy file is used for this process. With no legacy
// database to use, it fails with DataFolderUnusableException instead: a new
// database is only ever made in the support directory. The file work, and
// the options' functions with it, run on a pool thread.
QCoro::Task<QString> resolveDatabaseFile(DatabaseFileLocationOptions options = {});
// The same, done at once on the calling thread.
QString resolveDatabaseFileNow(const DatabaseFileLocationOptions& options = {});

// The first n from `from` on for which the numbered name (the base for 0,
// else base + "." + n) and that name followed by each extra are all free.
std::pair<int, QString> findFreeNumberedPath(const QString& basePath, const QStringList& extras = {}, int from = 0);

// True when there is any entity (file, directory, link, even a dangling one).
bool entityExists(const QString& path);

// True when the first 16 bytes are not the SQLite header (shorter files
// included); false when they are, or when the file cannot be read.
bool hasForeignHeader(const QString& path);

// The parent of the documents directory on iOS; nothing elsewhere.
std::optional<QString> iosContainerHome(std::optional<bool> isIOS = std::nullopt,
                                        const std::function<QString()>& readDocuments = {});

QString databaseDamageMarkerFile(const QString& databaseFile);
bool databaseDamageMarkerExists(const QString& databaseFile);

} // namespace tarlo
