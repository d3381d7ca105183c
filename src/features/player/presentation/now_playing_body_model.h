#pragma once

#include "common/required_hook.h"
#include "database/tables/songs_table.h"
#include "features/downloads/domain/song_download_state.h"
#include "features/player/domain/playback_adjustments.h"
#include "features/player/domain/playback_types.h"
#include "features/player/domain/search_result_type.h"
#include "features/player/presentation/now_playing_body_rules.h"
#include "features/player/presentation/now_playing_layout.h"
#include "features/player/presentation/player_transport.h"
#include "providers/followed_song_row.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppearanceCells;
class DownloadCells;
class LibraryCells;
class MixCells;
class PlaybackAdjustmentController;
class PlayerSheetPort;
class PreferredMixPort;
class StateCell;
class TarloDatabase;

// What plays, as the body's views read it.
struct NowPlayingContent {
    Q_GADGET
    Q_PROPERTY(bool hasContent MEMBER hasContent CONSTANT FINAL)
    Q_PROPERTY(bool radio MEMBER radio CONSTANT FINAL)
    Q_PROPERTY(QString currentItemId MEMBER currentItemId CONSTANT FINAL)
    Q_PROPERTY(bool queueShuffle MEMBER queueShuffle CONSTANT FINAL)
    Q_PROPERTY(bool hasCurrentItem MEMBER hasCurrentItem CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString artist MEMBER artist CONSTANT FINAL)
    Q_PROPERTY(QString album MEMBER album CONSTANT FINAL)
    Q_PROPERTY(QString identityKey MEMBER identityKey CONSTANT FINAL)
    Q_PROPERTY(QString artworkKey MEMBER artworkKey CONSTANT FINAL)
    Q_PROPERTY(QString coverArtId MEMBER coverArtId CONSTANT FINAL)
    Q_PROPERTY(int coverArtRevision MEMBER coverArtRevision CONSTANT FINAL)
    Q_PROPERTY(QString artworkUrl MEMBER artworkUrl CONSTANT FINAL)
    Q_PROPERTY(bool external MEMBER external CONSTANT FINAL)
    Q_PROPERTY(bool titleTappable MEMBER titleTappable CONSTANT FINAL)
    Q_PROPERTY(bool artistTappable MEMBER artistTappable CONSTANT FINAL)
    Q_PROPERTY(bool albumTappable MEMBER albumTappable CONSTANT FINAL)
    Q_PROPERTY(QStringList artistEntries MEMBER artistEntries CONSTANT FINAL)
    Q_PROPERTY(bool playing MEMBER playing CONSTANT FINAL)
    Q_PROPERTY(QString playTooltip MEMBER playTooltip CONSTANT FINAL)
    Q_PROPERTY(bool loading MEMBER loading CONSTANT FINAL)
    Q_PROPERTY(QString repeatLabel MEMBER repeatLabel CONSTANT FINAL)
    Q_PROPERTY(QString repeatIcon MEMBER repeatIcon CONSTANT FINAL)
    Q_PROPERTY(bool repeatActive MEMBER repeatActive CONSTANT FINAL)
    Q_PROPERTY(bool liked MEMBER liked CONSTANT FINAL)
    // The stored rating of the song row (-1: none or no row).
    Q_PROPERTY(int rating MEMBER rating CONSTANT FINAL)
    Q_PROPERTY(bool remote MEMBER remote CONSTANT FINAL)
    Q_PROPERTY(QString likeTooltip MEMBER likeTooltip CONSTANT FINAL)
    Q_PROPERTY(bool swipeEnabled MEMBER swipeEnabled CONSTANT FINAL)

public:
    bool hasContent = false;
    bool radio = false;
    QString currentItemId;
    bool queueShuffle = false;
    bool hasCurrentItem = false;
    QString title;
    QString artist;
    QString album;
    QString identityKey;
    QString artworkKey;
    QString coverArtId;
    int coverArtRevision = 0;
    QString artworkUrl;
    bool external = false;
    bool titleTappable = false;
    bool artistTappable = false;
    bool albumTappable = false;
    QStringList artistEntries;
    bool playing = false;
    QString playTooltip;
    bool loading = false;
    QString repeatLabel;
    QString repeatIcon;
    bool repeatActive = false;
    bool liked = false;
    // The stored rating of the song row (-1: none or no row).
    int rating = -1;
    bool remote = false;
    QString likeTooltip;
    bool swipeEnabled = false;

