/*
 * Decides which folder downloads go to and which file name each song gets inside it.
 * resolveDownloadRoot picks the application's storage or the configured folder, and proves the
 * latter writable with a real write. pathForSong cleans artist and title, builds
 * root/artist/title.ext, checks that the result stays under the root even through symbolic links,
 * and tries suffixed names until one is free. It only chooses a path: neither the file nor the
 * artist folder is created, so the caller has to do that.
 */
#include "features/downloads/data/permanent_download_path_resolver.h"

#include "common/file_system_exception.h"
#include "database/rules/songs_rules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {

namespace {

// Counted in UTF-16 units, while the next limit counts UTF-8 bytes; 120 units can take up to 360
// bytes, so both are needed.
constexpr int kNameUnits = 120;
constexpr int kNameBytes = 255;
constexpr int kClashAttempts = 100;

OsError osErrorOf(int code)
{
    return OsError::fromCode(code);
}

// Cut at a code point so that the text fits `bytes` UTF-8 bytes.
QString fitUtf8(QString text, int bytes)
{
    while (text.toUtf8().size() > bytes && !text.isEmpty()) {
        // Removes one character per round, taking both halves of a surrogate pair together so that
        // no lone half remains.
        qsizetype cut = text.size() - 1;
        if (cut > 0 && text.at(cut).isLowSurrogate() && text.at(cut - 1).isHighSurrogate()) {
            --cut;
        }
        text.truncate(cut);
    }
    return text;
}

QString stripTrailingDotsAndSpaces(QString text)
{
    while (!text.isEmpty() && (text.endsWith(QLatin1Char('.')) || text.endsWith(QLatin1Char(' ')))) {
        text.chop(1);
    }
    return text;
}

// The added slash keeps siblings apart: /music2/a does not lie within /music. The root itself does
// not count as within. This compares text only, so both paths must already be clean.
bool isWithin(const QString& root, const QString& path)
{
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    return path.startsWith(base) && path.size() > base.size();
}

} // namespace

