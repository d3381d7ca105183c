/*
 * Sets the names from which Qt derives the per-user data folder, and tests whether that folder can
 * really be used. The test runs in steps that each end it on failure: a folder must be named, no
 * file may stand in its way, it must be creatable, and a small file must be writable in it. System
 * error numbers are sorted into a few faults, and the original number is kept beside the fault.
 */
#include "common/application_support.h"

#include "common/app_constants.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace tarlo {

namespace {

constexpr char kWriteCheckFileName[] = ".tarlo-write-check";
// A few pages: a disk without room for them has none for the database either.
constexpr qsizetype kWriteCheckBytes = 16384;

DataFolderProblem problemOf(const QString& folder, int errorNumber)
{
    return DataFolderProblem{dataFolderFaultOf(errorNumber), folder, OsError::fromCode(errorNumber)};
}

// The first existing entity on the way to `folder` that is not a directory.
bool blockedByAFile(const QString& folder)
{
    std::error_code code;
    for (std::filesystem::path path = std::filesystem::path(folder.toStdString()); !path.empty();
         path = path.parent_path()) {
        const auto status = std::filesystem::status(path, code);
        if (!code && status.type() != std::filesystem::file_type::not_found) {
            return status.type() != std::filesystem::file_type::directory;
        }
        // The root is its own parent, so without this check the loop would never end for an
        // absolute path.
        if (path == path.parent_path()) {
            break;
        }
    }
    return false;
}

std::optional<DataFolderProblem> writeAndRemoveCheckFile(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(QLatin1String(kWriteCheckFileName)));
    // O_TRUNC lets a check file left by an interrupted run be used again instead of failing the
    // check.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return problemOf(folder, errno);
    }
    const QByteArray bytes(kWriteCheckBytes, '\0');
    int error = 0;
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A write may take only part of the bytes, so the loop goes on from the count reached. An
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that stops short is a full disk (or file size limit).
            error = n < 0 ? errno : ENOSPC;
            break;
        }
        written += n;
    }
    // Some file systems report a failed write only at close. An earlier write error is kept, as it
    // is the first cause.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    ::unlink(path.constData());
    if (error != 0) {
        return problemOf(folder, error);
    }
    return std::nullopt;
}

} // namespace

void configureApplicationIdentity()
{
    // Qt puts a non-empty organisation name into the data path as an extra folder.
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("tarlo"));
    // What the package information reports: the build's own version.
    QCoreApplication::setApplicationVersion(AppConstants::releaseVersion());
}

void pinLocalTimeZone()
{
    if (qEnvironmentVariableIsEmpty("TZ")) {
        qputenv("TZ", ":/etc/localtime");
    }
}

QString applicationSupportDirectory()
{
    if (qEnvironmentVariableIsEmpty("XDG_DATA_HOME") && qEnvironmentVariableIsEmpty("HOME")) {
        return {};
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

DataFolderFault dataFolderFaultOf(int errorNumber)
{
    switch (errorNumber) {
    case EACCES:
    case EPERM:
    case EROFS:
        return DataFolderFault::readOnly;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return DataFolderFault::full;
    case ENOTDIR:
    // Creating a folder where a file already stands can be reported as EEXIST, so it counts as a
    // file in the way.
    case EEXIST:
        return DataFolderFault::notAFolder;
    default:
        return DataFolderFault::failed;
    }
}

std::optional<DataFolderProblem> checkDataFolder(const QString& folder)
{
    if (folder.isEmpty()) {
        return DataFolderProblem{DataFolderFault::unknown, QString(), std::nullopt};
    }
    // Tested before creation, so that a file in the way is reported as ENOTDIR whatever error the
    // creation would give.
    if (blockedByAFile(folder)) {
        return DataFolderProblem{DataFolderFault::notAFolder, folder, OsError::fromCode(ENOTDIR)};
    }
    std::error_code code;
    // The return value is false for a folder that already exists, so only the error code tells a
    // failure.
    std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), code);
    if (code) {
        return problemOf(folder, code.value());
    }
    // Creation succeeds for an existing folder even when it is read-only or the disk is full; only
    // a real write shows that.
    return writeAndRemoveCheckFile(folder);
}

// The base class is initialised before the member, so it reads the folder and the error before the
// problem is moved from.
DataFolderUnusableException::DataFolderUnusableException(DataFolderProblem problem)
    : FileSystemException(QStringLiteral("Data folder unusable"), problem.folder, problem.osError)
    , problem_(std::move(problem))
{
}

} // namespace tarlo
