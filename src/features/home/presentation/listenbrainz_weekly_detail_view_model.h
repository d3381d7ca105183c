#pragma once

#include "common/required_hook.h"
#include "features/downloads/domain/download_quality.h"
#include "features/home/data/listenbrainz_playlist_rematch.h"
#include "features/home/domain/home_showcase_items.h"
#include "features/library/presentation/list_body_state.h"
#include "features/home/presentation/list_scroll_offsets.h"
#include "features/home/presentation/listenbrainz_weekly_detail.h"
#include "features/library/presentation/keyed_list_model.h"
#include "features/player/presentation/collection_playback.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class DownloadTransferWorker;
class HomeCells;
class QueueController;

// The rows of a weekly playlist, one per recommendation, keyed
// "weekly-row-<index>": a new match changes its row in place.
class ListenBrainzRecommendationRowsModel : public KeyedListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        NumberRole,
        LibraryRowRole,
        PendingRole,
        UnresolvedRole,
        HasSongRole,
        SongIdRole,
        AlbumIdRole,
        // The library row as TrackListTile reads it; empty for the others.
        SongRole,
        TitleRole,
        ArtistRole,
        AlbumRole,
        DurationRole,
        CoverArtRole,
        IsRemoteRole,
        StatusRole,
    };

    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<WeeklyRecommendationRow>& rows() const { return rows_; }
    void setRows(QList<WeeklyRecommendationRow> rows);

private:
    QList<WeeklyRecommendationRow> rows_;
};

// A tap on recommendation `index` of a weekly playlist: the matched songs
// played from the tapped one (playRemoteSongInCollection); nothing for a
// recommendation without a song.
void playWeeklyRecommendationAt(const CollectionPlaybackDeps& playback,
                                const QList<ListenBrainzResolvedRecommendation>& recommendations, int index);

// Seams of the weekly page with a working default.
struct ListenBrainzWeeklyDetailOptions {
    // The current local time.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// Queues one song for permanent download on the download worker.
EnqueueSongDownload enqueueSongDownloadOn(DownloadTransferWorker& worker);

// The weekly ListenBrainz page of one source patch ("/library/listenbrainz/
// <patch>"): the playlist from the discover stream (the last one found kept
// while a refresh drops or fails it), its header, rows and the four actions.
class ListenBrainzWeeklyDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString sourcePatch READ sourcePatch CONSTANT)
    Q_PROPERTY(QString screenTitle READ screenTitle CONSTANT)
    Q_PROPERTY(tarlo::weekly_screen_enums::WeeklyScreenBody bodyState READ bodyState NOTIFY changed)
    // The bar's title: none while the content shows its own.
    Q_PROPERTY(QString barTitle READ barTitle NOTIFY changed)
    Q_PROPERTY(QString contentKey READ contentKey CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString details READ details NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(bool canDownload READ canDownload NOTIFY changed)
    Q_PROPERTY(bool canMatch READ canMatch NOTIFY changed)
    Q_PROPERTY(bool matching READ matching NOTIFY changed)
    Q_PROPERTY(QString matchLabel READ matchLabel NOTIFY changed)
    // The playlist's own picture when it may be loaded, else empty.
    Q_PROPERTY(QString imageUrl READ imageUrl NOTIFY changed)
    Q_PROPERTY(QStringList mosaicCovers READ mosaicCovers NOTIFY changed)

public:
    struct Deps {
        HomeCells& home;
        QueueController& queue;
        CollectionPlaybackDeps playback;
        // True once the cells are disposed (the app is closing).
        RequiredHook<bool()> disposed;
    };
    struct Inputs {
        RequiredHook<void(QString query)> openSearch;
        // The quality step; none when cancelled.
        RequiredHook<QCoro::Task<std::optional<DownloadQualityChoice>>()> promptQuality;
        // Queues one song for permanent download; the number queued.
        RequiredHook<QCoro::Task<int>(QString songId, std::optional<QString> format, std::optional<QString> quality,
                                      std::optional<QString> albumId)>
            enqueue;
        RequiredHook<void(QString message, bool error)> notice;
        // The header artwork's side for a window height (140, 200 or 260
        // on short, regular and tall windows).
        RequiredHook<int(double windowHeight)> artworkSide;
        ListenBrainzWeeklyDetailOptions options;
    };

    ListenBrainzWeeklyDetailViewModel(Deps deps, QString sourcePatch, Inputs inputs, QObject* parent = nullptr);
    ~ListenBrainzWeeklyDetailViewModel() override;

    QString sourcePatch() const { return sourcePatch_; }
    QString screenTitle() const { return weeklyScreenTitle(sourcePatch_); }
    WeeklyScreenBody bodyState() const { return state_.body; }
    QString barTitle() const;
    QString contentKey() const { return QStringLiteral("listenbrainz-weekly-") + sourcePatch_; }
    QString title() const;
    QString details() const;
    ListenBrainzRecommendationRowsModel& rows() { return rows_; }
    QObject* rowsObject() { return &rows_; }
    bool canPlay() const { return actions_.canPlay; }
    bool canDownload() const { return actions_.canDownload; }
    bool canMatch() const { return actions_.canMatch; }
    bool matching() const { return actions_.matching; }
    QString matchLabel() const { return actions_.matchLabel; }
    QString imageUrl() const;
    QStringList mosaicCovers() const;
    const std::optional<ListenBrainzDiscoverPlaylist>& playlist() const { return state_.playlist; }
    // The songs queued since the last "Download Album".
    QSet<QString> queuedDownloadIds() const { return queued_ ? *queued_ : QSet<QString>(); }

    Q_INVOKABLE int artworkSideFor(double windowHeight) const
    {
        return inputs_.artworkSide(windowHeight);
    }
    Q_INVOKABLE void play(bool shuffle);
    Q_INVOKABLE void tapRow(int row);
    Q_INVOKABLE void searchRow(int row);
    // ListenBrainzDiscoverRefreshEpochNotifier.refresh.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void downloadAlbum();
    Q_INVOKABLE void rematch();

    // The actions' work, for those who wait for it.
    QCoro::Task<void> downloadAlbumTask();
    QCoro::Task<void> rematchTask();

signals:
    void changed();
    // A follow-up download run ended (after a rematch or more matches).
    void followUpQueued(int count);

private:
    void rebuild();
    void queueNewMatches();
    QDateTime now() const;

    Deps deps_;
    QString sourcePatch_;
    Inputs inputs_;
    WeeklyScreenState state_;
    WeeklyActionStates actions_;
    ListenBrainzRecommendationRowsModel rows_;
    std::optional<DownloadQualityChoice> downloadChoice_;
    // Moves with every "Download Album" and every new playlist id: a
    // follow-up planned under an older one does nothing.
    quint64 downloadRun_ = 0;
    std::shared_ptr<QSet<QString>> queued_ = std::make_shared<QSet<QString>>();
};

} // namespace tarlo

