/*
 * Carries equalizer presets to and from files. Export derives a file name from the preset's name,
 * renders the preset as JSON and commits it to disk in one step. Import runs the bounded read and
 * the parser as one job on a worker, so neither holds up the calling thread; the file's own name
 * goes to the parser along with the bytes. Nothing is kept between calls.
 */
#include "features/equalizer/data/eq_preset_files.h"

#include "common/file_system_exception.h"
#include "common/on_worker.h"
#include "features/downloads/data/permanent_download_path_resolver.h"

#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

namespace {

QString safeFileNameSegment(const QString& name)
{
    // The reserved check looks at the cleaned text, because that is what would reach the disk.
    const QString safe = PermanentDownloadPathResolver::sanitizeNamePart(name);
    return PermanentDownloadPathResolver::isReservedName(safe) ? QStringLiteral("_") + safe : safe;
}

// Closes the descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

QString eqExportFileName(const EqPreset& preset)
{
    QString segment = safeFileNameSegment(preset.name);
    if (segment.isEmpty()) {
        segment = safeFileNameSegment(QStringLiteral("Imported profile"));
    }
    return segment + QString::fromLatin1(kEqPresetFileSuffix);
}

QByteArray eqExportBytes(const EqPreset& preset) { return QByteArray::fromStdString(dumpOrderedJsonUtf8(preset.toJson(), 2)); }

QString writeEqPresetFile(QString path, const EqPreset& preset)
{
    // The match ignores case, so "mix.TARLO-EQ.JSON" stays as it is, while "mix.json" becomes
    // "mix.json.tarlo-eq.json". Callers need the returned path, as it may differ from theirs.
    if (!path.endsWith(QLatin1String(kEqPresetFileSuffix), Qt::CaseInsensitive)) {
        path += QLatin1String(kEqPresetFileSuffix);
    }
    const QByteArray bytes = eqExportBytes(preset);
    QSaveFile file(path);
    // A short write counts as a failure. Without a successful commit QSaveFile drops its temporary
    // file, so a file already at the path keeps its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        throw FileSystemException(QStringLiteral("The preset file could not be written: ") + file.errorString(), path);
    }
    return path;
}

QString eqImportNameFromFile(const QString& fileName)
{
    // At most one ending goes: "a.json.txt" becomes "a.json".
    for (const QLatin1String suffix : {QLatin1String(".txt"), QLatin1String(".json")}) {
        if (fileName.endsWith(suffix, Qt::CaseInsensitive)) {
            return fileName.left(fileName.size() - suffix.size());
        }
    }
    return fileName;
}

QByteArray readEqImportFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // Non-blocking open: opening a FIFO without a writer must not wait.
    Descriptor file{::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0) {
        throw FileSystemException(QStringLiteral("The preset file could not be opened."), path, OsError::fromCode(errno));
    }
    struct stat info {};
    // Asks the open descriptor, not the path, so the file checked here is the one read below even
    // if the path is replaced meanwhile.
    if (::fstat(file.fd, &info) != 0) {
        throw FileSystemException(QStringLiteral("The preset file could not be read."), path, OsError::fromCode(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw FileSystemException(QStringLiteral("The preset is not a regular file."), path);
    }
    if (info.st_size > kEqImportByteLimit) {
        throw EqImportException(EqImportErrorCode::tooLarge);
    }
    // The size may have changed since: read one byte past the limit at most.
    QByteArray bytes(kEqImportByteLimit + 1, Qt::Uninitialized);
    qsizetype got = 0;
    // read() may return less than asked, so the loop runs until the end of the file or a full
    // buffer.
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw FileSystemException(QStringLiteral("The preset file could not be read."), path, OsError::fromCode(errno));
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    // A full buffer means limit + 1 bytes arrived; a file of exactly the limit passes.
    if (got > kEqImportByteLimit) {
        throw EqImportException(EqImportErrorCode::tooLarge);
    }
    bytes.truncate(got);
    return bytes;
}

QCoro::Task<EqImportResult> importEqPresetFile(QString path)
{
    auto read = [path] {
        const QByteArray bytes = readEqImportFile(path);
        return EqImportParser{}.parseBytes(bytes, eqImportNameFromFile(QFileInfo(path).fileName()));
    };
    co_return co_await onWorker(std::move(read));
}

} // namespace tarlo
