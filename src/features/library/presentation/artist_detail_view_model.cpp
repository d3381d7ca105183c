#include "features/library/presentation/artist_detail_view_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "database/daos/library_dao.h"
#include "database/daos/star_sync_dao.h"
#include "features/library/domain/artist_outside_catalog.h"
#include "features/library/presentation/album_detail_content.h"
#include "features/library/presentation/artist_playback_controller.h"
#include "features/library/presentation/library_sync_controller.h"
#include "features/server/domain/reachability_timer_source.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "utils/search_text.h"

#include <QPointer>
#include <QUrl>

namespace tarlo {

namespace {

QCoro::Task<std::optional<LibrarySyncState>> asOptionalState(QCoro::Task<LibrarySyncState> task)
{
    co_return co_await std::move(task);
}

bool countsAsFailed(const std::optional<LibrarySyncState>& state)
{
    if (!state) {
        return false;
    }
    return state->status == LibrarySyncStatus::failed || state->status == LibrarySyncStatus::cancelled
        || state->status == LibrarySyncStatus::deferred;
}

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

ArtistDetailViewModel::ArtistDetailViewModel(AppGraph& graph, QString artistId, std::optional<QString> nameHint,
                                             Inputs inputs, QObject* parent)
    : QObject(parent)
    , graph_(graph)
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
    artistCell_ = graph_.library().artistById(artistId_);
    sectionsCell_ = graph_.library().artistAlbumSections(artistId_);
    infoCell_ = graph_.library().artistInfo(artistId_);
    connect(artistCell_.get(), &StateCell::changed, this, &ArtistDetailViewModel::rebuild);
    connect(sectionsCell_.get(), &StateCell::changed, this, &ArtistDetailViewModel::rebuild);
    connect(infoCell_.get(), &StateCell::changed, this, &ArtistDetailViewModel::changed);
    connect(&graph_.serverHosts(), &StateCell::changed, this, &ArtistDetailViewModel::changed);
    connect(&graph_.integrations().policy(), &StateCell::changed, this, &ArtistDetailViewModel::changed);
    rebuild();
    launchDetached(startupHydration(), QStringLiteral("Artist hydration"));
}

ArtistDetailViewModel::~ArtistDetailViewModel()
{
    hydration_.cancelWatchdog();
}

QCoro::Task<void> ArtistDetailViewModel::startupHydration()
{
    QCoro::Task<std::optional<LibrarySyncState>> request =
        inputs_.hydrate ? inputs_.hydrate(artistId_) : graph_.librarySync().controller().hydrateArtist(artistId_);
    co_await trackHydration(std::move(request));
}

QCoro::Task<bool> ArtistDetailViewModel::trackHydration(QCoro::Task<std::optional<LibrarySyncState>> request)
{
    const QPointer<ArtistDetailViewModel> guard(this);
    const int generation = hydration_.begin();
    DetailHydrationPhase outcome = DetailHydrationPhase::failed;
    std::optional<bool> empty;
    int count = 0;
    bool failed = true;
    try {
        const std::optional<LibrarySyncState> result = co_await std::move(request);
        failed = countsAsFailed(result);
        if (!guard) {
            co_return failed;
        }
        LibraryDao dao(graph_.database());
        const std::optional<ArtistsTableData> stored = co_await dao.getArtistById(artistId_);
        if (!guard) {
            co_return failed;
        }
        const QList<AlbumsTableData> albums = co_await dao.getArtistAlbums(artistId_);
        if (!guard) {
            co_return failed;
        }
        count = int(albums.size());
        const bool conclusive = result ? result->status == LibrarySyncStatus::succeeded
                                       : graph_.librarySync().controller().isArtistKnownEmpty(artistId_);
        if (conclusive) {
            empty = albums.isEmpty();
        }
        if (stored) {
            if (!isRemoteArtist(stored, artistId_) || count > 0 || conclusive) {
                outcome = DetailHydrationPhase::settled;
            }
            if (!artistCell_->state().value || !*artistCell_->state().value) {
                artistCell_->invalidate();
            }
        }
    } catch (...) {
        failed = true;
    }
    if (guard && hydration_.settle(generation, outcome)) {
        hydratedAlbumCount_ = count;
        if (empty) {
            confirmedEmpty_ = *empty;
        }
        rebuild();
        emit hydrationSettled(generation);
    }
    co_return failed;
}

void ArtistDetailViewModel::rebuild()
{
    const std::optional<ArtistsTableData> current = row();
    if (current && likedOverride_ && *likedOverride_ == current->starred.has_value()) {
        // The row agrees now: it speaks for itself again.
        likedOverride_.reset();
    }
    const auto& sections = sectionsCell_->state();
    view_ = sections.value ? artistSectionsView(*sections.value, normalizeSearchText(activeQuery()), false)
                           : ArtistSectionsView{};
    emit changed();
}

std::optional<ArtistsTableData> ArtistDetailViewModel::row() const
{
    const auto& state = artistCell_->state();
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
    in.anyAlbums =
        sections.value && (!sections.value->mainAlbums.isEmpty() || !sections.value->featuredAlbums.isEmpty());
    in.hydratedAlbumCount = hydratedAlbumCount_;
    in.confirmedEmpty = confirmedEmpty_;
    return artistShowsDetails(in);
}

QString ArtistDetailViewModel::viewState() const
{
    const auto& artist = artistCell_->state();
    const bool failedPhase = hydration_.phase() == DetailHydrationPhase::failed;
    if (artist.hasError() && !artist.value) {
        return QStringLiteral("failed");
    }
    if (!artist.value) {
        if (!isRemote()) {
            return QStringLiteral("skeleton");
        }
        return failedPhase ? QStringLiteral("failed") : QStringLiteral("loading");
    }
    if (row() && showsDetails()) {
        return QStringLiteral("data");
    }
    const auto& sections = sectionsCell_->state();
    const bool libraryFailed =
        sections.hasError() && !sections.value && hydration_.phase() != DetailHydrationPhase::running;
    return libraryFailed || failedPhase ? QStringLiteral("failed") : QStringLiteral("loading");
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
    return nameHint_ && !nameHint_->trimmed().isEmpty() ? nameHint_->trimmed() : QString();
}

QString ArtistDetailViewModel::barTitle() const
{
    const QString name = entityName();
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
    return artistAlbumCount(current ? current->albumCount : std::nullopt, sectionsCell_->state().value);
}

QString ArtistDetailViewModel::subtitle() const
{
    // The catalogue's fan count joins once its cell is built.
    return artistSubtitle(albumCount(), std::nullopt, texts_);
}

QString ArtistDetailViewModel::biographyTitle() const
{
    return artistBiographyTitle(albumCount(), texts_);
}

QString ArtistDetailViewModel::biography() const
{
    const auto& state = infoCell_->state();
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
    return state.loading && !state.value;
}

bool ArtistDetailViewModel::liked() const
{
    if (likedOverride_) {
        return *likedOverride_;
    }
    const std::optional<ArtistsTableData> current = row();
    return current && current->starred.has_value();
}

QString ArtistDetailViewModel::sectionsState() const
{
    const auto& sections = sectionsCell_->state();
    if (!sections.value) {
        return sections.hasError() ? QStringLiteral("error") : QStringLiteral("loading");
    }
    switch (view_.kind) {
    case ArtistSectionsView::Kind::empty:
        return QStringLiteral("empty");
    case ArtistSectionsView::Kind::noResults:
        return QStringLiteral("noResults");
    case ArtistSectionsView::Kind::sections:
        break;
    }
    return QStringLiteral("sections");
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
    const QStringList candidates = artistHeaderImageCandidates(std::nullopt, large, medium);
    const IntegrationPolicy policy = graph_.integrations().policy().value();
    const QSet<QString> hosts = graph_.serverHosts().value();
    return allowedArtistImageUrls(candidates, [&](const QUrl& url) { return policy.allowsUrl(url, hosts); });
}

std::optional<QString> ArtistDetailViewModel::photoUrl() const
{
    return chosenArtistPhoto(imageCandidates(), failedPhotos_, holdImage());
}

void ArtistDetailViewModel::photoFailed(const QString& url)
{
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
    const QString trimmed = text.trimmed();
    if (searchQuery_ != trimmed) {
        searchQuery_ = trimmed;
        rebuild();
    }
}

void ArtistDetailViewModel::clearFilter()
{
    searchQuery_.clear();
    typeFilterText_.clear();
    rebuild();
}

void ArtistDetailViewModel::showNotice(const QString& message, DetailNoticeLevel level)
{
    if (inputs_.notice) {
        inputs_.notice(message, level);
    }
    emit notice(message, level);
}

void ArtistDetailViewModel::toggleLike()
{
    if (!likeEnabled()) {
        return;
    }
    launchDetached(toggleArtistLike(liked()), QStringLiteral("Artist like"));
}

QCoro::Task<void> ArtistDetailViewModel::toggleArtistLike(bool current)
{
    if (isRemote()) {
        // The server knows no outside-catalogue artist: nothing is queued.
        showNotice(QLatin1String(kRemoteRefused), DetailNoticeLevel::error);
        co_return;
    }
    if (likeBusy_) {
        co_return;
    }
    const QPointer<ArtistDetailViewModel> guard(this);
    likedOverride_ = !current;
    likeBusy_ = true;
    emit changed();
    try {
        StarSyncDao dao(graph_.database());
        co_await dao.setStarred(artistId_, QStringLiteral("artist"), !current);
    } catch (...) {
        if (guard) {
            likedOverride_.reset();
            showNotice(QLatin1String(kLikeFailed), DetailNoticeLevel::error);
        }
    }
    if (guard) {
        likeBusy_ = false;
        rebuild();
        emit likeWritten();
    }
}

void ArtistDetailViewModel::refresh()
{
    launchDetached(refreshArtist(), QStringLiteral("Artist refresh"));
}

QCoro::Task<void> ArtistDetailViewModel::refreshArtist()
{
    if (refreshing_) {
        co_return;
    }
    const QPointer<ArtistDetailViewModel> guard(this);
    if (artistCell_->state().hasError()) {
        artistCell_->invalidate();
    }
    if (sectionsCell_->state().hasError()) {
        sectionsCell_->invalidate();
    }
    refreshing_ = true;
    hydration_.setRunning();
    ++headerGeneration_;
    failedPhotos_.clear();
    emit changed();
    const int mine = hydration_.generation() + 1;
    QCoro::Task<LibrarySyncState> sync =
        inputs_.refresh ? inputs_.refresh(artistId_) : graph_.librarySync().controller().refreshArtist(artistId_);
    bool failed = true;
    try {
        failed = co_await trackHydration(asOptionalState(std::move(sync)));
    } catch (...) {
        failed = true;
    }
    if (!guard || !hydration_.isCurrent(mine)) {
        co_return;
    }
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
    if (!name.isEmpty() && inputs_.openArtistSearch) {
        inputs_.openArtistSearch(name);
    }
}

void ArtistDetailViewModel::openAlbum(const QString& albumId, const QString& heroTag)
{
    if (inputs_.openAlbum && !albumId.isEmpty()) {
        inputs_.openAlbum(albumId, heroTag);
    }
}

void ArtistDetailViewModel::play(bool shuffle)
{
    launchDetached(graph_.artistPlayback().start(artistId_,
                                                 shuffle ? ArtistPlaybackAction::shuffle : ArtistPlaybackAction::play),
                   QStringLiteral("Artist playback"));
}

} // namespace tarlo
