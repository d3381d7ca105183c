#pragma once

#include "common/required_hook.h"
#include "features/search/domain/search_result_type.h"

#include "features/player/domain/playback_types.h"
#include "features/mixes/domain/preferred_mix_port.h"
#include "features/player/presentation/player_transport.h"
#include "features/player/presentation/seek_drag_preview.h"
#include "routing/adaptive_context.h"
#include "routing/shell_playback.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppNoticeController;
class DesktopWindowController;
class PlaybackStateCells;
class PlaybackVolumeController;
class TarloPlaybackHandler;

inline constexpr const char* kUnavailableUntilPlaying = "Unavailable Until Something Is Playing";

// Everything the desktop player bar shows apart from the moving position:
// recomputed when the snapshot (as the shell sees it), the width or the
// other inputs change, never on a position tick.
struct PlayerBarInputs {
    PlaybackSnapshot snapshot;
    ShellNowPlayingFacts facts;
    double width = 0;
    DesktopHeightClass heightClass = DesktopHeightClass::regular;
    bool lyricsActive = false;
    bool queueShuffle = false;
    PreferredMixView mix;
    std::optional<bool> mixSeedAvailable;
};
QVariantMap playerBarViewFor(const PlayerBarInputs& inputs);

// The moving part of a player's progress line: the only thing that follows
// position ticks. A drag value wins over the position.
class DesktopPlaybackProgressState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(bool seekable READ seekable NOTIFY changed)
    Q_PROPERTY(double value READ value NOTIFY changed)
    Q_PROPERTY(double maximum READ maximum NOTIFY changed)
    // -1 when there is no buffered range to draw.
    Q_PROPERTY(double secondaryValue READ secondaryValue NOTIFY changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(bool indeterminate READ indeterminate NOTIFY changed)
    Q_PROPERTY(bool live READ live NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)

public:
    struct Deps {
        PlaybackStateCells& playbackState;
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
    };

    // pendingFirst: the Mini Player reads the pending seek target before the
    // position; the bar reads it only for the slider value.
    DesktopPlaybackProgressState(Deps deps, bool pendingFirst, QObject* parent = nullptr);
    ~DesktopPlaybackProgressState() override;

    bool seekable() const { return seekable_; }
    double value() const { return value_; }
    double maximum() const { return maximum_; }
    double secondaryValue() const { return secondary_; }
    double fraction() const { return fraction_; }
    bool indeterminate() const { return indeterminate_; }
    bool live() const { return live_; }
    QString elapsedText() const { return elapsed_; }
    QString totalText() const { return total_; }
    bool dragging() const { return drag_.has_value(); }
    // A seek preview is still waiting for its rest.
    bool previewPending() const { return preview_ && preview_->pending(); }
    int recomputations() const { return recomputations_; }

    Q_INVOKABLE void dragStarted(double valueMs);
    Q_INVOKABLE void dragChanged(double valueMs);
    Q_INVOKABLE void dragEnded(double valueMs);

signals:
    void changed();

private:
    void onSnapshot();
    void update();

    Deps deps_;
    bool pendingFirst_;
    std::unique_ptr<SeekDragPreview> preview_;
    std::optional<double> drag_;
    std::optional<QString> itemId_;
    std::optional<int> index_;
    bool seekable_ = false;
    double value_ = 0;
    double maximum_ = 1;
    double secondary_ = -1;
    double fraction_ = 0;
    bool indeterminate_ = false;
    bool live_ = false;
    QString elapsed_ = QStringLiteral("--:--");
    QString total_ = QStringLiteral("--:--");
    int recomputations_ = 0;
};

// The desktop player bar's view-model: its view map and its actions.
class DesktopPlayerBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(QVariantMap view READ view NOTIFY viewChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY widthChanged)
    Q_PROPERTY(bool lyricsActive READ lyricsActive WRITE setLyricsActive NOTIFY viewChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(tarlo::DesktopPlaybackProgressState* progress READ progress CONSTANT)

public:
    using Deps = PlayerTransportDeps;
    struct Inputs {
        AppShellPlayback* playback = nullptr;
        AppNoticeController* notices = nullptr;
        QPointer<DesktopWindowController> window;
        PreferredMixPort* mix = nullptr;
        // The shell's toggles of the queue and lyrics overlays.
        RequiredHook<void()> onQueuePressed;
        RequiredHook<void()> onLyricsPressed;
        // Where the links go: a location pushed on the router, and a search
        // of the library (query, filter value name).
        RequiredHook<void(const QString& location)> push;
        RequiredHook<void(const QString& query, SearchResultType filter)> openSearch;
    };

    DesktopPlayerBarModel(Deps deps, Inputs inputs, QObject* parent = nullptr);

    QVariantMap view() const { return view_; }
    double width() const { return width_; }
    void setWidth(double width);
    double windowHeight() const { return windowHeight_; }
    void setWindowHeight(double height);
    bool lyricsActive() const { return lyricsActive_; }
    void setLyricsActive(bool active);
    double volume() const;
    DesktopPlaybackProgressState* progress() const { return progress_.get(); }
    int viewBuilds() const { return builds_; }

    Q_INVOKABLE void playPause();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    Q_INVOKABLE void cycleRepeat();
    Q_INVOKABLE void toggleLike();
    Q_INVOKABLE void toggleInstantMix();
    Q_INVOKABLE void pressQueue();
    Q_INVOKABLE void pressLyrics();
    Q_INVOKABLE void openMiniPlayer();
    Q_INVOKABLE void setVolumeLive(double value);
    Q_INVOKABLE void setVolumeSettled(double value);
    Q_INVOKABLE void toggleMute();
    // The links of the title block and the artwork.
    Q_INVOKABLE void titlePressed();
    Q_INVOKABLE void artistPressed();
    Q_INVOKABLE void artistNamePressed(const QString& name);
    Q_INVOKABLE void artworkPressed();

signals:
    void viewChanged();
    void widthChanged();
    void volumeChanged();

private:
    void rebuild();

    Deps deps_;
    Inputs inputs_;
    std::unique_ptr<DesktopPlaybackProgressState> progress_;
    QVariantMap view_;
    double width_ = 0;
    double windowHeight_ = 800;
    bool lyricsActive_ = false;
    int builds_ = 0;
};

// The like toggle with its haptic and notice, shared by the player surfaces.
void runTogglePlayerLike(const PlayerTransportDeps& deps, AppNoticeController* notices,
                         const std::optional<QString>& currentItemId, bool isExternalSource, bool liked);
void runSkipToPrevious(const PlayerTransportDeps& deps);
// A station stops; anything else skips to the next item.
void runSkipToNextOrStop(const PlayerTransportDeps& deps, const PlaybackSnapshot& snapshot);
void runCycleRepeat(const PlayerTransportDeps& deps, RepeatModeValue current);
// persist: saved at once (the end of a change) rather than debounced.
// The end of a change and the mute button log "[ACP_INPUT] volume source=".
void runSetVolume(const PlayerTransportDeps& deps, double value, bool persist,
                  const QString& settleSource = QStringLiteral("desktop_player_bar_settle"));
void runToggleMute(const PlayerTransportDeps& deps, const QString& source = QStringLiteral("desktop_player_icon"));

} // namespace tarlo
