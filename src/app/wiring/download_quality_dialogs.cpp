/*
 * Connects the download flow's quality questions to QML dialogs over a screen. The flow receives a
 * set of closures, one to tell whether the screen is alive and two that each run a dialog and turn
 * its signal into a typed answer. The screen is held by a guarded pointer throughout, because it
 * can be closed while a dialog or a download is awaited.
 */
#include "app/wiring/download_quality_dialogs.h"

#include "app/root/qml_dialog.h"
#include "common_widgets/app_notices.h"
#include "features/downloads/data/download_quality_settings.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/downloads/presentation/download_with_quality_prompt.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"
#include "routing/app_notice_scope.h"
#include "features/downloads/presentation/download_quality_picker_model.h"

#include <QPointer>
#include <QQuickItem>

#include <memory>

namespace tarlo {

namespace {

QCoro::Task<std::optional<DownloadQualityChoice>> showPicker(QPointer<QQuickItem> screen, QString format,
                                                              std::optional<DownloadQualityChoice> initial)
{
    // Outlives the dialog that shows its rows.
    const auto rows = std::make_unique<DownloadQualityPickerModel>(format, initial);
    const QVariantMap properties{{QStringLiteral("pickerModel"), QVariant::fromValue<QObject*>(rows.get())}};
    const QVariant row = co_await runQmlDialog(screen, QStringLiteral("DownloadQualityPicker.qml"), properties,
                                               SIGNAL(finished(int)));
    // An invalid variant means the dialog gave no row. With 4 rows, 0 to 3 are choices, while -1
    // and 4 both count as no choice.
    if (!row.isValid() || row.toInt() < 0 || row.toInt() >= rows->rowCount()) {
        co_return std::nullopt;
    }
    co_return rows->choiceAt(row.toInt());
}

QCoro::Task<bool> askAlwaysUse(QPointer<QQuickItem> screen, DownloadQualityChoice choice)
{
    const AlwaysUseQualityTexts texts = alwaysUseQualityTexts(choice);
    const QVariantMap properties{{QStringLiteral("questionTitle"), texts.title},
                                 {QStringLiteral("questionText"), texts.message}};
    const QVariant answer = co_await runQmlDialog(screen, QStringLiteral("DownloadQualityAlwaysUseDialog.qml"),
                                                  properties, SIGNAL(answered(bool)));
    // A dialog that ends without an answer counts as a no, so a preference is never taken from a
    // dismissal.
    co_return answer.isValid() && answer.toBool();
}

} // namespace

DownloadQualityDialogs downloadQualityDialogsOver(QQuickItem* screen)
{
    // Each closure keeps its own copy of this guard, so the set can outlive the screen.
    const QPointer<QQuickItem> guarded(screen);
    DownloadQualityDialogs dialogs;
    dialogs.screenAlive = [guarded] { return !guarded.isNull(); };
    // The steps are free functions: a coroutine lambda would read its
    // captures through the closure, which the caller may move.
    dialogs.showPicker = [guarded](QString format, std::optional<DownloadQualityChoice> initial) {
        return showPicker(guarded, std::move(format), std::move(initial));
    };
    dialogs.askAlwaysUse = [guarded](DownloadQualityChoice choice) { return askAlwaysUse(guarded, std::move(choice)); };
    return dialogs;
}

QCoro::Task<void> downloadRankedSongsOver(AppGraph* graph, QPointer<QObject> owner, QStringList songIds)
{
    // With the owner already gone, nothing is asked and no song is queued.
    if (!owner) {
        co_return;
    }
    std::function<void(const QString&)> notice = [owner](const QString& message) {
        // Tested again because the owner may disappear during the await below; the message is then
        // dropped.
        if (owner) {
            showAppNotice(appNoticeControllerOf(owner), message, AppNoticeLevel::success);
        }
    };
    // An owner that isn't a QQuickItem casts to null, and screenAlive then answers false from the
    // start.
    DownloadQualityDialogs dialogs = downloadQualityDialogsOver(qobject_cast<QQuickItem*>(owner.data()));
    co_await downloadSongsWithQualityPrompt(downloadQualitySettingsOf(graph->database()), std::move(dialogs),
                                            graph->downloads().worker(), std::move(songIds), std::move(notice));
}

} // namespace tarlo