// Compares device and inode after following links, so two spellings or hard links of one file
// match. False when either path cannot be examined.
bool isSameFile(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    if (::stat(QFile::encodeName(a).constData(), &first) != 0 || ::stat(QFile::encodeName(b).constData(), &second) != 0) {
        return false;
    }
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Uses lstat, so a dangling symbolic link still counts as an occupied name.
bool entryExists(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Also works for paths that do not exist yet: it climbs to the nearest existing ancestor, resolves
// the links there and appends the missing parts again. For /a/X/b.flac with only /a present, /a is
// resolved and X/b.flac added back.
std::optional<QString> canonicalPathOf(const QString& path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    while (!QFileInfo::exists(existing)) {
        const QFileInfo info(existing);
        const QString parent = info.absolutePath();
        // The top has been reached without finding anything that exists.
        if (parent == existing) {
            return std::nullopt;
        }
        rest.prepend(info.fileName());
        existing = parent;
    }
    const QString canonical = QFileInfo(existing).canonicalFilePath();
    if (canonical.isEmpty()) {
        return std::nullopt;
    }
    return rest.isEmpty() ? canonical : QDir::cleanPath(canonical + QLatin1Char('/') + rest.join(QLatin1Char('/')));
}

void deleteIfExists(const std::optional<QString>& file)
{
    // Goes through entryExists so that a dangling link is removed too. The result of the removal
    // is not reported.
    if (file && entryExists(*file)) {
        QFile::remove(*file);
    }
}

PermanentDownloadPathResolver::PermanentDownloadPathResolver(BoolGetter customDownloadFolderEnabled,
                                                             TextGetter customDownloadFolderPath,
                                                             DirectoryGetter supportDirectory)
    : enabled_(std::move(customDownloadFolderEnabled))
    , path_(std::move(customDownloadFolderPath))
    , supportDirectory_(std::move(supportDirectory))
{
}

QString PermanentDownloadPathResolver::applicationStorageRoot() const
{
    const QString root = QDir::cleanPath(supportDirectory_() + QStringLiteral("/permanent/audio"));
    if (!QFileInfo(root).isDir() && !QDir().mkpath(root)) {
        throw FileSystemException(QStringLiteral("Could not create the download folder."), root, osErrorOf(errno));
    }
    // A new root would be excluded from backups here; nothing to do on this platform.
    return root;
}

// Arguments override the stored settings. For the path, an absent outer optional means "use the
// setting", while a present one holding nothing means "no folder chosen" and ends in the unset
// error.
QString PermanentDownloadPathResolver::resolveDownloadRoot(std::optional<bool> customDownloadFolderEnabled,
                                                           std::optional<std::optional<QString>> customDownloadFolderPath) const
{
    const bool enabled = customDownloadFolderEnabled ? *customDownloadFolderEnabled : (enabled_ && enabled_());
    if (!enabled) {
        return applicationStorageRoot();
    }
    const std::optional<QString> configured = customDownloadFolderPath ? *customDownloadFolderPath
                                                                       : (path_ ? path_() : std::nullopt);
    const QString path = configured.value_or(QString()).trimmed();
    // With the custom folder enabled, an empty or missing path is an error and never falls back to
    // the application's storage.
    if (path.isEmpty()) {
        throw DownloadFolderUnavailableException(DownloadFolderProblem::unset);
    }
    if (!QFileInfo(path).isDir()) {
        throw DownloadFolderUnavailableException(DownloadFolderProblem::missing);
    }
    try {
        probeWritableRoot(path);
    } catch (const DownloadFolderUnavailableException&) {
        throw;
    } catch (const FileSystemException& error) {
        // Keeps the system error of the failed probe, so the caller can still tell why the folder
        // was refused.
        throw DownloadFolderUnavailableException(DownloadFolderProblem::inaccessible, error.osError());
    }
    return QDir::cleanPath(path);
}

void PermanentDownloadPathResolver::probeWritableRoot(const QString& directory)
{
    // mkdtemp replaces the X characters in place, so this buffer holds the real directory name
    // afterwards.
    QByteArray pattern = QFile::encodeName(QDir::cleanPath(directory) + QStringLiteral("/.tarlo-write-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw FileSystemException(QStringLiteral("The folder cannot be written."), directory, osErrorOf(errno));
    }
    const QString probeDir = QFile::decodeName(pattern);
    // Remembered instead of thrown at once, so that the probe directory is removed on failure as
    // well.
    int failure = 0;
    const QByteArray probe = pattern + "/probe";
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        failure = errno;
    } else {
        const char zero = 0;
        // The flush brings out errors that a buffered write alone may not report.
        if (::write(fd, &zero, 1) != 1 || ::fsync(fd) != 0) {
            failure = errno != 0 ? errno : EIO;
        }
        ::close(fd);
    }
    QDir(probeDir).removeRecursively();
    if (failure != 0) {
        throw FileSystemException(QStringLiteral("The folder cannot be written."), directory, osErrorOf(failure));
    }
}

// The order matters: forbidden characters go first, so a tab becomes an underscore and not a
// space, and trailing dots go last, because the cut can expose new ones. "AC/DC  Live. " becomes
// "AC_DC Live", and ".." becomes empty, so no part can act as a parent reference.
QString PermanentDownloadPathResolver::sanitizeNamePart(const std::optional<QString>& value)
{
    QString text = value.value_or(QString());
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f || u == u'<' || u == u'>' || u == u':' || u == u'"' || u == u'/' || u == u'\\'
            || u == u'|' || u == u'?' || u == u'*') {
            c = QLatin1Char('_');
        }
    }
    static const QRegularExpression whiteRuns(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    text = text.replace(whiteRuns, QStringLiteral(" ")).trimmed();
    if (text.size() > kNameUnits) {
        // If the last unit kept would be the first half of a surrogate pair, it is dropped too,
        // leaving 119 units.
        const int keep = text.at(kNameUnits - 1).isHighSurrogate() ? kNameUnits - 1 : kNameUnits;
        text.truncate(keep);
    }
    return stripTrailingDotsAndSpaces(text);
}

// Only the part before the first dot counts, without trailing spaces and in any case: "con .txt"
// and "COM1.live" are reserved, "Console" and "COM10" are not.
bool PermanentDownloadPathResolver::isReservedName(const QString& name)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    QString stem = dot < 0 ? name : name.left(dot);
    while (!stem.isEmpty() && stem.back().isSpace()) {
        stem.chop(1);
    }
    stem = stem.toUpper();
    static const QStringList reserved{QStringLiteral("CON"),    QStringLiteral("PRN"),     QStringLiteral("AUX"),
                                      QStringLiteral("NUL"),    QStringLiteral("CONIN$"),  QStringLiteral("CONOUT$"),
                                      QStringLiteral("CLOCK$")};
    static const QRegularExpression device(QStringLiteral("^(COM|LPT)[0-9\\x{00B9}\\x{00B2}\\x{00B3}]$"));
    return reserved.contains(stem) || device.match(stem).hasMatch();
}