    bool operator==(const NowPlayingContent&) const = default;
};

// The arrangement of the body's box and its measures.
struct NowPlayingBoxLayout {
    Q_GADGET
    // "split", "compactWide", "phone" or "single"; each fills the fields
    // named below it, the others stay 0.
    Q_PROPERTY(QString arrangement MEMBER arrangement CONSTANT FINAL)
    Q_PROPERTY(QString mode MEMBER mode CONSTANT FINAL)
    Q_PROPERTY(bool dense MEMBER dense CONSTANT FINAL)
    Q_PROPERTY(bool compactTransport MEMBER compactTransport CONSTANT FINAL)
    Q_PROPERTY(double sideMargin MEMBER sideMargin CONSTANT FINAL)
    Q_PROPERTY(double topSpace MEMBER topSpace CONSTANT FINAL)
    Q_PROPERTY(double bottomSpace MEMBER bottomSpace CONSTANT FINAL)
    Q_PROPERTY(double artToMetadata MEMBER artToMetadata CONSTANT FINAL)
    Q_PROPERTY(bool desktopVolume MEMBER desktopVolume CONSTANT FINAL)
    Q_PROPERTY(double artSize MEMBER artSize CONSTANT FINAL)
    // Split.
    Q_PROPERTY(double margin MEMBER margin CONSTANT FINAL)
    Q_PROPERTY(double gap MEMBER gap CONSTANT FINAL)
    Q_PROPERTY(double leftWidth MEMBER leftWidth CONSTANT FINAL)
    Q_PROPERTY(double rightWidth MEMBER rightWidth CONSTANT FINAL)
    Q_PROPERTY(double cardArtSize MEMBER cardArtSize CONSTANT FINAL)
    Q_PROPERTY(bool gridOnTop MEMBER gridOnTop CONSTANT FINAL)
    // Compact wide.
    Q_PROPERTY(double padLeft MEMBER padLeft CONSTANT FINAL)
    Q_PROPERTY(double padTop MEMBER padTop CONSTANT FINAL)
    Q_PROPERTY(double padRight MEMBER padRight CONSTANT FINAL)
    Q_PROPERTY(double padBottom MEMBER padBottom CONSTANT FINAL)
    Q_PROPERTY(double artColumnWidth MEMBER artColumnWidth CONSTANT FINAL)
    Q_PROPERTY(double unit MEMBER unit CONSTANT FINAL)
    Q_PROPERTY(bool showInfoPanel MEMBER showInfoPanel CONSTANT FINAL)
    // Phone.
    Q_PROPERTY(bool withInfo MEMBER withInfo CONSTANT FINAL)
    Q_PROPERTY(QString tier MEMBER tier CONSTANT FINAL)
    // Single column.
    Q_PROPERTY(double artAreaHeight MEMBER artAreaHeight CONSTANT FINAL)
    Q_PROPERTY(double metadataHeight MEMBER metadataHeight CONSTANT FINAL)
    Q_PROPERTY(bool controlsPinned MEMBER controlsPinned CONSTANT FINAL)

public:
    // "split", "compactWide", "phone" or "single"; each fills the fields
    // named below it, the others stay 0.
    QString arrangement;
    QString mode;
    bool dense = false;
    bool compactTransport = false;
    double sideMargin = 0;
    double topSpace = 0;
    double bottomSpace = 0;
    double artToMetadata = 0;
    bool desktopVolume = false;
    double artSize = 0;
    // Split.
    double margin = 0;
    double gap = 0;
    double leftWidth = 0;
    double rightWidth = 0;
    double cardArtSize = 0;
    bool gridOnTop = false;
    // Compact wide.
    double padLeft = 0;
    double padTop = 0;
    double padRight = 0;
    double padBottom = 0;
    double artColumnWidth = 0;
    double unit = 0;
    bool showInfoPanel = false;
    // Phone.
    bool withInfo = false;
    QString tier;
    // Single column.
    double artAreaHeight = 0;
    double metadataHeight = 0;
    bool controlsPinned = false;

    bool operator==(const NowPlayingBoxLayout&) const = default;
};

