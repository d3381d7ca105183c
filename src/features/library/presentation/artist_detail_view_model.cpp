/*
 * Drives the artist page. It follows the library's cells for the artist row, the album sections
 * and the artist info, and binds the outside catalogue's cells once a row gives it a key. Changes
 * in these cells run rebuild(), which renews the derived state and then emits changed(); the
 * getters combine that state with what the cells hold at the time of the call. Hydration and
 * refresh are coroutines tracked by hydration_, whose generation tells the current run from an
 * outdated one. Code that needs the object after a co_await checks a QPointer first, as the page
 * may be gone by then.
 */
#include "features/library/presentation/artist_detail_view_model.h"

#include "features/library/presentation/artist_playback_progress_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "database/daos/library_dao.h"
#include "database/daos/star_sync_dao.h"
#include "features/library/domain/artist_outside_catalog.h"
#include "features/library/presentation/album_detail_content.h"
#include "features/library/data/artist_playback_controller.h"
#include "features/library/presentation/artist_top_tracks_view.h"
#include "features/player/presentation/collection_playback.h"
#include "api/subsonic_exception.h"
#include "common/desktop_links.h"
#include "utils/catalog_source.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/domain/reachability_timer_source.h"
#include "providers/appearance_cells.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "utils/search_text.h"

#include <QPointer>
#include <QUrl>