QString PermanentDownloadPathResolver::pathForSong(const QString& extension, const QSet<QString>& reservedPaths,
                                                   const SongsTableData* song, const QString& songId, const QString& root,
                                                   const std::optional<QString>& existingPath)
{
    auto guarded = [](QString name) { return isReservedName(name) ? QStringLiteral("_") + name : name; };
    QString artist;
    QString title;
    QString fallbackSource;
    if (song) {
        artist = sanitizeNamePart(song->artistName);
        title = sanitizeNamePart(song->title);
        fallbackSource = song->id.trimmed().isEmpty() ? QStringLiteral("Unknown Track") : song->id;
    } else {
        // Without a song record, the name the file already has serves as title, and the id only
        // when there is no file.
        const QString base = existingPath ? QFileInfo(*existingPath).completeBaseName() : songId;
        title = sanitizeNamePart(base);
        fallbackSource = songId.trimmed().isEmpty() ? QStringLiteral("Unknown Track") : songId;
    }
    artist = artist.isEmpty() ? QStringLiteral("Unknown Artist") : guarded(fitUtf8(artist, kNameBytes));
    if (title.isEmpty()) {
        title = guarded(sanitizeNamePart(fallbackSource));
        // An id made of a single forbidden character is cleaned to a bare underscore, which says
        // nothing as a title.
        if (title == QLatin1String("_")) {
            title = QStringLiteral("Unknown Track");
        }
    } else {
        title = guarded(title);
    }
    const QString ext = safeFileExtension(extension);

    const QString cleanRoot = QDir::cleanPath(root);
    const auto canonicalRoot = canonicalPathOf(cleanRoot);
    const QString hashSource = song ? song->id : songId;
    // Derived from the id alone, so the same song gets the same suffix on every call.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(hashSource.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));

    auto candidate = [&](const QString& suffix) {
        // The whole name, suffix and extension included, fits 255 bytes.
        const int room = kNameBytes - int((suffix + QLatin1Char('.') + ext).toUtf8().size());
        // With extension flac the plain name has 255 - 5 = 250 bytes of room, and 239 with the
        // 11-byte hash suffix. A title of 120 three-byte characters is thus cut to 83, or 249
        // bytes.
        QString name = stripTrailingDotsAndSpaces(fitUtf8(title, room));
        if (name.isEmpty()) {
            name = QStringLiteral("Unknown Track");
        }
        const QString path = cleanRoot + QLatin1Char('/') + artist + QLatin1Char('/') + name + suffix + QLatin1Char('.') + ext;
        const auto canonical = canonicalPathOf(path);
        // The text check alone would miss an artist folder that is a link to somewhere else, so
        // the resolved paths are compared as well. A failure here throws and ends the search; no
        // other suffix is tried.
        if (QDir::cleanPath(path) != path || !isWithin(cleanRoot, path) || !canonicalRoot || !canonical
            || !isWithin(*canonicalRoot, *canonical)) {
            throw FileSystemException(QStringLiteral("Download path escapes its root."), path);
        }
        return path;
    };
    auto isFree = [&](const QString& path) {
        // Comes first, so a song may keep its current path even if that is listed as reserved.
        if (existingPath && QDir::cleanPath(*existingPath) == path) {
            return true;
        }
        // An exact text match, so reserved paths must be spelled as candidate builds them. It
        // covers names that have no file on disk yet.
        if (reservedPaths.contains(path)) {
            return false;
        }
        if (!entryExists(path)) {
            return true;
        }
        if (!existingPath) {
            return false;
        }
        // On a file system that ignores case, a new spelling of the song's own file shows up as
        // taken; the inode comparison lets such a rename through.
        return QFileInfo::exists(*existingPath) && isSameFile(path, *existingPath);
    };

    const QString plain = candidate(QString());
    if (isFree(plain)) {
        return plain;
    }
    for (int counter = 1; counter <= kClashAttempts; ++counter) {
        // The first clash gives "[hash]", later ones "[hash-2]" up to "[hash-100]".
        const QString suffix = counter == 1 ? QStringLiteral(" [%1]").arg(hash) : QStringLiteral(" [%1-%2]").arg(hash).arg(counter);
        const QString path = candidate(suffix);
        if (isFree(path)) {
            return path;
        }
    }
    throw FileSystemException(QStringLiteral("No free download path after 100 attempts."), plain);
}

} // namespace tarlo