// The preferred mix as the mix button shows it.
struct NowPlayingMixButton {
    Q_GADGET
    Q_PROPERTY(bool enabled MEMBER enabled CONSTANT FINAL)
    Q_PROPERTY(bool unavailable MEMBER unavailable CONSTANT FINAL)
    Q_PROPERTY(bool active MEMBER active CONSTANT FINAL)
    Q_PROPERTY(bool refilling MEMBER refilling CONSTANT FINAL)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT FINAL)

public:
    bool enabled = false;
    bool unavailable = false;
    bool active = false;
    bool refilling = false;
    QString tooltip;
    bool operator==(const NowPlayingMixButton&) const = default;
};

// The entries of the now-playing settings list; QML names one as
// NowPlayingSettings.NowPlayingSetting.<member>, and the row's objectName
// ends in the member's name.
namespace now_playing_settings_enums {
Q_NAMESPACE
enum class NowPlayingSetting {
    soundHeader,
    playbackAdjustmentEntryPoint,
    eqQuickCard,
    equalizerEntry,
    rating,
    lyrics,
    trackInfo,
    goToAlbum,
    goToArtist,
    addToPlaylist,
    download,
    deleteDownload
};
Q_ENUM_NS(NowPlayingSetting)
} // namespace now_playing_settings_enums
using now_playing_settings_enums::NowPlayingSetting;

