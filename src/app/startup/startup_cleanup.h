#pragma once

#include <QString>

namespace tarlo {

inline constexpr char kLegacyCoverArtPurgeMarker[] = ".tarlo-cover-art-credentials-purged-v3";

// What a self-update leaves behind when it stops half-way: the previous
// installation kept as "<install root>.backup" (the install root is the
// directory of the executable) and "tarlo_update_*" work directories in the
// temporary directory. Only directories of the current user are removed,
// never through a symbolic link, and nothing inside them that is not the
// user's. Errors are swallowed: an entry that cannot go stays for the next
// start. Blocking: run off the UI thread.
QString selfUpdateBackupPath(const QString& executablePath);
void removeLeftoverBackupDirectories(const QString& executablePath);
void removeLeftoverUpdateDirectories(const QString& temporaryDirectory);
void cleanUpLeftovers(const QString& executablePath, const QString& temporaryDirectory);

// Cover-art caches of an older format that held credentials in their keys.
bool isLegacyCoverArtSupportFile(const QString& baseName);
bool isLegacyCoverArtTemporaryEntry(const QString& baseName);

// Deletes the legacy caches once: the marker (text "3") records that it
// ran. Throws FileSystemException when a file operation fails (no marker is
// written, so the next start tries again), std::runtime_error when there is
// no support directory. Blocking: run off the UI thread.
void purgeLegacyCoverArtCaches(const QString& supportDirectory, const QString& temporaryDirectory);

} // namespace tarlo
