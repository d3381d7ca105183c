#pragma once

#include "common/completer.h"
#include "common/network_type.h"
#include "common/required_hook.h"

#include "features/downloads/domain/download_folder_problem.h"
#include "providers/async_value.h"
#include "providers/preference_cells.h"
#include "routing/confirm_dialog_options.h"
#include "routing/app_notice_controller.h"
#include "routing/app_routes.h"
#include "routing/app_shell_desktop_workspace.h"
#include "routing/battery_optimization_service.h"
#include "routing/live_playback_progress.h"
#include "routing/nav_service.h"
#include "routing/shell_playback.h"
#include "features/player/presentation/queue_list_model.h"
#include "routing/shell_surface_states.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantList>
#include <QSizeF>
#include <QQueue>
#include <QtQml/qqmlregistration.h>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class ServerConfigNotifier;
class ServerReachabilityController;

class AppRouter;
class AppearanceCells;
class AppSettingsCell;
class AudioHandlerStateController;
class InitialSyncCompletionWarningController;
class InstantMixNotifier;
class PersonalRadioNotifier;
class PlaybackStateCells;
class QueueController;
class SameVibesNotifier;
class TarloDatabase;
struct PlaybackActionError;
template <typename T>
class EventStreamCell;
template <typename T>
class StreamCell;
template <typename T>
class ValueCell;
struct AppShellParts;
class DesktopShortcutBindingsNotifier;
class NowPlayingBodyModel;
struct NowPlayingBodyPorts;
class EqualizerQuickButtonModel;
class EqQuickControlsModel;
class PlaybackLyricsContentState;
class QueueOverlayState;
class ShellRequests;
class DesktopMiniPlayerModel;
class DesktopPlayerBarModel;
class DesktopWindowController;
class PreferredMixPort;
class QuickSearchController;
class SearchRequest;
class NowPlayingSeekBarModel;
class NowPlayingInfoModel;
class MediaInfoViewModel;
class MediaInfoPrefetch;
class PlaybackVolumeModel;
class PlaybackSpeedQuickButtonModel;
class PlaybackRecoverySheetModel;
class SongServerDetailsCells;
struct LyricsResolution;
template <typename T>
class AsyncCell;

// The notice text of a download-folder problem.
QString downloadFolderProblemText(DownloadFolderProblem problem);
// The notice of a selection that did not start.
QString droppedSelectionMessage(const std::optional<QString>& title);

// What the blurred now-playing artwork is prepared from.
struct NowPlayingArtworkPrewarm {
    // The blurred-artwork cache key the backdrops look up.
    QString key;
    // The artwork source the backdrops load: a cover's image source at 600, or "url:<art>".
    QString image;
    // The cover-art load to hold at background priority meanwhile.
    std::optional<QString> cacheKey;
    bool operator==(const NowPlayingArtworkPrewarm&) const = default;
};

// The artwork the shell prepares for the playing item: a song's cover at
// size 600 (with its revision) or a station's artwork address; none while
// nothing plays, the background is not the artwork, or the now-playing area
// is flat.
struct ShellArtworkSource {
    // From the artwork address, the platform and the cover id: a change
    // schedules the precache.
    QString key;
    std::optional<QString> coverArtId;
    std::optional<qint64> coverRevision;
    std::optional<QString> artworkUrl;
    bool operator==(const ShellArtworkSource&) const = default;
};
inline constexpr int kShellArtworkSize = 600;
std::optional<ShellArtworkSource> shellArtworkSourceOf(bool hasMedia, bool artworkBackground, bool flatNowPlaying,
                                                       const PlaybackSnapshot& snapshot,
                                                       const ShellNowPlayingFacts& facts,
                                                       std::optional<qint64> coverRevision, const QString& platform);

// The covers to warm for a queue: the current item and the six after it
// (none counts as 0, clamped into the queue), trimmed, blanks dropped.
QStringList shellWarmUpWindow(const QStringList& queueIds, std::optional<int> currentIndex);

