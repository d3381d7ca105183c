/*
 * Reads the genre list from the database and keeps the page's rows in step with the sort, the
 * search text, the downloaded-only filter, the library sync and the width. Whatever affects the
 * read ends in reload(), which starts a detached coroutine and takes in its result later. A new
 * width only runs rebuildRows(), which cuts the list already held again. Reloads may overlap, so
 * each takes a generation number and just the newest one's result is used. Rows, geometry and
 * active letter are replaced together in rebuildRows() before the page is told to read them.
 */
#include "features/library/presentation/library_genres_page_model.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/library_dao.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/download_cells.h"
#include "providers/library_sync_cells.h"

#include <algorithm>

namespace tarlo {

namespace {

// No genres means that the read threw; an empty list is a good read that found nothing. The page
// shows these as two different states.
struct GenreLoad {
    std::optional<QList<GenreSummary>> genres;
    bool pendingSync = false;
};

// The query is taken by value because the coroutine may still be suspended after the caller's
// query has changed. The database is only referenced, so it must outlive the load.
QCoro::Task<GenreLoad> loadGenres(TarloDatabase& database, bool downloadedOnly, QString query, GenreSortOrder order)
{
    GenreLoad load;
    try {
        LibraryDao& library = database.libraryDao();
        load.genres = co_await library.getGenres(downloadedOnly, query, order);
        load.pendingSync = co_await genresAwaitFullSync(database);
    } catch (...) {
        AppLogger::warning(redactCredentials(QStringLiteral("Genre list failed: ") + errorText(std::current_exception())));
        // Needed when the list was read but the sync check after it threw: the load then counts as
        // failed as a whole.
        load.genres.reset();
    }
    co_return load;
}

} // namespace

QCoro::Task<bool> genresAwaitFullSync(TarloDatabase& database)
{
    AppSettingsDao& settings = database.appSettingsDao();
    const std::optional<QString> build = co_await settings.getLastFullSyncAppBuild();
    // An unset optional differs from every string, so a library with no recorded full sync counts
    // as waiting too.
    co_return build != QString::fromLatin1(LibrarySyncController::kRequiredSyncModelVersion);
}

namespace {

GenreCard genreCard(const GenreSummary& genre)
{
    return {.key = genre.key, .name = genre.name, .songCount = genre.songCount, .albumCount = genre.albumCount};
}

const AppLocalizations& english() { return lookupAppLocalizations(QStringLiteral("en")); }

} // namespace

QVariant GenreRowsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const GenreRow& row = rows_.at(index.row());
    switch (role) {
    case IsHeadingRole: return row.isHeading();
    case LetterRole: return row.letter;
    case GenresRole: {
        QList<GenreCard> genres;
        for (const auto& genre : row.genres)
            genres.append(genreCard(genre));
        return QVariant::fromValue(genres);
    }
    default: return {};
    }
}

QHash<int, QByteArray> GenreRowsModel::roleNames() const
{
    return {{IsHeadingRole, "isHeading"}, {LetterRole, "letter"}, {GenresRole, "genres"}};
}

void GenreRowsModel::setRows(QList<GenreRow> rows)
{
    // The prefixes keep a heading apart from a row of cards. A row's key holds the keys of all its
    // genres, so a row that gains or loses a genre, for instance after a change of columns, is a
    // different row. The null character between them keeps "ab", "c" distinct from "a", "bc".
    const auto key = [](const GenreRow& row) {
        if (row.isHeading())
            return QStringLiteral("h:") + row.letter;
        QStringList keys;
        for (const auto& genre : row.genres)
            keys.append(genre.key);
        return QStringLiteral("r:") + keys.join(QChar(0));
    };
    // Compares everything data() hands out, so that a changed song count under an unchanged key is
    // still noticed. A field added to GenreCard has to be added here as well.
    const auto same = [](const GenreRow& a, const GenreRow& b) {
        if (a.letter != b.letter || a.genres.size() != b.genres.size())
            return false;
        for (qsizetype i = 0; i < a.genres.size(); ++i) {
            const GenreSummary& x = a.genres.at(i);
            const GenreSummary& y = b.genres.at(i);
            if (x.key != y.key || x.name != y.name || x.songCount != y.songCount || x.albumCount != y.albumCount)
                return false;
        }
        return true;
    };
    applyRows(rows_, std::move(rows), key, same);
}

