#pragma once

#include "database/daos/cache_dao.h"
#include "features/downloads/domain/download_quality.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class DownloadTransferWorker;
class PermanentArtworkStore;
class TarloDatabase;

// "512 B", "1.5 KB", "12.0 MB", "1.25 GB" (binary units).
QString formatByteSize(qint64 bytes);

struct DownloadConsentDialog {
    QString title;
    QString message;
    QString confirmLabel;
    bool operator==(const DownloadConsentDialog&) const = default;
};
// The question before liked songs download themselves: `count` songs still
// to fetch (at least one), about `bytes` of them.
DownloadConsentDialog likedDownloadConsent(int count, qint64 bytes, bool wifiOnlyDownloads);
DownloadConsentDialog likedOnMobileDataConsent();

// The chooser's answer as a custom download folder: a "file" URI or a plain
// path naming an existing absolute local directory; none for anything else
// (a relative path, another URI scheme such as "content://", a file).
std::optional<QString> chosenDownloadFolder(const QString& answer);

struct MissingArtworkAlbum {
    std::optional<QString> albumId;
    QString artist;
    std::optional<QString> coverArt;
    QString name;
    bool operator==(const MissingArtworkAlbum&) const = default;
};
struct DownloadMetadataGaps {
    QList<DownloadedTrackSummary> songsMissingLyrics;
    QList<MissingArtworkAlbum> albumsMissingArtwork;
};
// What the "Missing Artwork and Lyrics" section lists.
QCoro::Task<DownloadMetadataGaps> loadDownloadMetadataGaps(CacheDao cache, PermanentArtworkStore& artwork);

// The handlers of the downloads screen, without the screen: confirmations
// are the view's, these run once the user agreed. Notices go to `notice`.
enum class DownloadsNoticeKind {
    success,
    // A success that first dismisses the notice showing.
    successReplacing,
    error,
};

class DownloadsScreenActions {
public:
    using Notice = std::function<void(const QString& text, DownloadsNoticeKind kind)>;

    using FolderOpener = std::function<bool(const QString& directory)>;

    DownloadsScreenActions(TarloDatabase& database, DownloadTransferWorker& worker, Notice notice);

    bool removing() const { return removing_; }
    // Every permanent download goes; the queue stays.
    QCoro::Task<void> removeAllDownloads();
    QCoro::Task<void> clearQueue();
    QCoro::Task<void> removeDownload(QString songId);
    // The file goes first; the new transfer starts from the queue.
    QCoro::Task<void> changeQuality(QString songId, DownloadQualityChoice choice);
    // One queue row goes: a running transfer is cancelled as removed.
    QCoro::Task<void> cancelDownload(qint64 rowId);
    // The folder of a downloaded file in the file manager, only when it is a
    // directory inside the download roots (a stored path is outside input).
    bool openDownloadedFolder(const QString& filePath);
    // The desktop's file manager unless a test puts another opener here.
    void setFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }

private:
    TarloDatabase& database_;
    DownloadTransferWorker& worker_;
    Notice notice_;
    FolderOpener openFolder_;
    bool removing_ = false;
};

} // namespace tarlo