// Cover-art keys already known to be cached, oldest forgotten first past 320.
class WarmedCoverKeys {
public:
    static constexpr int kLimit = 320;
    bool contains(const QString& key) const { return keys_.contains(key); }
    void remember(const QString& key);
    int size() const { return int(order_.size()); }

private:
    QSet<QString> keys_;
    QQueue<QString> order_;
};

// Whether the shell shows the offline banner, and compact: a server with an
// address that is not reachable; compact once the banner was dismissed or
// the reachability gave up showing its retry banner. It follows the server
// whether or not a shell is mounted, so a dismissal outlives the shell.
class ShellOfflineStatus : public QObject {
    Q_OBJECT
public:
    struct Deps {
        ServerConfigNotifier& serverConfig;
        ServerReachabilityController& reachability;
    };

    explicit ShellOfflineStatus(Deps deps, QObject* parent = nullptr);

    bool offline() const { return offline_; }
    bool compact() const { return dismissed_.value(); }
    void dismiss();
    void expand();

signals:
    void changed();

private:
    void update();

    Deps deps_;
    ShellOfflineBannerDismissed dismissed_;
    bool offline_ = false;
};

// The label of a library section in the navigation.
QString railLibrarySectionLabel(LibrarySection section);
// One destination of the navigation.
struct ShellDestination {
    Q_GADGET
    QML_VALUE_TYPE(shellDestination)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(QString selectedIcon MEMBER selectedIcon CONSTANT FINAL)

public:
    QString label;
    QString icon;
    QString selectedIcon;
    bool operator==(const ShellDestination&) const = default;
};

// A library section as the navigation lists it; name is the section's word.
struct ShellLibrarySection {
    Q_GADGET
    QML_VALUE_TYPE(shellLibrarySection)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)

public:
    QString name;
    QString label;
    bool operator==(const ShellLibrarySection&) const = default;
};

// The four destinations in branch order.
QList<ShellDestination> shellDestinations();

// The cells the shell reads that outlive it (the root view's); a shell made
// without them keeps its own.
struct AppShellShared {
    PlayerOverlayStack* overlays = nullptr;
    ShellOfflineStatus* offline = nullptr;
    // None: no desktop presentation to report the view size to.
    DesktopWindowController* window = nullptr;
    // None: the shell neither navigates nor follows the location.
    AppRouter* router = nullptr;
    ShellRequests* requests = nullptr;
    // The key bindings of the destination commands; none: no keys.
    DesktopShortcutBindingsNotifier* shortcuts = nullptr;
    // What the search screen is asked for; the shell's own when none.
    SearchRequest* search = nullptr;
    // The preferred mix of the mix notifiers; none shows no mix.
    PreferredMixPort* mix = nullptr;
    // Every navigation of the shell and the views it makes goes through a
    // navigation service over this context.
    RequiredHook<NavContext()> navigation;
};

// What the shell reaches through services that live elsewhere: the
// cover-art image source, the blurred-artwork warm-up and precache, and the
// cover-art cache store. Every one is wired by the app's composition.
struct AppShellPorts {
    // coverArtImageSourceProvider: an image source of (cover id, size,
    // revision), none when there is no image.
    RequiredHook<QCoro::Task<std::optional<QString>>(QString coverArtId, int size, std::optional<qint64> revision)>
        coverImageSource;
    // nowPlayingArtworkPrewarmProvider.
    RequiredHook<QCoro::Task<void>(NowPlayingArtworkPrewarm)> prewarmArtwork;
    // prewarmNowPlayingVisuals: the tint of the playing item's artwork (art
    // address, cover id) for the brightness, into the shared tint memory.
    RequiredHook<QCoro::Task<void>(QString artUrl, QString coverArtId, bool dark)> prewarmTint;
    // The image-cache precache of the artwork (address, platform, cover id).
    RequiredHook<void(std::optional<QString> artworkUrl, QString platform, std::optional<QString> coverArtId)>
        precacheArtwork;
    // The cover-art cache store: whether it holds an entry, and a download
    // into it under a key.
    RequiredHook<QCoro::Task<bool>(QString cacheKey)> coverCached;
    RequiredHook<QCoro::Task<void>(QUrl address, QString cacheKey)> downloadCover;
};

