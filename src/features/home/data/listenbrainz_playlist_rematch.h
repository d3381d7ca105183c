#pragma once

#include "common/error_description.h"
#include "common/required_hook.h"
#include "features/downloads/domain/download_quality.h"
#include "features/home/data/listenbrainz_discover_pipeline.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tarlo {

// A rematch that cannot start or has nothing to match; the message is the
// one the weekly page's failure handling names.
class ListenBrainzRematchException : public std::runtime_error, public NamedError {
public:
    explicit ListenBrainzRematchException(const char* message)
        : std::runtime_error(message)
    {
    }
    const char* typeName() const override { return "StateError"; }
};

struct ListenBrainzRematchProgress {
    int done = 0;
    int total = 0;
    bool operator==(const ListenBrainzRematchProgress&) const = default;
};

// Matches one weekly playlist afresh: fetched again (its first 35 tracks as
// they are when that fails), its cached matches forgotten, matched locally
// and on the server without cached matches, and stored in its own weekly
// row; the other playlist's row is left as it is.
QCoro::Task<ListenBrainzDiscoverPlaylist> rematchListenBrainzPlaylist(ListenBrainzDiscoverContext context,
                                                                     ListenBrainzDiscoverPlaylist playlist,
                                                                     QString token, QString userName,
                                                                     ListenBrainzDiscoverProgress progress);

// listenBrainzPlaylistRematchControllerProvider with its progress: one
// rematch per source patch at a time.
class ListenBrainzPlaylistRematchController : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        RequiredHook<ListenBrainzDiscoverContext()> context;
        // The ListenBrainz user name of the settings now.
        RequiredHook<std::optional<QString>()> userName;
        RequiredHook<QCoro::Task<std::optional<QString>>()> readToken;
        // The weekly-playlist feed shows the new lists.
        RequiredHook<void()> invalidateFeed;
    };

    explicit ListenBrainzPlaylistRematchController(Inputs inputs, QObject* parent = nullptr);
    ~ListenBrainzPlaylistRematchController() override;

    const QSet<QString>& matching() const { return matching_; }
    const QHash<QString, ListenBrainzRematchProgress>& progress() const { return progress_; }
    bool isMatching(const QString& sourcePatch) const { return matching_.contains(sourcePatch.trimmed()); }

    // The rematched playlist; ListenBrainzRematchException for the guard
    // failures, any other failure as it came.
    QCoro::Task<ListenBrainzDiscoverPlaylist> rematch(ListenBrainzDiscoverPlaylist playlist);
    // No more progress is reported (the cell went).
    void dispose() { alive_.reset(); }

signals:
    void changed();

private:
    QCoro::Task<ListenBrainzDiscoverPlaylist> work(ListenBrainzDiscoverPlaylist playlist, QString patch);

    Inputs inputs_;
    QSet<QString> matching_;
    QHash<QString, ListenBrainzRematchProgress> progress_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The Download Album button's queueing: each song once per run, one after
// another; the count is what the download service reports as queued, and a
// song that fails to queue is logged and does not stop the others.
using EnqueueSongDownload = std::function<QCoro::Task<int>(QString songId, std::optional<QString> format,
                                                          std::optional<QString> quality,
                                                          std::optional<QString> albumId)>;
QCoro::Task<int> queueVirtualAlbumDownloads(QList<SongsTableData> songs, DownloadQualityChoice choice,
                                            EnqueueSongDownload enqueue, std::shared_ptr<QSet<QString>> queued);

} // namespace tarlo
