/*
 * Backs the download settings tab: getters read the shared download cells at each call, and
 * changes go out as coroutines started through run(). The model itself keeps just short-lived
 * state, such as the slider's drag value and the flags for an import, a removal or an open
 * liked-songs question. Questions leave as confirmationRequested with a key, and the answer comes
 * back through confirm() or decline() with the same key. Coroutines can outlive the model, so they
 * hold a QPointer to it and test that after waiting, before they touch it again.
 */
#include "features/downloads/presentation/download_settings_tab_model.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "common/uncaught_error_report.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/daos/library_dao.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/downloads/domain/download_quality.h"
#include "features/downloads/domain/download_service_helpers.h"
#include "features/downloads/data/custom_download_folder_controller.h"
#include "features/downloads/presentation/download_missing_section_model.h"
#include "features/downloads/presentation/download_reconciliation_model.h"
#include "features/downloads/presentation/download_screen_texts.h"
#include "features/downloads/data/downloads_screen_actions.h"
#include "providers/download_cells.h"
#include "utils/format_bytes.h"

#include <QMetaEnum>
#include <QPointer>

#include <cmath>

namespace tarlo {

namespace {

// Both the order of the bit rate entries and the list of rates that selectQualityMode() accepts.
constexpr int kBitRates[] = {320, 256, 192, 128, 96};

// The quality and format code reads the preference through here, so all of it falls back to the
// same defaults.
DownloadQualityPreference preferenceOf(DownloadCells& downloads)
{
    // Not loaded (or failed): ask, 320, "mp3", not prompted.
    return downloads.downloadQualityPreference().state().value.value_or(DownloadQualityPreference{});
}

} // namespace

// missing_ is built from deps_.missing, and members are initialised in the order of their
// declaration, so deps_ has to be declared before missing_. The section model is a child of this
// object and is deleted with it.
DownloadSettingsTabModel::DownloadSettingsTabModel(Deps deps, std::shared_ptr<DownloadsScreenActions> actions,
                                                   QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , actions_(std::move(actions))
    , missing_(new DownloadMissingSectionModel(deps_.missing, {}, this))
{
    DownloadCells& downloads = deps_.downloads;
    // One changed signal serves all these cells: whichever moves, the view reads the getters
    // again. A getter that uses another source needs its own trigger.
    for (StateCell* cell : std::initializer_list<StateCell*>{
             &downloads.downloadQualityPreference(), &downloads.maxConcurrentDownloads(),
             &downloads.autoDownloadStarredOnWifi(), &downloads.customDownloadFolderEnabled(),
             &downloads.customDownloadFolderPath(), &downloads.permanentCacheStats()}) {
        connect(cell, &StateCell::changed, this, &DownloadSettingsTabModel::changed);
    }
    connect(&downloads.customFolderController(), &CustomDownloadFolderController::busyChanged, this,
            &DownloadSettingsTabModel::changed);
    connect(missing_, &DownloadMissingSectionModel::noticeRequested, this, &DownloadSettingsTabModel::noticeRequested);
}

DownloadSettingsTabModel::~DownloadSettingsTabModel() = default;

bool DownloadSettingsTabModel::folderBusy() const
{
    return deps_.downloads.customFolderController().busy();
}

QString DownloadSettingsTabModel::progressText() const
{
    // The folder controller's busy state comes first, and importingMatches_ merely picks the
    // wording while it is busy. With the flag set but the controller idle, the text falls through
    // to the removal line below.
    if (folderBusy()) {
        return importingMatches_ ? QString::fromUtf8("Importing downloads\u2026")
                                 : QStringLiteral("Moving downloaded tracks...");
    }
    return removing_ ? QString::fromUtf8("Removing downloads\u2026") : QString();
}

void DownloadSettingsTabModel::notice(const QString& message, const QString& level)
{
    emit noticeRequested(message, level);
}

// Takes a function and not a started task. The captures of a coroutine lambda live in the closure,
// not in the coroutine's frame, so the closure has to stay alive until the work ends. Since the
// work may outlast this model, callers capture pointers to the services and a QPointer, not a bare
// this.
void DownloadSettingsTabModel::run(std::function<QCoro::Task<void>()> work, const QString& what)
{
    // Runs to its end after the screen has gone.
    tasks_.start(std::move(work), what);
}

// ---- quality ----

QString DownloadSettingsTabModel::qualityModeValue() const
{
    const DownloadQualityPreference preference = preferenceOf(deps_.downloads);
    switch (preference.mode) {
    case DownloadQualityMode::ask:
        return QStringLiteral("ask");
    case DownloadQualityMode::original:
        return QStringLiteral("original");
    case DownloadQualityMode::transcode:
        break;
    }
    // Transcoding has no word of its own here; its value is the bit rate, so transcode at 256
    // gives "256".
    return QString::number(preference.maxBitRate);
}

QList<DownloadQualityEntry> DownloadSettingsTabModel::qualityEntries() const
{
    const DownloadQualityPreference preference = preferenceOf(deps_.downloads);
    // The rate counts for transcode alone. With ask stored beside a bit rate of 320, the ask entry
    // is chosen and the 320 entry is not, because its mode differs.
    const auto chosen = [&preference](DownloadQualityMode mode, int rate) {
        return preference.mode == mode && (mode != DownloadQualityMode::transcode || preference.maxBitRate == rate);
    };
    QList<DownloadQualityEntry> entries{
        {DownloadQualityMode::ask, 0, QStringLiteral("Ask Every Time"), chosen(DownloadQualityMode::ask, 0)},
        {DownloadQualityMode::original, 0, QStringLiteral("Original Quality"), chosen(DownloadQualityMode::original, 0)}};
    for (const int rate : kBitRates) {
        DownloadQualityChoice choice;
        choice.maxBitRate = QString::number(rate);
        // The stored format goes into each choice, so the labels are made from rate and format
        // together.
        choice.format = preference.format;
        entries << DownloadQualityEntry{DownloadQualityMode::transcode, rate, choiceLabel(choice),
                                        chosen(DownloadQualityMode::transcode, rate)};
    }
    return entries;
}

QString DownloadSettingsTabModel::formatValue() const
{
    return preferenceOf(deps_.downloads).format;
}

QList<DownloadFormatEntry> DownloadSettingsTabModel::formatEntries() const
{
    QList<DownloadFormatEntry> entries;
    for (const char* format : {"mp3", "aac", "opus"}) {
        entries << DownloadFormatEntry{QString::fromLatin1(format), QString::fromLatin1(format).toUpper()};
    }
    return entries;
}

bool DownloadSettingsTabModel::formatEnabled() const
{
    // The format stays open for ask as well as for transcode; selectFormat() uses the same test to
    // ignore a choice made while the original is selected.
    return preferenceOf(deps_.downloads).mode != DownloadQualityMode::original;
}

void DownloadSettingsTabModel::selectQualityMode(DownloadQualityMode chosen, int maxBitRate)
{
    const DownloadQualityPreference preference = preferenceOf(deps_.downloads);
    const bool transcode = chosen == DownloadQualityMode::transcode;
    // Choosing what is already stored writes nothing. The rate is compared for transcode alone:
    // ask on top of ask returns here whatever rate comes with it, while 192 on top of a stored 320
    // goes on.
    if (chosen == preference.mode && (!transcode || maxBitRate == preference.maxBitRate)) {
        return;
    }
    // valueToKey gives null for a number that is no enumerator, and such a mode is dropped below,
    // as is a transcode rate that is not in kBitRates. Nothing has been written by then.
    const char* const modeKey = QMetaEnum::fromType<DownloadQualityMode>().valueToKey(int(chosen));
    if (!modeKey
        || (transcode && std::find(std::begin(kBitRates), std::end(kBitRates), maxBitRate) == std::end(kBitRates))) {
        return;
    }
    // The stored word of the mode; ask and the original keep the stored bit rate.
    const QString mode = QString::fromLatin1(modeKey);
    std::optional<qint64> bitRate;
    if (transcode) {
        bitRate = maxBitRate;
    }
    TarloDatabase* database = &deps_.database;
    run(
        [database, mode, bitRate]() -> QCoro::Task<void> {
            AppSettingsDao& settings = database->appSettingsDao();
            co_await settings.setDownloadQualityMode(mode, bitRate);
            // Comes after the mode is stored: if that write throws, the user does not count as
            // prompted.
            co_await settings.markDownloadQualityPrompted();
        },
        QStringLiteral("Download quality setting"));
}

void DownloadSettingsTabModel::selectFormat(const QString& value)
{
    if (value == formatValue() || !formatEnabled()) {
        return;
    }
    TarloDatabase* database = &deps_.database;
    run([database, value]() -> QCoro::Task<void> { co_await database->appSettingsDao().setDownloadFormat(value); },
        QStringLiteral("Download format setting"));
}

// ---- concurrency ----

int DownloadSettingsTabModel::sliderValue() const
{
    // A drag in progress wins over the stored setting, rounded to the nearest whole number: 2.4
    // shows 2 and 2.5 shows 3. Without a drag or a loaded setting the value is 2.
    if (dragValue_) {
        return int(std::lround(*dragValue_));
    }
    return int(deps_.downloads.maxConcurrentDownloads().state().value.value_or(2));
}

QString DownloadSettingsTabModel::concurrencyText() const
{
    return countText(sliderValue(), QStringLiteral("1 download at a time"), QStringLiteral("%1 downloads at a time"));
}

void DownloadSettingsTabModel::dragSlider(double value)
{
    // Keeps the unrounded position within 1 to 4, so 5.3 becomes 4. Nothing is stored until
    // releaseSlider().
    dragValue_ = std::clamp(value, 1.0, 4.0);
    emit changed();
}

void DownloadSettingsTabModel::releaseSlider()
{
    if (!dragValue_) {
        return;
    }
    // Reads and clears the drag value in one step, before the signal, so listeners that ask
    // sliderValue() now get the stored setting again. A second release without a new drag finds
    // nothing and returns above.
    const qint64 value = std::lround(*std::exchange(dragValue_, std::nullopt));
    emit changed();
    // A drag that rounds back to the current setting, such as 2 to 2.4, starts no work.
    if (value == deps_.downloads.maxConcurrentDownloads().state().value.value_or(2)) {
        return;
    }
    // The new limit goes to the transfer worker, unlike quality and format, which are written
    // straight through the settings DAO.
    DownloadTransferWorker* worker = &deps_.downloads.worker();
    run([worker, value]() -> QCoro::Task<void> { co_await worker->setMaxConcurrentDownloads(value); },
        QStringLiteral("Concurrent downloads setting"));
}

// ---- liked downloads ----

bool DownloadSettingsTabModel::autoDownloadLiked() const
{
    return deps_.downloads.autoDownloadStarredOnWifi().value();
}

void DownloadSettingsTabModel::setAutoDownloadLiked(bool enabled)
{
    // While updatingAutoDownload_ is set a question is being prepared or waits for its answer, and
    // further toggles are ignored, switching off included. The flag is lowered by confirm(), by
    // decline() or by the direct write in askLikedDownloads().
    if (updatingAutoDownload_ || enabled == autoDownloadLiked()) {
        return;
    }
    TarloDatabase* database = &deps_.database;
    // Switching off starts no downloads, so it is stored without a question and without raising
    // the flag.
    if (!enabled) {
        run(
            [database]() -> QCoro::Task<void> {
                co_await database->appSettingsDao().setAutoDownloadStarredOnWifi(false);
            },
            QStringLiteral("Auto-Download Liked setting"));
        return;
    }
    updatingAutoDownload_ = true;
    QPointer<DownloadSettingsTabModel> self(this);
    run(
        [self]() -> QCoro::Task<void> {
            // The member coroutine reads deps_ as soon as it starts, so the model has to exist at
            // this point.
            if (self) {
                co_await self->askLikedDownloads();
            }
        },
        QStringLiteral("Auto-Download Liked"));
}

// Works out how many liked songs would still have to be downloaded and about how large they are,
// then asks for consent with those figures. With 10 liked songs, 2 of them active in the queue and
// 3 already stored in sufficient quality, the question is about 5.
QCoro::Task<void> DownloadSettingsTabModel::askLikedDownloads()
{
    QPointer<DownloadSettingsTabModel> self(this);
    TarloDatabase& database = deps_.database;
    // Everything needed from deps_ is read before the first co_await, because the model may be
    // destroyed during a wait. The loading below then works on locals alone.
    const bool wifiOnly = deps_.downloads.wifiOnlyDownloads().value();
    const std::optional<DownloadQualityChoice> choice = choiceFromPreference(preferenceOf(deps_.downloads));
    const std::optional<QString> quality = choice ? choice->maxBitRate : std::nullopt;
    const std::optional<QString> format = choice ? choice->format : std::nullopt;
    int count = 0;
    qint64 bytes = 0;
    bool failed = false;
    try {
        LibraryDao& library = database.libraryDao();
        const QSet<QString> liked = co_await library.getLikedSongIds();
        const QSet<QString> active = co_await database.downloadQueueDao().getActiveSongIds();
        QStringList ids;
        for (const QString& id : liked) {
            if (!active.contains(id)) {
                ids << id;
            }
        }
        // A QSet has no fixed iteration order; sorting makes the lookup receive the ids in the
        // same order for the same set.
        ids.sort();
        const QList<SongsTableData> songs = co_await library.getSongsByIds(ids, false);
        CacheDao& cache = database.cacheDao();
        for (const SongsTableData& song : songs) {
            const auto cached = co_await cache.getCachedTrack(song.id);
            // A copy spares the download when it is permanent and also meets the wanted quality
            // and format. Copies of another cache type, or of a lesser quality, are counted below.
            if (cached && cached->cacheType == CacheType::permanent
                && satisfiesRequestedQuality(*cached, quality, format, &song)) {
                continue;
            }
            ++count;
            bytes += estimateDownloadBytes(&song, quality);
        }
    } catch (...) {
        AppLogger::warning(QStringLiteral("Auto-Download Liked candidates failed to load. %1")
                               .arg(withStackTrace(describeError(std::current_exception()))));
        // A flag carries the failure out of the handler because C++ allows no co_await inside a
        // catch block, and the code below has to wait on a write.
        failed = true;
    }
    if (!self) {
        co_return;
    }
    // The failed flag matters even when count is above zero: an exception part way through the
    // loop leaves partial sums, which must not appear in a question. A failure is therefore
    // handled like having nothing to download.
    if (count == 0 || failed) {
        // With nothing to announce and downloads kept to Wi-Fi, the setting is switched on without
        // a question. If mobile data may be used, the user is still asked.
        if (wifiOnly) {
            co_await database.appSettingsDao().setAutoDownloadStarredOnWifi(true);
            if (self) {
                self->updatingAutoDownload_ = false;
            }
            co_return;
        }
        const DownloadConsentDialog dialog = likedOnMobileDataConsent();
        // updatingAutoDownload_ stays set from here until the answer arrives. Both liked-songs
        // questions use the same key, so confirm() and decline() need not tell them apart.
        emit confirmationRequested(QStringLiteral("autoDownloadLiked"), dialog.title, dialog.message,
                                   dialog.confirmLabel, QString(), false);
        co_return;
    }
    const DownloadConsentDialog dialog = likedDownloadConsent(count, bytes, wifiOnly);
    emit confirmationRequested(QStringLiteral("autoDownloadLiked"), dialog.title, dialog.message, dialog.confirmLabel,
                               QStringLiteral("downloadsAutoDownloadLikedConfirm"), false);
}

// ---- custom folder ----

bool DownloadSettingsTabModel::customFolderEnabled() const
{
    return deps_.downloads.customDownloadFolderEnabled().value();
}

QString DownloadSettingsTabModel::customFolderText() const
{
    const QString path = deps_.downloads.customDownloadFolderPath().value().value_or(QString());
    // The path shows just while the folder is in use; a remembered path with the folder off gives
    // the explanation instead.
    if (customFolderEnabled() && !path.isEmpty()) {
        return path;
    }
    return QStringLiteral("Store permanent downloads in a folder you choose. Tarlo moves its downloads there into "
                          "artist folders; files already in the folder keep their names.");
}

QString DownloadSettingsTabModel::chooseFolderText() const
{
    // Returns the stored path even when the custom folder is off; setCustomFolderEnabled() relies
    // on this to see whether a folder was ever set.
    return deps_.downloads.customDownloadFolderPath().value().value_or(QString());
}

int DownloadSettingsTabModel::manualMatchingCount() const
{
    return int(deps_.downloads.manualMatching().state().pendingPaths.size());
}

bool DownloadSettingsTabModel::manualMatchingEnabled() const
{
    const ManualDownloadMatchingState& state = deps_.downloads.manualMatching().state();
    // Paths alone are not enough, since the import needs the preview they came from.
    // openManualMatching() makes the same two checks before it opens a review.
    return state.preview && !state.pendingPaths.isEmpty();
}

QString DownloadSettingsTabModel::manualMatchingText() const
{
    if (!manualMatchingEnabled()) {
        return QStringLiteral("No songs need manual matching from the most recent scan.");
    }
    return countText(manualMatchingCount(), QStringLiteral("1 song from the last scan needs to be matched by hand."),
                     QStringLiteral("%1 songs from the last scan need to be matched by hand."));
}

void DownloadSettingsTabModel::setCustomFolderEnabled(bool enabled)
{
    // Switching on changes nothing yet: the path from the chooser comes back through
    // folderChosen(), and the setting changes there. A chooser closed without an answer leaves
    // everything as it was.
    if (enabled) {
        chooseFolder();
        return;
    }
    // The question is about files in the folder, so without a stored path the change is applied at
    // once.
    if (!chooseFolderText().isEmpty()) {
        emit confirmationRequested(
            QStringLiteral("downloadsCustomFolderDisableConfirm"), QStringLiteral("Turn Off Custom Folder?"),
            QStringLiteral("Files in this folder stay where they are, and Tarlo stops listing them as downloads. Turn "
                           "the folder back on to pick them up again. New downloads are stored by Tarlo."),
            QStringLiteral("Turn Off"), QStringLiteral("downloadsCustomFolderDisableConfirm"), false);
        return;
    }
    applyCustomFolderChange(false, QString());
}

void DownloadSettingsTabModel::chooseFolder()
{
    emit folderChooserRequested();
}

void DownloadSettingsTabModel::folderChosen(const QString& answer)
{
    const std::optional<QString> path = chosenDownloadFolder(answer);
    // An answer that yields no path leaves the current folder setting untouched.
    if (path) {
        applyCustomFolderChange(true, *path);
    }
}

// Shared by choosing a folder and turning it off; the path is ignored when enable is false. The
// outcome is gathered in failure first and reported after the handlers, once the model is known to
// be alive.
void DownloadSettingsTabModel::applyCustomFolderChange(bool enable, QString path)
{
    CustomDownloadFolderController* controller = &deps_.downloads.customFolderController();
    QPointer<DownloadSettingsTabModel> self(this);
    run(
        [controller, enable, path, self]() -> QCoro::Task<void> {
            std::optional<QString> failure;
            try {
                if (enable) {
                    co_await controller->useCustomFolder(path);
                } else {
                    co_await controller->disableCustomFolder();
                }
            } catch (const FileSystemException& error) {
                // The log gets the exception's type name, while its message goes into the notice.
                // Other exceptions show a general sentence with no message of their own.
                AppLogger::warning(QStringLiteral("Download folder update failed: %1").arg(QLatin1String(error.typeName())));
                failure = QStringLiteral("Could not update download folder: ") + error.message();
            } catch (...) {
                AppLogger::warning(QStringLiteral("Download folder update failed: %1").arg(typeNameOf(std::current_exception())));
                failure = QStringLiteral("Could not scan the downloads folder.");
            }
            if (!self) {
                co_return;
            }
            emit self->changed();
            if (failure) {
                self->notice(*failure, QStringLiteral("error"));
            } else {
                // A failed change before may still show its error: this replaces it.
                emit self->successReplacingRequested(enable ? QStringLiteral("Download folder updated.")
                                                            : QStringLiteral("Custom download folder disabled."));
            }
        },
        QStringLiteral("Download folder change"));
}

void DownloadSettingsTabModel::rescan()
{
    CustomDownloadFolderController* controller = &deps_.downloads.customFolderController();
    QPointer<DownloadSettingsTabModel> self(this);
    run(
        [controller, self]() -> QCoro::Task<void> {
            std::optional<PermanentDownloadImportResult> result;
            bool failed = false;
            try {
                result = co_await controller->rescan();
            } catch (...) {
                AppLogger::warning(QStringLiteral("Download folder rescan failed. %1")
                                       .arg(withStackTrace(describeError(std::current_exception()))));
                failed = true;
            }
            if (!self) {
                co_return;
            }
            // The manual matching count and text do not come from a cell connected in the
            // constructor, so this signal is what makes the view read them again after a scan.
            emit self->changed();
            if (failed) {
                self->notice(QStringLiteral("Could not scan the downloads folder."), QStringLiteral("error"));
            } else if (result) {
                // Zero has its own sentence, because countText() would put it into the plural as
                // "0 existing downloads imported.".
                self->notice(result->importedCount == 0
                                 ? QStringLiteral("No existing downloads imported.")
                                 : countText(result->importedCount, QStringLiteral("1 existing download imported."),
                                             QStringLiteral("%1 existing downloads imported.")));
            }
        },
        QStringLiteral("Download folder rescan"));
}

void DownloadSettingsTabModel::openManualMatching()
{
    const ManualDownloadMatchingState& state = deps_.downloads.manualMatching().state();
    if (!state.preview || state.pendingPaths.isEmpty()) {
        return;
    }
    // An earlier review is deleted at once, and its choices and child objects go with it. The new
    // model takes the matching state by value, so a later scan does not alter the files of an open
    // review.
    delete review_.data();
    review_ = new DownloadReconciliationModel(deps_.review, state, this);
    emit reviewRequested(review_);
}

void DownloadSettingsTabModel::importManualMatches(const QVariantMap& choices)
{
    const ManualDownloadMatchingState& state = deps_.downloads.manualMatching().state();
    if (choices.isEmpty() || !state.preview) {
        return;
    }
    // Keys are the files' relative paths and values the chosen song ids, as
    // DownloadReconciliationModel::choices() supplies them. The paths are kept as a set too, for
    // removing them from the pending list afterwards.
    QHash<QString, QString> matches;
    QSet<QString> paths;
    for (auto it = choices.constBegin(); it != choices.constEnd(); ++it) {
        matches.insert(it.key(), it.value().toString());
        paths.insert(it.key());
    }
    // Raised before the work starts, so that progressText() already names the import when the
    // controller turns busy.
    importingMatches_ = true;
    emit changed();
    DownloadCells* downloads = &deps_.downloads;
    // A copy, because state refers to shared data that can change while the import waits.
    const PermanentDownloadImportPreview preview = *state.preview;
    QPointer<DownloadSettingsTabModel> self(this);
    run(
        [downloads, preview, matches, paths, self]() -> QCoro::Task<void> {
            std::optional<int> imported;
            try {
                const PermanentDownloadImportResult result =
                    co_await downloads->customFolderController().importManualMatches(preview, matches);
                // Runs after the import has returned; if that throws, the files stay pending and
                // can be matched again. It goes through downloads and not the model, so the list
                // is updated even when the screen has closed.
                downloads->manualMatching().removeMatched(paths);
                imported = result.importedCount;
            } catch (...) {
                AppLogger::warning(QStringLiteral("Manual download import failed. %1")
                                       .arg(withStackTrace(describeError(std::current_exception()))));
            }
            if (!self) {
                co_return;
            }
            // Lowered after success and failure alike, or later folder moves would be announced as
            // imports.
            self->importingMatches_ = false;
            emit self->changed();
            if (imported) {
                self->notice(*imported == 0 ? QStringLiteral("No matched downloads imported.")
                                            : countText(*imported, QStringLiteral("1 matched download imported."),
                                                        QStringLiteral("%1 matched downloads imported.")));
            } else {
                self->notice(QStringLiteral("Could not scan the downloads folder."), QStringLiteral("error"));
            }
        },
        QStringLiteral("Manual download import"));
}

// ---- storage and removal ----

bool DownloadSettingsTabModel::storageLoading() const
{
    const auto& state = deps_.downloads.permanentCacheStats().state();
    // Loading means neither a value nor an error has arrived. After an error without a value the
    // section is neither loading nor visible.
    return !state.hasValue() && !state.hasError();
}

bool DownloadSettingsTabModel::storageVisible() const
{
    return deps_.downloads.permanentCacheStats().state().hasValue();
}

QString DownloadSettingsTabModel::storageBytesText() const
{
    const auto& state = deps_.downloads.permanentCacheStats().state();
    return state.value ? formatBytes(state.value->totalBytes) : QString();
}

QString DownloadSettingsTabModel::storageCountText() const
{
    const auto& state = deps_.downloads.permanentCacheStats().state();
    if (!state.value) {
        return {};
    }
    // An empty store has its own wording, in place of the "0 downloaded tracks" that countText()
    // would give.
    return state.value->count == 0 ? QStringLiteral("No downloaded tracks")
                                   : countText(state.value->count, QStringLiteral("1 downloaded track"),
                                               QStringLiteral("%1 downloaded tracks"));
}

void DownloadSettingsTabModel::askRemoveAllDownloads()
{
    emit confirmationRequested(QStringLiteral("removeAllDownloads"), QStringLiteral("Remove All Downloads"),
                               QStringLiteral("Remove all downloaded tracks? This cannot be undone."),
                               QStringLiteral("Remove All Downloads"), QString(), true);
}

// Carries out the action behind a question. The keys must match those sent with
// confirmationRequested; an unknown key does nothing.
void DownloadSettingsTabModel::confirm(const QString& key)
{
    if (key == QStringLiteral("removeAllDownloads")) {
        removing_ = true;
        emit changed();
        // The task holds its own share of the actions object, so the removal can finish after the
        // model and its pointer are gone.
        std::shared_ptr<DownloadsScreenActions> actions = actions_;
        QPointer<DownloadSettingsTabModel> self(this);
        run(
            [actions, self]() -> QCoro::Task<void> {
                std::exception_ptr failure;
                try {
                    co_await actions->removeAllDownloads();
                } catch (...) {
                    failure = std::current_exception();
                }
                // The flag is lowered before any failure is passed on; otherwise the tab would go
                // on saying that downloads are being removed.
                if (self) {
                    self->removing_ = false;
                    emit self->changed();
                }
                if (failure) {
                    // The exception was held back for the cleanup above and now leaves the task,
                    // so the failure is not swallowed here.
                    std::rethrow_exception(failure);
                }
            },
            QStringLiteral("Remove all downloads"));
    } else if (key == QStringLiteral("downloadsCustomFolderDisableConfirm")) {
        applyCustomFolderChange(false, QString());
    } else if (key == QStringLiteral("autoDownloadLiked")) {
        TarloDatabase* database = &deps_.database;
        QPointer<DownloadSettingsTabModel> self(this);
        run(
            [database, self]() -> QCoro::Task<void> {
                co_await database->appSettingsDao().setAutoDownloadStarredOnWifi(true);
                if (self) {
                    // Lowered once the setting is stored, so toggles made during the write are
                    // still ignored.
                    self->updatingAutoDownload_ = false;
                }
            },
            QStringLiteral("Auto-Download Liked setting"));
    }
}

void DownloadSettingsTabModel::decline(const QString& key)
{
    // The other questions raise no flag before they are confirmed, so declining them leaves
    // nothing to undo. Here the signal makes the view read the stored setting again, which is
    // still off.
    if (key == QStringLiteral("autoDownloadLiked")) {
        updatingAutoDownload_ = false;
        emit changed();
    }
}

} // namespace tarlo