LibraryGenresPageModel::LibraryGenresPageModel(Deps deps, Hooks hooks,
                                               std::shared_ptr<ReachabilityTimerSource> timers, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), hooks_(std::move(hooks)), rows_(this), timers_(std::move(timers))
{
    connect(&deps_.librarySync.controllerCell(), &StateCell::changed, this, &LibraryGenresPageModel::followSync);
    connect(&deps_.downloads.downloadedContentIds(), &StateCell::changed, this, [this] {
        if (downloadedOnly_)
            reload();
    });
    const LibrarySyncState& state = deps_.librarySync.controller().state();
    // Recorded before the first load, so that a later change of the cell with the same two times
    // does not read the list again.
    epoch_ = {state.lastCatalogUpdatedAt, state.completedAt};
    reload();
}

LibraryGenresPageModel::~LibraryGenresPageModel()
{
    *alive_ = false;
}

// The cell can change without either time moving; the list is read again only when one of them
// has.
void LibraryGenresPageModel::followSync()
{
    const LibrarySyncState& state = deps_.librarySync.controller().state();
    const auto epoch = std::make_pair(state.lastCatalogUpdatedAt, state.completedAt);
    if (epoch != epoch_) {
        epoch_ = epoch;
        reload();
    }
}

int LibraryGenresPageModel::sortIndex() const
{
    return int(genreSortChoices().indexOf(sort_));
}

QStringList LibraryGenresPageModel::sortLabels() const
{
    QStringList labels;
    for (const GenreSortOrder order : genreSortChoices())
        labels.append(genreSortLabel(order));
    return labels;
}

void LibraryGenresPageModel::setQuery(const QString& query)
{
    frameQuery_ = query;
    applyQuery();
}

void LibraryGenresPageModel::searchEdited(const QString& text)
{
    // The callback holds a plain this, so it checks the flag the destructor sets to false before
    // it touches a member. The new timer takes the place of the one from the previous edit.
    const std::weak_ptr<bool> alive = alive_;
    searchDelay_ = timers_->start(kSearchDelay, false, [this, alive, text] {
        if (alive.expired() || !*alive.lock())
            return;
        ownQuery_ = text.trimmed();
        applyQuery();
    });
}

void LibraryGenresPageModel::clearQuery()
{
    // A pending edit has to go first, or it would bring the cleared text back when its delay ran
    // out.
    searchDelay_.reset();
    ownQuery_.clear();
    emit searchFieldCleared();
    applyQuery();
}

void LibraryGenresPageModel::applyQuery()
{
    const QString own = ownQuery_;
    // Text of spaces alone is already trimmed to nothing in searchEdited, so the frame's query
    // applies then. With "rock" in the frame and "jazz" in the field the list is read for "jazz";
    // clearing the field returns it to "rock".
    const QString query = own.isEmpty() ? frameQuery_.trimmed() : own;
    if (query == query_)
        return;
    query_ = query;
    reload();
}

void LibraryGenresPageModel::setDownloadedOnly(bool on)
{
    if (on == downloadedOnly_)
        return;
    downloadedOnly_ = on;
    reload();
}

void LibraryGenresPageModel::setSort(int index)
{
    const QList<GenreSortOrder> choices = genreSortChoices();
    // The index counts in genreSortChoices(), the same order sortLabels() uses: 0 is songs, 1
    // albums, 2 name. Other values are ignored.
    if (index < 0 || index >= choices.size() || choices.at(index) == sort_)
        return;
    sort_ = choices.at(index);
    emit sortChanged();
    reload();
}

void LibraryGenresPageModel::reload()
{
    // If the sort changes while load 4 is running, load 5 starts; when 4 arrives it no longer
    // matches generation_ and is dropped, whichever finishes first.
    const quint64 generation = ++generation_;
    // Becomes null when the model is destroyed, so a load that ends later does nothing.
    QPointer<LibraryGenresPageModel> self(this);
    std::function<void(GenreLoad)> land = [self, generation](GenreLoad load) {
        if (!self || generation != self->generation_)
            return;
        self->failed_ = !load.genres;
        // A failed load leaves the earlier list on show. failed() is therefore true only while no
        // list has ever arrived.
        if (load.genres)
            self->genres_ = std::move(load.genres);
        self->pendingSync_ = load.pendingSync;
        self->rebuildRows();
    };
    // The lambda captures nothing on purpose: the closure is gone after this statement while its
    // coroutine may still be suspended. Parameters are moved into the coroutine's frame and live
    // as long as it does.
    launchDetached(
        [](QCoro::Task<GenreLoad> task, std::function<void(GenreLoad)> done) -> QCoro::Task<void> {
            GenreLoad load = co_await std::move(task);
            done(std::move(load));
        }(loadGenres(deps_.database, downloadedOnly_, query_, sort_), std::move(land)),
        QStringLiteral("Genre list"));
}

