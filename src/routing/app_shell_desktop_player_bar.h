/*
 * Declares what the desktop player bar gives QML to draw and to call. Playback facts, measures and
 * mix state are gathered in one inputs struct, turned into a single comparable view value by a
 * free function, and published whole by the model. The moving position takes a separate path
 * through a progress object that the model owns and that has its own signal, so ticks need not
 * disturb the view. Presses come back as invokable methods on the model, which holds the hooks and
 * transport dependencies; the free functions at the end take those dependencies directly, so they
 * need no model.
 */
#pragma once

#include "common/required_hook.h"
#include "features/player/domain/search_result_type.h"

#include "features/player/domain/playback_types.h"
#include "features/player/domain/preferred_mix_port.h"
#include "features/player/presentation/player_transport.h"
#include "features/player/presentation/seek_drag_preview.h"
#include "routing/adaptive_context.h"
#include "routing/shell_playback.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// Forward declarations are enough here because the header names these types only through pointers,
// references and a hook's return type. Code that calls into them has to include their own headers.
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
    // Held by value, as are the facts and the mix below, so a filled struct stays consistent while
    // playback moves on.
    PlaybackSnapshot snapshot;
    ShellNowPlayingFacts facts;
    double width = 0;
    // The height class arrives already chosen; no raw window height is passed in, unlike the
    // width.
    DesktopHeightClass heightClass = DesktopHeightClass::regular;
    bool lyricsActive = false;
    bool queueShuffle = false;
    PreferredMixView mix;
    // Starts empty, which is a third state distinct from a known false.
    std::optional<bool> mixSeedAvailable;
};
// What the desktop player bar shows, as one value: QML reads its fields by
// name and the linter checks each read.
struct PlayerBarView {
    // A gadget has no signals, so the properties are CONSTANT and a change reaches QML only when
    // the model replaces the whole value and emits viewChanged. A new field needs both a member
    // and a Q_PROPERTY line; without the latter QML cannot see it. A default-constructed view has
    // shown false, so it describes a hidden bar.
    Q_GADGET
    QML_VALUE_TYPE(playerBarView)
    // Layout.
    Q_PROPERTY(bool shown MEMBER shown CONSTANT FINAL)
    Q_PROPERTY(bool narrow MEMBER narrow CONSTANT FINAL)
    Q_PROPERTY(int artSize MEMBER artSize CONSTANT FINAL)
    Q_PROPERTY(int leftWidth MEMBER leftWidth CONSTANT FINAL)
    Q_PROPERTY(int titleWidth MEMBER titleWidth CONSTANT FINAL)
    Q_PROPERTY(int insetLeft MEMBER insetLeft CONSTANT FINAL)
    Q_PROPERTY(int insetRight MEMBER insetRight CONSTANT FINAL)
    Q_PROPERTY(int artGap MEMBER artGap CONSTANT FINAL)
    Q_PROPERTY(double centreMaxWidth MEMBER centreMaxWidth CONSTANT FINAL)
    Q_PROPERTY(double rightWidth MEMBER rightWidth CONSTANT FINAL)
    Q_PROPERTY(double playSize MEMBER playSize CONSTANT FINAL)
    Q_PROPERTY(bool compactVolume MEMBER compactVolume CONSTANT FINAL)
    Q_PROPERTY(bool shortHeight MEMBER shortHeight CONSTANT FINAL)
    // What plays.
    Q_PROPERTY(bool radio MEMBER radio CONSTANT FINAL)
    Q_PROPERTY(bool hasItem MEMBER hasItem CONSTANT FINAL)
    Q_PROPERTY(bool queueAvailable MEMBER queueAvailable CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(bool titleLink MEMBER titleLink CONSTANT FINAL)
    Q_PROPERTY(bool artistLink MEMBER artistLink CONSTANT FINAL)
    // A station's artist line: each name searches the library.
    Q_PROPERTY(QStringList artistNames MEMBER artistNames CONSTANT FINAL)
    Q_PROPERTY(bool tallHeight MEMBER tallHeight CONSTANT FINAL)
    Q_PROPERTY(bool external MEMBER external CONSTANT FINAL)
    Q_PROPERTY(QString coverArtId MEMBER coverArtId CONSTANT FINAL)
    Q_PROPERTY(QString artworkUrl MEMBER artworkUrl CONSTANT FINAL)
    Q_PROPERTY(QString stationName MEMBER stationName CONSTANT FINAL)
    Q_PROPERTY(bool playing MEMBER playing CONSTANT FINAL)
    Q_PROPERTY(bool seekable MEMBER seekable CONSTANT FINAL)
    Q_PROPERTY(bool live MEMBER live CONSTANT FINAL)
    // Transport.
    Q_PROPERTY(bool equalizerShown MEMBER equalizerShown CONSTANT FINAL)
    Q_PROPERTY(bool equalizerEnabled MEMBER equalizerEnabled CONSTANT FINAL)
    Q_PROPERTY(QString equalizerTooltip MEMBER equalizerTooltip CONSTANT FINAL)
    Q_PROPERTY(bool mixShown MEMBER mixShown CONSTANT FINAL)
    Q_PROPERTY(bool mixEnabled MEMBER mixEnabled CONSTANT FINAL)
    Q_PROPERTY(bool mixActive MEMBER mixActive CONSTANT FINAL)
    Q_PROPERTY(QString mixIcon MEMBER mixIcon CONSTANT FINAL)
    Q_PROPERTY(bool mixLoading MEMBER mixLoading CONSTANT FINAL)
    Q_PROPERTY(QString mixTooltip MEMBER mixTooltip CONSTANT FINAL)
    Q_PROPERTY(bool previousShown MEMBER previousShown CONSTANT FINAL)
    Q_PROPERTY(bool previousEnabled MEMBER previousEnabled CONSTANT FINAL)
    Q_PROPERTY(QString previousTooltip MEMBER previousTooltip CONSTANT FINAL)
    Q_PROPERTY(bool playEnabled MEMBER playEnabled CONSTANT FINAL)
    Q_PROPERTY(QString playTooltip MEMBER playTooltip CONSTANT FINAL)
    Q_PROPERTY(bool playBusy MEMBER playBusy CONSTANT FINAL)
    Q_PROPERTY(bool nextEnabled MEMBER nextEnabled CONSTANT FINAL)
    Q_PROPERTY(bool nextIsStop MEMBER nextIsStop CONSTANT FINAL)
    Q_PROPERTY(QString nextTooltip MEMBER nextTooltip CONSTANT FINAL)
    Q_PROPERTY(bool repeatShown MEMBER repeatShown CONSTANT FINAL)
    Q_PROPERTY(bool repeatEnabled MEMBER repeatEnabled CONSTANT FINAL)
    Q_PROPERTY(QString repeatTooltip MEMBER repeatTooltip CONSTANT FINAL)
    Q_PROPERTY(QString repeatIcon MEMBER repeatIcon CONSTANT FINAL)
    Q_PROPERTY(bool repeatActive MEMBER repeatActive CONSTANT FINAL)
    Q_PROPERTY(bool speedShown MEMBER speedShown CONSTANT FINAL)
    Q_PROPERTY(bool speedEnabled MEMBER speedEnabled CONSTANT FINAL)
    Q_PROPERTY(QString speedTooltip MEMBER speedTooltip CONSTANT FINAL)
    // Actions.
    Q_PROPERTY(bool liked MEMBER liked CONSTANT FINAL)
    Q_PROPERTY(bool likeUnavailable MEMBER likeUnavailable CONSTANT FINAL)
    Q_PROPERTY(bool favoriteEnabled MEMBER favoriteEnabled CONSTANT FINAL)
    Q_PROPERTY(bool favoriteAccessible MEMBER favoriteAccessible CONSTANT FINAL)
    Q_PROPERTY(QString favoriteTooltip MEMBER favoriteTooltip CONSTANT FINAL)
    Q_PROPERTY(bool lyricsEnabled MEMBER lyricsEnabled CONSTANT FINAL)
    Q_PROPERTY(bool lyricsActive MEMBER lyricsActive CONSTANT FINAL)
    Q_PROPERTY(QString lyricsTooltip MEMBER lyricsTooltip CONSTANT FINAL)
    Q_PROPERTY(bool queueEnabled MEMBER queueEnabled CONSTANT FINAL)
    Q_PROPERTY(QString queueTooltip MEMBER queueTooltip CONSTANT FINAL)
    Q_PROPERTY(bool queueShuffle MEMBER queueShuffle CONSTANT FINAL)
    Q_PROPERTY(QString queueAccessible MEMBER queueAccessible CONSTANT FINAL)
    Q_PROPERTY(bool mediaInfoEnabled MEMBER mediaInfoEnabled CONSTANT FINAL)
    Q_PROPERTY(QString mediaInfoTooltip MEMBER mediaInfoTooltip CONSTANT FINAL)
    Q_PROPERTY(QString miniPlayerTooltip MEMBER miniPlayerTooltip CONSTANT FINAL)

public:
    // Layout.
    bool shown = false;
    bool narrow = false;
    int artSize = 0;
    int leftWidth = 0;
    int titleWidth = 0;
    int insetLeft = 0;
    int insetRight = 0;
    int artGap = 0;
    double centreMaxWidth = 0;
    double rightWidth = 0;
    double playSize = 0;
    bool compactVolume = false;
    // Separate from tallHeight because there are three height classes: both flags are false in a
    // fresh view, just as the inputs start out as regular.
    bool shortHeight = false;
    // What plays.
    bool radio = false;
    bool hasItem = false;
    bool queueAvailable = false;
    QString title;
    QString artist;
    bool titleLink = false;
    bool artistLink = false;
    // A station's artist line: each name searches the library.
    QStringList artistNames;
    bool tallHeight = false;
    bool external = false;
    QString coverArtId;
    QString artworkUrl;
    QString stationName;
    bool playing = false;
    bool seekable = false;
    bool live = false;
    // Transport.
    bool equalizerShown = false;
    bool equalizerEnabled = false;
    QString equalizerTooltip;
    bool mixShown = false;
    bool mixEnabled = false;
    bool mixActive = false;
    QString mixIcon; // filled while the mix runs, outlined otherwise
    bool mixLoading = false;
    QString mixTooltip;
    bool previousShown = false;
    bool previousEnabled = false;
    QString previousTooltip;
    bool playEnabled = false;
    QString playTooltip;
    bool playBusy = false;
    bool nextEnabled = false;
    // The next button has two meanings: for a station its action stops playback instead of
    // skipping, see runSkipToNextOrStop.
    bool nextIsStop = false;
    QString nextTooltip;
    bool repeatShown = false;
    bool repeatEnabled = false;
    QString repeatTooltip;
    QString repeatIcon;
    bool repeatActive = false;
    bool speedShown = false;
    bool speedEnabled = false;
    QString speedTooltip;
    // Actions.
    bool liked = false;
    bool likeUnavailable = false;
    bool favoriteEnabled = false;
    bool favoriteAccessible = false;
    QString favoriteTooltip;
    bool lyricsEnabled = false;
    bool lyricsActive = false;
    QString lyricsTooltip;
    bool queueEnabled = false;
    QString queueTooltip;
    bool queueShuffle = false;
    QString queueAccessible;
    bool mediaInfoEnabled = false;
    QString mediaInfoTooltip;
    QString miniPlayerTooltip;

    // Defaulted, so a member added later joins the comparison by itself. Doubles are compared
    // exactly: a tiny difference in a width makes two views differ, and a NaN makes a view unequal
    // even to itself.
    bool operator==(const PlayerBarView&) const = default;
};
// Everything the result may depend on comes in through the struct, so a new influence on the bar
// starts as a field there, filled in by the caller.
PlayerBarView playerBarViewFor(const PlayerBarInputs& inputs);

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
    // The cells are held by reference and must outlive the progress object. The handler comes
    // through a hook, so it can be fetched at the time of use instead of being fixed at
    // construction.
    struct Deps {
        PlaybackStateCells& playbackState;
        RequiredHook<std::shared_ptr<TarloPlaybackHandler>()> audioHandler;
    };

