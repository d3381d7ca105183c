#pragma once

#include "database/tables/songs_table.h"
#include "features/player/domain/playback_types.h"
#include "common/required_hook.h"
#include "features/player/domain/queue_row_key.h"
#include "features/player/data/queue_controller.h"
#include "features/player/presentation/queue_unavailable_tracks_model.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

namespace queue_row_enums {
Q_NAMESPACE
// How far a queue row's song has been read from the library.
enum class QueueRowState { loading, stored, missing, error };
Q_ENUM_NS(QueueRowState)
} // namespace queue_row_enums
using queue_row_enums::QueueRowState;

class LibraryDao;
class PlaybackStateCells;
class QueueCells;
class TarloDatabase;
class TarloPlaybackHandler;
class WatchQuery;

// The rows of the queue views: one per queued id, keyed by queueRowKey, with
// the song's stored row read in batches. Changes arrive as moves, inserts
// and removals by key, never as a reset, and only when the queue ids, the
// current entry or the loading state change (never on position ticks).
class QueueListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY emptyChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The row to centre when a view opens; -1 for none.
    Q_PROPERTY(int centeringIndex READ centeringIndex NOTIFY currentChanged)
    Q_PROPERTY(bool shuffleEnabled READ shuffleEnabled NOTIFY shuffleChanged)
    // The footer: the artist-queue songs skipped as unplayable.
    Q_PROPERTY(tarlo::QueueUnavailableTracksModel* unavailable READ unavailable CONSTANT)

public:
    enum Role {
        RowKeyRole = Qt::UserRole + 1,
        SongIdRole,
        RowIndexRole,
        TitleRole,
        ArtistRole,
        // int(QueueRowState).
        RowStateRole,
        // int(SongPlaybackIndicatorState).
        IndicatorRole,
        IsExternalRole,
        CoverArtRole,
        CoverArtRevisionRole,
    };
    Q_ENUM(Role)

    // A transient notice with an optional action; an empty label: none.
    using NoticeSink = std::function<void(QString message, int durationMs, QString actionLabel,
                                          std::function<void()> action)>;

    struct Deps {
        QueueCells& queue;
        TarloDatabase& database;
        PlaybackStateCells& playback;
        // The playback handler; none before the engine started.
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
    };

    QueueListModel(Deps deps, NoticeSink notices = {}, QObject* parent = nullptr);
    ~QueueListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool locked() const { return locked_; }
    bool empty() const;
    int count() const { return int(ids_.size()); }
    int centeringIndex() const { return centering_; }
    bool shuffleEnabled() const { return shuffle_; }
    const QStringList& shownIds() const { return ids_; }
    QueueUnavailableTracksModel* unavailable() const { return unavailable_.get(); }

    // A row the list dropped: the list's final position, turned into the
    // engine's convention (counted before the row is taken out).
    Q_INVOKABLE void dropRow(int oldPosition, int finalPosition);
    Q_INVOKABLE void tapRow(int index);
    // Removes the row and offers "Undo"; rowRemovalFinished tells the row
    // whether it went.
    Q_INVOKABLE void removeRow(int index, const QString& songId);
    QCoro::Task<bool> removeQueueRowWithUndo(int index, QString songId);
    // Shuffle off when it is on, else on; nothing without a handler.
    Q_INVOKABLE void toggleShuffle();
    // The ids the list shows, in its order ("Save as Playlist").
    Q_INVOKABLE QStringList songIds() const { return ids_; }

signals:
    void lockedChanged();
    void emptyChanged();
    void countChanged();
    void currentChanged();
    void shuffleChanged();
    void rowRemovalFinished(int index, const QString& songId, bool removed);

private:
    struct StoredRow {
        QueueRowState state = QueueRowState::loading;
        std::optional<SongsTableData> row;
    };

    void follow();
    void applyIds(const QStringList& next);
    void refreshIndicators();
    void fetchMissingRows();
    QCoro::Task<void> fetchRows(QStringList ids);
    void rowsChangedFor(const QSet<QString>& ids, const QList<int>& roles);
    void songsChanged();

    Deps deps_;
    QueueController& controller_;
    NoticeSink notices_;
    LibraryDao* libraryDao_ = nullptr;
    QStringList ids_;
    QList<QueueRowKey> keys_;
    QList<SongPlaybackIndicatorState> indicators_;
    QHash<QString, StoredRow> rows_;
    QSet<QString> inFlight_;
    // Read while the songs changed: read again unless they were found.
    QSet<QString> recheck_;
    std::unique_ptr<QueueUnavailableTracksModel> unavailable_;
    // Runs again after every commit that touched the songs.
    std::unique_ptr<WatchQuery> songsWatch_;
    bool locked_ = false;
    bool retainedEmpty_ = true;
    int centering_ = -1;
    bool shuffle_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
