/*
 * Lists the files below a download folder and decides for those it reports which library song they
 * belong to, registering and moving nothing. The disk work (walk, sizes, FLAC comments, manifest)
 * runs in pool-thread jobs that return plain values; the coroutine then compares those values with
 * the database. Evidence is tried from strongest to weakest: a registered path, a manifest record,
 * an embedded song id, then title and artist. The first one that settles a file, or that names
 * another profile, ends the work on that file. Ids found but not accepted travel on with the item
 * as a claim.
 */
#include "features/downloads/data/download_transfer_worker.h"

#include "common/app_logger.h"
#include "common/file_system_exception.h"
#include "common/on_worker.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "database/sqlite/connection.h"
#include "features/downloads/data/download_manifest.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/permanent_download_media_identity.h"
#include "features/downloads/domain/download_root_identity.h"
#include "features/downloads/domain/download_service_helpers.h"
#include "utils/search_text.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace tarlo {

namespace {

// Files the service writes for itself: never offered for import.
bool isServiceFile(const QString& name)
{
    // The manifest is matched by prefix, so its SQLite companions such as "-journal" or "-wal" are
    // left out too.
    return name.startsWith(QLatin1String(kManifestFileName)) || name.endsWith(QLatin1String(".tarlo-writing"))
           || name.endsWith(QLatin1String(".mime")) || name.endsWith(QLatin1String(".tarlo-part"))
           || name.startsWith(QLatin1String(".tarlo-saf-transfer-"));
}

// With readable false the path is a folder that could not be listed, not a file.
struct WalkEntry {
    QString path;
    bool readable = true;
};

// Depth first, links not followed (a link to a file counts as that file);
// an unreadable folder below the root is one unreadable entry.
QList<WalkEntry> walkFolder(const QString& root)
{
    QList<WalkEntry> entries;
    // The last folder pushed is listed first, so of subfolders "a" and "b", "b" comes before "a".
    // Callers must not rely on this order; preview sorts its items at the end.
    QStringList stack{root};
    while (!stack.isEmpty()) {
        const QString folder = stack.takeLast();
        QDir dir(folder);
        if (!dir.isReadable()) {
            // A root that cannot be listed has to fail: an empty list would look like a folder
            // without downloads.
            if (folder == root) {
                throw FileSystemException(QStringLiteral("Could not list the download folder."), root);
            }
            entries.append({folder, false});
            continue;
        }
        for (const QFileInfo& info :
             dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
            // Links are tested first because isDir and isFile look at the link's target. A link to
            // a folder is dropped here, which also keeps a link cycle from looping forever; a
            // broken link is dropped because isFile is false for it.
            if (info.isSymLink()) {
                if (info.isFile()) {
                    entries.append({info.filePath(), true});
                }
            } else if (info.isDir()) {
                stack.append(info.filePath());
            } else if (info.isFile()) {
                entries.append({info.filePath(), true});
            }
        }
    }
    return entries;
}

// One walked file with what the preview reads of it from the disk.
struct ScannedEntry {
    // For an unreadable entry, size stays 0 and flacTags stays empty, so check readable before
    // using either. The suffix keeps its case from the disk.
    QString path;
    QString suffix;
    bool readable = true;
    qint64 size = 0;
    QHash<QString, QString> flacTags;
};

// The walk, the file facts and the FLAC comments, read on a pool thread:
// a large folder must not hold up the event loop.
QList<ScannedEntry> scanFolder(const QString& root)
{
    QList<ScannedEntry> scanned;
    for (const WalkEntry& entry : walkFolder(root)) {
        const QFileInfo info(entry.path);
        if (isServiceFile(info.fileName())) {
            continue;
        }
        ScannedEntry file;
        file.path = entry.path;
        file.suffix = info.suffix();
        // Combines two failures: a folder the walk could not list, and a file that was listed but
        // may not be read.
        file.readable = entry.readable && info.isReadable();
        if (file.readable) {
            file.size = info.size();
            // Other formats get no tags here, so preview can place them only by registration,
            // manifest or name.
            if (file.suffix.toLower() == u"flac") {
                file.flacTags = readFlacComments(entry.path);
            }
        }
        scanned << file;
    }
    return scanned;
}

// Records are keyed by pathKey, the same form preview uses for lookups; if two records share a
// key, the later one wins. A missing or unreadable manifest gives an empty map, so the preview
// carries on with the other evidence.
QHash<QString, ManifestRecord> readManifestFile(const DownloadRootIdentity& identity, const QString& manifestFile)
{
    QHash<QString, ManifestRecord> manifest;
    if (!QFileInfo(manifestFile).isFile()) {
        return manifest;
    }
    try {
        const auto connection = openManifestFile(manifestFile);
        for (const ManifestRecord& record : readManifest(*connection)) {
            manifest.insert(pathKey(identity, record.relativePath), record);
        }
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("Download folder manifest is unreadable: ") + describeError(error));
        manifest.clear();
    }
    return manifest;
}