// One entry of the now-playing settings list.
// One entry of the now-playing settings list; its objectName ends in `name`.
struct NowPlayingSettingsItem {
    Q_GADGET
    Q_PROPERTY(tarlo::now_playing_settings_enums::NowPlayingSetting key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString name READ name CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(bool dimmed MEMBER dimmed CONSTANT FINAL)
    Q_PROPERTY(bool error MEMBER error CONSTANT FINAL)
    Q_PROPERTY(bool chevron MEMBER chevron CONSTANT FINAL)

public:
    NowPlayingSetting key;
    QString label;
    QString subtitle;
    QString icon;
    // Drawn in the on-surface colour at 38 % and answering with the
    // remote-track notice.
    bool dimmed = false;
    bool error = false;
    // Ends in a chevron: the tile leads to a panel of its own.
    bool chevron = false;
    // The key's member name.
    QString name() const;
    bool operator==(const NowPlayingSettingsItem&) const = default;
};
struct NowPlayingSettingsInputs {
    std::optional<SongsTableData> song;
    bool soundSection = false;
    bool equalizerSupported = false;
    bool lyricsAction = false;
    bool dimRemote = false;
    SongDownloadStatus download = SongDownloadStatus::none;
    // The loaded speed and pitch, none while they load.
    std::optional<PlaybackAdjustments> adjustments;
};
QList<NowPlayingSettingsItem> nowPlayingSettingsItemsFor(const NowPlayingSettingsInputs& inputs);

// The compact-wide host's report (the Mini Player): nobody listens elsewhere.
struct NowPlayingBodyOptions {
    std::function<void(bool)> onCompactWideOverlayActiveChanged = [](bool) {};
};

// What the body reaches outside itself. Every wire is required, so a
// composition that forgets one does not compile.
struct NowPlayingBodyPorts {
    RequiredHook<void()> onClose;
    // Registers the interceptor, or releases it (none) when the shell still
    // holds the one named by `release`.
    RequiredHook<void(std::optional<std::function<bool()>> interceptor, const void* release)> setBackInterceptor;
    RequiredHook<void(QString message, bool error)> notify;
    // Failed engine commands go to the shell's route.
    RequiredHook<void(std::exception_ptr)> onFailure;
    RequiredHook<void()> openQueueOverlay;
    RequiredHook<void()> openEqualizer;
    RequiredHook<void()> openTrackInfo;
    // The "Fullscreen Mode Lyrics" setting: the lyrics action opens the full-screen page.
    RequiredHook<bool()> fullscreenLyricsMode;
    RequiredHook<bool()> equalizerSupported;
    RequiredHook<void(QString title, QString artistId, QString artist, QString album)> openTitle;
    RequiredHook<void(QString artistId, QString artist)> openArtist;
    RequiredHook<void(QString albumId, QString album, QString artistId, QString artist)> openAlbum;
    // A search of the library: the query and a result filter's value name.
    RequiredHook<void(QString query, SearchResultType filter)> openSearch;
    // Fills the image cache with the next song's cover (by id, no address).
    RequiredHook<void(QString coverArtId)> prewarmCover;
    PreferredMixPort* mix = nullptr;
    // The overlays whose `nowPlaying` is the compact-wide sheet's expansion.
    PlayerSheetPort* overlays = nullptr;
    NowPlayingBodyOptions options = {};
};

// The now-playing body's state and inputs: labels and keys of what plays,
// the arrangement of its box, the motion of track changes, the artwork
// swipe, the feedback of the engine's cues, the internal panels with the
// back interceptor, and the commands of its controls. QML lays out what it
// names; nothing here follows position ticks.
class NowPlayingBodyModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::NowPlayingContent content READ content NOTIFY contentChanged)
    Q_PROPERTY(tarlo::NowPlayingBoxLayout layout READ layout NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide CONSTANT)
    Q_PROPERTY(bool compactWide READ compactWide CONSTANT)
    Q_PROPERTY(bool embeddedVolume READ embeddedVolume CONSTANT)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY motionChanged)
    Q_PROPERTY(QString artworkMotion READ artworkMotionName NOTIFY motionChanged)
    Q_PROPERTY(int artworkSwitchMs READ artworkSwitchDuration NOTIFY motionChanged)
    Q_PROPERTY(int textSwitchMs READ textSwitchDuration NOTIFY motionChanged)
    Q_PROPERTY(int panelSwitchMs READ panelSwitchDuration NOTIFY motionChanged)
    Q_PROPERTY(QString widePanel READ widePanelName NOTIFY panelChanged)
    Q_PROPERTY(bool panelDismissing READ panelDismissing NOTIFY panelChanged)
    Q_PROPERTY(bool inlineLyricsVisible READ inlineLyricsVisible NOTIFY panelChanged)
    Q_PROPERTY(bool settingsSheetOpen READ settingsSheetOpen NOTIFY panelChanged)
    Q_PROPERTY(QString feedback READ feedbackName NOTIFY feedbackChanged)
    Q_PROPERTY(QString feedbackLabel READ feedbackLabel NOTIFY feedbackChanged)
    Q_PROPERTY(int feedbackSign READ feedbackSign NOTIFY feedbackChanged)
    Q_PROPERTY(int feedbackRuns READ feedbackRuns NOTIFY feedbackChanged)
    Q_PROPERTY(double swipeValue READ swipeValue NOTIFY swipeChanged)
    Q_PROPERTY(int swipeSettleMs READ swipeSettleMs NOTIFY swipeChanged)
    Q_PROPERTY(bool quickButtonsInline READ quickButtonsInline NOTIFY quickButtonsInlineChanged)
    Q_PROPERTY(tarlo::NowPlayingMixButton mix READ mixButton NOTIFY mixChanged)
    Q_PROPERTY(QList<tarlo::NowPlayingSettingsItem> settingsItems READ settingsItems NOTIFY settingsItemsChanged)
    // Where the queue panel's list stands, kept while the body lives.
    Q_PROPERTY(double queueScrollOffset MEMBER queueScrollOffset_ NOTIFY queueScrollOffsetChanged)
    // Off while the screen is hidden: its marquees and other running motion wait.
    Q_PROPERTY(bool animationsActive MEMBER animationsActive_ NOTIFY animationsActiveChanged)
    // The now-playing artwork shape: "square", "circle" or a rounded one.
    Q_PROPERTY(QString artShape READ artShape NOTIFY artShapeChanged)

