#pragma once

#include "features/downloads/domain/download_folder_problem.h"
#include "providers/async_value.h"
#include "routing/app_notice_controller.h"
#include "routing/live_playback_progress.h"
#include "routing/shell_playback.h"
#include "routing/shell_surface_states.h"

#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QQueue>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppGraph;
class AutoDownloadStarredCell;
class DesktopMiniPlayerModel;
class DesktopPlayerBarModel;
class DesktopWindowController;
class PreferredMixPort;
class QuickSearchController;
class SearchRequest;
struct LyricsResolution;
template <typename T>
class AsyncCell;

// The notice text of a download-folder problem.
QString downloadFolderProblemText(DownloadFolderProblem problem);
// The notice of a selection that did not start.
QString droppedSelectionMessage(const std::optional<QString>& title);

// What the blurred now-playing artwork is prepared from.
struct NowPlayingArtworkPrewarm {
    QString key;
    QString image;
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
// the reachability gave up showing its retry banner. It follows the graph
// whether or not a shell is mounted, so a dismissal outlives the shell.
class ShellOfflineStatus : public QObject {
    Q_OBJECT
public:
    explicit ShellOfflineStatus(AppGraph& graph, QObject* parent = nullptr);

    bool offline() const { return offline_; }
    bool compact() const { return dismissed_.value(); }
    void dismiss();
    void expand();

signals:
    void changed();

private:
    void update();

    AppGraph& graph_;
    ShellOfflineBannerDismissed dismissed_;
    bool offline_ = false;
};

// The cells the shell reads that outlive it (the root view's); a shell made
// without them keeps its own.
struct AppShellShared {
    PlayerOverlayStack* overlays = nullptr;
    ShellOfflineStatus* offline = nullptr;
    // None: no desktop presentation to report the view size to.
    DesktopWindowController* window = nullptr;
    // What the search screen is asked for; the shell's own when none.
    SearchRequest* search = nullptr;
    // The preferred mix of the mix notifiers; none shows no mix.
    PreferredMixPort* mix = nullptr;
};

// What the shell reaches through services that live elsewhere: the
// cover-art image source, the blurred-artwork warm-up and precache, and the
// cover-art cache store. A port left empty does nothing.
struct AppShellPorts {
    // coverArtImageSourceProvider: an image source of (cover id, size,
    // revision), none when there is no image.
    std::function<QCoro::Task<std::optional<QString>>(QString coverArtId, int size, std::optional<qint64> revision)>
        coverImageSource;
    // nowPlayingArtworkPrewarmProvider.
    std::function<QCoro::Task<void>(NowPlayingArtworkPrewarm)> prewarmArtwork;
    // The image-cache precache of the artwork (address, platform, cover id).
    std::function<void(std::optional<QString> artworkUrl, QString platform, std::optional<QString> coverArtId)>
        precacheArtwork;
    // The cover-art cache store: whether it holds an entry, and a download
    // into it under a key.
    std::function<QCoro::Task<bool>(QString cacheKey)> coverCached;
    std::function<QCoro::Task<void>(QUrl address, QString cacheKey)> downloadCover;
    QString platform = QStringLiteral("linux");
};

// The state of one mounted shell. It exists exactly while the shell view
// does (its parent is the shell item): the listeners and the services it
// keeps alive are taken up when it is made and dropped when it goes;
// whether a service then stops is its own cell's decision.
class AppShellState : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::AppShellPlayback* playback READ playback CONSTANT)
    Q_PROPERTY(tarlo::AppNoticeController* notices READ notices CONSTANT)
    Q_PROPERTY(bool offline READ offline NOTIFY offlineChanged)
    Q_PROPERTY(bool offlineCompact READ offlineCompact NOTIFY offlineChanged)
    Q_PROPERTY(QString offlineMessage READ offlineMessage CONSTANT)
    Q_PROPERTY(double sheetProgress READ sheetProgress NOTIFY sheetProgressChanged)
    Q_PROPERTY(double sidebarWidth READ sidebarWidth NOTIFY layoutChanged)
    Q_PROPERTY(QString navbarStyle READ navbarStyle NOTIFY layoutChanged)
    Q_PROPERTY(bool sidebarAutohide READ sidebarAutohide NOTIFY layoutChanged)
    Q_PROPERTY(bool showLibrarySections READ showLibrarySections NOTIFY layoutChanged)
    Q_PROPERTY(bool queueOverlayVisible READ queueOverlayVisible NOTIFY overlaysChanged)
    Q_PROPERTY(bool playerOverlayOpen READ playerOverlayOpen NOTIFY overlaysChanged)
    Q_PROPERTY(bool nowPlayingOpen READ nowPlayingOpen NOTIFY overlaysChanged)
    Q_PROPERTY(bool miniPlayerMode READ miniPlayerMode NOTIFY windowModeChanged)
    Q_PROPERTY(bool offlineRetrying READ offlineRetrying NOTIFY offlineChanged)
    Q_PROPERTY(tarlo::DesktopPlayerBarModel* playerBar READ playerBar CONSTANT)
    Q_PROPERTY(tarlo::DesktopMiniPlayerModel* miniPlayer READ miniPlayer CONSTANT)
    Q_PROPERTY(tarlo::QuickSearchController* quickSearch READ quickSearch CONSTANT)
    Q_PROPERTY(tarlo::SearchRequest* search READ search CONSTANT)

