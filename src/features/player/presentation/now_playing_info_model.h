#pragma once

#include "common/required_hook.h"
#include "features/player/presentation/now_playing_info.h"
#include "common/value_cell.h"

#include <QAbstractListModel>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarlo {

class AudioHandlerStateController;
class LibraryCells;
class PlaybackAdjustmentController;
class PlaybackStateCells;
class StateCell;
class TarloPlaybackHandler;

// What the cells read of the settings: the stored values once the settings
// have been read, their defaults before.
struct NowPlayingInfoSettings {
    bool read = false;
    ReplayGainMode replayGainMode = ReplayGainMode::smart;
    ReplayGainLoudness replayGainLoudness = ReplayGainLoudness::normal;
    double replayGainPreamp = 0;
    // None: the engine's automatic level.
    std::optional<double> replayGainUntaggedDb;
    double playbackSpeed = 1.0;
};

// The now-playing information cells over the playback state, for the grid and
// the one-cell panel. Rows are keyed by their label: a cell that comes or
// goes (ReplayGain) is inserted or removed, the others change in place.
class NowPlayingInfoModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool hasSong READ hasSong NOTIFY summaryChanged)
    Q_PROPERTY(int rating READ rating NOTIFY summaryChanged)
    Q_PROPERTY(int count READ count NOTIFY summaryChanged)
    // The panel's shown cell and whether its stars are open.
    Q_PROPERTY(int panelIndex READ panelIndex NOTIFY panelChanged)
    Q_PROPERTY(bool panelEditing READ panelEditing NOTIFY panelChanged)
    Q_PROPERTY(QString panelKey READ panelKey NOTIFY panelChanged)

public:
    enum Role {
        IconRole = Qt::UserRole + 1,
        LabelRole,
        ValueRole,
        BadgeIconRole,
        BadgeLabelRole,
        IsRatingRole,
        ActionRole, // "", "trackInfo", "replayGainSettings", "queue", "speedAndPitch"
        ActionLabelRole,
        HoldHintRole,
        ActionEnabledRole,
    };

    struct Actions {
        std::function<void()> openTrackInfo;
        // Goes to the ReplayGain settings ("/settings/playback?focus=replayGain").
        std::function<void(const QString& location)> go;
        // The host's own queue panel; without one the queue opens over now playing.
        std::function<void()> openQueue;
        std::function<void()> openQueueOverlay;
        std::function<void()> openSpeedAndPitch;
        std::function<QCoro::Task<void>(QString songId, int rating)> setRating;
        std::function<void(const QString& message)> showError;
        // The long-press haptic (idle on Linux).
        std::function<void()> longPressHaptic;
    };

    // In the order they are first read. Every reference outlives the model.
    struct Deps {
        PlaybackStateCells& playback;
        // The settings cell, followed for its changes, and what it holds.
        StateCell& settingsCell;
        RequiredHook<NowPlayingInfoSettings()> currentSettings;
        PlaybackAdjustmentController& adjustments;
        AudioHandlerStateController& audioHandlerState;
        // The engine's automatic level for untagged songs.
        ValueCell<std::optional<double>>& replayGainAutoUntaggedDb;
        LibraryCells& library;
        // The playback handler; none before the engine started.
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
    };

    NowPlayingInfoModel(Deps deps, Actions actions, QObject* parent = nullptr);
    ~NowPlayingInfoModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<NowPlayingInfoPage>& pages() const { return pages_; }
    bool hasSong() const { return song_.has_value(); }
    int rating() const;
    int count() const { return int(pages_.size()); }
    int panelIndex() const { return panel_.shownIndex(pages_); }
    bool panelEditing() const { return panel_.editing(pages_, hasSong()); }
    // The cross-fade key of the panel: label, value and the editing flag.
    QString panelKey() const;
    int resets() const { return resets_; }

    Q_INVOKABLE void runAction(int row);
    Q_INVOKABLE void panelTap();
    Q_INVOKABLE void panelLongPress();
    // A long press on a grid cell: the haptic, then the action.
    Q_INVOKABLE void cellLongPress(int row);
    Q_INVOKABLE void chooseRating(int rating);
    // Recomputes now (a watched cell changed).
    void rebuild();

signals:
    void summaryChanged();
    void panelChanged();

private:
    void followSong(const std::optional<QString>& id);
    void followAlbum(const std::optional<QString>& id);
    void recomputeDecision();
    void apply(QList<NowPlayingInfoPage> next);
    bool actionAvailable(const NowPlayingInfoPage& page) const;
    void run(NowPlayingInfoAction action);

    Deps deps_;
    Actions actions_;
    QList<NowPlayingInfoPage> pages_;
    NowPlayingInfoPanelState panel_;
    // What plays: the panel starts again at its first cell for each new track.
    std::optional<QString> panelIdentity_;
    std::optional<QString> songId_;
    std::optional<SongsTableData> song_;
    std::optional<QString> albumId_;
    std::optional<AlbumsTableData> album_;
    std::optional<ReplayGainDecision> decision_;
    std::shared_ptr<StateCell> songCell_;
    std::shared_ptr<StateCell> albumCell_;
    QMetaObject::Connection songConnection_;
    QMetaObject::Connection albumConnection_;
    struct DecisionInputs;
    std::unique_ptr<DecisionInputs> decisionInputs_;
    int resets_ = 0;
};

} // namespace tarlo