public:
    struct Config {
        bool wide = false;
        bool compactWide = false;
        bool embeddedVolume = false;
        bool desktop = true;
        bool compactWideLandscape = false;
    };

    struct Deps {
        // The playback cells and handler, and the play/pause of the controls.
        PlayerTransportDeps transport;
        AppearanceCells& appearance;
        MixCells& mixes;
        LibraryCells& library;
        DownloadCells& downloads;
        // Speed and pitch: the Speed & Pitch tile's summary.
        PlaybackAdjustmentController& adjustments;
        // Stores the playing song's rating (0 clears it): the library's
        // rating action.
        RequiredHook<QCoro::Task<void>(QString songId, int rating)> setRating;
        // The app's state was taken down: the artwork shape is not read any more.
        RequiredHook<bool()> disposed;
    };

    NowPlayingBodyModel(Deps deps, Config config, NowPlayingBodyPorts ports, QObject* parent = nullptr);
    ~NowPlayingBodyModel() override;

    const NowPlayingContent& content() const { return content_; }
    const NowPlayingBoxLayout& layout() const { return layout_; }
    bool wide() const { return config_.wide; }
    bool compactWide() const { return config_.compactWide; }
    bool embeddedVolume() const { return config_.embeddedVolume; }
    QString artShape() const;
    bool reducedMotion() const { return reducedMotion_; }
    void setReducedMotion(bool reduced);
    TrackArtworkMotion artworkMotion() const { return motion_; }
    QString artworkMotionName() const;
    int artworkSwitchDuration() const { return artworkSwitchMs(motion_, reducedMotion_); }
    int textSwitchDuration() const { return trackTextSwitchMs(motion_, reducedMotion_); }
    int panelSwitchDuration() const { return reducedMotion_ ? 0 : 220; }
    WideNowPlayingPanel widePanel() const { return panel_; }
    QString widePanelName() const { return wideNowPlayingPanelName(panel_); }
    bool panelDismissing() const { return panelDismissing_; }
    bool inlineLyricsVisible() const { return inlineLyrics_; }
    bool settingsSheetOpen() const { return settingsSheetOpen_; }
    std::optional<TrackNavigationFeedback> feedback() const { return feedback_; }
    QString feedbackName() const;
    QString feedbackLabel() const;
    int feedbackSign() const;
    int feedbackRuns() const { return feedbackRuns_; }
    double swipeValue() const { return swipe_; }
    int swipeSettleMs() const { return swipeSettleMs_; }
    bool quickButtonsInline() const { return quickButtonsInline_; }
    const NowPlayingLabels& labels() const { return labels_; }
    NowPlayingArrangement arrangement() const { return arrangement_; }
    const NowPlayingMixButton& mixButton() const { return mix_; }
    const QList<NowPlayingSettingsItem>& settingsItems() const { return settings_; }
    std::optional<QString> prewarmedNextItemId() const { return prewarmedNext_; }
    bool pendingCue() const { return pendingCue_.has_value(); }
    const WideSwipe& wideSwipe() const { return wideSwipe_; }

    // The box the body is laid out in.
    Q_INVOKABLE void setBox(double width, double height);
    // Transport row for its width (the row's own measuring).
    Q_INVOKABLE tarlo::NowPlayingTransportLayout transportLayout(double width, bool compact, bool volumeAllowed,
                                                             bool large) const;
    // The row's report of its quick buttons, written after the frame.
    Q_INVOKABLE void reportQuickButtonsInline(bool inlineButtons);

    Q_INVOKABLE void togglePlayPause();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    Q_INVOKABLE void cycleRepeat();
    Q_INVOKABLE void stopRadio();
    Q_INVOKABLE void toggleLike();
    Q_INVOKABLE void pressMix();
    Q_INVOKABLE void pressQueue();
    Q_INVOKABLE void pressSettings();
    Q_INVOKABLE void closeSettingsSheet();
    Q_INVOKABLE void pressLyrics();
    Q_INVOKABLE void pressTitle();
    Q_INVOKABLE void pressArtist();
    Q_INVOKABLE void pressAlbum();
    Q_INVOKABLE void pressArtistEntry(const QString& name);
    Q_INVOKABLE void close();
    Q_INVOKABLE void settingsItemPressed(tarlo::now_playing_settings_enums::NowPlayingSetting key);
    Q_INVOKABLE void setRating(int rating);

    // The artwork swipe: deltas and velocities in pixels (per second).
    Q_INVOKABLE void artDragStart();
    Q_INVOKABLE void artDragUpdate(double delta, double width);
    Q_INVOKABLE void artDragEnd(double velocity);
    Q_INVOKABLE void artDragCancel();
    // The wide vertical swipe, positive downwards.
    Q_INVOKABLE void wideDragStart();
    Q_INVOKABLE void wideDragUpdate(double delta);
    Q_INVOKABLE void wideDragEnd(double velocity);

    Q_INVOKABLE void showQueuePanel();
    void openWidePanel(WideNowPlayingPanel panel);
    Q_INVOKABLE void dismissWidePanel();
    // The compact-wide sheet has gone.
    Q_INVOKABLE void overlaySheetDismissed();
    // The right-pane sheet asks to close.
    Q_INVOKABLE void rightPaneDismiss();
    // What the full-screen lyrics page opened for a song shows now: songId, title.
    Q_INVOKABLE tarlo::FullscreenLyricsTarget fullscreenLyricsTarget(const QString& pageSongId,
                                                                   const QString& pageTitle) const;
    // The back interceptor: closes a panel or the inline lyrics.
    Q_INVOKABLE bool dismissInternalOverlays();
    // The speed and pitch quick panel over this body (its tile and info cell).
    Q_INVOKABLE void requestSpeedPitchPanel();

