#pragma once

#include "database/tables/songs_table.h"
#include "features/downloads/domain/download_folder_problem.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

// Where permanent downloads live and what each file is called: the
// application storage root ("permanent/audio" under the support directory)
// or a checked custom folder; "<artist>/<title>.<ext>" with clash suffixes.
class PermanentDownloadPathResolver {
public:
    using BoolGetter = std::function<bool()>;
    using TextGetter = std::function<std::optional<QString>()>;
    using DirectoryGetter = std::function<QString()>;

    PermanentDownloadPathResolver(BoolGetter customDownloadFolderEnabled, TextGetter customDownloadFolderPath,
                                  DirectoryGetter supportDirectory);

    // Throws DownloadFolderUnavailableException for an unusable custom folder.
    QString resolveDownloadRoot(std::optional<bool> customDownloadFolderEnabled = std::nullopt,
                                std::optional<std::optional<QString>> customDownloadFolderPath = std::nullopt) const;
    QString applicationStorageRoot() const;

    // The file path of a song inside a resolved root. Without a song row the
    // title comes from existingPath (else the song id) and the artist folder
    // is "Unknown Artist". Throws FileSystemException ("Download path escapes
    // its root.", "No free download path after 100 attempts.").
    static QString pathForSong(const QString& extension, const QSet<QString>& reservedPaths, const SongsTableData* song,
                               const QString& songId, const QString& root,
                               const std::optional<QString>& existingPath = std::nullopt);

    // A temporary ".tarlo-write-*" directory with a one-byte "probe" file,
    // flushed and removed again; throws FileSystemException with the OS error.
    static void probeWritableRoot(const QString& directory);

    static QString sanitizeNamePart(const std::optional<QString>& value);
    static bool isReservedName(const QString& name);

private:
    BoolGetter enabled_;
    TextGetter path_;
    DirectoryGetter supportDirectory_;
};

// Nothing for none; a missing file is fine; file-system errors are ignored.
void deleteIfExists(const std::optional<QString>& file);

// Both exist and name the same file (device and inode); false on errors.
bool isSameFile(const QString& first, const QString& second);

// True when something (a link too, dangling or not) is at the path.
bool entryExists(const QString& path);

// The real path of `path`: links of the deepest existing ancestor resolved,
// the rest appended; none when nothing of it exists.
std::optional<QString> canonicalPathOf(const QString& path);

} // namespace tarlo
