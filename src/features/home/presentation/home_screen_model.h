#pragma once

#include "common/completer.h"
#include "common/required_hook.h"
#include "features/home/presentation/desktop_random_albums_pager_model.h"
#include "features/home/presentation/desktop_showcase_pages.h"
#include "features/home/presentation/home_section_list_model.h"
#include "features/home/presentation/home_sync_logo.h"

#include <qcoro/qcorotask.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

class AppearanceCells;
class DownloadCells;
class HomeCells;
class HomeRandomShowcaseCell;
class LibraryCells;
class LibrarySyncController;
class PreferenceCells;
class QueueController;
class StateCell;

// The pull's tilt of the sync logo (degrees) and its drop (px). The fields
// are writable so that a test's stand-in model can return one as a literal.
struct HomeSyncLogoPull {
    Q_GADGET
    Q_PROPERTY(double rotation MEMBER rotation FINAL)
    Q_PROPERTY(double offsetY MEMBER offsetY FINAL)

public:
    double rotation = 0;
    double offsetY = 0;
    bool operator==(const HomeSyncLogoPull&) const = default;
};

// An album shelf's measures; the defaults stand before there is a model.
struct HomeShelfMeasures {
    Q_GADGET
    Q_PROPERTY(double itemWidth MEMBER itemWidth CONSTANT FINAL)
    Q_PROPERTY(double spacing MEMBER spacing CONSTANT FINAL)
    Q_PROPERTY(double sidePadding MEMBER sidePadding CONSTANT FINAL)

public:
    double itemWidth = 150;
    double spacing = 8;
    double sidePadding = 0;
    bool operator==(const HomeShelfMeasures&) const = default;
};