signals:
    void contentChanged();
    void layoutChanged();
    void motionChanged();
    void panelChanged();
    void feedbackChanged();
    void swipeChanged();
    void quickButtonsInlineChanged();
    void mixChanged();
    void settingsItemsChanged();
    void queueScrollOffsetChanged();
    void animationsActiveChanged();
    void artShapeChanged();
    // The full-screen lyrics page of the item that plays.
    void fullscreenLyricsRequested(const QString& songId, const QString& title);
    void speedPitchPanelRequested();
    // A song action the screen runs over itself: "addToPlaylist", "download"
    // (with its quality step) or "deleteDownload" (after its question).
    void songActionRequested(tarlo::now_playing_settings_enums::NowPlayingSetting action, const QString& songId);

private:
    void followCells();
    void onSnapshot();
    void followSong(const std::optional<QString>& id);
    // The playing song's library row, when it has one.
    const std::optional<SongsTableData>& song() const { return followedSong_.row(); }
    void followNextSong(const std::optional<QString>& id);
    void rebuildContent();
    void rebuildLayout();
    void rebuildMix();
    void rebuildSettings();
    void onCue();
    void clearPendingCue();
    void showFeedback(TrackNavigationFeedback kind);
    void changeTrackManually(ManualTrackChangeDirection direction);
    void settleSwipe(int ms);
    void setPanel(WideNowPlayingPanel panel, bool dismissing);
    void reportOverlayActive(bool defer);
    void runWideAct(WideSwipe::Act act);
    void openFullscreenLyrics();
    void afterFrame(std::function<void()> action);
    void prewarmNext();
    void launch(QCoro::Task<void> task, const QString& what);
    bool remoteSong() const;
    Micros reportedPosition() const;

    Deps deps_;
    Config config_;
    NowPlayingBodyPorts ports_;
    PlaybackSnapshot snapshot_;
    std::optional<PlaybackQueueItem> item_;
    FollowedSongRow followedSong_;
    FollowedSongRow nextSong_;
    std::shared_ptr<StateCell> downloadCell_;
    QMetaObject::Connection downloadConnection_;
    SongDownloadStatus download_ = SongDownloadStatus::none;
    NowPlayingLabels labels_;
    NowPlayingContent content_;
    NowPlayingBoxLayout layout_;
    double width_ = 0;
    double height_ = 0;
    NowPlayingArrangement arrangement_ = NowPlayingArrangement::singleColumn;
    bool reducedMotion_ = false;

    // Track changes.
    std::optional<QString> lastSeenItemId_;
    TrackArtworkMotion motion_ = TrackArtworkMotion::automatic;
    int lastCueSequence_ = 0;
    std::optional<TransportVisualCue> pendingCue_;
    QTimer pendingCueTimer_;
    std::optional<TrackNavigationFeedback> feedback_;
    QTimer feedbackTimer_;
    int feedbackRuns_ = 0;
    double swipe_ = 0;
    int swipeSettleMs_ = 0;
    std::optional<QString> prewarmedNext_;

    // Panels.
    WideNowPlayingPanel panel_ = WideNowPlayingPanel::none;
    bool panelDismissing_ = false;
    bool inlineLyrics_ = false;
    bool settingsSheetOpen_ = false;
    std::optional<bool> reportedOverlayActive_;
    WideSwipe wideSwipe_;
    bool quickButtonsInline_ = false;
    std::optional<bool> pendingQuickButtons_;

    double queueScrollOffset_ = 0;
    bool animationsActive_ = true;

    NowPlayingMixButton mix_;
    QList<NowPlayingSettingsItem> settings_;
    QList<QMetaObject::Connection> connections_;
};

} // namespace tarlo