// The shell's seams that have a working default.
struct AppShellOptions {
    QString platform = QStringLiteral("linux");
    // Where the battery tip keeps its snooze; empty: the support directory.
    QString batteryTipDirectory;
    // Whether the platform restricts background work, and its settings.
    BatteryOptimizationPlatform batteryPlatform;
    // The local time, for the back-to-exit hint.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    // Leaves the application when no window controller can (the controller
    // saves the window's state first).
    std::function<void()> closeApplication = [] { QCoreApplication::quit(); };
};

// The state of one mounted shell. It exists exactly while the shell view
// does (its parent is the shell item): the listeners and the services it
// keeps alive are taken up when it is made and dropped when it goes;
// whether a service then stops is its own cell's decision.
// The cells, controllers and services the shell reads; they outlive it.
struct AppShellDeps {
    TarloDatabase& database;
    QueueController& queueController;
    EventStreamCell<PlaybackActionError>& playbackActionErrors;
    AudioHandlerStateController& audioHandlerState;
    PreferenceCells& preferences;
    AppearanceCells& appearance;
    PlaybackStateCells& playbackState;
    StreamCell<DownloadFolderProblem>& downloadFolderNotice;
    InstantMixNotifier& instantMix;
    SameVibesNotifier& sameVibes;
    PersonalRadioNotifier& personalRadio;
    InitialSyncCompletionWarningController& initialSyncWarning;
    ServerReachabilityController& serverReachability;
    ValueCell<NetworkType>& networkType;
    ServerConfigNotifier& serverConfig;
    AppSettingsCell& appSettings;
    // desktopNowPlayingDiagnosticsProvider: a harness's forced desktop
    // now-playing view, none as shipped; the lyrics toggle clears it.
    ValueCell<std::optional<bool>>& desktopNowPlayingDiagnostics;
};

class AppShellState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the shell")
    // Complete types for the declared QML type's properties and methods.
    Q_MOC_INCLUDE("features/player/presentation/now_playing_body_model.h")
    Q_MOC_INCLUDE("features/player/presentation/playback_lyrics_content.h")
    Q_PROPERTY(tarlo::AppShellPlayback* playback READ playback CONSTANT)
public:
    // Where a now-playing body's queue action opens the queue: over now
    // playing (no panel of its own), its split's wide panel, or its
    // compact-wide sheet. QML names one as AppShellState.QueuePanel.<member>.
    enum class QueuePanel { overNowPlaying, widePanel, sheet };
    Q_ENUM(QueuePanel)
