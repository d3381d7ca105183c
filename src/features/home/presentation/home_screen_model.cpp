/*
 * Builds the home page's rows from the library, home and download cells and answers taps on them.
 * A changed setting, a change in a cell read by the last pass or a flip of the sync's running flag
 * queues one rebuild, which reads the cells again, makes a row per visible section and swaps in
 * the snapshot shown_. Taps arrive as a section id and an index and are looked up in that
 * snapshot, so they mean what the view was given. Showcase items pass through pager_, which
 * decides what is displayed; the wide pages read their items from it.
 */
#include "features/home/presentation/home_screen_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/home/domain/home_section_ids.h"
#include "features/home/presentation/desktop_showcase_pages.h"
#include "features/home/presentation/home_section_frame.h"
#include "features/home/presentation/home_shelf_items.h"
#include "features/home/presentation/home_showcase_slide.h"
#include "features/home/presentation/listenbrainz_playlist_artwork.h"
#include "features/home/presentation/home_section_table.h"
#include "features/home/presentation/home_sync_logo.h"
#include "features/library/presentation/library_liked_page_model.h"
#include "features/library/presentation/song_row_values.h"
#include "features/library/data/library_sync_controller.h"
#include "features/player/presentation/collection_playback.h"
#include "features/player/data/queue_controller.h"
#include "features/settings/domain/settings_enums.h"
#include "providers/appearance_cells.h"
#include "providers/download_cells.h"
#include "providers/home_cells.h"
#include "providers/library_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/preference_cells.h"
#include "providers/queue_cells.h"
#include "utils/catalog_source.h"

#include <QHash>
#include <QQmlEngine>
#include <QUrl>