// A tag holding nothing but white space counts as absent, so callers fall back to their next
// source.
std::optional<QString> tag(const QHash<QString, QString>& tags, const char* name)
{
    const QString value = tags.value(QString::fromLatin1(name)).trimmed();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

} // namespace

// trustOwnFolder lifts both profile checks, the manifest's and the tags', but a song id must still
// exist in the library. Throws when the root itself cannot be listed.
QCoro::Task<PermanentDownloadImportPreview> DownloadTransferWorker::preview(QString folder, bool trustOwnFolder)
{
    const DownloadRootIdentity identity = DownloadRootIdentity::of(folder);
    const QString fingerprint = service_.importService().currentProfileFingerprint();
    const QString manifestFile = QDir(identity.resolvedPath).filePath(QLatin1String(kManifestFileName));
    auto reading = [identity, manifestFile] { return readManifestFile(identity, manifestFile); };
    const QHash<QString, ManifestRecord> manifest = co_await onWorker(std::move(reading));
    LibraryDao& library = service_.database().libraryDao();
    co_await library.refreshSongSearchText();
    CacheDao& cache = service_.database().cacheDao();
    // registered covers files below this root, by path key; permanentSongs covers songs with a
    // permanent download anywhere. A copy of a song registered in another folder is therefore
    // found through the second.
    QHash<QString, QString> registered;
    QSet<QString> permanentSongs;
    for (const CachedTracksTableData& track : co_await cache.getPermanentTracks()) {
        permanentSongs.insert(track.songId);
        if (const auto relative = relativePathOf(identity, track.filePath)) {
            registered.insert(pathKey(identity, *relative), track.songId);
        }
    }
    // One answer per song id and per title key for the whole preview.
    QHash<QString, bool> exists;
    QHash<QString, QList<DownloadMatchCandidate>> byTitle;

    PermanentDownloadImportPreview result;
    result.rootPath = identity.resolvedPath;
    auto scanning = [root = identity.resolvedPath] { return scanFolder(root); };
    const QList<ScannedEntry> scanned = co_await onWorker(std::move(scanning));
    for (const ScannedEntry& entry : scanned) {
        PermanentDownloadImportItem item;
        // The plain relative path is a fallback that lets an unreadable entry still be shown by
        // name.
        item.relativePath = relativePathOf(identity, entry.path).value_or(QDir(identity.resolvedPath).relativeFilePath(entry.path));
        item.format = entry.suffix.toLower();
        // Tested before the path and suffix check below, so an unreadable folder without a suffix
        // is reported rather than silently dropped.
        if (!entry.readable) {
            item.format = entry.suffix;
            item.disposition = PermanentDownloadImportDisposition::inaccessible;
            result.items << item;
            continue;
        }
        if (!relativePathOf(identity, entry.path) || item.format.isEmpty()) {
            continue;
        }
        item.fileSize = entry.size;
        const QString key = pathKey(identity, item.relativePath);
        // The origin records how the song was found, even when the disposition says it is already
        // registered. It writes to this round's item, which must still be appended afterwards.
        auto settle = [&](const QString& songId, PermanentDownloadMatchOrigin origin) {
            item.songId = songId;
            item.origin = origin;
            item.disposition = permanentSongs.contains(songId) ? PermanentDownloadImportDisposition::alreadyRegistered
                                                               : PermanentDownloadImportDisposition::recognized;
        };
        // The database outranks the manifest: a registered path is never reported as a profile
        // mismatch.
        if (const auto it = registered.constFind(key); it != registered.constEnd()) {
            item.songId = *it;
            item.origin = PermanentDownloadMatchOrigin::alreadyRegistered;
            item.disposition = PermanentDownloadImportDisposition::alreadyRegistered;
            result.items << item;
            continue;
        }
        // The id that the manifest or the tags claim but that was not accepted. It ends up in
        // claimedSongId.
        std::optional<QString> previous;
        if (const auto it = manifest.constFind(key); it != manifest.constEnd()) {
            if (it->profileFingerprint != fingerprint && !trustOwnFolder) {
                item.disposition = PermanentDownloadImportDisposition::profileMismatch;
                result.items << item;
                continue;
            }
            previous = it->songId;
            // A record counts only for a file of unchanged size. If 5000000 bytes were recorded
            // and the file now has 5000120, the id stays a mere claim and the tags and name are
            // tried.
            if (it->fileSize == item.fileSize) {
                if (!exists.contains(it->songId)) {
                    exists.insert(it->songId, co_await library.songExists(it->songId));
                }
                if (exists.value(it->songId)) {
                    settle(it->songId, PermanentDownloadMatchOrigin::manifest);
                    result.items << item;
                    continue;
                }
            }
        }
        const QHash<QString, QString>& tags = entry.flacTags;
        const std::optional<QString> taggedSong = tag(tags, "TARLO_SONG_ID");
        if (taggedSong) {
            // A song id without a profile tag is accepted for lookup. A profile tag that is
            // present but blank is still compared with the fingerprint, which is why tag() is not
            // used here.
            const std::optional<QString> taggedProfile = tags.contains(QStringLiteral("TARLO_PROFILE_FINGERPRINT"))
                                                             ? std::optional<QString>(tags.value(QStringLiteral("TARLO_PROFILE_FINGERPRINT")))
                                                             : std::nullopt;
            if (taggedProfile && *taggedProfile != fingerprint && !trustOwnFolder) {
                item.disposition = PermanentDownloadImportDisposition::profileMismatch;
                result.items << item;
                continue;
            }
            if (!exists.contains(*taggedSong)) {
                exists.insert(*taggedSong, co_await library.songExists(*taggedSong));
            }
            if (exists.value(*taggedSong)) {
                settle(*taggedSong, PermanentDownloadMatchOrigin::embeddedIdentity);
                result.items << item;
                continue;
            }
            // The manifest's claim takes precedence over the tag's.
            if (!previous) {
                previous = taggedSong;
            }
        }
        // By name: the title, and the parent folder as the artist.
        const QStringList segments = item.relativePath.split(QLatin1Char('/'));
        // Without tags, "Band/Mr. Blue.mp3" gives title "Mr. Blue" and artist "Band"; the complete
        // base name keeps inner dots. For "Band/Album/Song.mp3" the artist is "Album", and for a
        // file directly in the root it is empty.
        const QString title = tag(tags, "TITLE").value_or(QFileInfo(entry.path).completeBaseName());
        const QString artist =
            tag(tags, "ARTIST").value_or(segments.size() >= 2 ? segments.at(segments.size() - 2) : QString());
        const QString titleKey = normalizeSearchText(title);
        const QString artistKey = normalizeSearchText(artist);
        // An empty key is not looked up, so such a file ends as unmatched.
        if (!titleKey.isEmpty() && !byTitle.contains(titleKey)) {
            byTitle.insert(titleKey, co_await library.getDownloadMatchCandidates(titleKey));
        }
        QStringList matches;
        for (const DownloadMatchCandidate& candidate : byTitle.value(titleKey)) {
            const QString suffix = candidate.suffix.value_or(QString()).trimmed().toLower();
            // Missing facts do not exclude a candidate: an empty artist key accepts any artist,
            // and a candidate without a suffix accepts any format. A known suffix must agree, so
            // an mp3 candidate is refused for a flac file.
            if ((artistKey.isEmpty() || candidate.artistKey == artistKey) && (suffix.isEmpty() || suffix == item.format)) {
                matches << candidate.songId;
            }
        }
        item.matchTitle = titleKey;
        // Kept whatever the name match says, so the claimed song may differ from songId.
        item.claimedSongId = previous;
        item.tags = tags;
        // Only a single match is taken. With two or more, no song is chosen and songId stays
        // unset.
        if (matches.size() == 1) {
            settle(matches.first(), artistKey.isEmpty() ? PermanentDownloadMatchOrigin::filenameOnly
                                                        : PermanentDownloadMatchOrigin::filenameArtist);
        } else if (matches.isEmpty()) {
            item.disposition = PermanentDownloadImportDisposition::unmatched;
            item.origin = PermanentDownloadMatchOrigin::unmatched;
        } else {
            item.disposition = PermanentDownloadImportDisposition::ambiguous;
            item.origin = PermanentDownloadMatchOrigin::ambiguous;
        }
        result.items << item;
    }
    // Replaces the walk order with a stable one. The comparison is case-sensitive, so "B.mp3"
    // comes before "a.mp3".
    std::sort(result.items.begin(), result.items.end(),
              [](const auto& a, const auto& b) { return a.relativePath < b.relativePath; });
    co_return result;
}

} // namespace tarlo