namespace tarlo {

// The desktop list beside a weekly slide of the showcase pager: every
// recommendation as a tile numbered from 1, "Loading playlist..." while the
// slide loads before it ever showed tracks, "No Tracks Yet" for a playlist
// without any. Once it showed tracks it keeps its list through a refresh.
class ListenBrainzSongListModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::list_body_enums::ListBodyState bodyState READ bodyState NOTIFY changed)
    // The page-storage key of the list's scroll offset.
    Q_PROPERTY(QString storageKey READ storageKey NOTIFY changed)
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)

public:
    using ScrollOffsets = ListScrollOffsets;
    struct Deps {
        CollectionPlaybackDeps playback;
        // True once the cells are disposed (the app is closing).
        RequiredHook<bool()> disposed;
    };
    struct Inputs {
        RequiredHook<void(QString query)> openSearch;
        // Where the lists were left; none keeps no offsets.
        std::shared_ptr<ScrollOffsets> scrollOffsets;
    };

    ListenBrainzSongListModel(Deps deps, Inputs inputs, QObject* parent = nullptr);

    void setSlide(const HomeRandomShowcaseListenBrainz& slide);
    ListBodyState bodyState() const;
    QString storageKey() const { return QStringLiteral("lb-desktop-songs-") + slide_.showcaseKey(); }
    bool hasShownTracks() const { return hasShownTracks_; }
    ListenBrainzRecommendationRowsModel& rows() { return rows_; }
    QObject* rowsObject() { return &rows_; }

    Q_INVOKABLE void tapRow(int row);
    Q_INVOKABLE void searchRow(int row);
    // The list's offset from its top, as last saved under its storage key.
    Q_INVOKABLE double savedOffset() const;
    Q_INVOKABLE void saveOffset(double offset);

signals:
    void changed();

private:
    QList<ListenBrainzResolvedRecommendation> recommendations() const;

    Deps deps_;
    Inputs inputs_;
    HomeRandomShowcaseListenBrainz slide_;
    bool hasShownTracks_ = false;
    ListenBrainzRecommendationRowsModel rows_;
};

} // namespace tarlo