namespace tarlo {

namespace {

namespace Ids = HomeSectionIds;

// These texts are looked up in English whatever the locale of the system.
const AppLocalizations& english() { return lookupAppLocalizations(QStringLiteral("en")); }

// What one section's cell holds now, filtered for the shown mode.
struct SectionData {
    // A section counts as loading until a cell says otherwise. The three flags are independent: a
    // reload can have loading and a value at once.
    bool loading = true;
    bool failed = false;
    bool hasValue = false;
    // The lists below are parallel: an index from the view is used unchanged in songs, or in
    // albumIds and heroTags, so whatever appends to one must append to its partners in the same
    // step.
    QVariantList items;
    QList<SongsTableData> songs;
    QStringList albumIds;
    QStringList heroTags;
    // An outside album's title and artist, by card (empty for the library's).
    QStringList albumNames;
    // Sections of library or server albums leave both name lists empty, so they are read with
    // value(), which gives an empty string past the end.
    QStringList albumArtists;
};

// Copies the state's flags and lets fill convert the value. Fill runs whenever a value exists,
// also during a reload or after an error, so that old rows remain available to the frame logic.
template <typename T, typename Fill>
SectionData sectionData(const AsyncValue<T>& state, Fill&& fill)
{
    SectionData d;
    d.loading = state.loading;
    d.failed = state.hasError();
    d.hasValue = state.hasValue();
    if (state.value) {
        fill(*state.value, d);
    }
    return d;
}

// The card's flight tag: the section's prefix and the album, ending in its cover.
QString heroTagOf(const QString& prefix, const QString& albumId, const std::optional<QString>& coverArt)
{
    // Prefix "recent" and album "a1" pass "recent_a1" on as the tag's first part, so the same
    // album under another section's prefix gets another one.
    return coverArtHeroTag(prefix + QLatin1Char('_') + albumId, coverArt);
}

void addServerAlbums(const QList<Album>& albums, bool likedOnly, const QString& prefix, SectionData& d)
{
    for (const Album& album : albums) {
        if (likedOnly && !album.starred) {
            continue;
        }
        const QString tag = heroTagOf(prefix, album.id, album.coverArt);
        // The 0 stands where addAlbumRows puts the cover revision; these albums bring none.
        d.items.append(QVariant::fromValue(HomeAlbumItem{album.id, album.name, album.artist.value_or(QString()),
                                                         album.coverArt.value_or(QString()), 0,
                                                         isExternalCatalogId(album.id, album.isExternal), tag}));
        d.albumIds.append(album.id);
        d.heroTags.append(tag);
    }
}

// A null keepIds means no filter by id, while an empty set lets nothing through. With downloaded
// ids still unknown the section therefore comes out empty rather than unfiltered.
void addAlbumRows(const QList<AlbumsTableData>& albums, bool likedOnly, const QSet<QString>* keepIds,
                  const QString& prefix, SectionData& d)
{
    for (const AlbumsTableData& album : albums) {
        if ((likedOnly && !album.starred) || (keepIds && !keepIds->contains(album.id))) {
            continue;
        }
        const QString tag = heroTagOf(prefix, album.id, album.coverArt);
        d.items.append(QVariant::fromValue(HomeAlbumItem{album.id, album.name, album.artistName.value_or(QString()),
                                                         album.coverArt.value_or(QString()),
                                                         int(album.coverArtRevision.value_or(0)),
                                                         isExternalCatalogId(album.id), tag}));
        d.albumIds.append(album.id);
        d.heroTags.append(tag);
    }
}

// Appends songs that pass the filters, in their given order, to both songs and items, so that
// playSong can use the tapped row's index.
void addSongs(const QList<SongsTableData>& songs, bool likedOnly, const QSet<QString>* keepIds,
              std::optional<int> limit, SectionData& d)
{
    for (const SongsTableData& song : songs) {
        // The limit counts kept songs, not scanned ones: with limit 2, likedOnly on and only the
        // 2nd, 4th and 5th songs starred, the 2nd and 4th are kept and the loop ends at the 5th.
        if (limit && d.songs.size() >= *limit) {
            break;
        }
        if ((likedOnly && !song.starred) || (keepIds && !keepIds->contains(song.id))) {
            continue;
        }
        d.songs.append(song);
        d.items.append(QVariant::fromValue(songRow(song)));
    }
}

// Flattens one showcase item into the slide the view draws. An album returns early with its own
// fields; both playlist kinds share cover, subtitle and status, and what is neither album nor
// weekly playlist becomes the chart.
HomeShowcaseSlide showcaseSlideOf(const HomeRandomShowcaseItem& item)
{
    const AppLocalizations& texts = english();
    HomeShowcaseSlide slide;
    slide.key = showcaseKey(item);
    slide.reason = desktopRandomReason(texts, item);
    slide.source = showcaseSourceLabel(item);
    slide.coverArtIds = coverArtIds(item);
    if (const auto* album = std::get_if<HomeRandomShowcaseAlbum>(&item)) {
        slide.kind = HomeShowcaseKind::album;
        slide.id = album->id;
        slide.title = album->name;
        slide.subtitle = album->artist.value_or(QString());
        slide.coverArt = album->coverArt.value_or(QString());
        slide.coverArtRevision = int(album->coverArtRevision);
        slide.isExternal = album->isExternal;
        // showcaseOpen builds its tag from the same three parts. They must stay equal, or the tag
        // handed to the album page would differ from the one on the slide.
        slide.heroTag = coverArtHeroTag(QStringLiteral("home_random_hero"), album->coverArt, album->id);
        slide.details = showcaseHeroDetails(texts, *album);
        return slide;
    }
    slide.coverArt = showcaseItemCoverArtId(item).value_or(QString());
    slide.subtitle = showcasePlaylistSubtitle(texts, item).value_or(QString());
    slide.status = showcaseHeroStatus(item);
    if (const auto* weekly = std::get_if<HomeRandomShowcaseListenBrainz>(&item)) {
        slide.kind = HomeShowcaseKind::listenBrainz;
        slide.title = weekly->displayTitle();
        slide.sourcePatch = weekly->sourcePatch;
        slide.hasPlaylist = weekly->playlist.has_value();
        // The picture address exists only once the playlist is fetched; until then, or when the
        // image gives no URL, imageUrl stays empty.
        if (weekly->playlist) {
            slide.imageUrl = listenBrainzPlaylistImageUrl(weekly->playlist->playlist.image).value_or(QUrl()).toString();
        }
        slide.loading = weekly->isLoading;
        return slide;
    }
    slide.kind = HomeShowcaseKind::trending;
    slide.title = QStringLiteral("Trending Now");
    return slide;
}

} // namespace

// What the shown sections hold, for taps on their items.
struct HomeScreenModel::Shown {
    // Both maps are keyed by section id and filled together for visible sections, so a tap or
    // retry for a section without a row finds nothing and is ignored.
    QHash<QString, SectionData> sections;
    QHash<QString, HomeSectionSpec> specs;
};

HomeScreenModel::HomeScreenModel(Deps deps, Hooks hooks, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , hooks_(std::move(hooks))
    , sections_(this)
    , shown_(std::make_unique<Shown>())
{
    PreferenceCells& prefs = deps_.preferences;
    // These cells shape the page whichever sections are shown, so they are connected once for the
    // model's life. The cells of single sections go through watch() and are connected anew by each
    // rebuild.
    for (StateCell* cell : std::initializer_list<StateCell*>{&prefs.homeSectionOrder(), &prefs.homeSectionsHidden(),
                                                             &prefs.homeLikedOnlyFilter(), &prefs.downloadedOnlyFilter(),
                                                             &deps_.appearance.density(),
                                                             &deps_.appearance.flatSurfaces(),
                                                             &deps_.appearance.flatAreas()}) {
        connect(cell, &StateCell::changed, this, &HomeScreenModel::scheduleRebuild);
    }
    // The filters are connected a second time to report at once; the rows themselves follow later,
    // with the queued rebuild.
    connect(&prefs.homeLikedOnlyFilter(), &StateCell::changed, this, &HomeScreenModel::filtersChanged);
    connect(&prefs.downloadedOnlyFilter(), &StateCell::changed, this, &HomeScreenModel::filtersChanged);
    LibrarySyncController& sync = deps_.librarySync;
    // Taken before connecting, so that the first state change is compared with the real status and
    // not with a default.
    syncRunning_ = sync.state().status == LibrarySyncStatus::running;
    connect(&sync, &LibrarySyncController::stateChanged, this, [this, &sync] {
        emit syncChanged();
        // Only the running flag matters to the sections (the showcase hold):
        // a progress tick rebuilds nothing.
        const bool running = sync.state().status == LibrarySyncStatus::running;
        if (running != syncRunning_) {
            syncRunning_ = running;
            scheduleRebuild();
        }
    });
    // The first pass runs directly instead of being queued, so the rows can be read as soon as the
    // constructor returns.
    rebuild();
}

// Cuts the connections to the section cells before the members they lead to are destroyed.
HomeScreenModel::~HomeScreenModel()
{
    for (const QMetaObject::Connection& c : watched_) {
        QObject::disconnect(c);
    }
}

bool HomeScreenModel::likedOnly() const { return deps_.preferences.homeLikedOnlyFilter().value(); }
bool HomeScreenModel::downloadedOnly() const { return deps_.preferences.downloadedOnlyFilter().value(); }

void HomeScreenModel::watch(StateCell* cell)
{
    watched_.push_back(connect(cell, &StateCell::changed, this, &HomeScreenModel::scheduleRebuild));
}

// Merges a burst of changes: if three cells change before the event loop runs again, the first
// queues a rebuild and the other two return here. Being queued, the rebuild also never runs inside
// the signal handler of the cell that changed.
void HomeScreenModel::scheduleRebuild()
{
    if (rebuildScheduled_) {
        return;
    }
    rebuildScheduled_ = true;
    QMetaObject::invokeMethod(this, &HomeScreenModel::rebuild, Qt::QueuedConnection);
}

void HomeScreenModel::rebuild()
{
    // Cleared first, ahead of the early return, so that a change arriving during this pass can
    // queue the next one.
    rebuildScheduled_ = false;
    if (deps_.disposed()) {
        return;
    }
    // Which cells matter depends on the filters and hidden sections, so each pass drops the old
    // connections and watches just what it reads. Without this they would pile up, and cells of
    // sections no longer shown would go on causing rebuilds.
    for (const QMetaObject::Connection& c : watched_) {
        QObject::disconnect(c);
    }
    watched_.clear();

    PreferenceCells& prefs = deps_.preferences;
    HomeCells& home = deps_.home;
    const bool dl = prefs.downloadedOnlyFilter().value();
    const bool lk = prefs.homeLikedOnlyFilter().value();
    const bool compact = deps_.appearance.density().value() == TarloDensity::compact;
    // Flat surfaces switch the showcase wash off.
    const bool flat = deps_.appearance.flatSurfaces().value() && deps_.appearance.flatAreas().value().surfaces;
    const bool syncRunning = deps_.librarySync.state().status == LibrarySyncStatus::running;
    const QStringList order = HomeSectionIds::normalizeOrder(prefs.homeSectionOrder().value());
    // The hidden list is normalized against the stored order, not against the normalized one
    // above.
    const QStringList hidden =
        HomeSectionIds::normalizeHidden(prefs.homeSectionsHidden().value(), prefs.homeSectionOrder().value());

    // Downloaded ids, empty while unknown.
    const QSet<QString> noIds;
    // Calling this also watches the cell, so a section filtered by downloads is rebuilt when the
    // ids arrive, and a page without such a section does not depend on them.
    auto downloadedAlbumIds = [&]() -> const QSet<QString>& {
        auto& cell = deps_.downloads.downloadedContentIds();
        watch(&cell);
        return cell.state().value ? cell.state().value->albumIds : noIds;
    };
    auto downloadedSongIds = [&]() -> const QSet<QString>& {
        auto& cell = deps_.downloads.downloadedSongIds();
        watch(&cell);
        return cell.state().value ? *cell.state().value : noIds;
    };

    // The new snapshot is filled on the side; taps go on using the old one until the swap below.
    auto newShown = std::make_unique<Shown>();
    QList<HomeSectionRow> rows;
    bool showcaseMoved = false;
    for (const QString& id : order) {
        if (hidden.contains(id)) {
            continue;
        }
        // No spec means the section does not exist under this pair of filters, so it gets neither
        // a row nor a watch.
        const std::optional<HomeSectionSpec> spec = homeSectionSpec(id, dl, lk);
        if (!spec) {
            continue;
        }
        const QString prefix = spec->heroPrefix.value_or(QString());
        SectionData d;
        if (id == QLatin1String(Ids::kRandomAlbums)) {
            const std::pair<bool, bool> key{dl, lk};
            // The showcase cell is kept as long as the filter pair stays the same, so an ordinary
            // rebuild does not ask for another. Turning one filter on changes the pair, for
            // example from (false, false) to (true, false), and a new cell is fetched.
            if (!showcase_ || showcaseKey_ != key) {
                showcase_ = home.randomShowcase(dl, lk);
                showcaseKey_ = key;
            }
            watch(showcase_.get());
            const HomeRandomShowcaseState& state = showcase_->state();
            d.loading = state.loading;
            d.failed = static_cast<bool>(state.error);
            d.hasValue = state.items.has_value();
            if (state.items) {
                // The pager gets the new items along with whether to hold the current ones during
                // a sync. The call stands before the || so that it runs whatever showcaseMoved
                // holds.
                showcaseMoved = pager_.setItems(*state.items, homeShowcaseHoldsItems(syncRunning, *state.items)) ||
                                showcaseMoved;
            }
            // Slides come from what the pager displays, not from the cell, as the two can differ
            // while items are held. showcaseOpen indexes the same list.
            for (const HomeRandomShowcaseItem& item : pager_.displayed()) {
                d.items.append(QVariant::fromValue(showcaseSlideOf(item)));
            }
            // Slides still on display count as a value even if the cell has none at the moment, so
            // a reload does not empty the showcase.
            if (!state.items && pager_.displayed().isEmpty()) {
                d.hasValue = false;
            } else {
                d.hasValue = true;
            }
        } else if (id == QLatin1String(Ids::kNewReleases)) {
            auto& cell = home.newReleases();
            watch(&cell);
            d = sectionData(cell.state(), [](const QList<HomeNewRelease>& releases, SectionData& out) {
                for (const HomeNewRelease& release : releases) {
                    HomeNewReleaseItem item;
                    // A release with catalog number 42 gets the id "ext-deezer-album-42", while
                    // catalogId keeps the plain "42".
                    item.id = QStringLiteral("ext-deezer-album-%1").arg(release.album.id);
                    item.catalogId = QString::number(release.album.id);
                    item.name = release.album.title;
                    // The library artist the release was found through.
                    item.artistName = !release.artistName.isEmpty() ? release.artistName
                                      : release.album.artist        ? release.album.artist->name
                                                                    : QString();
                    item.coverArt = release.libraryAlbum && release.libraryAlbum->coverArt
                                        ? *release.libraryAlbum->coverArt
                                        : QString();
                    // The big cover is preferred, then the extra large one, then the medium one;
                    // with none of them the address is empty.
                    item.artworkUrl = release.album.coverBig.value_or(
                        release.album.coverXl.value_or(release.album.coverMedium.value_or(QString())));
                    item.libraryId = release.libraryAlbum ? release.libraryAlbum->id : QString();
                    out.items.append(QVariant::fromValue(item));
                    // A release that is also in the library opens as the library album. Otherwise
                    // the catalog id is used, and the two name lists below carry title and artist
                    // along for the tap.
                    out.albumIds.append(release.libraryAlbum ? release.libraryAlbum->id : item.id);
                    // The empty tag keeps heroTags as long as albumIds, which openAlbum relies on
                    // when it checks the index against albumIds alone.
                    out.heroTags.append(QString());
                    out.albumNames.append(release.libraryAlbum ? QString() : item.name);
                    out.albumArtists.append(release.libraryAlbum ? QString() : item.artistName);
                }
            });
        } else if (id == QLatin1String(Ids::kRecentlyLikedAlbums)) {
            auto& cell = deps_.library.likedAlbumsRecent();
            watch(&cell);
            const QSet<QString>* keep = dl ? &downloadedAlbumIds() : nullptr;
            // The liked filter is passed as false whatever the setting says; here only the
            // downloaded ids can drop an album.
            d = sectionData(cell.state(), [&](const QList<AlbumsTableData>& albums, SectionData& out) {
                addAlbumRows(albums, false, keep, prefix, out);
            });
        } else if (id == QLatin1String(Ids::kLikedTracks)) {
            auto& cell = dl ? home.downloadedLikedSongs() : home.likedSongs();
            watch(&cell);
            d = sectionData(cell.state(), [&](const QList<SongsTableData>& songs, SectionData& out) {
                addSongs(songs, false, nullptr, std::nullopt, out);
            });
        } else if (id == QLatin1String(Ids::kRecentlyAdded) || id == QLatin1String(Ids::kRandomAlbumList)) {
            const bool added = id == QLatin1String(Ids::kRecentlyAdded);
            // The downloaded lists hold database rows and the others server albums. These are
            // different types, so the two modes need separate fill functions.
            if (dl) {
                auto fillRows = [&](const QList<AlbumsTableData>& albums, SectionData& out) {
                    addAlbumRows(albums, lk, nullptr, prefix, out);
                };
                if (added) {
                    auto& cell = home.downloadedRecentlyAddedAlbums();
                    watch(&cell);
                    d = sectionData(cell.state(), fillRows);
                } else {
                    auto& cell = home.downloadedRandomAlbums();
                    watch(&cell);
                    d = sectionData(cell.state(), fillRows);
                }
            } else {
                auto& cell = added ? home.recentlyAdded() : home.randomAlbumList();
                watch(&cell);
                d = sectionData(cell.state(), [&](const QList<Album>& albums, SectionData& out) {
                    addServerAlbums(albums, lk, prefix, out);
                });
            }
        } else if (id == QLatin1String(Ids::kRecentlyPlayed)) {
            auto& cell = dl ? home.downloadedRecentlyPlayedAlbums() : home.recentlyPlayedAlbums();
            watch(&cell);
            d = sectionData(cell.state(), [&](const QList<AlbumsTableData>& albums, SectionData& out) {
                addAlbumRows(albums, lk, nullptr, prefix, out);
            });
        } else if (id == QLatin1String(Ids::kMostPlayed)) {
            auto& cell = dl ? home.downloadedMostPlayedSongs() : home.mostPlayedSongs();
            watch(&cell);
            d = sectionData(cell.state(), [&](const QList<SongsTableData>& songs, SectionData& out) {
                addSongs(songs, lk, nullptr, std::nullopt, out);
            });
        } else if (id == QLatin1String(Ids::kRecentlyPlayedTracks)) {
            // One cell serves both modes, so the downloaded filter is applied here by song id. The
            // row limit is applied after the filters, so songs that are skipped do not use up
            // places.
            auto& cell = home.recentlyPlayed();
            watch(&cell);
            const QSet<QString>* keep = dl ? &downloadedSongIds() : nullptr;
            d = sectionData(cell.state(), [&](const QList<SongsTableData>& songs, SectionData& out) {
                addSongs(songs, lk, keep, spec->rowLimit, out);
            });
        } else if (id == QLatin1String(Ids::kFrequentAlbums)) {
            auto& cell = home.frequentAlbums();
            watch(&cell);
            d = sectionData(cell.state(), [&](const QList<Album>& albums, SectionData& out) {
                addServerAlbums(albums, lk, prefix, out);
            });
        } else {
            // An id without a branch above yields no row, even if it has a spec.
            continue;
        }

        // No value gives no count, which tells the visibility rule apart "not known yet" from
        // "known to hold 0 items".
        const std::optional<qsizetype> count = d.hasValue ? std::optional<qsizetype>(d.items.size()) : std::nullopt;
        if (!homeSectionVisible(id, d.loading, d.failed, count)) {
            continue;
        }
        HomeSectionFrameInputs in;
        in.loading = d.loading;
        in.hasData = d.hasValue;
        in.dataEmpty = d.items.isEmpty();
        in.failed = d.failed;
        in.keepDataWhileLoading = spec->keepDataWhileLoading;
        in.hasSeeAll = spec->seeAllRoute.has_value();
        in.compact = compact;
        in.showcaseBackdrop = spec->onBackdrop;
        in.flatSurfaces = flat;
        // The visibility check above still saw the real flags; only the frame is told that the
        // value is finished.
        if (id == QLatin1String(Ids::kNewReleases)) {
            // Shown only with data, as a finished value.
            in.loading = false;
            in.failed = false;
        }
        const HomeSectionFrame frame = homeSectionFrame(in);
        HomeSectionRow row;
        row.id = id;
        row.title = spec->title;
        row.subtitle = spec->subtitle.value_or(QString());
        row.body = frame.body;
        row.emptyTitle = spec->emptyTitle;
        row.emptyMessage = spec->emptyMessage;
        row.layout = spec->layout;
        row.content = spec->content;
        row.seeAll = frame.seeAll;
        row.canRetry = spec->retry != HomeSectionRetry::none;
        // Taken from the frame and not from the spec, since the frame also weighs flat surfaces.
        row.onBackdrop = frame.washVisible;
        row.items = d.items;
        rows.append(row);
        newShown->specs.insert(id, *spec);
        // The move empties d, so it has to come after row.items has been copied from it.
        newShown->sections.insert(id, std::move(d));
    }
    // Swapped in before the rows are set, so a tap or lookup set off by the row change already
    // finds the matching data.
    shown_ = std::move(newShown);
    if (sections_.setRows(rows) > 0) {
        ++sectionRebuilds_;
    }
    // Pages belong to their view delegates and can vanish between passes, so dead pointers are
    // removed before the rest are refreshed. By now the pager holds the new items, which
    // refreshItem reads through the itemOf hook.
    std::erase_if(pages_, [](const QPointer<DesktopShowcasePageModel>& page) { return page.isNull(); });
    for (const QPointer<DesktopShowcasePageModel>& page : pages_) {
        page->refreshItem();
    }
    // The signals come last, when rows, snapshot, pager and pages agree with each other.
    if (showcaseMoved) {
        emit showcaseChanged();
    }
    if (pager_.takePendingJump()) {
        emit showcaseJumpRequested();
    }
}

// Gives a delegate the model of one wide page. Calling it again with the same owner and key
// returns the existing page; without an owner the page becomes a child of this model.
DesktopShowcasePageModel* HomeScreenModel::createShowcasePage(QObject* owner, const QString& key)
{
    // The page a delegate already has for this slide.
    for (const QPointer<DesktopShowcasePageModel>& page : pages_) {
        if (page && page->parent() == (owner ? owner : this) && page->itemKey() == key) {
            return page;
        }
    }
    // The page can have a parent that outlives this model, so its lookup hook goes through a
    // guarded pointer and then answers none.
    QPointer<HomeScreenModel> self(this);
    DesktopShowcasePageModel::Hooks hooks{
        .openAlbum = [open = hooks_.openAlbum.function()](const QString& albumId, const QString& heroTag) {
            open(albumId, heroTag, QString(), QString());
        },
        .go = hooks_.go,
        .openWeekly = hooks_.openWeekly,
        .openSearch = hooks_.openSearch,
        .itemOf = [self](const QString& wanted) -> std::optional<HomeRandomShowcaseItem> {
            if (!self) {
                return std::nullopt;
            }
            for (const HomeRandomShowcaseItem& item : self->pager_.displayed()) {
                if (showcaseKey(item) == wanted) {
                    return item;
                }
            }
            return std::nullopt;
        },
        .scrollOffsets = scrollOffsets_,
    };
    auto* page = new DesktopShowcasePageModel(deps_.showcasePage, std::move(hooks), key, owner ? owner : this);
    // Owned by its page: the QML engine must not collect it as well.
    QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
    pages_.emplace_back(page);
    return page;
}

HomeShelfMeasures HomeScreenModel::shelfGeometry(double width, bool compact) const
{
    // Desktop shelves are never padded.
    const AlbumShelfGeometry g = albumShelfGeometry(width, false, compact);
    return {.itemWidth = g.itemWidth, .spacing = g.spacing, .sidePadding = g.sidePadding};
}

int HomeScreenModel::shelfCardCount(const QString& sectionId, int itemCount, double contentWidth,
                                    double tileWidth) const
{
    // Only the liked albums are bounded by what fits twice across.
    if (sectionId != QLatin1String(Ids::kRecentlyLikedAlbums)) {
        return itemCount;
    }
    // With 30 liked albums and a budget of 12 tiles, 12 cards are shown; with 5 albums, all 5.
    return std::min(itemCount, shelfTileBudget(contentWidth, tileWidth));
}

static HomeSyncLogoState currentLogo(const LibrarySyncController& sync, bool refreshing)
{
    // The getters below that take no size read the logo at size 48 and without a pull. Stroke
    // width, rotation and offset depend on the view's own numbers and are computed apart.
    return homeSyncLogoState(sync.state(), refreshing, 48, 0);
}

bool HomeScreenModel::syncLogoVisible() const { return currentLogo(deps_.librarySync, false).visible; }
bool HomeScreenModel::syncLogoFailed() const { return currentLogo(deps_.librarySync, false).failed; }
HomeSyncRing HomeScreenModel::syncLogoRing() const { return currentLogo(deps_.librarySync, false).ring; }
double HomeScreenModel::syncLogoFraction() const { return currentLogo(deps_.librarySync, false).fraction; }
QString HomeScreenModel::syncLogoLabel() const { return currentLogo(deps_.librarySync, false).label.value_or(QString()); }
bool HomeScreenModel::syncLogoLive() const { return currentLogo(deps_.librarySync, false).liveRegion; }
double HomeScreenModel::syncLogoStroke(double size) const
{
    return homeSyncLogoState(deps_.librarySync.state(), false, size, 0).strokeWidth;
}

HomeSyncLogoPull HomeScreenModel::syncLogoPull(double size, double pullProgress) const
{
    const HomeSyncLogoState s = homeSyncLogoState(deps_.librarySync.state(), false, size, pullProgress);
    return {.rotation = s.rotationDegrees, .offsetY = s.offsetY};
}

bool HomeScreenModel::showcaseArrowVisible(bool right, double width) const
{
    return right ? pager_.rightArrowVisible(width) : pager_.leftArrowVisible(width);
}

double HomeScreenModel::showcasePageHeight(double width, bool compact) const
{
    // The density comes from the view, so that the binding follows it.
    return DesktopRandomAlbumsPagerModel::pageHeight(width, compact);
}

// Takes the page the view has settled on. Reporting the current page again is ignored, so
// showcaseChanged is not sent for nothing.
void HomeScreenModel::showcasePageChanged(int page)
{
    if (page == pager_.currentIndex()) {
        return;
    }
    pager_.pageChanged(page);
    emit showcaseChanged();
}

int HomeScreenModel::showcaseTarget(int index) const
{
    // The view knows whether it is laid out and whether motion is reduced.
    const auto move = pager_.animateToPage(index, true, false);
    // The answer -1 means there is no page to move to, so the view stays where it is.
    return move ? move->target : -1;
}

void HomeScreenModel::showcaseOpen(int index)
{
    const auto& items = pager_.displayed();
    // The view's index can be out of date after the items have changed, so it is checked before
    // use.
    if (index < 0 || index >= items.size()) {
        return;
    }
    const HomeRandomShowcaseItem& item = items.at(index);
    if (const auto* album = std::get_if<HomeRandomShowcaseAlbum>(&item)) {
        hooks_.openAlbum(album->id, coverArtHeroTag(QStringLiteral("home_random_hero"), album->coverArt, album->id),
                         QString(), QString());
        return;
    }
    if (const auto* weekly = std::get_if<HomeRandomShowcaseListenBrainz>(&item)) {
        // Only a fetched playlist that is not loading, by its own source patch.
        if (weekly->playlist && !weekly->isLoading) {
            // Trimmed first, so that a patch made of spaces counts as none and the tap does
            // nothing.
            const QString patch = weekly->playlist->playlist.sourcePatch.value_or(QString()).trimmed();
            if (!patch.isEmpty()) {
                hooks_.openWeekly(patch);
            }
        }
        return;
    }
    hooks_.go(QStringLiteral("/library/trending"));
}

void HomeScreenModel::setLikedOnly(bool on) { deps_.preferences.homeLikedOnlyFilter().setValue(on); }
void HomeScreenModel::setDownloadedOnly(bool on) { deps_.preferences.downloadedOnlyFilter().setValue(on); }

// Reloads the cell behind a failed section, chosen by the spec of the last rebuild. The section
// itself is not touched: the cell's change brings the next rebuild.
void HomeScreenModel::retry(const QString& sectionId)
{
    const auto spec = shown_->specs.constFind(sectionId);
    if (spec == shown_->specs.cend()) {
        return;
    }
    HomeCells& home = deps_.home;
    switch (spec->retry) {
    case HomeSectionRetry::none:
        return;
    case HomeSectionRetry::showcase:
        home.retryShowcase();
        return;
    case HomeSectionRetry::likedSongs:
        home.likedSongs().invalidate();
        return;
    case HomeSectionRetry::recentlyAdded:
        home.recentlyAdded().start();
        return;
    case HomeSectionRetry::randomAlbumList:
        home.randomAlbumList().start();
        return;
    case HomeSectionRetry::recentlyPlayedAlbums:
        home.recentlyPlayedAlbums().invalidate();
        return;
    case HomeSectionRetry::mostPlayedSongs:
        home.mostPlayedSongs().invalidate();
        return;
    case HomeSectionRetry::recentlyPlayedSongs:
        home.recentlyPlayed().invalidate();
        return;
    case HomeSectionRetry::frequentAlbums:
        home.frequentAlbums().start();
        return;
    }
}

void HomeScreenModel::seeAll(const QString& sectionId)
{
    const auto spec = shown_->specs.constFind(sectionId);
    const auto data = shown_->sections.constFind(sectionId);
    // An empty section has nothing more to see, so its route is not opened even if it has one.
    if (spec == shown_->specs.cend() || !spec->seeAllRoute || data == shown_->sections.cend() ||
        data->items.isEmpty()) {
        return;
    }
    hooks_.go(*spec->seeAllRoute);
}

void HomeScreenModel::openAlbum(const QString& sectionId, int index)
{
    const auto data = shown_->sections.constFind(sectionId);
    if (data == shown_->sections.cend() || index < 0 || index >= data->albumIds.size()) {
        return;
    }
    // The names use value() because those lists can be shorter than albumIds; the first two lists
    // are filled in step with each other.
    hooks_.openAlbum(data->albumIds.at(index), data->heroTags.at(index), data->albumNames.value(index),
                     data->albumArtists.value(index));
}

// Plays a tapped song within a queue. In other sections the queue is the shown list itself; in the
// liked section it is built from the whole liked library, which can hold more than the rows on
// screen.
void HomeScreenModel::playSong(const QString& sectionId, int index)
{
    const auto data = shown_->sections.constFind(sectionId);
    if (data == shown_->sections.cend() || index < 0 || index >= data->songs.size()) {
        return;
    }
    const QString tapped = data->songs.at(index).id;
    if (sectionId != QLatin1String(Ids::kLikedTracks)) {
        QStringList shownIds;
        for (const SongsTableData& song : data->songs) {
            shownIds.append(song.id);
        }
        // The start is looked up by the song's id; if there is no index for it, nothing is played.
        const std::optional<int> at = homeSongTapIndex(shownIds, tapped);
        if (at) {
            playLocalSongInCollection(deps_.playback, data->songs, *at, true);
        }
        return;
    }
    // The liked queue: liked songs, then the songs of liked albums.
    LibraryCells& library = deps_.library;
    // A cell without a value counts as an empty list, so a tap works before both have loaded.
    const QList<SongsTableData> liked =
        likedPlaybackOrder(library.likedSongs().state().value.value_or(QList<SongsTableData>()),
                           library.likedAlbumSongs().state().value.value_or(QList<SongsTableData>()));
    QHash<QString, SongsTableData> byId;
    QStringList likedIds;
    for (const SongsTableData& song : liked) {
        byId.insert(song.id, song);
        likedIds.append(song.id);
    }
    // Inserted last, so the tapped song has a row even when the liked lists do not hold it, and
    // the row on screen wins if they do.
    byId.insert(tapped, data->songs.at(index));
    const auto& downloaded = deps_.downloads.downloadedSongIds().state().value;
    PreferenceCells& prefs = deps_.preferences;
    // The plan works on ids alone; byId then turns its song ids back into rows, in the plan's
    // order.
    const HomeLikedTapPlan plan =
        homeLikedTapPlan(likedIds, downloaded, downloadedOnly(), prefs.albumQueueEnabled().value(),
                         prefs.likedQueueEnabled().value(), tapped);
    QList<SongsTableData> rows;
    for (const QString& id : plan.songIds) {
        rows.append(byId.value(id));
    }
    QueueController& controller = deps_.queue;
    // The action holds its own copy of the rows and a guarded pointer, so it needs neither this
    // model nor the snapshot when it runs.
    QPointer<QueueController> guard(&controller);
    const int start = plan.startIndex;
    // Through the queue's action runner, so a failure is logged and shown.
    controller.runAction(
        [guard, rows, start]() -> QCoro::Task<void> {
            if (guard) {
                QueuePlayOptions options;
                options.startIndex = start;
                options.autoPlay = true;
                co_await guard->playSongs(rows, options);
            }
        },
        QStringLiteral("playNow"));
}

// Starts a refresh unless one is running, and returns whether it did.
bool HomeScreenModel::refresh()
{
    if (refreshing_) {
        return false;
    }
    // Set before the signal and the hook, so that a second call made from either of them returns
    // false.
    refreshing_ = true;
    ++refreshCount_;
    // A run gets its own completer. Whoever waits on an earlier one holds a copy and is not
    // affected.
    refreshDone_ = Completer<Unit>();
    emit refreshingChanged();
    hooks_.checkForUpdatesOnRefresh();
    launchDetached(runRefresh(QPointer<HomeScreenModel>(this), &deps_.home, refreshDone_), QStringLiteral("Home refresh"));
    return true;
}

QCoro::Task<void> HomeScreenModel::refreshTask()
{
    // The result is not needed: if a refresh is already running, refreshDone_ belongs to it and
    // the caller simply waits for that one.
    refresh();
    // A copy: the model may be gone when this resumes.
    const Completer<Unit> done = refreshDone_;
    co_await done.wait();
}

QCoro::Task<void> HomeScreenModel::runRefresh(QPointer<HomeScreenModel> model, HomeCells* home, Completer<Unit> done)
{
    // The failure is kept aside so that the refreshing flag is reset on both paths.
    std::exception_ptr failure;
    try {
        QCoro::Task<void> run = home->runHomeRefresh();
        co_await std::move(run);
    } catch (...) {
        failure = std::current_exception();
    }
    if (model) {
        // Reset before the completer finishes, so that a waiter that resumes can start the next
        // refresh straight away.
        model->refreshing_ = false;
        emit model->refreshingChanged();
    }
    if (failure) {
        // A failure goes two ways: to the waiters through the completer, and to the detached
        // launch through the rethrow.
        done.completeError(failure);
        std::rethrow_exception(failure);
    }
    done.complete(Unit{});
}

} // namespace tarlo
