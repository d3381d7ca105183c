/*
 * Lets the user settle files the import could not match. DownloadReconciliationModel lists the
 * files still waiting and collects one chosen song id per path; pickerFor opens a search for one
 * of them. The picker searches the library as the text changes, after a pause, and a generation
 * number keeps late results from replacing newer ones. Its chosen signal leads back to choose on
 * the list model, which only records the choice and imports nothing itself.
 */
#include "features/downloads/presentation/download_reconciliation_model.h"

#include "common/detached_task.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "utils/format_bytes.h"

#include <QFileInfo>
#include <QTimer>

namespace tarlo {

namespace {

// Runs one callback after a quiet period; a new start replaces both the delay and the callback of
// the one before.
class QtDebounceTimer : public DebounceTimer {
public:
    QtDebounceTimer() { timer_.setSingleShot(true); }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        // Without this the earlier callback would stay connected, and one timeout would run both.
        QObject::disconnect(connection_);
        connection_ = QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fire));
        timer_.start(delay);
    }
    void cancel() override
    {
        timer_.stop();
        QObject::disconnect(connection_);
    }

private:
    QTimer timer_;
    QMetaObject::Connection connection_;
};

// Both dispositions leave the song open; the others are settled or cannot be matched by choosing a
// song.
bool needsReview(const PermanentDownloadImportItem& item)
{
    return item.disposition == PermanentDownloadImportDisposition::ambiguous
        || item.disposition == PermanentDownloadImportDisposition::unmatched;
}

} // namespace

std::unique_ptr<DebounceTimer> makeQtDebounceTimer()
{
    return std::make_unique<QtDebounceTimer>();
}

// query is taken by value because the coroutine may outlive the caller's string; database is a
// reference and has to live until the task finishes.
QCoro::Task<CandidateResults> loadReconciliationCandidates(TarloDatabase& database, QString query)
{
    LibraryDao& library = database.libraryDao();
    // Both reads are under way before either is awaited.
    QCoro::Task<QList<SongsTableData>> songs = library.searchSongsForReconciliation(query);
    QCoro::Task<QSet<QString>> liked = library.getLikedSongIds();
    CandidateResults results;
    results.songs = co_await std::move(songs);
    results.likedIds = co_await std::move(liked);
    co_return results;
}

// item is read only here, for the starting text; the picker keeps no reference to it. Without a
// timer the Qt one is used.
DownloadMatchPickerModel::DownloadMatchPickerModel(TarloDatabase& database, const PermanentDownloadImportItem& item,
                                                   std::unique_ptr<DebounceTimer> timer, QObject* parent)
    : QObject(parent)
    , database_(database)
    , timer_(timer ? std::move(timer) : makeQtDebounceTimer())
{
    const QString title = item.matchTitle.value_or(QString());
    // The file name without folders and last suffix: "Artist/01 - Song.live.flac" gives "01 -
    // Song.live".
    text_ = title.isEmpty() ? QFileInfo(item.relativePath).completeBaseName() : title;
    // The first search starts at once, without the debounce delay.
    search();
}

DownloadMatchPickerModel::~DownloadMatchPickerModel()
{
    // Stops a delayed search that has not begun. One already running goes on, finds its QPointer
    // null and drops its results.
    timer_->cancel();
}

void DownloadMatchPickerModel::setText(const QString& text)
{
    // Setting the same text again neither signals nor restarts the delay.
    if (text == text_) {
        return;
    }
    text_ = text;
    emit textChanged();
    QPointer<DownloadMatchPickerModel> self(this);
    // Each change restarts the wait, so fast typing leads to one search, for the last text.
    timer_->start(kDebounce, [self] {
        if (self) {
            self->search();
        }
    });
}

void DownloadMatchPickerModel::search()
{
    // If search 1 is still running when search 2 starts, generation_ is 2 by the time search 1
    // returns, so its results are dropped and searching_ stays true until search 2 is done.
    const quint64 generation = ++generation_;
    ++searches_;
    searching_ = true;
    emit resultsChanged();
    QPointer<DownloadMatchPickerModel> self(this);
    // The lambda captures nothing on purpose of lifetime: it is gone when search() returns, while
    // its parameters are copied into the coroutine and live as long as that does. The database is
    // held by plain pointer and must outlive the search.
    auto body = [](QPointer<DownloadMatchPickerModel> self, TarloDatabase* database, QString query,
                   quint64 generation) -> QCoro::Task<void> {
        CandidateResults results;
        try {
            results = co_await loadReconciliationCandidates(*database, query);
        } catch (...) {
            // A failed search shows as nothing found.
        }
        // A newer search replaces this one.
        if (self && self->generation_ == generation) {
            self->results_ = std::move(results);
            self->searching_ = false;
            emit self->resultsChanged();
        }
    };
    launchDetached(body(self, &database_, text_, generation), QStringLiteral("Match candidates"));
}

