/*
 * Turns the shared download cells into what the downloads screen shows, and the user's clicks into
 * tracked tasks. A change in a cell refilters the queue or the downloaded rows by the normalized
 * query and hands them to the list models, so row indexes coming from the view refer to the
 * filtered lists. Actions resolve such an index to an id at once, since the rows may be replaced
 * before the task runs. Destructive steps take two calls: an ask method emits a key, and confirm
 * or decline comes back with it. Keys not handled here go on to the settings tab model.
 */
#include "features/downloads/presentation/downloads_screen_model.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/download_queue_dao.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/domain/download_quality.h"
#include "features/downloads/data/custom_download_folder_controller.h"
#include "features/downloads/presentation/download_quality_picker_model.h"
#include "features/downloads/presentation/download_screen_texts.h"
#include "features/downloads/presentation/download_settings_tab_model.h"
#include "features/downloads/data/downloads_screen_actions.h"
#include "providers/appearance_cells.h"
#include "providers/download_cells.h"
#include "utils/search_text.h"

#include <QMetaEnum>
#include <QPointer>

namespace tarlo {

// The tab is clamped to 0 to 2, so an initial tab of 5 opens tab 2. The body reads deps_ and
// inputs_, because the parameters have already been moved from.
DownloadsScreenModel::DownloadsScreenModel(Deps deps, int initialTab, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
    , queueRows_(new DownloadQueueListModel(this))
    , downloadedRows_(new DownloadedTracksListModel(this))
    , currentTab_(std::clamp(initialTab, 0, 2))
{
    DownloadCells& downloads = deps_.downloads;
    // Running tasks hold their own shared copy of actions_, which can therefore outlive this
    // model. The guarded pointer lets the notice callback drop messages that arrive after the
    // screen has gone.
    QPointer<DownloadsScreenModel> self(this);
    actions_ = std::make_shared<DownloadsScreenActions>(
        deps_.database, downloads.worker(), [self](const QString& text, DownloadsNoticeKind kind) {
            if (!self) {
                return;
            }
            // This kind has its own signal because the receiver must dismiss the showing notice
            // first; the other kinds differ only in their level.
            if (kind == DownloadsNoticeKind::successReplacing) {
                emit self->successReplacingRequested(text);
            } else {
                self->notice(text, kind == DownloadsNoticeKind::error ? QStringLiteral("error") : QStringLiteral("success"));
            }
        });
    actions_->setFolderOpener(inputs_.options.openFolder);
    // The settings tab shares the same actions object, and its notices and confirmations are
    // forwarded, so the view can listen to this model for both.
    settings_ = new DownloadSettingsTabModel(deps_.settings, actions_, this);
    connect(settings_, &DownloadSettingsTabModel::noticeRequested, this, &DownloadsScreenModel::noticeRequested);
    connect(settings_, &DownloadSettingsTabModel::successReplacingRequested, this,
            &DownloadsScreenModel::successReplacingRequested);
    connect(settings_, &DownloadSettingsTabModel::confirmationRequested, this,
            &DownloadsScreenModel::confirmationRequested);

    auto related = downloads.downloadRelatedSongs();
    // Kept as a member because relatedSongs() reads through it; it must be set before the first
    // rebuildFilterIndex() below.
    related_ = related;
    connect(related.get(), &StateCell::changed, this, [this] {
        // The index comes first, since both refreshes filter with it and would otherwise match
        // against the former songs.
        rebuildFilterIndex();
        refreshQueue();
        refreshDownloaded();
    });
    connect(&downloads.downloadQueue(), &StateCell::changed, this, &DownloadsScreenModel::refreshQueue);
    // Pausing alters no row, so the signal is passed on without rebuilding the list.
    connect(&downloads.downloadsPaused(), &StateCell::changed, this, &DownloadsScreenModel::queueChanged);
    connect(&downloads.permanentCachedTracks(), &StateCell::changed, this, &DownloadsScreenModel::refreshDownloaded);
    connect(&downloads.downloadFolderProblem(), &StateCell::changed, this, &DownloadsScreenModel::bannerChanged);
    // The banner's buttons depend on the controller being busy, hence the same signal as for the
    // folder problem itself.
    connect(&downloads.customFolderController(), &CustomDownloadFolderController::busyChanged, this,
            &DownloadsScreenModel::bannerChanged);
    connect(&deps_.appearance.coverArtShape(), &StateCell::changed, this, &DownloadsScreenModel::coverShapeChanged);
    // The connections report later changes only, so the lists are filled once from what the cells
    // hold now, again with the index first.
    rebuildFilterIndex();
    refreshQueue();
    refreshDownloaded();
}

DownloadsScreenModel::~DownloadsScreenModel() = default;

// The index is built from the related songs as they are at this moment, so it has to be rebuilt
// whenever that cell changes.
void DownloadsScreenModel::rebuildFilterIndex()
{
    filterIndex_ = DownloadFilterIndex(relatedSongs());
}

// Any parameter other than "settings", an empty one included, opens the queue tab.
int DownloadsScreenModel::initialTabFor(const QString& tabParameter)
{
    return tabParameter == QStringLiteral("settings") ? 2 : 0;
}

void DownloadsScreenModel::setCurrentTab(int tab)
{
    // Clamped before the comparison: a request for 7 while tab 2 is open becomes 2 and emits
    // nothing.
    tab = std::clamp(tab, 0, 2);
    if (tab != currentTab_) {
        currentTab_ = tab;
        emit currentTabChanged();
    }
}

void DownloadsScreenModel::setQuery(const QString& query)
{
    // The raw text is compared, not the normalized one, so the search field's value is announced
    // even when both texts normalize alike.
    if (query == query_) {
        return;
    }
    query_ = query;
    // Must be set before the refreshes, which filter by the normalized text.
    normalizedQuery_ = normalizeSearchText(query);
    emit queryChanged();
    refreshQueue();
    refreshDownloaded();
}

// Goes through setQuery() so that both lists are refilled and the change is announced.
void DownloadsScreenModel::clearSearch()
{
    setQuery(QString());
}

QString DownloadsScreenModel::filterHint() const
{
    return currentTab_ == 1 ? QStringLiteral("Search downloads...") : QStringLiteral("Search queue...");
}

QString DownloadsScreenModel::noResultsTitle() const
{
    return appLocalizationsEn().noResultsFor(query_);
}

// Gives an empty hash until the cell has a value, so callers need no check of their own. The cast
// relies on related_ holding the cell the constructor stored there.
QHash<QString, SongsTableData> DownloadsScreenModel::relatedSongs() const
{
    const auto& state = static_cast<DownloadCells::RelatedSongsCell*>(related_.get())->state();
    return state.value.value_or(QHash<QString, SongsTableData>());
}

void DownloadsScreenModel::refreshQueue()
{
    const auto& state = deps_.downloads.downloadQueue().state();
    const QList<DownloadQueueTableData> rows = state.value.value_or(QList<DownloadQueueTableData>());
    const QHash<QString, SongsTableData> songs = relatedSongs();
    QList<DownloadQueueTableData> shown;
    // The matches are positions in the unfiltered rows: positions 0 and 2 out of A, B, C show A
    // and C in that order. The songs go along to the list model, which pairs them with the rows.
    for (const int i : downloadRowsMatching(normalizedQuery_, rows, filterIndex_,
                                            [](const DownloadQueueTableData& row) { return row.songId; })) {
        shown << rows.at(i);
    }
    queueRows_->setRows(std::move(shown), songs);
    emit queueChanged();
}

void DownloadsScreenModel::refreshDownloaded()
{
    const auto& state = deps_.downloads.permanentCachedTracks().state();
    const QList<CachedTracksTableData> rows = state.value.value_or(QList<CachedTracksTableData>());
    const QHash<QString, SongsTableData> songs = relatedSongs();
    QList<CachedTracksTableData> shown;
    // Works as in refreshQueue(); the id is wrapped in an optional because the shared matcher also
    // serves queue rows.
    for (const int i : downloadRowsMatching(normalizedQuery_, rows, filterIndex_,
                                            [](const CachedTracksTableData& row) { return std::optional(row.songId); })) {
        shown << rows.at(i);
    }
    downloadedRows_->setRows(std::move(shown), songs);
    emit downloadedChanged();
    // This also runs when the related songs change, and an open header takes its title and cover
    // from them.
    if (!actionsSong_.isEmpty()) {
        emit actionsHeaderChanged();
    }
}

void DownloadsScreenModel::openActionsHeader(int index)
{
    if (index < 0 || index >= downloadedRows_->rows().size()) {
        return;
    }
    // The song id is kept rather than the index, which may point to another row after the next
    // refresh.
    actionsSong_ = downloadedRows_->rows().at(index).songId;
    emit actionsHeaderChanged();
}

DownloadsActionsHeader DownloadsScreenModel::actionsHeader() const
{
    if (actionsSong_.isEmpty()) {
        return {};
    }
    // Read from the related songs, so the header follows the song while
    // its row is filtered away or gone.
    const QHash<QString, SongsTableData> songs = relatedSongs();
    const auto song = songs.constFind(actionsSong_);
    const bool known = song != songs.cend();
    // The title falls back to the song id when the song is unknown or has an empty title. The
    // other fields of an unknown song are empty, 0 or false.
    return {.songId = actionsSong_,
            .title = known && !song->title.isEmpty() ? song->title : actionsSong_,
            .artist = known ? song->artistName.value_or(QString()) : QString(),
            .album = known ? song->albumName.value_or(QString()) : QString(),
            .coverArt = known ? song->coverArt.value_or(QString()) : QString(),
            .coverArtRevision = known ? int(song->coverArtRevision.value_or(0)) : 0,
            .external = known && song->isExternal};
}

QString DownloadsScreenModel::coverShape() const
{
    return deps_.appearance.coverArtShape().value();
}

// Two optionals are nested here: the outer one says the check has a result, the inner one that the
// result is a problem. A finished check without a problem leaves the outer filled and the inner
// empty, so no banner shows. A failed check shows none either.
bool DownloadsScreenModel::holdBannerVisible() const
{
    const auto& state = deps_.downloads.downloadFolderProblem().state();
    return !state.hasError() && state.value && state.value->has_value();
}

QString DownloadsScreenModel::holdBannerText() const
{
    // The double dereference is valid only because holdBannerVisible() has found both optionals
    // filled.
    return holdBannerVisible() ? downloadFolderProblemMessage(**deps_.downloads.downloadFolderProblem().state().value)
                               : QString();
}

bool DownloadsScreenModel::holdButtonsEnabled() const
{
    return !deps_.downloads.customFolderController().busy();
}

// Counts as not paused until the cell has a value.
bool DownloadsScreenModel::paused() const
{
    return deps_.downloads.downloadsPaused().state().value.value_or(false);
}

// True only without a value. A cell that has neither a value, an error nor a running read counts
// as loading too, so the first moment does not look like an empty queue. A reload over existing
// rows keeps them on screen instead.
bool DownloadsScreenModel::queueLoading() const
{
    const auto& state = deps_.downloads.downloadQueue().state();
    return !state.hasValue() && (state.loading || !state.hasError());
}

// A failed read shows the error state even over rows read before: what
// is listed may no longer be true.
bool DownloadsScreenModel::queueFailed() const
{
    // While a retry is loading the error gives way: the screen shows the loading state, or the
    // former rows if there are any.
    const auto& state = deps_.downloads.downloadQueue().state();
    return state.hasError() && !state.loading;
}

// Only invalidates the cell; the outcome arrives through the connections made in the constructor.
void DownloadsScreenModel::retryQueueLoad()
{
    deps_.downloads.downloadQueue().invalidate();
}

// Looks at the cell and not at the filtered rows, so a search without matches is not mistaken for
// an empty queue.
bool DownloadsScreenModel::queueEmpty() const
{
    const auto& state = deps_.downloads.downloadQueue().state();
    return state.hasValue() && state.value->isEmpty() && !queueFailed();
}

// Looks at the rows shown: a failed download that the search filters out does not count.
bool DownloadsScreenModel::retryAllVisible() const
{
    for (const DownloadQueueTableData& row : queueRows_->rows()) {
        if (row.status == DownloadStatus::failed) {
            return true;
        }
    }
    return false;
}

// The loading, failed and empty states of this tab follow the same rules as those of the queue.
bool DownloadsScreenModel::downloadedLoading() const
{
    const auto& state = deps_.downloads.permanentCachedTracks().state();
    return !state.hasValue() && (state.loading || !state.hasError());
}

bool DownloadsScreenModel::downloadedFailed() const
{
    const auto& state = deps_.downloads.permanentCachedTracks().state();
    return state.hasError() && !state.loading;
}

void DownloadsScreenModel::retryDownloadedLoad()
{
    deps_.downloads.permanentCachedTracks().invalidate();
}

bool DownloadsScreenModel::downloadedEmpty() const
{
    const auto& state = deps_.downloads.permanentCachedTracks().state();
    return state.hasValue() && state.value->isEmpty() && !downloadedFailed();
}

void DownloadsScreenModel::notice(const QString& message, const QString& level)
{
    emit noticeRequested(message, level);
}

// The work may outlast this model, so callers capture ids, service pointers or the shared actions
// instead of this. Work that needs the model at its end holds a QPointer and checks it.
void DownloadsScreenModel::run(std::function<QCoro::Task<void>()> work, const QString& what)
{
    // Runs to its end after the screen has gone.
    tasks_.start(std::move(work), what);
}

void DownloadsScreenModel::togglePaused()
{
    // The target is fixed at the click and not when the task runs: paused() being false gives
    // setPaused(true).
    const bool next = !paused();
    DownloadService* service = &deps_.downloads.downloadService();
    run([service, next]() -> QCoro::Task<void> { co_await service->setPaused(next); }, QStringLiteral("Downloads pause"));
}

void DownloadsScreenModel::retryAllFailed()
{
    TarloDatabase* database = &deps_.database;
    run([database]() -> QCoro::Task<void> { co_await database->downloadQueueDao().retryAllFailed(); },
        QStringLiteral("Download retry"));
}

// Nothing is cleared here. The key must stay equal to the one confirm() tests for; the empty id
// keeps the dialog's own name for the button.
void DownloadsScreenModel::askClearQueue()
{
    emit confirmationRequested(QStringLiteral("clearQueue"), QStringLiteral("Clear Queue"),
                               QStringLiteral("Remove all queued downloads? Active downloads will be cancelled."),
                               QStringLiteral("Clear Queue"), QString(), false);
}

void DownloadsScreenModel::retryRow(int index)
{
    if (index < 0 || index >= queueRows_->rows().size()) {
        return;
    }
    // The id is copied before the task starts, because the row may have moved or gone by the time
    // it runs. An index outside the list is ignored.
    const qint64 id = queueRows_->rows().at(index).id;
    TarloDatabase* database = &deps_.database;
    run([database, id]() -> QCoro::Task<void> { co_await database->downloadQueueDao().retryEntry(id); },
        QStringLiteral("Download retry"));
}

void DownloadsScreenModel::cancelRow(int index)
{
    if (index < 0 || index >= queueRows_->rows().size()) {
        return;
    }
    const qint64 id = queueRows_->rows().at(index).id;
    // The task holds its own share of the actions, so a cancel under way does not depend on this
    // screen staying open.
    std::shared_ptr<DownloadsScreenActions> actions = actions_;
    run([actions, id]() -> QCoro::Task<void> { co_await actions->cancelDownload(id); },
        QStringLiteral("Download cancel"));
}

void DownloadsScreenModel::copyErrorDetails(int index)
{
    if (index < 0 || index >= queueRows_->rows().size()) {
        return;
    }
    const DownloadQueueTableData& row = queueRows_->rows().at(index);
    // A row without a failure reason has nothing to copy, so the clipboard stays as it is and no
    // notice appears.
    if (!row.failureReason) {
        return;
    }
    inputs_.copyText(downloadErrorDetails(row.failureReason, row.failureDetail));
    notice(QStringLiteral("Error details copied"));
}

// Passes all rows shown, not just the one clicked, with the position to start from: index 1 of A,
// B, C hands over all three, starting at B. While a search is active only its matches are passed.
// An index outside the list plays nothing.
void DownloadsScreenModel::playDownloaded(int index)
{
    QStringList ids;
    for (const CachedTracksTableData& row : downloadedRows_->rows()) {
        ids << row.songId;
    }
    if (index >= 0 && index < ids.size()) {
        deps_.playSongs(ids, index);
    }
}

void DownloadsScreenModel::askRemoveDownload(int index)
{
    if (index < 0 || index >= downloadedRows_->rows().size()) {
        return;
    }
    // confirm() gets only the key back, so the song waits here meanwhile. Asking about another
    // song replaces it.
    pendingRemoval_ = downloadedRows_->rows().at(index).songId;
    emit confirmationRequested(QStringLiteral("removeDownload"), QStringLiteral("Remove Download?"),
                               QStringLiteral("The downloaded file will be permanently deleted."),
                               QStringLiteral("Remove Download"), QString(), true);
}

// Builds the menu for a shown row. The quality entry is left out when the song's record carries a
// server deletion time; a song without a record keeps it. An invalid index gives an empty menu.
QList<DownloadedTrackActionEntry> DownloadsScreenModel::actionsFor(int index) const
{
    if (index < 0 || index >= downloadedRows_->rows().size()) {
        return {};
    }
    const CachedTracksTableData& row = downloadedRows_->rows().at(index);
    const std::optional<SongsTableData> song = downloadedRows_->songOf(index);
    auto entry = [](DownloadedTrackAction action, const char* label, const char* icon, QString subtitle = {},
                    bool destructive = false) {
        return DownloadedTrackActionEntry{
            .action = action,
            .name = QString::fromLatin1(QMetaEnum::fromType<DownloadedTrackAction>().valueToKey(static_cast<int>(action))),
            .label = QString::fromLatin1(label),
            .icon = QString::fromLatin1(icon),
            .subtitle = subtitle,
            .dividerBefore = destructive,
            .destructive = destructive};
    };
    QList<DownloadedTrackActionEntry> entries;
    entries << entry(DownloadedTrackAction::playNow, "Play Now", "play_arrow");
    if (!song || !song->serverDeletedAt) {
        entries << entry(DownloadedTrackAction::changeQuality, "Change Download Quality", "swap_horiz",
                         QStringLiteral("Current: ") + choiceLabel(currentDownloadQuality(row, song ? &*song : nullptr)));
    }
    entries << entry(DownloadedTrackAction::addQueue, "Add to Queue", "queue_music") << entry(DownloadedTrackAction::addToPlaylist, "Add to Playlist", "playlist_add")
            << entry(DownloadedTrackAction::openFolder, "Open Downloaded Folder", "folder_open")
            << entry(DownloadedTrackAction::removeDownload, "Remove Download", "delete", {}, true);
    return entries;
}

void DownloadsScreenModel::runAction(int index, DownloadedTrackAction action)
{
    if (index < 0 || index >= downloadedRows_->rows().size()) {
        return;
    }
    // A copy, since the actions below call out of this model and the list could be refilled
    // meanwhile.
    const CachedTracksTableData row = downloadedRows_->rows().at(index);
    const std::optional<SongsTableData> song = downloadedRows_->songOf(index);
    if (action == DownloadedTrackAction::playNow) {
        playDownloaded(index);
    } else if (action == DownloadedTrackAction::changeQuality) {
        // Checked again although actionsFor() leaves the entry out: the song's record may have
        // changed while the menu was open.
        if (song && song->serverDeletedAt) {
            return;
        }
        const DownloadQualityChoice current = currentDownloadQuality(row, song ? &*song : nullptr);
        const auto& preference = deps_.downloads.downloadQualityPreference().state().value;
        // The format of the present download wins, then the saved preference, then "mp3". A
        // download without a format and a preference of "opus" give a picker for "opus".
        const QString format = current.format.value_or(preference ? preference->format : QStringLiteral("mp3"));
        // Only one picker exists at a time. The former one is deleted at once rather than left to
        // pile up as a child of this model.
        delete qualityPicker_.data();
        qualityPicker_ = new DownloadQualityPickerModel(format, current, this);
        // Set before the signal, because qualityPicked() needs the song and the answer carries
        // just a row.
        pendingQualitySong_ = row.songId;
        emit qualityPickerRequested(qualityPicker_);
    } else if (action == DownloadedTrackAction::addQueue) {
        const QString songId = row.songId;
        const QString title = song && !song->title.isEmpty() ? song->title : row.songId;
        // Copied so that the task need not reach through the model, which may be gone when the
        // queueing ends. The notice alone depends on the model and is skipped then.
        const auto addToQueue = deps_.addToQueue;
        QPointer<DownloadsScreenModel> self(this);
        run(
            [addToQueue, songId, title, self]() -> QCoro::Task<void> {
                co_await addToQueue(songId);
                if (self) {
                    self->notice(appLocalizationsEn().addedToQueue(title));
                }
            },
            QStringLiteral("Add to queue"));
    } else if (action == DownloadedTrackAction::addToPlaylist) {
        inputs_.addToPlaylist(QStringList{row.songId});
    } else if (action == DownloadedTrackAction::openFolder) {
        actions_->openDownloadedFolder(row.filePath);
    } else if (action == DownloadedTrackAction::removeDownload) {
        // Leads to the confirmation and deletes nothing itself.
        askRemoveDownload(index);
    }
}

void DownloadsScreenModel::qualityPicked(int row)
{
    auto* picker = qobject_cast<DownloadQualityPickerModel*>(qualityPicker_.data());
    // The song is taken out before the checks, so each picker request is answered at most once: a
    // second call finds an empty id and returns, and so does one after an invalid row.
    const QString songId = std::exchange(pendingQualitySong_, QString());
    if (!picker || row < 0 || row >= picker->rowCount() || songId.isEmpty()) {
        return;
    }
    const DownloadQualityChoice choice = picker->choiceAt(row);
    std::shared_ptr<DownloadsScreenActions> actions = actions_;
    run([actions, songId, choice]() -> QCoro::Task<void> { co_await actions->changeQuality(songId, choice); },
        QStringLiteral("Download quality change"));
}

void DownloadsScreenModel::confirm(const QString& key)
{
    std::shared_ptr<DownloadsScreenActions> actions = actions_;
    if (key == QStringLiteral("clearQueue")) {
        run([actions]() -> QCoro::Task<void> { co_await actions->clearQueue(); }, QStringLiteral("Clear queue"));
    } else if (key == QStringLiteral("removeDownload") && !pendingRemoval_.isEmpty()) {
        const QString songId = std::exchange(pendingRemoval_, QString());
        run([actions, songId]() -> QCoro::Task<void> { co_await actions->removeDownload(songId); },
            QStringLiteral("Remove download"));
    } else {
        settings_->confirm(key);
    }
}

// The waiting song is forgotten, so a later confirm with this key cannot remove it. The settings
// tab model hears of every declined key, this one included.
void DownloadsScreenModel::decline(const QString& key)
{
    if (key == QStringLiteral("removeDownload")) {
        pendingRemoval_.clear();
    }
    settings_->decline(key);
}

void DownloadsScreenModel::chooseFolder()
{
    settings_->chooseFolder();
}

// Takes the same path as switching the custom folder off in the settings tab, including the
// question asked there when a path is set.
void DownloadsScreenModel::useAppStorage()
{
    settings_->setCustomFolderEnabled(false);
}

} // namespace tarlo
