#include "features/search/presentation/search_screen_view_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "features/search/presentation/search_controller_provider.h"
#include "features/search/presentation/search_screen.h"

#include <QVariantMap>

namespace tarlo {
namespace {

constexpr int kAll = -1;

std::optional<SearchResultType> kindOf(int value)
{
    if (value < int(SearchResultType::artists) || value > int(SearchResultType::radio)) {
        return std::nullopt;
    }
    return SearchResultType(value);
}

QVariantMap row(const QString& key, const QString& title, const QString& subtitle)
{
    return {{QStringLiteral("key"), key}, {QStringLiteral("title"), title}, {QStringLiteral("subtitle"), subtitle}};
}

} // namespace

SearchScreenViewModel::SearchScreenViewModel(TarloDatabase& database, std::unique_ptr<SearchPipeline> pipeline,
                                             QObject* parent)
    : QObject(parent)
    , screen_(std::make_unique<SearchScreenModel>(database))
    , pipeline_(std::move(pipeline))
{
    connect(screen_.get(), &SearchScreenModel::changed, this, [this] {
        rebuildSections();
    });
    connect(pipeline_.get(), &SearchPipeline::emitted, this, [this] {
        rebuildSections();
    });
}

SearchScreenViewModel::~SearchScreenViewModel() = default;

QString SearchScreenViewModel::query() const { return screen_->query(); }
bool SearchScreenViewModel::hasQuery() const { return screen_->hasQuery(); }
bool SearchScreenViewModel::recentLoaded() const { return screen_->recentSearches().has_value(); }

QStringList SearchScreenViewModel::recentSearches() const
{
    QStringList out;
    if (screen_->recentSearches()) {
        for (const RecentSearchesTableData& recent : *screen_->recentSearches()) {
            out << recent.query;
        }
    }
    return out;
}

bool SearchScreenViewModel::resultsLoading() const
{
    if (!hasQuery()) {
        return false;
    }
    if (pipeline_->isLoading()) {
        return true;
    }
    const auto& state = pipeline_->state();
    return state && sections_.isEmpty() && state->isLoadingRemote;
}

bool SearchScreenViewModel::remoteLoading() const
{
    return hasQuery() && pipeline_->state() && pipeline_->state()->isLoadingRemote;
}

bool SearchScreenViewModel::showsError() const
{
    const auto& state = pipeline_->state();
    return hasQuery() && !pipeline_->isLoading() && state && sections_.isEmpty() && !state->isLoadingRemote
        && state->remoteFailed;
}

bool SearchScreenViewModel::showsNoResults() const
{
    const auto& state = pipeline_->state();
    return hasQuery() && !pipeline_->isLoading() && state && sections_.isEmpty() && !state->isLoadingRemote
        && !state->remoteFailed;
}

QString SearchScreenViewModel::noResultsTitle() const { return screen_->noResultsTitle(); }

QVariantList SearchScreenViewModel::chips() const
{
    struct Chip {
        const char* label;
        int kind;
        bool shown;
    };
    const Chip all[] = {
        {"All", kAll, true},
        {"Artists", int(SearchResultType::artists), true},
        {"Albums", int(SearchResultType::albums), true},
        {"Songs", int(SearchResultType::songs), true},
        {"Playlists", int(SearchResultType::playlists), screen_->showsPlaylistsChip()},
        {"Radio", int(SearchResultType::radio), screen_->showsRadioChip()},
    };
    const int current = screen_->filter() ? int(*screen_->filter()) : kAll;
    QVariantList out;
    for (const Chip& chip : all) {
        if (chip.shown) {
            out << QVariantMap{{QStringLiteral("label"), QString::fromLatin1(chip.label)},
                               {QStringLiteral("kind"), chip.kind},
                               {QStringLiteral("selected"), chip.kind == current}};
        }
    }
    return out;
}

void SearchScreenViewModel::setQuery(const QString& raw)
{
    if (raw == screen_->query()) {
        return;
    }
    screen_->setQuery(raw);
    pipeline_->setQuery(raw);
    rebuildSections();
}

void SearchScreenViewModel::submit(const QString& raw)
{
    launchDetached(screen_->submit(raw), QStringLiteral("Recording the recent search"));
}

void SearchScreenViewModel::clearRecentSearches()
{
    launchDetached(screen_->clearRecentSearches(), QStringLiteral("Clearing the recent searches"));
}

void SearchScreenViewModel::chooseFilter(int kind)
{
    // "All" while All is chosen stays All; the chosen kind again is All too.
    const std::optional<SearchResultType> chosen = kindOf(kind);
    screen_->chooseFilter(chosen);
    pipeline_->setFilter(screen_->filter());
    rebuildSections();
}

void SearchScreenViewModel::retry() { pipeline_->restart(); }

void SearchScreenViewModel::rebuildSections()
{
    QVariantList sections;
    const auto& state = pipeline_->state();
    const std::optional<SearchResultType> filter = screen_->filter();
    const auto add = [&](std::optional<SearchResultType> kind, const QString& name, const QString& title,
                         const QList<QVariantMap>& rows) {
        if (rows.isEmpty()) {
            return;
        }
        // Genres have no kind: every row, never an action.
        const bool expanded = kind && filter == kind;
        const SearchSectionLayout layout = kind ? searchSectionLayout(int(rows.size()), expanded)
                                                : SearchSectionLayout{.visibleRows = int(rows.size())};
        QVariantList visible;
        for (int i = 0; i < layout.visibleRows; ++i) {
            visible << rows.at(i);
        }
        sections << QVariantMap{{QStringLiteral("name"), name},
                                {QStringLiteral("kind"), kind ? int(*kind) : kAll},
                                {QStringLiteral("title"), title},
                                {QStringLiteral("action"), layout.action.value_or(QString())},
                                {QStringLiteral("rows"), visible}};
    };
    if (hasQuery() && state) {
        const AppLocalizations& text = appLocalizationsEn();
        QList<QVariantMap> artists;
        for (const Artist& artist : state->results.artists) {
            artists << row(artist.id, artist.name,
                           artist.albumCount ? text.albumCountFormatted(*artist.albumCount) : QString());
        }
        QList<QVariantMap> genres;
        for (const GenreSummary& genre : state->genres) {
            const QString songs = genre.songCount == 0 ? QStringLiteral("No songs")
                                : genre.songCount == 1 ? QStringLiteral("1 song")
                                                       : QStringLiteral("%1 songs").arg(genre.songCount);
            const QString albums = genre.albumCount == 1 ? QStringLiteral("1 album")
                                                         : QStringLiteral("%1 albums").arg(genre.albumCount);
            genres << row(genre.key, genre.name, songs + QStringLiteral(" • ") + albums);
        }
        QList<QVariantMap> albums;
        for (const Album& album : state->results.albums) {
            albums << row(album.id, album.name, album.artist.value_or(QString()));
        }
        QList<QVariantMap> songs;
        for (const Song& song : state->results.songs) {
            songs << row(song.id, song.title, song.artist.value_or(QString()));
        }
        add(SearchResultType::artists, QStringLiteral("artists"), QStringLiteral("Artists"), artists);
        add(std::nullopt, QStringLiteral("genres"), QStringLiteral("Genres"), genres);
        add(SearchResultType::albums, QStringLiteral("albums"), QStringLiteral("Albums"), albums);
        add(SearchResultType::songs, QStringLiteral("songs"), QStringLiteral("Songs"), songs);
    }
    sections_ = sections;
    emit changed();
}

} // namespace tarlo
