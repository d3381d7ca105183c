#pragma once

#include "database/tarlo_database.h"
#include "features/downloads/data/android_saf_storage.h"
#include "features/downloads/data/permanent_download_media_identity.h"
#include "features/downloads/domain/download_root_identity.h"
#include "features/downloads/domain/permanent_download_import.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// Turns files found in a download folder into permanent downloads again:
// applies a preview (registers files and records them in the folder's
// manifest), re-adopts the service's own folder after a database repair and
// registers files no song claims as local-only songs.
class PermanentDownloadImportService {
public:
    using IdentityGetter = std::function<std::optional<QString>()>;
    using Clock = std::function<QDateTime()>;
    using PreviewFn = std::function<QCoro::Task<PermanentDownloadImportPreview>(QString folder, bool trustOwnFolder)>;

    // What the re-adoption pass needs of the download service.
    struct ReadoptionContext {
        QString databaseFile;
        // The download root; throws DownloadFolderUnavailableException.
        std::function<QString()> resolveRoot;
        PreviewFn preview;
    };

    PermanentDownloadImportService(TarloDatabase& database, IdentityGetter serverIdentity,
                                   PermanentDownloadMediaIdentity mediaIdentity = {}, AndroidSafStorage saf = {},
                                   Clock clock = {});

    QString currentProfileFingerprint() const;

    QCoro::Task<PermanentDownloadImportResult> apply(PermanentDownloadImportPreview preview, bool includeRecognized = true,
                                                     QHash<QString, QString> manualSongIds = {});
    // Never fails: errors are logged and the marker stays for the next start.
    QCoro::Task<void> readoptionPass(bool repairUnknown, ReadoptionContext context);
    QCoro::Task<QString> adoptUnknownFile(PermanentDownloadImportItem item, DownloadRootIdentity identity);
    // Path keys of the permanent rows and of the queue's finish journals
    // that lie under the root.
    QCoro::Task<QSet<QString>> knownPathKeys(DownloadRootIdentity identity);

private:
    QDateTime now() const;

    TarloDatabase& database_;
    IdentityGetter serverIdentity_;
    PermanentDownloadMediaIdentity mediaIdentity_;
    AndroidSafStorage saf_;
    Clock clock_;
};

} // namespace tarlo
