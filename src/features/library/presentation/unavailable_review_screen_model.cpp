#include "features/library/presentation/unavailable_review_screen_model.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_dao.h"
#include "features/downloads/data/rolling_cache_files.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/download_cells.h"

namespace tarlo {

namespace {

const QString kNoMatch = QStringLiteral("No matching item found in the current library.");
const QString kRemoveFailed = QStringLiteral("Could not remove these items from Liked. Nothing was changed.");

QString kindOf(const ReviewRow& row)
{
    if (row.entityType == IdentityKind::album || row.entityType == IdentityKind::artist)
        return row.entityType.text();
    return QStringLiteral("song");
}

ReviewPickerEntry pickerEntry(const QString& id, const QString& title, const QString& subtitle)
{
    return {.id = id, .title = title, .subtitle = subtitle};
}

// The library rows of the given ids (or of a search by the saved title), as
// picker entries.
QCoro::Task<QList<ReviewPickerEntry>> replacementEntries(TarloDatabase& database, ReviewRow row, bool search)
{
    LibraryDao& library = database.libraryDao();
    QList<ReviewPickerEntry> entries;
    const QString kind = kindOf(row);
    const QString query = row.savedTitle.value_or(QString()).trimmed();
    const QStringList ids = reviewCandidateIds(row.candidateJson);
    // One co_await per statement: g++ 12 mishandles one inside a conditional.
    if (kind == QStringLiteral("album")) {
        QList<AlbumsTableData> albums;
        if (search)
            albums = co_await library.searchAlbums(query, 25);
        else
            albums = co_await library.getAlbumsByIds(ids);
        for (const auto& album : albums) {
            if (search || album.id != row.oldId)
                entries.append(pickerEntry(album.id, album.name, album.artistName.value_or(QString())));
        }
    } else if (kind == QStringLiteral("artist")) {
        QList<ArtistsTableData> artists;
        if (search)
            artists = co_await library.searchArtists(query, false, 25);
        else
            artists = co_await library.getArtistsByIds(ids);
        for (const auto& artist : artists) {
            if (search || artist.id != row.oldId)
                entries.append(pickerEntry(artist.id, artist.name, QString()));
        }
    } else {
        QList<SongsTableData> songs;
        if (search)
            songs = co_await library.searchSongsByText(query, 25);
        else
            songs = co_await library.getSongsByIds(ids);
        for (const auto& song : songs) {
            if (search || song.id != row.oldId)
                entries.append(pickerEntry(song.id, song.title, song.artistName.value_or(QString())));
        }
    }
    co_return entries;
}

} // namespace

UnavailableReviewScreenModel::UnavailableReviewScreenModel(Deps deps, Hooks hooks, QObject* parent)
    : QObject(parent), deps_(std::move(deps)), hooks_(std::move(hooks))
{
    connect(&deps_.serverConfig, &ServerConfigNotifier::changed, this,
            &UnavailableReviewScreenModel::followServer);
    followServer();
}

UnavailableReviewScreenModel::~UnavailableReviewScreenModel()
{
    *alive_ = false;
}

void UnavailableReviewScreenModel::notify(const QString& message, bool error)
{
    const auto& hook = error ? hooks_.notifyError : hooks_.notifyInfo;
    hook(message);
}

void UnavailableReviewScreenModel::followServer()
{
    const auto& model = deps_.serverConfig.model();
    const std::optional<qint64> id = model ? model->id : std::nullopt;
    if (id == serverId_ && (watch_ || !id))
        return;
    serverId_ = id;
    watch_.reset();
    data_ = {};
    failed_ = false;
    // Without a signed-in server there is nothing to review.
    loaded_ = !id;
    if (id) {
        watch_ = deps_.database.librarySyncDao().watchPendingReviews(*id);
        connect(watch_.get(), &WatchQuery::updated, this, &UnavailableReviewScreenModel::received);
        connect(watch_.get(), &WatchQuery::failed, this, [this] {
            failed_ = !loaded_;
            emit changed();
        });
    }
    emit changed();
}

void UnavailableReviewScreenModel::received()
{
    if (!watch_ || !watch_->value())
        return;
    const quint64 generation = ++generation_;
    QPointer<UnavailableReviewScreenModel> self(this);
    std::function<void(UnavailableReviewData)> land = [self, generation](UnavailableReviewData data) {
        if (!self || generation != self->generation_)
            return;
        self->data_ = std::move(data);
        self->loaded_ = true;
        self->failed_ = false;
        emit self->changed();
    };
    std::function<void(std::exception_ptr)> fail = [self, generation](std::exception_ptr) {
        if (self && generation == self->generation_ && !self->loaded_) {
            self->failed_ = true;
            emit self->changed();
        }
    };
    launchDetached(
        [](QCoro::Task<UnavailableReviewData> task, std::function<void(UnavailableReviewData)> done) -> QCoro::Task<void> {
            UnavailableReviewData data = co_await std::move(task);
            done(std::move(data));
        }(loadUnavailableReviewData(deps_.database, *watch_->value()), std::move(land)),
        QStringLiteral("Unavailable items review"), std::move(fail));
}

ListBodyState UnavailableReviewScreenModel::status() const
{
    if (failed_)
        return ListBodyState::error;
    if (!loaded_)
        return ListBodyState::loading;
    return data_.items.isEmpty() ? ListBodyState::empty : ListBodyState::list;
}

QList<ReviewEntryView> UnavailableReviewScreenModel::entries() const
{
    QList<ReviewEntryView> list;
    for (const ReviewEntry& entry : buildReviewEntries(data_)) {
        list.append({.kind = entry.kind,
                     .title = entry.title,
                     .subtitle = entry.subtitle,
                     .rowId = entry.row ? entry.row->id : qint64(-1),
                     .reason = entry.reason,
                     .liked = entry.liked,
                     .hasCandidates = entry.hasCandidates,
                     .offersRemoveAll = entry.offersRemoveAll});
    }
    return list;
}

std::optional<ReviewRow> UnavailableReviewScreenModel::rowById(qint64 id) const
{
    for (const ReviewRow& row : data_.items) {
        if (row.id == id)
            return row;
    }
    return std::nullopt;
}

void UnavailableReviewScreenModel::keep(qint64 rowId)
{
    launchDetached(deps_.database.librarySyncDao().setRecoveryReviewDisposition(rowId, QStringLiteral("keptForLater")),
                   QStringLiteral("Keep for later"));
}

void UnavailableReviewScreenModel::keepAll()
{
    if (!serverId_)
        return;
    launchDetached(deps_.database.librarySyncDao().keepAllPendingReviews(*serverId_), QStringLiteral("Keep all"));
}

void UnavailableReviewScreenModel::askRemove(qint64 rowId)
{
    const std::optional<ReviewRow> row = rowById(rowId);
    if (!row)
        return;
    QList<ReviewRow> chosen;
    chosen.append(*row);
    const std::optional<QString> message = removeFromLikedMessage(data_, chosen);
    if (!message)
        return;
    pendingRemoval_ = removableReviewItems(data_, chosen);
    confirmMessage_ = *message;
    emit dialogsChanged();
}

void UnavailableReviewScreenModel::askRemoveAll()
{
    QList<ReviewRow> liked;
    for (const ReviewRow& row : data_.items) {
        if (isLikedReviewItem(data_, row))
            liked.append(row);
    }
    const std::optional<QString> message = removeFromLikedMessage(data_, liked);
    if (!message)
        return;
    pendingRemoval_ = removableReviewItems(data_, liked);
    confirmMessage_ = *message;
    emit dialogsChanged();
}

void UnavailableReviewScreenModel::answerRemove(bool confirmed)
{
    QList<ReviewRow> items = std::move(pendingRemoval_);
    pendingRemoval_.clear();
    emit dialogsChanged();
    if (!confirmed || items.isEmpty())
        return;
    std::weak_ptr<bool> alive = alive_;
    auto error = hooks_.notifyError;
    // One transaction: a failure changes nothing and is told once.
    launchDetached(removeReviewItemsFromLiked(deps_.database, std::move(items)), QStringLiteral("Remove from Liked"),
                   [alive, error](std::exception_ptr) {
                       const auto flag = alive.lock();
                       if (flag && *flag)
                           error(kRemoveFailed);
                   });
}

void UnavailableReviewScreenModel::openPicker(const ReviewRow& row, QList<ReviewPickerEntry> entries)
{
    if (entries.isEmpty()) {
        notify(kNoMatch, false);
        return;
    }
    pickerRow_ = row;
    pickerEntries_ = std::move(entries);
    emit dialogsChanged();
}

void UnavailableReviewScreenModel::possibleReplacements(qint64 rowId)
{
    const std::optional<ReviewRow> row = rowById(rowId);
    if (!row)
        return;
    QPointer<UnavailableReviewScreenModel> self(this);
    ReviewRow held = *row;
    std::function<void(QList<ReviewPickerEntry>)> done = [self, held](QList<ReviewPickerEntry> entries) {
        if (self)
            self->openPicker(held, std::move(entries));
    };
    launchDetached(
        [](QCoro::Task<QList<ReviewPickerEntry>> task,
           std::function<void(QList<ReviewPickerEntry>)> land) -> QCoro::Task<void> {
            QList<ReviewPickerEntry> entries = co_await std::move(task);
            land(std::move(entries));
        }(replacementEntries(deps_.database, held, false), std::move(done)),
        QStringLiteral("Possible replacements"));
}

void UnavailableReviewScreenModel::findMatch(qint64 rowId)
{
    const std::optional<ReviewRow> row = rowById(rowId);
    if (!row || row->savedTitle.value_or(QString()).trimmed().isEmpty())
        return;
    QPointer<UnavailableReviewScreenModel> self(this);
    ReviewRow held = *row;
    std::function<void(QList<ReviewPickerEntry>)> done = [self, held](QList<ReviewPickerEntry> entries) {
        if (self)
            self->openPicker(held, std::move(entries));
    };
    launchDetached(
        [](QCoro::Task<QList<ReviewPickerEntry>> task,
           std::function<void(QList<ReviewPickerEntry>)> land) -> QCoro::Task<void> {
            QList<ReviewPickerEntry> entries = co_await std::move(task);
            land(std::move(entries));
        }(replacementEntries(deps_.database, held, true), std::move(done)),
        QStringLiteral("Find match"));
}

void UnavailableReviewScreenModel::pick(const QString& id)
{
    std::optional<ReviewRow> row = std::move(pickerRow_);
    ReviewPickerEntry chosen;
    for (const ReviewPickerEntry& entry : pickerEntries_) {
        if (entry.id == id)
            chosen = entry;
    }
    pickerRow_.reset();
    pickerEntries_.clear();
    emit dialogsChanged();
    // The unavailable item itself changes nothing.
    if (!row || id.isEmpty() || id == row->oldId)
        return;
    QPointer<UnavailableReviewScreenModel> self(this);
    ReviewRow held = *row;
    std::function<void(ReviewReferenceSummary)> done = [self, held, id, chosen](ReviewReferenceSummary summary) {
        if (!self)
            return;
        self->previewRow_ = held;
        self->previewNewId_ = id;
        self->preview_ = {.oldTitle = held.savedTitle.value_or(held.oldId),
                          .oldSubtitle = held.savedSubtitle.value_or(QString()),
                          .newTitle = chosen.title,
                          .newSubtitle = chosen.subtitle,
                          .lines = summary.lines()};
        emit self->dialogsChanged();
    };
    launchDetached(
        [](QCoro::Task<ReviewReferenceSummary> task, std::function<void(ReviewReferenceSummary)> land) -> QCoro::Task<void> {
            ReviewReferenceSummary summary = co_await std::move(task);
            land(summary);
        }(countReviewReferences(deps_.database, held), std::move(done)),
        QStringLiteral("Relink references"));
}

void UnavailableReviewScreenModel::answerPreview(bool confirmed)
{
    std::optional<ReviewRow> row = std::move(previewRow_);
    const QString newId = previewNewId_;
    previewRow_.reset();
    preview_ = {};
    emit dialogsChanged();
    if (!confirmed || !row)
        return;
    QPointer<UnavailableReviewScreenModel> self(this);
    std::function<void(RelinkOutcome)> done = [self](RelinkOutcome outcome) {
        if (!self)
            return;
        if (const std::optional<QString> notice = relinkOutcomeNotice(outcome))
            self->notify(*notice, outcome != RelinkOutcome::alreadyResolved);
    };
    launchDetached(
        [](QCoro::Task<RelinkOutcome> task, std::function<void(RelinkOutcome)> land) -> QCoro::Task<void> {
            const RelinkOutcome outcome = co_await std::move(task);
            land(outcome);
        }(relinkReviewItem(deps_.database, *row, newId, cachedFileRoots()), std::move(done)),
        QStringLiteral("Relink"));
}

QStringList UnavailableReviewScreenModel::cachedFileRoots() const
{
    QStringList roots;
    roots << rollingCacheDirectory();
    try {
        roots << DownloadCells::applicationStorageRoot();
    } catch (...) {
        // An application folder that cannot be made holds no downloads.
    }
    const std::optional<QString> custom = deps_.customDownloadFolder();
    if (custom && !custom->trimmed().isEmpty() && !custom->startsWith(QLatin1String("content://")))
        roots << custom->trimmed();
    return roots;
}

} // namespace tarlo
