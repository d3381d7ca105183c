/*
 * Runs the playlist dialogs as coroutines: show a QML dialog, wait for its answer signal, then
 * hand the answer to a playlist action whose outcome comes back as notices. The public methods
 * turn the caller into a guarded QPointer and start a free coroutine; downloadPlaylist passes its
 * parts to the shared quality prompt flow instead. Dialog models live in the coroutine frame, so
 * they last until the flow ends. The caller may go while a dialog or an action runs, which is why
 * the mounted and notice callbacks test the pointer again at each call.
 */
#include "app/wiring/playlist_dialogs.h"

#include "app/wiring/download_quality_dialogs.h"
#include "app/root/qml_dialog.h"
#include "common_widgets/app_notices.h"
#include "features/downloads/data/download_quality_settings.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/downloads/presentation/download_with_quality_prompt.h"
#include "features/playlists/presentation/playlist_edit_flow.h"
#include "features/playlists/presentation/playlist_sheet_models.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/data/settings_repository.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"
#include "providers/playlist_search_cells.h"
#include "routing/app_notice_scope.h"

#include <QPointer>
#include <QQuickItem>

#include <memory>

namespace tarlo {

namespace {

// The row number with which the sheet asks for a new playlist. Being negative, it cannot equal the
// index of a listed playlist.
constexpr int kNewPlaylistRow = -2;

// Reads the username at each call, so a sheet that stays open sees a changed server configuration.
// No configuration gives no viewer.
std::function<std::optional<QString>()> viewerOf(AppGraph* graph)
{
    return [graph]() -> std::optional<QString> {
        // A sheet still open at exit rebuilds on the list's last change
        // after the graph has let its server configuration go.
        if (graph->isDisposed()) {
            return std::nullopt;
        }
        const auto& server = graph->serverConfigState().model();
        return server ? std::optional<QString>(server->username) : std::nullopt;
    };
}

AppNoticeLevel noticeLevel(PlaylistNoticeLevel level)
{
    // Without a default, a compiler can warn when a new level is not handled; info shares the
    // return below the switch.
    switch (level) {
    case PlaylistNoticeLevel::success:
        return AppNoticeLevel::success;
    case PlaylistNoticeLevel::error:
        return AppNoticeLevel::error;
    case PlaylistNoticeLevel::info:
        break;
    }
    return AppNoticeLevel::info;
}

// Captures the guarded pointer by value, so the answer turns false once the item is destroyed,
// even in the middle of a flow.
std::function<bool()> mountedOf(QPointer<QQuickItem> caller)
{
    return [caller] { return !caller.isNull(); };
}

// Drops the notice when the caller is gone, since its notice scope is found through the item.
std::function<void(const PlaylistNotice&)> noticesOver(QPointer<QQuickItem> caller)
{
    return [caller](const PlaylistNotice& notice) {
        if (caller) {
            showAppNotice(appNoticeControllerOf(caller), notice.text, noticeLevel(notice.level));
        }
    };
}

// Takes its arguments by value, because the frame must hold them while the dialog is open; a
// reference could dangle by the time the answer comes.
QCoro::Task<std::optional<QString>> runCreateDialog(AppGraph* graph, QPointer<QQuickItem> caller, QStringList songIds)
{
    PlaylistCells& cells = graph->playlistSearch().playlists();
    std::function<QCoro::Task<void>(bool)> write = [graph](bool value) {
        return graph->settingsRepository().setPlaylistCreateOnServer(value);
    };
    // Outlives the dialog that reads it.
    const auto model = std::make_unique<CreatePlaylistDialogViewModel>(cells.serverCreationAvailable(),
                                                                       cells.createOnServer(), std::move(write));
    const QVariantMap properties{{QStringLiteral("dialogModel"), QVariant::fromValue<QObject*>(model.get())}};
    const QVariant created = co_await runQmlDialog(caller, QStringLiteral("CreatePlaylistDialog.qml"), properties,
                                                   SIGNAL(answered(bool)));
    // An invalid variant converts to false, so a dialog closed without an answer ends like a
    // cancelled one. The result is tested as well, because it is dereferenced below.
    if (!created.toBool() || !model->result()) {
        co_return std::nullopt;
    }
    const CreatePlaylistInputs inputs{.actions = &graph->playlistSearch().actions(),
                                      .mounted = mountedOf(caller),
                                      .showNotice = noticesOver(caller)};
    // Started apart from the await: its arguments hold std::function copies.
    QCoro::Task<std::optional<QString>> creating = createPlaylistFromDialog(inputs, *model->result(), std::move(songIds));
    std::optional<QString> id = co_await std::move(creating);
    co_return id;
}

// The sheet answers with a row number, which leads to one of three ends: nothing chosen, a new
// playlist through runCreateDialog, or the listed playlist at that row.
QCoro::Task<void> runAddSheet(AppGraph* graph, QPointer<QQuickItem> caller, QStringList songIds)
{
    PlaylistCells& cells = graph->playlistSearch().playlists();
    const auto rows = std::make_unique<AddToPlaylistSheetModel>(cells.playlistList(), viewerOf(graph));
    const QVariantMap properties{{QStringLiteral("sheetModel"), QVariant::fromValue<QObject*>(rows.get())}};
    const QVariant row = co_await runQmlDialog(caller, QStringLiteral("AddToPlaylistSheet.qml"), properties,
                                               SIGNAL(finished(int)));
    // Must come before toInt(): an invalid variant converts to 0, so a dismissed sheet would
    // otherwise count as a choice of row 0.
    if (!row.isValid()) {
        co_return;
    }
    // The songs go along to the create dialog, so the new playlist is made with them. The new id
    // is not needed here and is dropped.
    if (row.toInt() == kNewPlaylistRow) {
        QCoro::Task<std::optional<QString>> creating = runCreateDialog(graph, caller, std::move(songIds));
        co_await std::move(creating);
        co_return;
    }
    // Looked up in the same model the sheet showed, which the frame still holds after the sheet
    // has closed. A row without a playlist ends the flow quietly.
    const std::optional<PlaylistsTableData> playlist = rows->playlistAt(row.toInt());
    if (!playlist) {
        co_return;
    }
    const AddToPlaylistInputs inputs{.actions = &graph->playlistSearch().actions(),
                                     .mounted = mountedOf(caller),
                                     .showNotice = noticesOver(caller)};
    QCoro::Task<void> adding = addToPlaylist(inputs, *playlist, std::move(songIds));
    co_await std::move(adding);
}

QCoro::Task<void> runEditDialog(AppGraph* graph, QPointer<QQuickItem> caller, PlaylistsTableData playlist)
{
    PlaylistCells& cells = graph->playlistSearch().playlists();
    // Read once: the switch keeps what held when the dialog opened.
    const bool available = playlist.isLocal && cells.serverCreationAvailable().value();
    // For a playlist with isLocal false, available is false whatever the server cell holds, as the
    // && above stops before reading it.
    const auto model = std::make_unique<EditPlaylistDialogViewModel>(playlist, available);
    const QVariantMap properties{{QStringLiteral("dialogModel"), QVariant::fromValue<QObject*>(model.get())}};
    const QVariant saved = co_await runQmlDialog(caller, QStringLiteral("EditPlaylistDialog.qml"), properties,
                                                 SIGNAL(answered(bool)));
    if (!saved.toBool() || !model->result()) {
        co_return;
    }
    const PlaylistPageNotices notices{mountedOf(caller), noticesOver(caller)};
    // The edit is applied against the playlist as it was when the dialog opened: this frame's own
    // copy, not a fresh read.
    QCoro::Task<bool> applying = applyPlaylistEdit(&graph->playlistSearch().actions(), notices, playlist,
                                                   *model->result(), model->saveOnServer());
    co_await std::move(applying);
}

// Needs no model, as the dialog takes just a message and answers yes or no. Anything but a true
// answer leaves the playlist alone.
QCoro::Task<void> runDeleteDialog(AppGraph* graph, QPointer<QQuickItem> caller, PlaylistsTableData playlist)
{
    const QVariantMap properties{{QStringLiteral("message"), deletePlaylistMessage(playlist)}};
    const QVariant confirmed = co_await runQmlDialog(caller, QStringLiteral("DeletePlaylistDialog.qml"), properties,
                                                     SIGNAL(answered(bool)));
    if (!confirmed.toBool()) {
        co_return;
    }
    const PlaylistPageNotices notices{mountedOf(caller), noticesOver(caller)};
    // A QCoro::Task starts running when it is called, so the deletion is under way before
    // runPlaylistAction receives it. Nothing that must stop the deletion may be placed after this
    // line.
    QCoro::Task<void> deleting = graph->playlistSearch().actions().deletePlaylist(playlist);
    QCoro::Task<bool> running = runPlaylistAction(notices, std::move(deleting), QStringLiteral("Failed to delete playlist"));
    co_await std::move(running);
}

} // namespace

// A caller that is not a QQuickItem becomes a null pointer, which makes mounted false and silences
// the notices. The flow gets the graph's address and not this object, so it does not depend on
// this PlaylistDialogs staying alive.
QCoro::Task<void> PlaylistDialogs::showEditPlaylistDialog(QObject* caller, PlaylistsTableData playlist)
{
    return runEditDialog(&graph_, QPointer<QQuickItem>(qobject_cast<QQuickItem*>(caller)), std::move(playlist));
}

QCoro::Task<void> PlaylistDialogs::downloadPlaylist(QObject* caller, QString playlistId, QStringList songIds)
{
    QPointer<QQuickItem> screen(qobject_cast<QQuickItem*>(caller));
    // Holds its own copy of the guarded pointer, since the text may arrive after the screen has
    // closed.
    const auto notice = [screen](const QString& text) {
        if (screen) {
            showAppNotice(appNoticeControllerOf(screen), text, AppNoticeLevel::success);
        }
    };
    return downloadPlaylistWithQualityPrompt(downloadQualitySettingsOf(graph_.database()),
                                             downloadQualityDialogsOver(screen.data()), graph_.downloads().worker(),
                                             std::move(playlistId), std::move(songIds), notice);
}

QCoro::Task<void> PlaylistDialogs::confirmDeletePlaylist(QObject* caller, PlaylistsTableData playlist)
{
    return runDeleteDialog(&graph_, QPointer<QQuickItem>(qobject_cast<QQuickItem*>(caller)), std::move(playlist));
}

QCoro::Task<void> PlaylistDialogs::showAddToPlaylistSheet(QObject* caller, QStringList songIds)
{
    return runAddSheet(&graph_, QPointer<QQuickItem>(qobject_cast<QQuickItem*>(caller)), std::move(songIds));
}

QCoro::Task<std::optional<QString>> PlaylistDialogs::showCreatePlaylistDialog(QObject* caller, QStringList songIds)
{
    return runCreateDialog(&graph_, QPointer<QQuickItem>(qobject_cast<QQuickItem*>(caller)), std::move(songIds));
}

} // namespace tarlo