private:
    Q_PROPERTY(tarlo::QueueListModel* queueList READ queueList CONSTANT)
    Q_PROPERTY(tarlo::AppNoticeController* notices READ notices CONSTANT)
    Q_PROPERTY(tarlo::PlayerOverlayStack* overlays READ overlaysObject CONSTANT)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(bool offlineCompact READ offlineCompact NOTIFY offlineChanged)
    Q_PROPERTY(QString offlineMessage READ offlineMessage CONSTANT)
    Q_PROPERTY(double sheetProgress READ sheetProgress NOTIFY sheetProgressChanged)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth NOTIFY layoutChanged)
    Q_PROPERTY(tarlo::AdaptiveEnums::NavbarStyle navbarStyle READ navbarStyle NOTIFY layoutChanged)
    Q_PROPERTY(bool sidebarAutohide READ sidebarAutohide NOTIFY layoutChanged)
    Q_PROPERTY(bool showLibrarySections READ showLibrarySections NOTIFY layoutChanged)
    Q_PROPERTY(bool queueOverlayVisible READ queueOverlayVisible NOTIFY overlaysChanged)
    Q_PROPERTY(bool playerOverlayOpen READ playerOverlayOpen NOTIFY overlaysChanged)
    Q_PROPERTY(bool desktopNowPlayingOpen READ desktopNowPlayingOpen NOTIFY overlaysChanged)
    Q_PROPERTY(QList<tarlo::ShellDestination> destinations READ destinations CONSTANT)
    Q_PROPERTY(int selectedDestination READ selectedDestination NOTIFY navigationChanged)
    Q_PROPERTY(QString shownLibrarySection READ shownLibrarySection NOTIFY navigationChanged)
    Q_PROPERTY(QList<tarlo::ShellLibrarySection> librarySections READ librarySections NOTIFY navigationChanged)
    Q_PROPERTY(int navigationRequests READ navigationRequests NOTIFY navigationRequested)
    Q_PROPERTY(bool quickSearchOpen READ quickSearchOpen NOTIFY quickSearchOpenChanged)
    Q_PROPERTY(bool sectionsFit READ sectionsFit WRITE setSectionsFit NOTIFY sectionsFitChanged)
    Q_PROPERTY(bool showTransitionGate READ showTransitionGate NOTIFY layoutChanged)
    Q_PROPERTY(tarlo::WindowTransitionGateContent transitionGate READ transitionGate NOTIFY windowChanged)
    Q_PROPERTY(bool miniPlayerMode READ miniPlayerMode NOTIFY windowChanged)
    Q_PROPERTY(bool nowPlayingOpen READ nowPlayingOpen NOTIFY overlaysChanged)
    Q_PROPERTY(bool offlineRetrying READ offlineRetrying NOTIFY offlineChanged)
    Q_PROPERTY(tarlo::DesktopPlayerBarModel* playerBar READ playerBar CONSTANT)
    Q_PROPERTY(tarlo::DesktopMiniPlayerModel* miniPlayer READ miniPlayer CONSTANT)
    Q_PROPERTY(tarlo::QuickSearchController* quickSearch READ quickSearch CONSTANT)
    Q_PROPERTY(tarlo::SearchRequest* search READ search CONSTANT)

