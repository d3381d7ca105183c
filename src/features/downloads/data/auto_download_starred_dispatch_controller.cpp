/*
 * Requests downloads of the liked albums and songs once for each stretch of time in which the
 * conditions hold. Each change of conditions starts a detached check that either returns at once
 * or carries out the whole run. Two flags steer it: triggered_ records that the current stretch
 * has had its run, and running_ keeps two runs from overlapping. Both are set before the first
 * wait, so a change arriving in the middle of a run finds them.
 */
#include "features/downloads/data/auto_download_starred_dispatch_controller.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/task_timeout.h"
#include "common/lifetime_guard.h"
#include "database/daos/library_dao.h"

#include <QTimer>

namespace tarlo {

AutoDownloadStarredDispatchController::AutoDownloadStarredDispatchController(TarloDatabase& database, DownloadWorker& downloads,
                                                                             Inputs inputs, Options options,
                                                                             QObject* parent)
    : QObject(parent)
    , database_(database)
    , downloads_(downloads)
    , inputs_(std::move(inputs))
    , options_(options)
{
    // The first check waits for the event loop, after construction has finished; with `this` as
    // context it is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, [this] { conditionsChanged(); });
}

void AutoDownloadStarredDispatchController::resetForNextSession()
{
    // Only triggered_ is cleared; running_ still holds off a second run while one is in progress.
    triggered_ = false;
    conditionsChanged();
}

void AutoDownloadStarredDispatchController::conditionsChanged()
{
    launchDetached(triggerIfEligible(), QStringLiteral("Auto-download of liked songs"));
}

QCoro::Task<void> AutoDownloadStarredDispatchController::triggerIfEligible()
{
    const bool eligible = inputs_.serverConfigured() && inputs_.autoDownloadStarred() && inputs_.serverOnline()
                          && inputs_.networkType() != NetworkType::offline;
    if (!eligible) {
        // Losing a condition re-arms the trigger: online runs, offline clears the flag, online
        // again runs anew. A run already in progress is not stopped by this.
        triggered_ = false;
        co_return;
    }
    if (triggered_ || running_) {
        co_return;
    }
    triggered_ = true;
    running_ = true;
    // Every wait goes through guardedAwait: the controller may be destroyed
    // while the database or the download service is busy.
    std::exception_ptr failure;
    try {
        std::optional<QString> bitRate;
        std::optional<QString> format;
        if (inputs_.networkType() == NetworkType::cellular) {
            const auto rate = inputs_.cellularMaxBitRate();
            const auto cellular = inputs_.cellularFormat();
            // Each default fills in separately: no rate with a chosen format gives 192 in that
            // format.
            bitRate = QString::number(rate.value_or(192));
            format = cellular.value_or(QStringLiteral("opus"));
        } else {
            std::optional<DownloadQualityPreference> preference;
            // Only a timeout is absorbed here and leaves the preference empty; other errors go to
            // the outer handler.
            try {
                QCoro::Task<std::optional<DownloadQualityPreference>> saved =
                    withTimeout(inputs_.downloadPreference(), options_.preferenceWait);
                preference = co_await guardedAwait(this, std::move(saved));
            } catch (const TimeoutException&) {
            }
            if (!preference) {
                // Not loaded: this run is skipped, and the next change of the
                // conditions tries again.
                AppLogger::info(QStringLiteral("Auto-download of liked songs skipped: the download quality setting "
                                               "has not loaded."));
                // Both flags are cleared by hand because this return skips the reset at the end;
                // with triggered_ left set, the next change would be ignored.
                triggered_ = false;
                running_ = false;
                co_return;
            }
            // Without a choice both values stay empty and are passed on that way.
            if (const auto choice = choiceFromPreference(*preference)) {
                bitRate = choice->maxBitRate;
                format = choice->format;
            }
        }
        LibraryDao& library = database_.libraryDao();
        // Both lists are read before the first download, so a song liked during the run is not
        // part of it.
        const auto albums = co_await guardedAwait(this, library.getLikedAlbums());
        const auto songs = co_await guardedAwait(this, library.getStarredSongs());
        // Albums go one at a time, and an error from one ends the run before the remaining albums
        // and the songs.
        for (const auto& album : albums) {
            co_await guardedAwait(this, downloads_.downloadAlbum(album.id, format, bitRate));
        }
        QStringList ids;
        for (const auto& song : songs) {
            ids << song.id;
        }
        if (!ids.isEmpty()) {
            co_await guardedAwait(this, downloads_.downloadLikedSongs(ids, format, bitRate));
        }
    } catch (const ContextGoneException&) {
        // The controller no longer exists at this point, so its flags must not be touched; this
        // handler has to come before the general one.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the error is passed on, or later runs would stay blocked. triggered_ stays
    // set, so a failed run is not repeated until a condition is lost or the session is reset.
    running_ = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace tarlo