QList<DownloadPickerSong> DownloadMatchPickerModel::candidates() const
{
    // Rows keep the order of results_.songs, which choose relies on for its index.
    QList<DownloadPickerSong> rows;
    for (const SongsTableData& song : results_.songs) {
        const QString artist = song.artistName.value_or(QString());
        const QString album = song.albumName.value_or(QString());
        rows << DownloadPickerSong{
            .title = song.title,
            .subtitle = (artist.isEmpty() ? QStringLiteral("Unknown artist") : artist) + QString::fromUtf8(" \u00B7 ")
                + (album.isEmpty() ? QStringLiteral("Unknown album") : album),
            .coverArt = song.coverArt.value_or(QString()),
            .liked = results_.likedIds.contains(song.id)};
    }
    return rows;
}

void DownloadMatchPickerModel::close()
{
    timer_->cancel();
    // Makes a search still running count as outdated. It will then not clear searching_, so that
    // is done here.
    ++generation_;
    if (searching_) {
        searching_ = false;
        emit resultsChanged();
    }
}

void DownloadMatchPickerModel::choose(int index)
{
    // Old results stay in place while a new search runs, so the index still refers to the rows on
    // show.
    if (index >= 0 && index < results_.songs.size()) {
        emit chosen(results_.songs.at(index).id);
    }
}

DownloadReconciliationModel::DownloadReconciliationModel(Deps deps, ManualDownloadMatchingState state,
                                                         QObject* parent, TimerFactory timers)
    : QObject(parent)
    , deps_(deps)
    , state_(std::move(state))
    , timers_(std::move(timers))
{
    if (state_.preview) {
        for (const PermanentDownloadImportItem& item : state_.preview->items) {
            // Both conditions are needed: a pending path may belong to a settled item, and an
            // unsettled item may no longer be pending. The list is built once and is not updated
            // when a choice is made.
            if (state_.pendingPaths.contains(item.relativePath) && needsReview(item)) {
                listed_ << item;
            }
        }
    }
}

QString DownloadReconciliationModel::summaryText() const
{
    const int protectedCount = state_.preview ? state_.preview->protectedCount() : 0;
    const int inaccessibleCount = state_.preview ? state_.preview->inaccessibleCount() : 0;
    // With 4 imported, 3 listed, 1 protected and 0 inaccessible it starts "4 clear match(es)
    // imported. 3 file(s) need your review."
    return QStringLiteral("%1 clear match(es) imported. %2 file(s) need your review. %3 protected and %4 inaccessible "
                          "file(s) remain untouched.")
        .arg(state_.clearImportedCount)
        .arg(listed_.size())
        .arg(protectedCount)
        .arg(inaccessibleCount);
}

QList<DownloadReviewRow> DownloadReconciliationModel::rows() const
{
    QList<DownloadReviewRow> rows;
    const QString dot = QString::fromUtf8(" \u00B7 ");
    for (const PermanentDownloadImportItem& item : listed_) {
        QString reason = QStringLiteral("Needs review");
        // The reason comes from the optional origin, the ambiguous flag below from the
        // disposition; an item without an origin keeps the general text.
        if (item.origin == PermanentDownloadMatchOrigin::ambiguous) {
            reason = QStringLiteral("More than one library song matches");
        } else if (item.origin == PermanentDownloadMatchOrigin::unmatched) {
            reason = QStringLiteral("No confident local match");
        }
        // An unmatched flac file with a choice reads "No confident local match", then FLAC, its
        // size and "selected", parted by dots.
        const bool selected = choices_.contains(item.relativePath);
        rows << DownloadReviewRow{
            .relativePath = item.relativePath,
            .subtitle = reason + dot + item.format.toUpper() + dot + formatBytes(item.fileSize)
                + (selected ? dot + QStringLiteral("selected") : QString()),
            .ambiguous = item.disposition == PermanentDownloadImportDisposition::ambiguous};
    }
    return rows;
}

QVariantMap DownloadReconciliationModel::choices() const
{
    QVariantMap map;
    for (auto it = choices_.constBegin(); it != choices_.constEnd(); ++it) {
        map.insert(it.key(), it.value());
    }
    return map;
}

// Each call creates a new picker, owned by this model as its parent; an index out of range gives
// null.
DownloadMatchPickerModel* DownloadReconciliationModel::pickerFor(int index)
{
    if (index < 0 || index >= listed_.size()) {
        return nullptr;
    }
    // The path is copied for the handler, since choices are keyed by path and not by row.
    const QString path = listed_.at(index).relativePath;
    auto* picker = new DownloadMatchPickerModel(deps_.database, listed_.at(index), timers_ ? timers_() : nullptr, this);
    QPointer<DownloadReconciliationModel> self(this);
    connect(picker, &DownloadMatchPickerModel::chosen, this, [self, path](const QString& songId) {
        if (self) {
            self->choose(path, songId);
        }
    });
    return picker;
}

void DownloadReconciliationModel::choose(const QString& relativePath, const QString& songId)
{
    // A second choice for the same path replaces the first, so there is at most one song per file.
    choices_.insert(relativePath, songId);
    emit choicesChanged();
}

} // namespace tarlo
