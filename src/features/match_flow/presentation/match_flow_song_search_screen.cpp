/*
 * Searches the library for songs to put into one match flow and adds the chosen one. Each query
 * goes through search(), which cancels the search before it and launches runSearch() detached; the
 * outcome returns through a callback that fills the results or sets the failed flag. The
 * cancellation token and a generation number both keep late answers out. add() saves through
 * saveMatchFlowGuarded() and leaves the screen once the song is in.
 */
#include "features/match_flow/presentation/match_flow_song_search_screen.h"


#include "common/detached_task.h"
#include "common/task_timeout.h"
#include "database/daos/library_dao.h"

#include <QPointer>

namespace tarlo {

namespace {

// The model may be destroyed during either wait, so it is held by QPointer and checked after each
// one. The database is a plain pointer and must outlive the search.
QCoro::Task<void> runSearch(QPointer<MatchFlowSongSearchModel> self, TarloDatabase* database, QString text,
                            bool debounced, CancellationToken token,
                            std::function<QCoro::Task<bool>(std::chrono::milliseconds, CancellationToken)> delay,
                            std::function<void(std::optional<QList<SongsTableData>>)> done)
{
    if (debounced) {
        QCoro::Task<bool> pause = delay(MatchFlowSongSearchModel::kDebounce, token);
        const bool waited = co_await std::move(pause);
        if (!waited || !self) {
            co_return;
        }
    }
    std::optional<QList<SongsTableData>> found;
    try {
        found = co_await matchFlowSongSearch(*database, text);
    } catch (...) {
    }
    // An exception leaves `found` empty, which done() reads as a failure; a search without hits
    // arrives as an empty list instead.
    if (self && !token.isCancelled()) {
        done(found);
    }
}

} // namespace

QCoro::Task<QList<SongsTableData>> matchFlowSongSearch(TarloDatabase& database, QString query)
{
    LibraryDao& library = database.libraryDao();
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        co_return co_await library.browseSongsForMatchFlow();
    }
    co_return co_await library.searchSongsByText(trimmed, 80);
}

MatchFlowSongSearchModel::MatchFlowSongSearchModel(QString flowId, MatchFlowSongSearchInputs inputs, QObject* parent)
    : QObject(parent)
    , flowId_(std::move(flowId))
    , in_(std::move(inputs))
{
    search(QString(), false);
}

MatchFlowSongSearchModel::~MatchFlowSongSearchModel()
{
    if (pending_) {
        pending_->cancel();
    }
}

void MatchFlowSongSearchModel::setText(const QString& text)
{
    text_ = text;
    search(text, true);
}

void MatchFlowSongSearchModel::retry()
{
    search(text_, false);
}

void MatchFlowSongSearchModel::search(const QString& text, bool debounced)
{
    if (pending_) {
        pending_->cancel();
    }
    pending_ = CancellationToken();
    loading_ = true;
    failed_ = false;
    emit changed();
    // The constructor's search is number 1, so typing twice gives 2 and 3. If the answer to 2
    // still arrives, it no longer equals generation_ and is dropped.
    const quint64 generation = ++generation_;
    QPointer<MatchFlowSongSearchModel> self(this);
    std::function<void(std::optional<QList<SongsTableData>>)> done = [self, generation](auto found) {
        if (!self || self->generation_ != generation) {
            return;
        }
        self->loading_ = false;
        self->failed_ = !found.has_value();
        self->results_ = found.value_or(QList<SongsTableData>());
        self->songs_.setSongs(self->results_);
        emit self->changed();
    };
    launchDetached(runSearch(self, in_.database, text, debounced, *pending_, in_.options.delay, done),
                   QStringLiteral("Match Flow song search"));
}

QCoro::Task<bool> MatchFlowSongSearchModel::add(SongsTableData song)
{
    // The model may be gone when the write ends, so the hooks are used from a copy and the model
    // is only tested through the pointer.
    QPointer<MatchFlowSongSearchModel> self(this);
    const MatchFlowSongSearchInputs in = in_;
    MatchFlowDao& flows = in.database->matchFlowDao();
    QCoro::Task<void> write = flows.addSong(flowId_, song.id);
    const bool added = co_await saveMatchFlowGuarded(in.notices, std::move(write));
    if (added && self && in.notices.mounted && in.notices.mounted()) {
        in.showSuccess(QStringLiteral("Added ") + song.title + QLatin1Char('.'));
        in.leave();
    }
    co_return added;
}

void MatchFlowSongSearchModel::addAt(int row)
{
    // A row outside the present results is ignored. add() takes its own copy of the song, so a new
    // search cannot change it meanwhile.
    if (row < 0 || row >= results_.size()) {
        return;
    }
    launchDetached(add(results_.at(row)), QStringLiteral("Adding a match flow song"));
}

} // namespace tarlo
