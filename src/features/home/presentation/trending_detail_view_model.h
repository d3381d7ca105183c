#pragma once

#include "api/models/song.h"
#include "features/library/presentation/list_body_state.h"
#include "common/required_hook.h"
#include "features/library/presentation/artist_top_tracks_playlist_view_model.h"
#include "features/library/presentation/ranked_track_rows_model.h"
#include "features/player/presentation/collection_playback.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class HomeCells;
class QueueController;
class TarloDatabase;
struct ResolvedArtistTopTrack;

// The chart page ("/library/trending"): the chart cell's rows ranked,
// matched or not, the last chart kept on screen while the cell reloads.
// While the page is open the chart is computed in the foreground.
class TrendingDetailViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString barTitle READ title CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(tarlo::list_body_enums::ListBodyState bodyState READ bodyState NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // Keyed by rank: a new match changes its row, not the list.
    Q_PROPERTY(QObject* rows READ rowsObject CONSTANT)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(QStringList coverArtIds READ coverArtIds NOTIFY changed)

public:
    struct Deps {
        TarloDatabase& database;
        HomeCells& home;
        QueueController& queue;
        CollectionPlaybackDeps playback;
        // True once the cells are disposed (the app is closing).
        RequiredHook<bool()> disposed;
    };
    struct Inputs {
        RequiredHook<void(QString query)> openSearch;
        // The quality step, each song queued, and the notice of how many.
        RequiredHook<QCoro::Task<void>(QStringList songIds)> downloadSongs;
    };

    TrendingDetailViewModel(Deps deps, Inputs inputs, QObject* parent = nullptr);
    // Clears the open flag on the next turn of the event loop.
    ~TrendingDetailViewModel() override;

    QString title() const { return QStringLiteral("Trending Now"); }
    ListBodyState bodyState() const;
    // "Deezer chart • <n> songs • <availability>".
    QString subtitle() const;
    RankedTrackRowsModel& rows() { return rows_; }
    QObject* rowsObject() { return &rows_; }
    bool canPlay() const;
    QStringList coverArtIds() const;

    // After the page's first frame.
    Q_INVOKABLE void shown();
    Q_INVOKABLE void play(bool shuffle);
    Q_INVOKABLE void tapRow(int row);
    // A row without a song: the search for "title artist".
    Q_INVOKABLE void searchRow(int row);
    // A thorough, foreground recomputation.
    Q_INVOKABLE void retry();
    // Download: every matched song, in chart order.
    Q_INVOKABLE void download();
    // A matched row's menu, once its song is in the library (stored as a
    // provisional row when it is not); from the song's fields otherwise.
    Q_INVOKABLE void openRowMenu(int row, const QVariant& anchor);
    // The desktop header for the window's height (rankedHeaderMetrics).
    Q_INVOKABLE tarlo::RankedHeaderMetrics headerMetrics(double windowHeight) const;
    QCoro::Task<void> prepareRowMenu(int row, QVariant anchor);

signals:
    void changed();
    void rowMenuReady(const QString& songId, const QVariant& anchor);
    // `row` holds a SongsTableData.
    void rowMenuFromFields(const QVariant& row, const QVariant& anchor);

private:
    QList<ResolvedArtistTopTrack> tracks() const;

    Deps deps_;
    Inputs inputs_;
    RankedTrackRowsModel rows_;
};

} // namespace tarlo