public:
    static constexpr std::chrono::milliseconds kWarmUpDebounce{180};

    using Deps = AppShellDeps;

    AppShellState(Deps deps, AppShellParts parts, AppShellPorts ports, AppShellShared shared,
                  AppShellOptions options = {}, QObject* parent = nullptr);
    ~AppShellState() override;

    AppShellPlayback* playback() const { return playback_.get(); }
    // The rows of the queue panel; removals offer their undo as notices.
    QueueListModel* queueList();
    AppNoticeController* notices() const { return notices_.get(); }
    bool offline() const { return offline_->offline(); }
    bool offlineCompact() const { return offline_->compact(); }
    QString offlineMessage() const { return QString::fromUtf8(OfflineBannerScopeState::kMessage); }
    double sheetProgress() const { return sheetProgress_; }
    PlayerOverlayStack& overlays() { return *overlays_; }
    PlayerOverlayStack* overlaysObject() const { return overlays_; }
    // The layout values of the last view size, by the navigation-bar settings.
    const ShellLayout& layout() const { return layout_; }
    double sidebarWidth() const { return layout_.sidebarWidth; }
    NavbarStyle navbarStyle() const { return layout_.navbarStyle; }
    bool sidebarAutohide() const { return layout_.autohide; }
    bool showLibrarySections() const { return layout_.showLibrarySections; }
    bool queueOverlayVisible() const { return overlays_->routes().contains(PlayerOverlayRoute::queue); }
    bool playerOverlayOpen() const { return !overlays_->routes().isEmpty(); }
    bool nowPlayingOpen() const { return overlays_->routes().contains(PlayerOverlayRoute::nowPlaying); }
    bool offlineRetrying() const { return offlineRetrying_; }
    bool miniPlayerMode() const;
    DesktopPlayerBarModel* playerBar() const { return playerBar_.get(); }
    DesktopMiniPlayerModel* miniPlayer() const { return miniPlayer_.get(); }
    QuickSearchController* quickSearch() const { return quickSearch_.get(); }
    SearchRequest* search() const { return search_; }
    // onDestinationSelected until the shell's destinations take it over.
    void setDestinationSelector(std::function<void(int)> select) { selectDestination_ = std::move(select); }

    // Destinations and library sections.
    QList<ShellDestination> destinations() const { return shellDestinations(); }
    int selectedDestination() const;
    // The section shown as selected: only on exactly "/library".
    QString shownLibrarySection() const;
    // The visible sections: name and label each.
    QList<ShellLibrarySection> librarySections() const;
    int navigationRequests() const { return navigationRequests_; }
    Q_INVOKABLE void onDestinationSelected(int index);
    Q_INVOKABLE void onLibrarySectionSelected(const QString& section);
    void selectLibrarySection(LibrarySection section);
    void switchShellBranch(ShellBranch branch, bool initialLocation);
    void goToLibrarySection(LibrarySection section);
    // The "Show" action of the genre-page notice: the player overlays go, and
    // the interface settings open at their library pages.
    void openLibraryPagesSettings();
    bool sectionsFit() const { return sectionsFit_; }
    void setSectionsFit(bool fit);

    // Back handling and the player overlays.
    Q_INVOKABLE void handleShellBack();
    bool dismissTopSurface();
    Q_INVOKABLE void requestQueueDismissal();
    Q_INVOKABLE void closeQueueOverlayImmediately();
    Q_INVOKABLE void handleQueueOverlayDismissed();
    Q_INVOKABLE void toggleQueueOverlay();
    void showQueueOverlay(bool queueOnly, QQuickItem* invoker = nullptr);
    // The quick search's flag; its overlay is laid out elsewhere.
    bool quickSearchOpen() const;
    Q_INVOKABLE void openQuickSearchOverlay();
    Q_INVOKABLE void closeQuickSearchOverlay();
    // Registered by a now-playing view; a release by an older view leaves a newer one.
    using BackInterceptor = std::function<bool()>;
    void setNowPlayingBackInterceptor(std::optional<BackInterceptor> interceptor, const void* owner,
                                      const void* release = nullptr);
    Q_INVOKABLE void toggleDesktopLyricsOverlay();
    // The desktop now-playing view is expanded: a harness's override when it
    // sets one, else the overlay stack's now playing.
    bool desktopNowPlayingOpen() const;
    // The queue overlay that is shown (none while it is not), and the
    // shell's own items that take the focus back.
    Q_INVOKABLE void attachQueueOverlay(tarlo::QueueOverlayState* overlay);
    Q_INVOKABLE void setFocusTargets(QQuickItem* root, QQuickItem* queueToggle);
    // The window's page stack over the shell (its "depth" and "back()"):
    // back and Escape end its top page before anything beneath.
    Q_INVOKABLE void setPageStack(QQuickItem* stack);
    // The shell's keys: the destination commands of the shortcut bindings.
    Q_INVOKABLE void attachKeys(QQuickItem* shell);
    bool shellStartedQueueDismissal() const { return shellStartedQueueDismissal_; }
    // The background-sync tip's check ran (once per shell) and how far it got.
    enum class BatteryTipOutcome { pending, notApplicable, snoozed, notRestricted, shown };
    BatteryTipOutcome batteryTipOutcome() const { return batteryTipOutcome_; }
    // The tip's sheet closed: through "Open Settings" (the settings open),
    // or any other way (the tip is snoozed).
    Q_INVOKABLE void closeBatteryTip(bool openSettings);
    ShellRequests& requests() { return *requests_; }
    bool showTransitionGate() const { return layout_.showTransitionGate; }
    WindowTransitionGateContent transitionGate() const;
    // Writes the opposite of the auto-hide setting the shell saw last.
    Q_INVOKABLE void toggleNavbarAutohide();
    // The prompt's two answers to the window controller's request.
    Q_INVOKABLE void acceptWindowTransition();
    Q_INVOKABLE void declineWindowTransition();
    // The navbar's entries in a height, with its labels at a text scale.
    Q_INVOKABLE tarlo::RailSidebarLayout railLayout(double height, tarlo::AdaptiveEnums::NavbarStyle style, bool sectionsAllowed,
                                                    int sections, bool scrollWhenShort, double textScale) const;
    // The player bar's height for its time label's size in a window this
    // high, with its texts at a text scale.
    Q_INVOKABLE double playerBarHeight(double timeWidth, double timeHeight, double windowHeight, double textScale) const;

    // Stores a progress value, ignoring changes of 0.001 or less unless it
    // is exactly 0 or 1.
    Q_INVOKABLE void handleSheetProgress(double progress);
    Q_INVOKABLE void dismissOfflineBanner();
    Q_INVOKABLE void expandOfflineBanner();
    // The banner's Retry: a reachability check; busy until it ends, and a
    // failure of the check is reported (redacted), not thrown.
    Q_INVOKABLE void retryOffline();
    // The view's size: a size other than the last reported one goes to the
    // window controller after the frame, which decides on a mode prompt.
    Q_INVOKABLE void reportViewSize(double width, double height);
    // A failed playback action (from the queue controller's error stream):
    // one notice, or the recovery sheet while playback starts or restarts;
    // errors while the sheet is up are dropped.
    void onPlaybackActionError(std::exception_ptr error);
    bool recoverySheetShowing() const { return recoverySheetShowing_; }
    // The recovery sheet closed.
    Q_INVOKABLE void recoverySheetClosed();
    // A destructive confirmation shown by the shell's view: true only when
    // its confirm button is pressed; false when it is dismissed or the shell goes.
    QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel,
                              ConfirmDialogOptions options = {});
    Q_INVOKABLE void answerConfirmation(int id, bool confirmed);
    // "Clear Queue?": the queue is cleared only when confirmed.
    Q_INVOKABLE void confirmClearQueue();
    // The state of a live progress line, owned by the line's item.
    Q_INVOKABLE tarlo::LivePlaybackProgress* createLiveProgress(QObject* owner);
    // The now-playing body of a screen, owned by the screen's item: the
    // desktop overlay, or the compact-wide page the Mini Player embeds.
    Q_INVOKABLE tarlo::NowPlayingBodyModel* createNowPlayingBody(QObject* owner, bool compactWide, bool miniPlayer);
    // The wires of a now-playing body made for the view `owner`.
    NowPlayingBodyPorts nowPlayingBodyPorts(QObject* owner, bool miniPlayer);
    // The lyrics of one song in a now-playing view, owned by the view's item.
    Q_INVOKABLE tarlo::PlaybackLyricsContentState* createLyricsContent(QObject* owner);
    // The now-playing pieces' view-models, each owned by its item.
    Q_INVOKABLE tarlo::NowPlayingSeekBarModel* createNowPlayingSeekBar(QObject* owner);
    // The cells of a now-playing body; `queuePanel` is the queue action of
    // its arrangement.
    Q_INVOKABLE tarlo::NowPlayingInfoModel* createNowPlayingInfoForBody(QObject* owner, tarlo::NowPlayingBodyModel* body,
                                                                        tarlo::AppShellState::QueuePanel queuePanel);
    Q_INVOKABLE tarlo::PlaybackVolumeModel* createPlaybackVolume(QObject* owner);
    Q_INVOKABLE tarlo::PlaybackSpeedQuickButtonModel* createPlaybackSpeedQuickButton(QObject* owner);
    Q_INVOKABLE tarlo::EqualizerQuickButtonModel* createEqualizerQuickButton(QObject* owner);
    // The quick equalizer controls of the card, the quick panel and the settings tile.
    Q_INVOKABLE tarlo::EqQuickControlsModel* createEqQuickControls(QObject* owner);
    // The equalizer page from wherever the listener is.
    Q_INVOKABLE void openEqualizer();
    // The equalizer page's close: to "/settings".
    void goFromEqualizer();
    // The equalizer page's back action: its pending save lands, then "/settings".
    void closeEqualizerScreen();
    Q_INVOKABLE tarlo::PlaybackRecoverySheetModel* createPlaybackRecoverySheet(QObject* owner);
    // showMediaInfo: a failed server lookup of the current song runs again,
    // then the view asks for its model and opens.
    Q_INVOKABLE void showMediaInfo();
    Q_INVOKABLE tarlo::MediaInfoViewModel* createMediaInfo(QObject* owner);
    SongServerDetailsCells& songServerDetails();
    // Where the failure of a command started without waiting goes.
    std::function<void(std::exception_ptr)> commandFailureRoute();
    // Open dialogs and menus of the window close before a navigation.
    void dismissPopupsForNavigation();
    // The window's open dialogs, sheets and menus, the topmost last.
    QList<QObject*> openPopups() const;
    // The root navigator's top route when it is a popup: closes it (unless
    // Escape may not) and says there was one.
    bool popTopPopup();
    // The equalizer page over the Mini Player, for a display that cannot hold Desktop View.
    void showMiniPlayerEqualizer();
    // A navigation service over the app's context; the shell's own links go through it.
    NavContext navContext() const { return navigation_(); }
    // A location pushed as a navigation (overlays closed, the Mini Player left first).
    void navigateTo(const QString& location);
    // A search of the library, its filter given by the result type's value name.
    void openSearchFor(const QString& query, SearchResultType filter);
    // The links of the now-playing views: what plays, followed to the
    // library's artist or album, else to a filtered search. Ids and names
    // may be empty; what the queue item knows fills the gaps.
    Q_INVOKABLE void openArtistFromNowPlaying(const QString& artistId, const QString& artistName);
    Q_INVOKABLE void openAlbumFromNowPlaying(const QString& albumId, const QString& albumName,
                                             const QString& artistId, const QString& artistName);
    Q_INVOKABLE void openTitleFromNowPlaying(const QString& artistId, const QString& artistName, const QString& title,
                                             const QString& albumId, const QString& albumName);

    // The artwork being prepared now, and the warm-up's bookkeeping.
    const std::optional<ShellArtworkSource>& artworkSource() const { return artwork_; }
    const WarmedCoverKeys& warmedKeys() const { return warmed_; }
    quint64 warmUpGeneration() const { return warmUpGeneration_; }
    bool warmUpPending() const { return warmUpTimer_.isActive(); }
    // The lyrics look-up of the current item, held until the next item.
    std::optional<QString> lyricsPrefetchSongId() const { return lyricsSongId_; }