    // pendingFirst: the Mini Player reads the pending seek target before the
    // position; the bar reads it only for the slider value.
    DesktopPlaybackProgressState(Deps deps, bool pendingFirst, QObject* parent = nullptr);
    ~DesktopPlaybackProgressState() override;

    // This and the getters after it return stored fields and compute nothing, so a binding that
    // reads several of them sees the results of one update as long as it runs after that update
    // has finished. They share one signal, so an emission makes QML read again every property
    // bound to it.
    bool seekable() const { return seekable_; }
    double value() const { return value_; }
    double maximum() const { return maximum_; }
    double secondaryValue() const { return secondary_; }
    double fraction() const { return fraction_; }
    bool indeterminate() const { return indeterminate_; }
    bool live() const { return live_; }
    QString elapsedText() const { return elapsed_; }
    QString totalText() const { return total_; }
    // Derived from the drag value itself, so no second flag can fall out of step. A drag to 0 ms
    // still counts, as the test is for presence and not for a nonzero value.
    bool dragging() const { return drag_.has_value(); }
    // A seek preview is still waiting for its rest.
    bool previewPending() const { return preview_ && preview_->pending(); }
    // A plain counter of the work done, readable from C++ but not exposed to QML.
    int recomputations() const { return recomputations_; }

    // The three drag calls belong together in the order started, changed (as often as needed),
    // ended, with values in milliseconds. Leaving out the end would leave the line held at the
    // dragged value, since a drag wins over the position.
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
    // May be null, which previewPending() checks first and reports as nothing pending.
    std::unique_ptr<SeekDragPreview> preview_;
    // Set while a drag runs and empty otherwise; dragging() reads this directly.
    std::optional<double> drag_;
    // Optional so that having no item differs from having an item whose id is an empty string.
    std::optional<QString> itemId_;
    // Optional for the same reason: 0 is a valid index and cannot stand for none.
    std::optional<int> index_;
    bool seekable_ = false;
    double value_ = 0;
    // Starts at 1 and not 0, so the first range a slider sees is 0 to 1 and not empty: value 0 of
    // maximum 1 agrees with the starting fraction of 0.
    double maximum_ = 1;
    // Below the range on purpose, since 0 would be a real position at the start of the line.
    double secondary_ = -1;
    double fraction_ = 0;
    bool indeterminate_ = false;
    bool live_ = false;
    QString elapsed_ = QStringLiteral("--:--");
    QString total_ = QStringLiteral("--:--");
    int recomputations_ = 0;
};