namespace tarlo {

namespace {

// Uses the hero tag format of ArtistAlbumCardsModel::cardOf(), so an album has the same tag
// whichever way the page reads it. An absent artist name or cover becomes an empty string.
QVariantList albumEntries(const QList<AlbumsTableData>& albums)
{
    QVariantList entries;
    for (const AlbumsTableData& album : albums) {
        entries.append(QVariantMap{{QStringLiteral("id"), album.id},
                                   {QStringLiteral("name"), album.name},
                                   {QStringLiteral("artistName"), album.artistName.value_or(QString())},
                                   {QStringLiteral("coverArt"), album.coverArt.value_or(QString())},
                                   {QStringLiteral("heroTag"), QStringLiteral("artist_album:")
                                                                   + album.coverArt.value_or(QString())
                                                                   + QLatin1Char(':') + album.id}});
    }
    return entries;
}

} // namespace

// hydration_ is built from inputs_.timers, so inputs_ has to be declared before it in the class:
// members are initialised in declaration order, not in the order of this list.
ArtistDetailViewModel::ArtistDetailViewModel(Deps deps, QString artistId, std::optional<QString> nameHint,
                                             Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , texts_(lookupAppLocalizations(QStringLiteral("en")))
    , artistId_(std::move(artistId))
    , nameHint_(std::move(nameHint))
    , inputs_(std::move(inputs))
    , hydration_(inputs_.timers,
                 [this] {
                     // No answer in time: the refresh indication ends too.
                     refreshing_ = false;
                     emit changed();
                 })
{
    // Passing `this` as the parent ties the model's lifetime to the page object.
    playbackProgress_ = new ArtistPlaybackProgressModel(deps_.artistPlayback, artistId_, this);
    artistCell_ = deps_.library.artistById(artistId_);
    sectionsCell_ = deps_.library.artistAlbumSections(artistId_);
    infoCell_ = deps_.library.artistInfo(artistId_);
    connect(artistCell_.get(), &StateCell::changed, this, &ArtistDetailViewModel::rebuild);
    connect(sectionsCell_.get(), &StateCell::changed, this, &ArtistDetailViewModel::rebuild);
    // A late artist info can settle the related artists (after the
    // catalogue wait) and gives the "This Is" card its fallback image.
    connect(infoCell_.get(), &StateCell::changed, this, &ArtistDetailViewModel::rebuild);
    connect(&deps_.serverHosts, &StateCell::changed, this, &ArtistDetailViewModel::changed);
    // artistCardShape() reads the cell on each call and nothing derived from it is stored, so a
    // signal is enough and no rebuild is needed.
    connect(&deps_.appearance.artistCardShape(), &StateCell::changed, this, &ArtistDetailViewModel::changed);
    connect(&deps_.integrations.policy(), &StateCell::changed, this, &ArtistDetailViewModel::changed);
    // Created ahead of the first rebuild(), which hands it the covers and the fallback image. A
    // timer source given in the inputs takes precedence over the system's.
    thisIsArtwork_ = std::make_unique<ArtistVirtualPlaylistArtwork>(
        inputs_.timers ? inputs_.timers : systemReachabilityTimerSource());
    // The cells may hold values already, and no change signal would announce those, so the derived
    // state is built once by hand before the hydration starts.
    rebuild();
    launchDetached(startupHydration(), QStringLiteral("Artist hydration"));
}

ArtistDetailViewModel::~ArtistDetailViewModel()
{
    // The watchdog's callback captures `this` without a guard, so it must not fire after
    // destruction.
    hydration_.cancelWatchdog();
}

QCoro::Task<void> ArtistDetailViewModel::startupHydration()
{
    QCoro::Task<std::optional<LibrarySyncState>> request = inputs_.hydrate(artistId_);
    // The result is not needed here: the outcome reaches the page through hydration_.phase() and
    // the settled callback.
    co_await trackHydration(std::move(request));
}

// What a hydration run found besides its outcome.
struct ArtistDetailViewModel::HydrationRead {
    int count = 0;
    // Unset when the run could not tell. confirmedEmpty_ then keeps the value an earlier run gave
    // it.
    std::optional<bool> empty;
};

QCoro::Task<bool> ArtistDetailViewModel::trackHydration(QCoro::Task<std::optional<LibrarySyncState>> request)
{
    // Shared by the two callbacks below: the reader fills it in while it waits for the database,
    // and the settled callback copies it into the members. Until then the page goes on with its
    // earlier count.
    const auto found = std::make_shared<HydrationRead>();
    DetailHydration::OutcomeReader read = [this, found](std::optional<LibrarySyncState> answer) {
        return readHydratedArtist(std::move(answer), found);
    };
    std::function<void(int)> settled = [this, found](int generation) {
        hydratedAlbumCount_ = found->count;
        if (found->empty) {
            confirmedEmpty_ = *found->empty;
        }
        // Rebuilt before the signal, so a listener to hydrationSettled finds the new state.
        rebuild();
        emit hydrationSettled(generation);
    };
    co_return co_await hydration_.track(this, std::move(request), std::move(read), std::move(settled));
}

// Reads back what the run left in the database and turns it into a phase. The sync's answer alone
// is not enough, because the page can show only what is stored.
QCoro::Task<DetailHydrationPhase> ArtistDetailViewModel::readHydratedArtist(std::optional<LibrarySyncState> answer,
                                                                            std::shared_ptr<HydrationRead> found)
{
    const QPointer<ArtistDetailViewModel> guard(this);
    // The id is copied into the coroutine, so the value handed to the database calls does not
    // depend on this object staying alive.
    const QString artistId = artistId_;
    LibraryDao& dao = deps_.database.libraryDao();
    const std::optional<ArtistsTableData> stored = co_await dao.getArtistById(artistId);
    if (!guard) {
        co_return DetailHydrationPhase::failed;
    }
    const QList<AlbumsTableData> albums = co_await dao.getArtistAlbums(artistId);
    if (!guard) {
        co_return DetailHydrationPhase::failed;
    }
    found->count = int(albums.size());
    // With an answer, only the status `succeeded` is conclusive. Without one, the sync controller
    // may still know from before that this artist has no albums.
    const bool conclusive = answer ? answer->status == LibrarySyncStatus::succeeded
                                   : deps_.librarySync.controller().isArtistKnownEmpty(artistId);
    if (conclusive) {
        // A conclusive run with 0 albums lets a remote artist's page open as empty. One with 4
        // albums takes back an earlier confirmation of emptiness.
        found->empty = albums.isEmpty();
    }
    if (!stored) {
        co_return DetailHydrationPhase::failed;
    }
    // The cell may have been read before the run stored the row and still hold nothing. The row
    // exists now, so the cell is made to read again.
    if (!artistCell_->state().value || !*artistCell_->state().value) {
        artistCell_->invalidate();
    }
    // A library artist settles as soon as its row exists. A remote one with 0 albums settles after
    // a `succeeded` answer but counts as failed after an inconclusive one.
    co_return !isRemoteArtist(stored, artistId) || found->count > 0 || conclusive ? DetailHydrationPhase::settled
                                                                                   : DetailHydrationPhase::failed;
}

void ArtistDetailViewModel::rebuild()
{
    // Has to come first: it may replace the catalogue cells and key_, which chooseRelated() and
    // the top-track tests below read.
    followKey();
    chooseRelated();
    const std::optional<ArtistsTableData> current = row();
    if (current && likedOverride_ && *likedOverride_ == current->starred.has_value()) {
        // The row agrees now: it speaks for itself again.
        likedOverride_.reset();
    }
    const auto& sections = sectionsCell_->state();
    const QString query = activeQuery();
    // Top tracks count as a match only under a real query and while they may be shown. Otherwise a
    // hidden list could suppress the no-results view.
    const bool topTracksMatch =
        !normalizeSearchText(query).isEmpty() && topTracksAllowed() && !visibleTopTracks().isEmpty();
    // While the sections are unknown the view is the default one, of kind `sections` without
    // albums. sectionsState() therefore looks at the cell before it looks at view_.
    view_ = sections.value ? artistSectionsView(*sections.value, normalizeSearchText(query), topTracksMatch)
                           : ArtistSectionsView{};
    albumCards_.setSections(view_.own, view_.featured);
    if (thisIsArtwork_) {
        // Only a new list of covers starts the slideshow again.
        const QStringList covers = thisIsCoverIds();
        if (covers != thisIsArtwork_->coverArtIds()) {
            thisIsArtwork_->setCoverArtIds(covers);
        }
        thisIsArtwork_->setFallbackImageUrl(thisIsFallbackImage());
    }
    // Depends on the visible tracks, so it runs after the key is settled, and before the signal
    // that makes the page read its rows again.
    followTopTrackRows();
    emit changed();
}

// Brings topTrackRows_ in line with the ids of the visible tracks. With A and B held and B and C
// visible, A is disconnected and dropped, C is fetched and connected, and B keeps its one
// connection.
void ArtistDetailViewModel::followTopTrackRows()
{
    QSet<QString> ids;
    for (const ResolvedArtistTopTrack& track : visibleTopTracks()) {
        ids.insert(track.song->id);
    }
    for (auto it = topTrackRows_.begin(); it != topTrackRows_.end();) {
        if (!ids.contains(it.key())) {
            disconnect(it.value().get(), nullptr, this, nullptr);
            // erase() already returns the next entry, so only the other branch moves the iterator
            // on.
            it = topTrackRows_.erase(it);
        } else {
            ++it;
        }
    }
    for (const QString& id : ids) {
        if (!topTrackRows_.contains(id)) {
            std::shared_ptr<LibraryCells::SongCell> cell = deps_.library.songById(id);
            // topTrackRows() asks the cell again each time, so a change here needs only the
            // signal.
            connect(cell.get(), &StateCell::changed, this, &ArtistDetailViewModel::changed);
            topTrackRows_.insert(id, std::move(cell));
        }
    }
}

std::optional<SongsTableData> ArtistDetailViewModel::topTrackLibraryRow(const QString& songId) const
{
    const auto found = topTrackRows_.constFind(songId);
    // A song that is not followed and one whose cell has not loaded both give nothing;
    // topTrackRows() then offers no library actions.
    if (found == topTrackRows_.constEnd() || !found.value()->state().value) {
        return std::nullopt;
    }
    return *found.value()->state().value;
}

std::optional<ArtistsTableData> ArtistDetailViewModel::row() const
{
    const auto& state = artistCell_->state();
    // The cell's value is an optional inside an optional: the outer one is unset until the cell
    // has loaded, the inner one when there is no such row. Both become nullopt here, so
    // viewState() tests the cell itself to tell them apart.
    return state.value ? *state.value : std::nullopt;
}

bool ArtistDetailViewModel::showsDetails() const
{
    const auto& sections = sectionsCell_->state();
    const std::optional<ArtistsTableData> current = row();
    ArtistBodyInputs in;
    in.hasRow = current.has_value();
    in.remote = isRemoteArtist(current, artistId_);
    in.sectionsFailed = sections.hasError();
    in.sectionsKnown = sections.value.has_value();
    // Looks at the unfiltered sections, so a query that hides every card cannot send a remote
    // artist's page back to loading.
    in.anyAlbums =
        sections.value && (!sections.value->mainAlbums.isEmpty() || !sections.value->featuredAlbums.isEmpty());
    in.hydratedAlbumCount = hydratedAlbumCount_;
    in.confirmedEmpty = confirmedEmpty_;
    return artistShowsDetails(in);
}

ArtistViewState ArtistDetailViewModel::viewState() const
{
    const auto& artist = artistCell_->state();
    const bool failedPhase = hydration_.phase() == DetailHydrationPhase::failed;
    // An error that still has an earlier value on hand does not replace the page.
    if (artist.hasError() && !artist.value) {
        return ArtistViewState::failed;
    }
    if (!artist.value) {
        // Nothing has loaded yet. A library artist only waits for its row, while a remote one
        // depends on the hydration, whose failure therefore shows here.
        if (!isRemote()) {
            return ArtistViewState::skeleton;
        }
        return failedPhase ? ArtistViewState::failed : ArtistViewState::loading;
    }
    // A cell that loaded without finding a row passes this test by, and the page then waits below
    // for the hydration to deliver one or fail.
    if (row() && showsDetails()) {
        return ArtistViewState::data;
    }
    const auto& sections = sectionsCell_->state();
    // A sections error is not final while a hydration runs, so a page being refreshed shows
    // loading and not the old failure.
    const bool libraryFailed =
        sections.hasError() && !sections.value && hydration_.phase() != DetailHydrationPhase::running;
    return libraryFailed || failedPhase ? ArtistViewState::failed : ArtistViewState::loading;
}

bool ArtistDetailViewModel::isRemote() const
{
    return isRemoteArtist(row(), artistId_);
}

QString ArtistDetailViewModel::entityName() const
{
    if (const std::optional<ArtistsTableData> current = row()) {
        return current->name;
    }
    // The hint serves until the row is there; a blank one counts as none.
    return nameHint_ && !nameHint_->trimmed().isEmpty() ? nameHint_->trimmed() : QString();
}

QString ArtistDetailViewModel::barTitle() const
{
    const QString name = entityName();
    // The fallback belongs here and not in entityName(), because searchActionLabel() and
    // searchForArtist() take an empty name to mean that there is nothing to search for.
    return name.isEmpty() ? QStringLiteral("Artist") : name;
}

QString ArtistDetailViewModel::loadingMessage() const
{
    return isRemote() ? QStringLiteral("Loading Remote Artist…") : QStringLiteral("Loading Artist…");
}

QString ArtistDetailViewModel::searchActionLabel() const
{
    const QString name = entityName();
    return name.isEmpty() ? QString() : QStringLiteral("Search for ") + name;
}

QString ArtistDetailViewModel::coverArt() const
{
    const std::optional<ArtistsTableData> current = row();
    return current ? current->coverArt.value_or(QString()) : QString();
}

std::optional<qint64> ArtistDetailViewModel::albumCount() const
{
    const std::optional<ArtistsTableData> current = row();
    // Without a row the number can still come from the own albums listed in the sections.
    return artistAlbumCount(current ? current->albumCount : std::nullopt, sectionsCell_->state().value);
}

QString ArtistDetailViewModel::subtitle() const
{
    return artistSubtitle(albumCount(), fanCount(), texts_);
}

std::optional<qint64> ArtistDetailViewModel::fanCount() const
{
    // Three cases give no count: no cell because there is no key, a cell that has not loaded, and
    // one that loaded without details.
    if (!deezerDetails_ || !deezerDetails_->state().value || !*deezerDetails_->state().value) {
        return std::nullopt;
    }
    return (*deezerDetails_->state().value)->fanCount;
}

QString ArtistDetailViewModel::biographyTitle() const
{
    return artistBiographyTitle(albumCount(), texts_);
}

QString ArtistDetailViewModel::biography() const
{
    const auto& state = infoCell_->state();
    // An error hides the biography even if an earlier text is still held. imageCandidates()
    // differs: it goes on using the earlier info.
    if (state.hasError() || !state.value) {
        return {};
    }
    return artistBiographyText(*state.value);
}

bool ArtistDetailViewModel::infoLoading() const
{
    return infoCell_->state().loading;
}

bool ArtistDetailViewModel::holdImage() const
{
    const auto& state = infoCell_->state();
    // True only while there is no info at all; a reload that still has the earlier info does not
    // hold the photo back.
    return state.loading && !state.value;
}

bool ArtistDetailViewModel::liked() const
{
    // Set by toggleArtistLike() to show the new state before the row has caught up. rebuild()
    // clears it once the two agree.
    if (likedOverride_) {
        return *likedOverride_;
    }
    const std::optional<ArtistsTableData> current = row();
    return current && current->starred.has_value();
}

ArtistSectionsState ArtistDetailViewModel::sectionsState() const
{
    const auto& sections = sectionsCell_->state();
    if (!sections.value) {
        // The error state is for having nothing to show; after a failed reload the earlier
        // sections stay.
        return sections.hasError() ? ArtistSectionsState::error : ArtistSectionsState::loading;
    }
    switch (view_.kind) {
    case ArtistSectionsView::Kind::empty:
        return ArtistSectionsState::empty;
    case ArtistSectionsView::Kind::noResults:
        return ArtistSectionsState::noResults;
    case ArtistSectionsView::Kind::sections:
        break;
    }
    return ArtistSectionsState::sections;
}

QVariantList ArtistDetailViewModel::ownAlbums() const
{
    return albumEntries(view_.own);
}

QVariantList ArtistDetailViewModel::featuredAlbums() const
{
    return albumEntries(view_.featured);
}

QString ArtistDetailViewModel::activeQuery() const
{
    return activeAlbumQuery(typeFilterText_, searchQuery_);
}

QStringList ArtistDetailViewModel::imageCandidates() const
{
    const auto& state = infoCell_->state();
    std::optional<QString> large;
    std::optional<QString> medium;
    if (state.value && *state.value) {
        large = (*state.value)->largeImageUrl;
        medium = (*state.value)->mediumImageUrl;
    }
    std::optional<QString> catalogue;
    if (deezerDetails_ && deezerDetails_->state().value && *deezerDetails_->state().value) {
        catalogue = (*deezerDetails_->state().value)->pictureXl;
    }
    const QStringList candidates = artistHeaderImageCandidates(catalogue, large, medium);
    // The lambda below refers to these two locals, which works because allowedArtistImageUrls()
    // calls it only before it returns.
    const IntegrationPolicy policy = deps_.integrations.policy().value();
    const QSet<QString> hosts = deps_.serverHosts.value();
    return allowedArtistImageUrls(candidates, [&](const QUrl& url) { return policy.allowsUrl(url, hosts); });
}

std::optional<QString> ArtistDetailViewModel::photoUrl() const
{
    return chosenArtistPhoto(imageCandidates(), failedPhotos_, holdImage());
}

void ArtistDetailViewModel::photoFailed(const QString& url)
{
    if (url.isEmpty()) {
        return;
    }
    // Once an address is in the set, photoUrl() moves on to the next candidate. A repeated report
    // of the same address changes nothing and emits nothing.
    if (!failedPhotos_.contains(url)) {
        failedPhotos_.insert(url);
        emit changed();
    }
}

void ArtistDetailViewModel::setTypeFilterText(const QString& text)
{
    if (typeFilterText_ != text) {
        typeFilterText_ = text;
        rebuild();
    }
}

void ArtistDetailViewModel::setSearchQuery(const QString& text)
{
    // Trimmed before the comparison, so typing a space at the end does not cause a rebuild. The
    // type filter above is compared as typed.
    const QString trimmed = text.trimmed();
    if (searchQuery_ != trimmed) {
        searchQuery_ = trimmed;
        rebuild();
    }
}

void ArtistDetailViewModel::clearFilter()
{
    // Both texts are emptied before the single rebuild(), so the page does not pass through a
    // half-cleared filter. filterCleared follows when the full lists are back.
    searchQuery_.clear();
    typeFilterText_.clear();
    rebuild();
    emit filterCleared();
}

void ArtistDetailViewModel::showNotice(const QString& message, DetailNoticeLevel level)
{
    inputs_.notice(message, level);
    emit notice(message, level);
}

void ArtistDetailViewModel::toggleLike()
{
    if (!likeEnabled()) {
        return;
    }
    // The state at the time of the call is handed over, so the coroutine writes its opposite even
    // if the row changes while it waits.
    launchDetached(toggleArtistLike(liked()), QStringLiteral("Artist like"));
}

// Shows the new state at once and then stores it. After a success the override stays until the row
// agrees; after a failure it is withdrawn and liked() falls back to the row.
QCoro::Task<void> ArtistDetailViewModel::toggleArtistLike(bool current)
{
    if (isRemote()) {
        // The server knows no outside-catalogue artist: nothing is queued.
        showNotice(QLatin1String(kRemoteRefused), DetailNoticeLevel::error);
        co_return;
    }
    // One write at a time: a further call is dropped while the first is still waiting, so two
    // opposite writes do not overlap.
    if (likeBusy_) {
        co_return;
    }
    const QPointer<ArtistDetailViewModel> guard(this);
    likedOverride_ = !current;
    likeBusy_ = true;
    emit changed();
    try {
        StarSyncDao& dao = deps_.database.starSyncDao();
        co_await dao.setStarred(artistId_, AnnotatedItemType::artist, !current);
    } catch (...) {
        if (guard) {
            likedOverride_.reset();
            showNotice(QLatin1String(kLikeFailed), DetailNoticeLevel::error);
        }
    }
    if (guard) {
        // Reached after success and failure alike, as the handler above lets no exception through.
        // rebuild() also emits changed().
        likeBusy_ = false;
        rebuild();
    }
}

void ArtistDetailViewModel::refresh()
{
    launchDetached(refreshArtist(), QStringLiteral("Artist refresh"));
}

QCoro::Task<void> ArtistDetailViewModel::refreshArtist()
{
    // Turns away a second refresh until this one ends or the watchdog clears the flag.
    if (refreshing_) {
        co_return;
    }
    const QPointer<ArtistDetailViewModel> guard(this);
    // Only cells in error are made to read again; the others keep their values on screen during
    // the sync.
    if (artistCell_->state().hasError()) {
        artistCell_->invalidate();
    }
    if (sectionsCell_->state().hasError()) {
        sectionsCell_->invalidate();
    }
    refreshing_ = true;
    // Set before the request goes out, so viewState() leaves the failed state with the changed()
    // below.
    hydration_.setRunning();
    ++headerGeneration_;
    // Photos that failed before get another try after a refresh.
    failedPhotos_.clear();
    emit changed();
    // The run about to start takes the next generation: with 4 now, this one is 5. The number is
    // noted before the start so the run can recognise itself after the wait.
    const int mine = hydration_.generation() + 1;
    QCoro::Task<LibrarySyncState> sync = inputs_.refresh(artistId_);
    bool failed = true;
    try {
        failed = co_await trackHydration(asHydrationRequest(std::move(sync)));
    } catch (...) {
        failed = true;
    }
    // The watchdog can clear refreshing_ while this run is still waiting, and a second refresh may
    // then begin. The older run has to leave without a notice and without clearing the flag, which
    // belongs to the newer one.
    if (!guard || !hydration_.isCurrent(mine)) {
        co_return;
    }
    // The notice is for a page that still shows its details; without them viewState() presents the
    // failure itself.
    if (failed && row() && showsDetails()) {
        showNotice(QLatin1String(kRefreshFailed), DetailNoticeLevel::error);
    }
    refreshing_ = false;
    emit changed();
}

void ArtistDetailViewModel::retrySections()
{
    sectionsCell_->invalidate();
}

void ArtistDetailViewModel::searchForArtist()
{
    const QString name = entityName();
    if (!name.isEmpty()) {
        inputs_.openArtistSearch(name);
    }
}

void ArtistDetailViewModel::openAlbum(const QString& albumId, const QString& heroTag)
{
    if (!albumId.isEmpty()) {
        inputs_.openAlbum(albumId, heroTag);
    }
}

QObject* ArtistDetailViewModel::playbackProgressObject()
{
    return playbackProgress_;
}

void ArtistDetailViewModel::play(bool shuffle)
{
    launchDetached(deps_.artistPlayback.start(artistId_,
                                                 shuffle ? ArtistPlaybackAction::shuffle : ArtistPlaybackAction::play),
                   QStringLiteral("Artist playback"));
}

ArtistCatalogueCells& ArtistDetailViewModel::catalogue() const
{
    // Cells given in the inputs take the place of the shared ones.
    return inputs_.catalogue ? *inputs_.catalogue : deps_.artistCatalogue();
}

// Binds the catalogue cells to the id and name of the current row. Without a row they are
// released, and a changed name gives a new key and with it newly fetched cells.
void ArtistDetailViewModel::followKey()
{
    const std::optional<ArtistsTableData> current = row();
    std::optional<ArtistDetailScreenKey> key;
    if (current) {
        key = ArtistDetailScreenKey{current->id, current->name};
    }
    // These cells trigger rebuild(), which comes back here, so an unchanged key has to leave the
    // cells and their connections as they are.
    if (key == key_) {
        return;
    }
    key_ = key;
    // Resetting a pointer gives up only this object's hold on the cell. The connection is cut
    // first, so a cell that lives on elsewhere cannot trigger rebuilds for the old key.
    for (StateCell* old : {static_cast<StateCell*>(topTracks_.get()), static_cast<StateCell*>(deezerDetails_.get()),
                           static_cast<StateCell*>(fans_.get()), static_cast<StateCell*>(deezerAlbums_.get())}) {
        if (old) {
            disconnect(old, nullptr, this, nullptr);
        }
    }
    topTracks_.reset();
    deezerDetails_.reset();
    fans_.reset();
    deezerAlbums_.reset();
    if (!key_) {
        return;
    }
    ArtistCatalogueCells& cells = catalogue();
    topTracks_ = cells.topTracks(*key_);
    deezerDetails_ = cells.deezerDetails(*key_);
    fans_ = cells.fansAlsoLike(*key_);
    deezerAlbums_ = cells.deezerAlbums(*key_);
    for (StateCell* cell : {static_cast<StateCell*>(topTracks_.get()), static_cast<StateCell*>(deezerDetails_.get()),
                            static_cast<StateCell*>(fans_.get()), static_cast<StateCell*>(deezerAlbums_.get())}) {
        connect(cell, &StateCell::changed, this, &ArtistDetailViewModel::rebuild);
    }
    // The wait starts with the first key and is not repeated for a later one. After 2500 ms the
    // server's similar artists may be chosen even though the catalogue has not answered.
    if (!catalogueWait_ && !catalogueWaitOver_) {
        const std::shared_ptr<ReachabilityTimerSource> timers =
            inputs_.timers ? inputs_.timers : systemReachabilityTimerSource();
        // The timer may fire when the page is already gone, hence the guarded pointer in place of
        // `this`.
        QPointer<ArtistDetailViewModel> guard(this);
        catalogueWait_ = timers->start(std::chrono::milliseconds(2500), false, [guard] {
            if (guard) {
                guard->endCatalogueWait();
            }
        });
    }
}

void ArtistDetailViewModel::endCatalogueWait()
{
    if (!catalogueWaitOver_) {
        catalogueWaitOver_ = true;
        // Runs chooseRelated() again, which now sees the wait as over.
        rebuild();
    }
}

bool ArtistDetailViewModel::topTracksAllowed() const
{
    return catalogue().topSongsAllowed();
}

QList<ResolvedArtistTopTrack> ArtistDetailViewModel::visibleTopTracks() const
{
    if (!topTracks_ || !topTracks_->state().value) {
        return {};
    }
    return filterTopTracks(*topTracks_->state().value, activeQuery());
}

ArtistTopTracksState ArtistDetailViewModel::topTracksState() const
{
    if (!topTracksAllowed() || !topTracks_) {
        return ArtistTopTracksState::hidden;
    }
    const auto& state = topTracks_->state();
    if (!state.value) {
        // Without tracks the block appears only while a load is running with no error; otherwise
        // it stays hidden and shows no error of its own.
        return state.loading && !state.hasError() ? ArtistTopTracksState::loading : ArtistTopTracksState::hidden;
    }
    // An error hides even an earlier list, except during a reload, when that list stays until the
    // result is in.
    if (state.hasError() && !state.loading) {
        return ArtistTopTracksState::hidden;
    }
    return visibleTopTracks().isEmpty() ? ArtistTopTracksState::hidden : ArtistTopTracksState::list;
}

QList<ResolvedArtistTopTrack> ArtistDetailViewModel::shownTopTracks() const
{
    const bool filtering = !activeQuery().trimmed().isEmpty();
    // topTracksToggleLabel() makes the same call with the same arguments, so the rows and the
    // label of the toggle agree. Keep the two in step.
    return topTracksListView(visibleTopTracks(), filtering, topTracksExpanded_).rows;
}

QList<ArtistTopTrackRow> ArtistDetailViewModel::topTrackRows() const
{
    QList<ArtistTopTrackRow> rows;
    for (const ResolvedArtistTopTrack& track : shownTopTracks()) {
        const Song& song = *track.song;
        // A library row decides the actions first, even for an external song; without a row an
        // external song gets the external actions and any other none. The rank comes from the
        // track and not from its place in this list.
        const bool remote = isExternalCatalogId(song.id, song.isExternal);
        rows.append({.rank = int(track.rank),
                     .title = track.title,
                     .artist = song.artist.value_or(track.artist),
                     .album = song.album.value_or(QString()),
                     .duration = int(song.duration.value_or(0)),
                     .coverArt = song.coverArt.value_or(QString()),
                     .songId = song.id,
                     .isRemote = remote,
                     .actions = topTrackLibraryRow(song.id) ? ArtistTopTrackActions::library
                                : remote                    ? ArtistTopTrackActions::external
                                                            : ArtistTopTrackActions::none,
                     .albumId = song.albumId.value_or(QString()),
                     .listeners = track.listeners ? formatListenerCount(*track.listeners) : QString()});
    }
    return rows;
}

QString ArtistDetailViewModel::topTracksToggleLabel() const
{
    const bool filtering = !activeQuery().trimmed().isEmpty();
    return topTracksListView(visibleTopTracks(), filtering, topTracksExpanded_).toggleLabel.value_or(QString());
}

QString ArtistDetailViewModel::topTracksCaption() const
{
    return topTracksSourceCaption(visibleTopTracks());
}

bool ArtistDetailViewModel::topTracksCaptionLinked() const
{
    return topTracksFromLastFm(visibleTopTracks());
}

void ArtistDetailViewModel::toggleTopTracks()
{
    topTracksExpanded_ = !topTracksExpanded_;
    emit changed();
}

void ArtistDetailViewModel::openTopTracksSource()
{
    if (!topTracksCaptionLinked()) {
        return;
    }
    // The message callback may run after the page has closed.
    QPointer<ArtistDetailViewModel> guard(this);
    launchExternalUriOrNotify(lastFmArtistPageUrl(entityName()), QStringLiteral("Last.fm"),
                              [guard](const QString& message) {
                                  if (guard) {
                                      guard->showNotice(message, DetailNoticeLevel::error);
                                  }
                              });
}

void ArtistDetailViewModel::playTopTrack(int shownIndex)
{
    const QList<ResolvedArtistTopTrack> shown = shownTopTracks();
    // The flag turns away a call that arrives while changed() or playSongs() below is still
    // running.
    if (topTracksPlaying_ || shownIndex < 0 || shownIndex >= shown.size()) {
        return;
    }
    topTracksPlaying_ = true;
    emit changed();
    // shownIndex counts the rows on screen, which may be a collapsed list, but the play list is
    // built from all visible tracks.
    const TopTrackPlayList list = topTrackPlayList(shown.at(shownIndex), visibleTopTracks());
    try {
        if (!list.songs.isEmpty()) {
            inputs_.playSongs(list.songs, list.index);
        }
    } catch (const SubsonicConnectionException&) {
        showNotice(QStringLiteral("Track not available in your library."), DetailNoticeLevel::info);
    } catch (...) {
        showNotice(QStringLiteral("Could not play track. Try again."), DetailNoticeLevel::error);
    }
    // Both handlers swallow the exception, so this line is reached after a failure too. Otherwise
    // the flag would stay set and block later calls.
    topTracksPlaying_ = false;
    emit changed();
}

bool ArtistDetailViewModel::thisIsVisible() const
{
    if (!topTracksAllowed() || !topTracks_ || !topTracks_->state().value) {
        return false;
    }
    // Reads the unfiltered tracks, so a search does not take the card away. One track with a song
    // is enough.
    for (const ResolvedArtistTopTrack& track : *topTracks_->state().value) {
        if (track.song) {
            return true;
        }
    }
    return false;
}

QString ArtistDetailViewModel::thisIsTitle() const
{
    return thisIsArtistTitle(entityName());
}

QStringList ArtistDetailViewModel::thisIsCoverIds() const
{
    if (!topTracks_ || !topTracks_->state().value) {
        return {};
    }
    // Also taken from the unfiltered tracks: typing a filter leaves the covers equal, and
    // rebuild() then does not restart the slideshow.
    return rankedPlaylistSongs(*topTracks_->state().value).coverArtIds;
}

QObject* ArtistDetailViewModel::thisIsArtworkObject()
{
    return thisIsArtwork_.get();
}

QString ArtistDetailViewModel::thisIsFallbackImage() const
{
    const QStringList candidates = imageCandidates();
    return candidates.isEmpty() ? QString() : candidates.first();
}

void ArtistDetailViewModel::openThisIs()
{
    if (key_) {
        inputs_.openTopTracks(key_->artistId);
    }
}

QList<DeezerAlbum> ArtistDetailViewModel::missingAlbumList() const
{
    const auto& sections = sectionsCell_->state();
    std::optional<QList<DeezerAlbum>> outside;
    if (deezerAlbums_ && deezerAlbums_->state().value) {
        outside = *deezerAlbums_->state().value;
    }
    // Passes the unfiltered sections and not view_, since albums hidden by a query would otherwise
    // be taken for missing ones.
    return artistMissingAlbums(row(), sections.value, outside);
}

QList<MissingAlbumCard> ArtistDetailViewModel::missingAlbums() const
{
    QList<MissingAlbumCard> entries;
    for (const DeezerAlbum& album : missingAlbumList()) {
        entries.append({.key = QStringLiteral("missing-album-%1").arg(album.id),
                        .title = album.title,
                        .subtitle = missingAlbumSubtitle(album),
                        .artworkUrl = missingAlbumArtworkUrl(album).value_or(QString())});
    }
    return entries;
}

MissingAlbumCard ArtistDetailViewModel::missingAlbumAt(int index) const
{
    // value() returns an empty card for an index out of range.
    return missingAlbums().value(index);
}

void ArtistDetailViewModel::openMissingAlbum(int index)
{
    // The list is worked out again in the order missingAlbums() uses, so the index of a card fits.
    // The range test covers a list that has shrunk since the page read it.
    const QList<DeezerAlbum> albums = missingAlbumList();
    if (index < 0 || index >= albums.size()) {
        return;
    }
    const DeezerAlbum& album = albums.at(index);
    inputs_.openRemoteAlbum(QStringLiteral("ext-deezer-album-%1").arg(album.id), album.title, entityName());
}

namespace {

QList<SimilarArtistEntry> serverSimilarArtists(const std::optional<ArtistInfo>& info, const QString& artistId)
{
    QList<SimilarArtistEntry> entries;
    if (!info) {
        return entries;
    }
    for (const Artist& artist : info->similarArtists) {
        const QString id = artist.id.trimmed();
        // Entries without an id are skipped, and so is the artist whose page this is.
        if (id.isEmpty() || id == artistId) {
            continue;
        }
        SimilarArtistEntry entry;
        entry.name = artist.name;
        entry.artistId = artist.id;
        entry.coverArtId = artist.coverArt;
        entries.append(entry);
    }
    return entries;
}

} // namespace

void ArtistDetailViewModel::chooseRelated()
{
    // Without a key the earlier choice stays as it is, and relatedEntries() returns nothing
    // meanwhile.
    if (!key_) {
        return;
    }
    const auto& info = infoCell_->state();
    const QList<SimilarArtistEntry> server =
        serverSimilarArtists(info.value ? *info.value : std::nullopt, key_->artistId);
    RelatedArtistsInputs in;
    in.previous = relatedSource_;
    in.catalogueHasEntries = fans_ && fans_->state().value && !fans_->state().value->isEmpty();
    // A catalogue that has not answered has neither entries nor a settled emptiness. That open
    // case is the one catalogueWaitOver brings to an end.
    in.catalogueSettledEmpty = fans_ && fans_->state().value && fans_->state().value->isEmpty();
    in.catalogueFailed = fans_ && fans_->state().hasError();
    in.serverHasEntries = !server.isEmpty();
    in.catalogueWaitOver = catalogueWaitOver_;
    // No result means no change: an earlier source stays chosen even if its list is empty at the
    // moment.
    if (const std::optional<RelatedArtistsSource> chosen = chooseRelatedArtistsSource(in)) {
        relatedSource_ = chosen;
    }
}

QList<SimilarArtistEntry> ArtistDetailViewModel::relatedEntries() const
{
    if (!relatedSource_ || !key_) {
        return {};
    }
    if (*relatedSource_ == RelatedArtistsSource::deezer) {
        return fans_ && fans_->state().value ? *fans_->state().value : QList<SimilarArtistEntry>();
    }
    const auto& info = infoCell_->state();
    return serverSimilarArtists(info.value ? *info.value : std::nullopt, key_->artistId);
}

QString ArtistDetailViewModel::relatedTitle() const
{
    if (!relatedSource_) {
        return {};
    }
    return *relatedSource_ == RelatedArtistsSource::deezer ? QStringLiteral("Fans Also Like")
                                                           : QStringLiteral("Similar Artists");
}

QString ArtistDetailViewModel::relatedSubtitle() const
{
    // An unset optional compares unequal to the value, so no choice gives an empty subtitle as
    // well.
    return relatedSource_ == RelatedArtistsSource::deezer ? QStringLiteral("From Deezer") : QString();
}

QString ArtistDetailViewModel::relatedKey() const
{
    if (!relatedSource_) {
        return {};
    }
    return *relatedSource_ == RelatedArtistsSource::deezer ? QStringLiteral("artist-fans-also-like")
                                                           : QStringLiteral("artist-server-similar");
}

QList<RelatedArtistTile> ArtistDetailViewModel::relatedArtists() const
{
    QList<RelatedArtistTile> entries;
    const IntegrationPolicy policy = deps_.integrations.policy().value();
    const QSet<QString> hosts = deps_.serverHosts.value();
    // One tile for each entry in the same order, because openRelatedArtist() uses the tile's index
    // on relatedEntries().
    for (const SimilarArtistEntry& entry : relatedEntries()) {
        // Outside photos only as http(s) addresses the policy lets through.
        QString image;
        if (entry.imageUrl) {
            const QStringList allowed = allowedArtistImageUrls(
                {*entry.imageUrl}, [&](const QUrl& url) { return policy.allowsUrl(url, hosts); });
            // value(0) is an empty string when the address was refused, so the entry loses its
            // picture but keeps its tile.
            image = allowed.value(0);
        }
        entries.append({.name = entry.name,
                        .artistId = entry.artistId.value_or(QString()),
                        .coverArt = entry.coverArtId.value_or(QString()),
                        .imageUrl = image,
                        .isLibrary = entry.artistId.has_value()});
    }
    return entries;
}

void ArtistDetailViewModel::openRelatedArtist(int index)
{
    const QList<SimilarArtistEntry> entries = relatedEntries();
    if (index < 0 || index >= entries.size()) {
        return;
    }
    const SimilarArtistEntry& entry = entries.at(index);
    // An id of the server comes first. A catalogue id such as 42 becomes "ext-deezer-artist-42"
    // and takes the name along. With neither, only a search by name is left.
    if (entry.artistId) {
        inputs_.openArtist(*entry.artistId, QString());
    } else if (entry.deezerArtistId) {
        inputs_.openArtist(QStringLiteral("ext-deezer-artist-%1").arg(*entry.deezerArtistId), entry.name);
    } else {
        inputs_.openArtistsSearch(entry.name);
    }
}

ArtistPhotoHeaderMetrics ArtistDetailViewModel::photoHeaderMetrics(double windowHeight, double width,
                                                                   double subtitleLine, double textScale) const
{
    // The caller's line height is replaced by 0 when there is no subtitle, so the header reserves
    // neither the line nor its gap.
    return artistPhotoHeaderMetrics(windowHeight, width, subtitle().isEmpty() ? 0 : subtitleLine, isRemote(),
                                    textScale);
}

double ArtistDetailViewModel::skeletonHeaderHeight(double windowHeight, double width) const
{
    // No text extent is passed, so the height class and the width alone decide: a width of 1000 in
    // a window 800 high gives 280.
    return artistHeaderHeight(windowHeight, width, 0);
}

QString ArtistDetailViewModel::artistCardShape() const
{
    return deps_.appearance.artistCardShape().value();
}

} // namespace tarlo