// The home screen's state: its sections in the saved order under the two
// home filters (each from its cell, filtered, with the state its frame
// shows), the showcase pager, the header's sync logo and filter toggles,
// and the refresh. The views follow the cells; nothing here reads the
// playback position.
class HomeScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::HomeSectionListModel* sections READ sections CONSTANT)
    Q_PROPERTY(bool likedOnly READ likedOnly NOTIFY filtersChanged)
    Q_PROPERTY(bool downloadedOnly READ downloadedOnly NOTIFY filtersChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(int refreshCount READ refreshCount NOTIFY refreshingChanged)
    Q_PROPERTY(bool syncLogoVisible READ syncLogoVisible NOTIFY syncChanged)
    Q_PROPERTY(bool syncLogoFailed READ syncLogoFailed NOTIFY syncChanged)
    Q_PROPERTY(tarlo::home_sync_logo_enums::HomeSyncRing syncLogoRing READ syncLogoRing NOTIFY syncChanged)
    Q_PROPERTY(double syncLogoFraction READ syncLogoFraction NOTIFY syncChanged)
    Q_PROPERTY(QString syncLogoLabel READ syncLogoLabel NOTIFY syncChanged)
    Q_PROPERTY(bool syncLogoLive READ syncLogoLive NOTIFY syncChanged)
    Q_PROPERTY(int showcaseIndex READ showcaseIndex NOTIFY showcaseChanged)
    Q_PROPERTY(int showcaseCount READ showcaseCount NOTIFY showcaseChanged)
    Q_PROPERTY(bool showcaseStripVisible READ showcaseStripVisible NOTIFY showcaseChanged)
public:
    struct Deps {
        PreferenceCells& preferences;
        AppearanceCells& appearance;
        HomeCells& home;
        DownloadCells& downloads;
        LibraryCells& library;
        LibrarySyncController& librarySync;
        QueueController& queue;
        CollectionPlaybackDeps playback;
        // True once the cells are disposed (the app is closing).
        RequiredHook<bool()> disposed;
        DesktopShowcasePageModel::Deps showcasePage;
    };
    struct Hooks {
        // The album page through the navigator; an outside album carries its
        // title and artist (empty: none), which its page shows and searches by.
        RequiredHook<void(const QString& albumId, const QString& heroTag, const QString& name,
                          const QString& artistName)>
            openAlbum;
        RequiredHook<void(const QString& location)> go;
        // The weekly playlist page of a source patch.
        RequiredHook<void(const QString& sourcePatch)> openWeekly;
        RequiredHook<void(const QString& query)> openSearch;
        // Started by each refresh, not awaited; it checks only while
        // automatic update checks are allowed.
        RequiredHook<void()> checkForUpdatesOnRefresh;
    };

    HomeScreenModel(Deps deps, Hooks hooks, QObject* parent = nullptr);
    ~HomeScreenModel() override;

    HomeSectionListModel* sections() { return &sections_; }
    bool likedOnly() const;
    bool downloadedOnly() const;
    bool refreshing() const { return refreshing_; }
    int refreshCount() const { return refreshCount_; }

    bool syncLogoVisible() const;
    bool syncLogoFailed() const;
    HomeSyncRing syncLogoRing() const;
    double syncLogoFraction() const;
    QString syncLogoLabel() const;
    bool syncLogoLive() const;
    // The ring's stroke at a logo size.
    Q_INVOKABLE double syncLogoStroke(double size) const;
    // The pull's tilt (degrees) and drop (px) at a logo size.
    Q_INVOKABLE tarlo::HomeSyncLogoPull syncLogoPull(double size, double pullProgress) const;

    int showcaseIndex() const { return pager_.currentIndex(); }
    int showcaseCount() const { return int(pager_.displayed().size()); }
    bool showcaseStripVisible() const { return pager_.stripVisible(); }
    Q_INVOKABLE bool showcaseArrowVisible(bool right, double width) const;
    Q_INVOKABLE double showcasePageHeight(double width, bool compact) const;
    // The page view settled on a page.
    Q_INVOKABLE void showcasePageChanged(int page);
    // Where an arrow, the strip or a cover moves the page view: the slide
    // index, or -1 when nothing moves (no slides, or the one shown).
    Q_INVOKABLE int showcaseTarget(int index) const;
    Q_INVOKABLE void showcaseOpen(int index);
    // The wide page of a slide, owned by `owner`; it follows its slide by key.
    Q_INVOKABLE tarlo::DesktopShowcasePageModel* createShowcasePage(QObject* owner, const QString& key);
    // The album shelf's measures for its width.
    Q_INVOKABLE tarlo::HomeShelfMeasures shelfGeometry(double width, bool compact) const;
    // The liked shelf's card count for its width.
    Q_INVOKABLE int shelfCardCount(const QString& sectionId, int itemCount, double contentWidth,
                                   double tileWidth) const;

    Q_INVOKABLE void setLikedOnly(bool on);
    Q_INVOKABLE void setDownloadedOnly(bool on);
    Q_INVOKABLE void retry(const QString& sectionId);
    Q_INVOKABLE void seeAll(const QString& sectionId);
    Q_INVOKABLE void openAlbum(const QString& sectionId, int index);
    Q_INVOKABLE void playSong(const QString& sectionId, int index);
    // The pull-to-refresh and F5: one at a time; a request while one runs
    // is dropped. False when dropped.
    Q_INVOKABLE bool refresh();
    // The pull's action: starts the refresh unless one runs, and ends with
    // the one running (its failure included).
    QCoro::Task<void> refreshTask();
    // The shell's request to scroll home to the top.
    void scrollToTop() { emit scrollToTopRequested(); }

    // How many times the section rows were rebuilt and changed.
    int sectionRebuilds() const { return sectionRebuilds_; }

signals:
    void filtersChanged();
    void refreshingChanged();
    void syncChanged();
    void showcaseChanged();
    // A list of other slides was taken: the page view jumps to the shown
    // index after the next frame.
    void showcaseJumpRequested();
    void scrollToTopRequested();

private:
    struct Shown;
    void scheduleRebuild();
    void rebuild();
    void watch(StateCell* cell);
    static QCoro::Task<void> runRefresh(QPointer<HomeScreenModel> model, HomeCells* home, Completer<Unit> done);
    Completer<Unit> refreshDone_ = Completer<Unit>::completed(Unit{});

    Deps deps_;
    Hooks hooks_;
    HomeSectionListModel sections_;
    DesktopRandomAlbumsPagerModel pager_;
    std::shared_ptr<HomeRandomShowcaseCell> showcase_;
    std::optional<std::pair<bool, bool>> showcaseKey_;
    std::vector<QMetaObject::Connection> watched_;
    std::vector<QPointer<DesktopShowcasePageModel>> pages_;
    std::unique_ptr<Shown> shown_;
    bool rebuildScheduled_ = false;
    // The sync's running flag the sections were last built for.
    bool syncRunning_ = false;
    // The showcase lists' scroll offsets, by storage key.
    std::shared_ptr<ListScrollOffsets> scrollOffsets_ = std::make_shared<ListScrollOffsets>();
    bool refreshing_ = false;
    int refreshCount_ = 0;
    int sectionRebuilds_ = 0;
};

} // namespace tarlo