// The desktop player bar's view-model: its view and its actions.
class DesktopPlayerBarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    Q_PROPERTY(tarlo::PlayerBarView view READ view NOTIFY viewChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY widthChanged)
    Q_PROPERTY(bool lyricsActive READ lyricsActive WRITE setLyricsActive NOTIFY viewChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(tarlo::DesktopPlaybackProgressState* progress READ progress CONSTANT)

public:
    using Deps = PlayerTransportDeps;
    // The raw pointers are borrowed and start as null; their targets must live as long as the
    // model uses them. The window is held in a QPointer, which turns null by itself when the
    // controller is destroyed, so it has to be tested at each use.
    struct Inputs {
        AppShellPlayback* playback = nullptr;
        AppNoticeController* notices = nullptr;
        QPointer<DesktopWindowController> window;
        PreferredMixPort* mix = nullptr;
        // The shell's toggles of the queue and lyrics overlays.
        RequiredHook<void()> onQueuePressed;
        RequiredHook<void()> onLyricsPressed;
        // Where a song's links go: the page the now-playing metadata
        // navigator finds for what is known (by id, else by name in the
        // library, else a search).
        RequiredHook<void(const QString& artistId, const QString& artistName, const QString& title,
                          const QString& albumId)>
            openTitle;
        RequiredHook<void(const QString& artistId, const QString& artistName)> openArtist;
        // The album id comes first here but last in openTitle. The arguments are all strings, so a
        // swapped order compiles without complaint and opens the wrong page.
        RequiredHook<void(const QString& albumId, const QString& artistId, const QString& artistName)> openAlbum;
        // A station's links: a search of the library (query, filter).
        RequiredHook<void(const QString& query, SearchResultType filter)> openSearch;
    };

    DesktopPlayerBarModel(Deps deps, Inputs inputs, QObject* parent = nullptr);

    // Returns a copy, so a value already read stays as it was when the model builds its next view.
    // The strings inside are implicitly shared, which keeps the copy cheap.
    PlayerBarView view() const { return view_; }
    double width() const { return width_; }
    void setWidth(double width);
    double windowHeight() const { return windowHeight_; }
    // The windowHeight property has no signal of its own and notifies through widthChanged, so a
    // change of height must emit that signal or bindings on the height go stale.
    void setWindowHeight(double height);
    bool lyricsActive() const { return lyricsActive_; }
    // The property notifies through viewChanged, as the lyrics state is also part of the view;
    // bindings on it refresh only when that signal is emitted.
    void setLyricsActive(bool active);
    double volume() const;
    // Still owned by the model, so the pointer is valid only as long as the model is. The property
    // is CONSTANT: QML reads the pointer once and follows the object's own changed signal after
    // that, so the object must not be swapped for another.
    DesktopPlaybackProgressState* progress() const { return progress_.get(); }
    // Counts view builds, so C++ code can check that position ticks cause none.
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
    // For values during a change, while setVolumeSettled is for the one at its end. runSetVolume
    // draws the same line with persist: debounced saving for the first kind, an immediate save for
    // the second.
    Q_INVOKABLE void setVolumeLive(double value);
    Q_INVOKABLE void setVolumeSettled(double value);
    Q_INVOKABLE void toggleMute();
    // The links of the title block and the artwork.
    Q_INVOKABLE void titlePressed();
    Q_INVOKABLE void artistPressed();
    // Takes the pressed name because a station's artist line can hold several, listed in the
    // view's artistNames.
    Q_INVOKABLE void artistNamePressed(const QString& name);
    Q_INVOKABLE void artworkPressed();

signals:
    void viewChanged();
    void widthChanged();
    void volumeChanged();

private:
    void rebuild();

    // This and inputs_ are declared ahead of progress_, so they are built before it and destroyed
    // after it. Keep that order if the progress object comes to rely on either.
    Deps deps_;
    Inputs inputs_;
    std::unique_ptr<DesktopPlaybackProgressState> progress_;
    PlayerBarView view_;
    double width_ = 0;
    // Stands in until QML sets the real height, so the first view is not built for a window of
    // height 0. The width has no such start value and is 0 until it is set.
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
// The caller supplies the mode to step on from, so it should pass the one currently shown to the
// user.
void runCycleRepeat(const PlayerTransportDeps& deps, RepeatModeValue current);
// persist: saved at once (the end of a change) rather than debounced.
// The end of a change and the mute button log "[ACP_INPUT] volume source=".
void runSetVolume(const PlayerTransportDeps& deps, double value, bool persist,
                  const QString& settleSource = QStringLiteral("desktop_player_bar_settle"));
// The default source names the desktop bar's icon. Another surface should pass its own name, or
// the log puts its mute presses down to the bar.
void runToggleMute(const PlayerTransportDeps& deps, const QString& source = QStringLiteral("desktop_player_icon"));

} // namespace tarlo