public:
    static constexpr std::chrono::milliseconds kWarmUpDebounce{180};

    AppShellState(AppGraph& graph, AppShellPorts ports = {}, AppShellShared shared = {}, QObject* parent = nullptr);
    ~AppShellState() override;

    AppShellPlayback* playback() const { return playback_.get(); }
    AppNoticeController* notices() const { return notices_.get(); }
    bool offline() const { return offline_->offline(); }
    bool offlineCompact() const { return offline_->compact(); }
    QString offlineMessage() const { return QString::fromUtf8(OfflineBannerScopeState::kMessage); }
    double sheetProgress() const { return sheetProgress_; }
    PlayerOverlayStack& overlays() { return *overlays_; }
    // The layout values of the last view size, by the navigation-bar settings.
    const ShellLayout& layout() const { return layout_; }
    double sidebarWidth() const { return layout_.sidebarWidth; }
    QString navbarStyle() const { return layout_.navbarStyle; }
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
    // The state of a live progress line, owned by the line's item.
    Q_INVOKABLE tarlo::LivePlaybackProgress* createLiveProgress(QObject* owner);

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
    void windowModeChanged();
    // Open the playback recovery sheet (the shell's view shows it).
    void recoverySheetRequested();
    void artworkSourceChanged();
    // One warm-up run ended (for whatever reason).
    void warmUpFinished(quint64 generation);

private:
    void keepServicesAlive();
    void listenForNotices();
    void onPlaybackEmptied();
    void onQueueSelection();
    void onCurrentItem();
    void updateArtwork();
    void setSheetProgress(double progress);
    void updateLayout();
    void afterFrame(std::function<void()> action);
    QCoro::Task<void> warmUp(quint64 generation);
    QCoro::Task<void> prewarm(ShellArtworkSource source, quint64 generation);

    AppGraph& graph_;
    AppShellPorts ports_;
    std::unique_ptr<AppNoticeController> notices_;
    std::unique_ptr<AppShellPlayback> playback_;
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
    // Cells that run only while someone holds them.
    std::shared_ptr<AutoDownloadStarredCell> autoDownloadStarred_;
    QPointer<DesktopWindowController> window_;
    std::optional<QSizeF> reportedSize_;
    QSizeF viewSize_;
    ShellLayout layout_;
    std::optional<ShellArtworkSource> artwork_;
    quint64 artworkGeneration_ = 0;
    std::optional<quint64> lastRadioError_;
    std::unique_ptr<SearchRequest> ownSearch_;
    SearchRequest* search_ = nullptr;
    std::function<void(int)> selectDestination_;
    std::unique_ptr<QuickSearchController> quickSearch_;
    std::unique_ptr<DesktopPlayerBarModel> playerBar_;
    std::unique_ptr<DesktopMiniPlayerModel> miniPlayer_;
    bool offlineRetrying_ = false;
    bool recoverySheetShowing_ = false;
    // After-frame work runs only while the shell still stands.
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

} // namespace tarlo