void LibraryGenresPageModel::setWidth(double width)
{
    if (width == width_)
        return;
    width_ = width;
    rebuildRows();
}

void LibraryGenresPageModel::rebuildRows()
{
    const bool byName = sort_ == GenreSortOrder::name;
    // Until the first setWidth() the width is 0, which gives one column with tiles of width 0.
    geometry_ = genreGridGeometry(width_, byName);
    built_ = buildGenreRows(genres_.value_or(QList<GenreSummary>{}), geometry_.columns, byName);
    rows_.setRows(built_.rows);
    const QStringList letters = built_.letters();
    // The active letter survives a rebuild as long as it still has a heading. If "M" is active and
    // a search leaves just "C" and "D", it becomes "C"; without headings, as in the other sort
    // orders, there is none.
    std::optional<QString> active = activeLetter_;
    if (letters.isEmpty())
        active.reset();
    else if (!active || !letters.contains(*active))
        active = letters.first();
    if (active != activeLetter_) {
        activeLetter_ = active;
        emit activeLetterChanged();
    }
    emit layoutChanged();
    emit contentChanged();
}

QString LibraryGenresPageModel::emptyTitle() const
{
    // A query comes before the downloaded-only filter, and that before the sync state. The message
    // and the icon below test in the same order, and the three must stay alike to describe the
    // same case.
    if (!query_.isEmpty())
        return english().noResultsFor(query_);
    if (downloadedOnly_)
        return QStringLiteral("No Downloaded Content");
    return pendingSync_ ? QStringLiteral("Reading Genres") : QStringLiteral("No Genres Yet");
}

QString LibraryGenresPageModel::emptyMessage() const
{
    if (!query_.isEmpty())
        return QStringLiteral("Try a different search");
    if (downloadedOnly_)
        return QStringLiteral("Download albums or tracks to see them here.");
    return pendingSync_ ? QStringLiteral("Genres appear once the library finishes syncing.")
                        : QStringLiteral("Genres come from the tags on your server's songs. Tag them there, then sync.");
}

QString LibraryGenresPageModel::emptyIcon() const
{
    if (!query_.isEmpty())
        return QStringLiteral("search_off");
    if (downloadedOnly_)
        return QStringLiteral("download_done");
    return pendingSync_ ? QStringLiteral("sync") : QStringLiteral("tag");
}

int LibraryGenresPageModel::scrollToLetter(const QString& letter)
{
    // Set even when the letter has no heading and -1 is returned; the next rebuild then replaces
    // it.
    if (activeLetter_ != letter) {
        activeLetter_ = letter;
        emit activeLetterChanged();
    }
    for (const auto& [key, row] : built_.letterIndex) {
        if (key == letter)
            return row;
    }
    return -1;
}

void LibraryGenresPageModel::onTopRowChanged(int row, bool railDragging)
{
    // While the rail is dragged, scrollToLetter() decides the active letter, and the rows passing
    // by must not override it.
    if (railDragging || built_.letterIndex.isEmpty() || row < 0 || row >= built_.rows.size())
        return;
    // Rows of cards carry their heading's letter too, so this works in the middle of a group.
    const QString letter = built_.rows.at(row).letter;
    if (!letter.isEmpty() && letter != activeLetter_) {
        activeLetter_ = letter;
        emit activeLetterChanged();
    }
}

void LibraryGenresPageModel::openGenre(const QString& key)
{
    if (!key.isEmpty())
        hooks_.openGenre(key);
}

QString LibraryGenresPageModel::countsText(const GenreCard& genre) const
{
    return genreCountsText({.songCount = genre.songCount, .albumCount = genre.albumCount}, english());
}

} // namespace tarlo