signals:
    void offlineChanged();
    void sheetProgressChanged();
    void layoutChanged();
    void overlaysChanged();
    void windowChanged();
    // Open the playback recovery sheet (the shell's view shows it).
    void recoverySheetRequested();
    // The Track Info dialog opens.
    void mediaInfoRequested();
    // The background-sync tip's sheet opens; closeBatteryTip answers it.
    void batteryTipRequested();
    void confirmationRequested(int id, const QString& title, const QString& message, const QString& confirmLabel,
                               const QString& cancelLabel, const QString& confirmKey, bool destructive);
    // One warm-up run ended (for whatever reason).
    void warmUpFinished(quint64 generation);
    void navigationChanged();
    void navigationRequested();
    void quickSearchOpenChanged();
    void sectionsFitChanged();
    // The application was asked to close after the second back on Home.
    void closeRequested();
    // Navigation takes the keyboard focus and closes open popups first.
    void dismissPopupsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startTrackInfoPrefetch();
    void listenForNotices();
    void onPlaybackEmptied();
    // Installs the two preferred-mix callbacks on the current handler.
    void registerPreferredMixCallback();
    void onQueueSelection();
    void onCurrentItem();
    void updateArtwork();
    void updateTint();
    void setSheetProgress(double progress);
    void updateLayout();
    void afterFrame(std::function<void()> action);
    void setUpNavigation(const AppShellShared& shared);
    QCoro::Task<void> checkBatteryTip();
    // Shows the tip's sheet and completes when it is closed.
    QCoro::Task<void> showBatteryOptimizationTip(std::function<void()> openSettings,
                                                 std::function<QCoro::Task<void>()> snooze);
    void syncLibrarySectionFromLocation();
    void closeImmediatePlayerSurfaces();
    void restoreFocus();
    void focusShellRoot();
    void closeApplication();
    int currentBranchIndex() const;
    QDateTime now() const;
    QCoro::Task<void> warmUp(quint64 generation);
    QCoro::Task<void> prewarm(ShellArtworkSource source, quint64 generation);
    QCoro::Task<void> prewarmNextCover(QString coverArtId);

    Deps deps_;
    std::unique_ptr<AppShellParts> parts_;
    AppShellPorts ports_;
    AppShellOptions options_;
    std::unique_ptr<AppNoticeController> notices_;
    std::unique_ptr<AppShellPlayback> playback_;
    std::unique_ptr<QueueListModel> queueList_;
    std::unique_ptr<PlayerOverlayStack> ownOverlays_;
    std::unique_ptr<ShellOfflineStatus> ownOffline_;
    PlayerOverlayStack* overlays_ = nullptr;
    ShellOfflineStatus* offline_ = nullptr;
    double sheetProgress_ = 0.0;
    QTimer warmUpTimer_;
    quint64 warmUpGeneration_ = 0;
    WarmedCoverKeys warmed_;
    std::optional<QString> currentItemId_;
    std::optional<QString> lyricsSongId_;
    std::shared_ptr<AsyncCell<LyricsResolution>> lyricsCell_;
    QPointer<DesktopWindowController> window_;
    std::optional<QSizeF> reportedSize_;
    QSizeF viewSize_;
    ShellLayout layout_;
    std::optional<ShellArtworkSource> artwork_;
    std::optional<QString> tintKey_;
    quint64 artworkGeneration_ = 0;
    std::optional<quint64> lastRadioError_;
    std::unique_ptr<BatteryOptimizationService> battery_;
    BatteryTipOutcome batteryTipOutcome_ = BatteryTipOutcome::pending;
    // The open sheet's answer: true through "Open Settings".
    std::optional<Completer<bool>> batteryTipClosed_;
    QPointer<AppRouter> router_;
    std::unique_ptr<ShellRequests> ownRequests_;
    ShellRequests* requests_ = nullptr;
    QPointer<DesktopShortcutBindingsNotifier> shortcuts_;
    QPointer<QQuickWindow> keyWindow_;
    int navigationRequests_ = 0;
    bool sectionsFit_ = true;
    bool shellStartedQueueDismissal_ = false;
    QPointer<QueueOverlayState> queueOverlay_;
    QPointer<QQuickItem> rootFocus_;
    QPointer<QQuickItem> queueToggleFocus_;
    QPointer<QQuickItem> focusToRestore_;
    QPointer<QQuickItem> pageStack_;
    std::optional<BackInterceptor> backInterceptor_;
    const void* backInterceptorOwner_ = nullptr;
    std::unique_ptr<SearchRequest> ownSearch_;
    SearchRequest* search_ = nullptr;
    std::function<void(int)> selectDestination_;
    std::unique_ptr<QuickSearchController> quickSearch_;
    std::unique_ptr<DesktopPlayerBarModel> playerBar_;
    std::unique_ptr<DesktopMiniPlayerModel> miniPlayer_;
    PreferredMixPort* mix_ = nullptr;
    bool offlineRetrying_ = false;
    bool recoverySheetShowing_ = false;
    std::unique_ptr<SongServerDetailsCells> serverDetails_;
    std::unique_ptr<MediaInfoPrefetch> mediaPrefetch_;
    RequiredHook<NavContext()> navigation_;
    int confirmationCounter_ = 0;
    QHash<int, Completer<bool>> confirmations_;
    // After-frame work runs only while the shell still stands.
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

} // namespace tarlo
