/*
 * Queues the folder actions one behind another. Each public action wraps its work in a lambda and
 * passes it to runBusy, which waits for the completer the previous action left in tail_ and
 * completes its own when the work ends. Results travel back through a reference to a local of the
 * calling coroutine, whose frame stays alive while it awaits runBusy.
 */
#include "features/downloads/data/custom_download_folder_controller.h"

#include "common/file_system_exception.h"
#include "features/downloads/data/download_service.h"

#include <QPointer>

namespace tarlo {

CustomDownloadFolderController::CustomDownloadFolderController(DownloadService& service,
                                                               ManualDownloadMatchingController& matching, QObject* parent)
    : QObject(parent)
    , service_(service)
    , matching_(matching)
{
}

QCoro::Task<void> CustomDownloadFolderController::runBusy(std::function<QCoro::Task<void>()> operation)
{
    QPointer<CustomDownloadFolderController> self(this);
    // Swapping the tail before the first suspension gives calls made back to back different
    // predecessors: with A running, B waits for A and C for B. The chain relies on copies of a
    // Completer sharing one state.
    const Completer<Unit> previous = tail_;
    const Completer<Unit> mine;
    tail_ = mine;
    // Waiting actions count too, so three queued actions give one busyChanged at the start and one
    // at the end.
    if (++running_ == 1) {
        emit busyChanged();
    }
    co_await previous.wait();
    // The error is held until the next action is released and the count lowered; rethrowing at
    // once would leave the queue waiting forever.
    std::exception_ptr failure;
    try {
        co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    mine.complete();
    // The controller may be destroyed while the operation is suspended; self is null then and the
    // counter is not touched.
    if (self && --running_ == 0) {
        emit busyChanged();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<PermanentDownloadImportResult>
CustomDownloadFolderController::importAndHandOver(PermanentDownloadImportPreview preview)
{
    const PermanentDownloadImportResult result = co_await service_.importFromPreview(preview);
    matching_.setFromPreview(preview, result.importedCount);
    co_return result;
}

QCoro::Task<std::optional<PermanentDownloadImportResult>> CustomDownloadFolderController::rescan()
{
    std::optional<PermanentDownloadImportResult> result;
    std::function<QCoro::Task<void>()> operation = [this, &result]() -> QCoro::Task<void> {
        // Read once the turn has come, so a folder change queued earlier is already seen.
        const auto path = service_.inputs().customDownloadFolderPath();
        if (!path || path->trimmed().isEmpty()) {
            co_return;
        }
        const PermanentDownloadImportPreview preview = co_await service_.previewCustomFolder(*path);
        result = co_await importAndHandOver(preview);
    };
    co_await runBusy(operation);
    co_return result;
}

QCoro::Task<PermanentDownloadImportResult> CustomDownloadFolderController::useCustomFolder(QString folderPath)
{
    PermanentDownloadImportResult result;
    // A pasted path often carries blanks; the folder stored is the one previewed.
    folderPath = folderPath.trimmed();
    std::function<QCoro::Task<void>()> operation = [this, folderPath, &result]() -> QCoro::Task<void> {
        // A preview that throws ends the action before the setting is changed.
        const PermanentDownloadImportPreview preview = co_await service_.previewCustomFolder(folderPath);
        co_await service_.setCustomFolder(true, folderPath);
        // A failed import leaves the switch in place; a rescan takes the files in later.
        result = co_await importAndHandOver(preview);
    };
    co_await runBusy(operation);
    co_return result;
}

QCoro::Task<void> CustomDownloadFolderController::disableCustomFolder()
{
    std::function<QCoro::Task<void>()> operation = [this]() -> QCoro::Task<void> {
        co_await service_.setCustomFolder(false);
        matching_.reset();
    };
    co_await runBusy(operation);
}

QCoro::Task<PermanentDownloadImportResult>
CustomDownloadFolderController::importManualMatches(PermanentDownloadImportPreview preview,
                                                    QHash<QString, QString> songIdsByPath)
{
    PermanentDownloadImportResult result;
    std::function<QCoro::Task<void>()> operation = [this, preview, songIdsByPath, &result]() -> QCoro::Task<void> {
        // Bypasses importAndHandOver, so matching_ is not given this preview or count.
        result = co_await service_.importFromPreview(preview, false, songIdsByPath);
    };
    co_await runBusy(operation);
    co_return result;
}

} // namespace tarlo
