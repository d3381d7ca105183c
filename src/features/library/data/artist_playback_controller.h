#pragma once

#include "common/required_hook.h"
#include "features/library/domain/artist_playback_action.h"
#include "features/library/data/artist_playback_resolver.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/domain/playback_types.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>

namespace tarlo {

class QueueController;
class RetainedArtistQueue;

namespace artist_playback_stage_enums {
Q_NAMESPACE
enum class ArtistPlaybackStage { idle, loading, committing, completed, failed, cancelled };
Q_ENUM_NS(ArtistPlaybackStage)
} // namespace artist_playback_stage_enums
using artist_playback_stage_enums::ArtistPlaybackStage;

QString debugText(ArtistPlaybackStage stage);
QString debugText(ArtistPlaybackAction action);

struct ArtistPlaybackState {
    std::optional<QString> artistId;
    ArtistPlaybackStage stage = ArtistPlaybackStage::idle;
    ArtistPlaybackAction action = ArtistPlaybackAction::play;
    ArtistPlaybackProgress progress;
    std::optional<ArtistPlaybackSelection> selection;
    qint64 elapsedMilliseconds = 0;
};

// Where songs that arrive in selection order go among queue entries that
// already stand in that order; indices of the queue before the batch.
QList<QueueInsertRun> planInsertRuns(int at, const QStringList& queueIds, const QHash<QString, int>& positions,
                                     const QList<SongsTableData>& songs);
// The selection's songs that are unavailable or not (often enough) queued.
QList<SongsTableData> songsMissingFromQueue(const ArtistPlaybackSelection& selection, const QStringList& queueIds);
// "Artist queue preparation {...}".
QString artistPlaybackLogLine(const ArtistPlaybackState& state);

// Plays, shuffles or queues a whole artist while its albums are still being
// completed: the first batch replaces the queue, later ones are placed in
// album order, and songs that cannot be queued are kept aside.
class ArtistPlaybackController : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        QueueController* queue = nullptr;
        RetainedArtistQueue* retained = nullptr;
        // artistPlaybackResolverProvider, read at each start.
        RequiredHook<ArtistPlaybackResolver()> resolver;
        // The playback snapshot's current index.
        RequiredHook<std::optional<int>()> currentIndex;
    };

    explicit ArtistPlaybackController(Inputs inputs, QObject* parent = nullptr);
    ~ArtistPlaybackController() override;

    const ArtistPlaybackState& state() const { return state_; }
    QCoro::Task<void> start(QString artistId, ArtistPlaybackAction action);
    void cancel();
    bool isCurrent(int generation) const;
    void retainDroppedSongs(const QueueSongsDropped& dropped);
    // A queue replacement or mix change happened elsewhere.
    void onQueueReplaced();
    // Another server or account: the retained songs go too.
    void onServerIdentityChanged();
    void onRadioStarted() { cancel(); }
    // The cell's end: every run turns stale.
    void dispose();

signals:
    void stateChanged();

private:
    struct Run;
    QCoro::Task<void> admit(std::shared_ptr<Run> run, ArtistPlaybackSelection selection);
    void setState(ArtistPlaybackState state);
    void log() const;
    qint64 elapsed() const;

    Inputs inputs_;
    ArtistPlaybackState state_;
    int requestGeneration_ = 0;
    std::optional<int> queueGeneration_;
    QHash<QString, SongsTableData> songsById_;
    QSet<QString> retainedSongIds_;
    bool committingOwnQueue_ = false;
    std::optional<QElapsedTimer> stopwatch_;
    bool disposed_ = false;
};

} // namespace tarlo
