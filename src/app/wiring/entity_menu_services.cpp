#include "app/wiring/entity_menu_services.h"

#include "app/wiring/download_quality_dialogs.h"
#include "app/wiring/queue_menu_port.h"
#include "common_widgets/app_notices.h"
#include "features/downloads/data/download_quality_settings.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/downloads/presentation/download_with_quality_prompt.h"
#include "features/library/data/library_sync_controller.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "providers/app_graph.h"
#include "providers/download_cells.h"
#include "providers/library_cells.h"
#include "providers/library_sync_cells.h"
#include "providers/preference_cells.h"
#include "routing/app_routes.h"
#include "routing/app_notice_scope.h"
#include "routing/app_shell_state.h"
#include "routing/nav_service.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

namespace tarlo {

namespace {

// The success notice of a download, on the caller's screen while it is there.
std::function<void(const QString&)> successNoticeOver(QObject* caller)
{
    // The notice controller is looked up when the download reports back, not when it starts, so
    // the guard is tested first.
    return [guard = QPointer<QObject>(caller)](const QString& text) {
        if (guard) {
            showAppNotice(appNoticeControllerOf(guard), text, AppNoticeLevel::success);
        }
    };
}

// Takes its parameters by value, because the coroutine can be suspended long after the caller's
// arguments are gone. The shell is used only before the wait for the answer; a missing shell
// counts as a refusal.
QCoro::Task<bool> askShell(QPointer<AppShellState> shell, ConfirmQuestion question)
{
    if (!shell) {
        co_return false;
    }
    ConfirmDialogOptions options;
    options.destructive = question.destructive;
    auto asking = shell->confirm(question.title, question.message, question.confirmLabel, options);
    co_return co_await std::move(asking);
}

} // namespace

std::function<QCoro::Task<bool>(QObject* caller, ConfirmQuestion question)>
shellConfirmation(std::function<AppShellState*()> shell)
{
    // The shell is looked up for each question, so the dialog opens on the one shown at that
    // moment. The test of `shell` itself covers an empty function, as entityMenuServicesOf passes:
    // calling that would throw std::bad_function_call.
    return [shell = std::move(shell)](QObject*, ConfirmQuestion question) {
        return askShell(QPointer<AppShellState>(shell ? shell() : nullptr), std::move(question));
    };
}

EntityMenuServices entityMenuServicesOf(AppGraph& graph)
{
    // The database, the ports and the song likes are pointers taken now. The closures instead hold
    // a reference to the graph and ask it for the controller, worker or handler when they run, so
    // the graph must outlive these services.
    return EntityMenuServices{
        .database = &graph.database(),
        .queue = &queueMenuPortOf(graph),
        .artistPlayback = &artistPlaybackMenuPortOf(graph),
        // No navigator yet: the app state puts the shell's in.
        .openArtist = openArtistThrough(nullptr),
        .openAlbum = openAlbumThrough(nullptr),
        .notify = showEntityActionNotice,
        .prefetchAlbum = [&graph](const QString& albumId) { graph.librarySync().controller().prefetchAlbum(albumId); },
        .prefetchArtist = [&graph](const QString& artistId) {
            graph.librarySync().controller().prefetchArtist(artistId);
        },
        // No shell yet: nothing is deleted unasked.
        .confirm = shellConfirmation({}),
        .downloadSong = [&graph](QObject* caller, QString songId, std::optional<QString> albumId) {
            // Settings and dialogs are made anew for each download. A caller that is null or no
            // QQuickItem reaches the dialogs as a null screen, while the notice still works with
            // any QObject.
            return downloadSongWithQualityPrompt(downloadQualitySettingsOf(graph.database()),
                                                 downloadQualityDialogsOver(qobject_cast<QQuickItem*>(caller)),
                                                 graph.downloads().worker(), std::move(songId), std::move(albumId),
                                                 successNoticeOver(caller));
        },
        .downloadAlbum = [&graph](QObject* caller, QString albumId) {
            return downloadAlbumWithQualityPrompt(downloadQualitySettingsOf(graph.database()),
                                                  downloadQualityDialogsOver(qobject_cast<QQuickItem*>(caller)),
                                                  graph.downloads().worker(), std::move(albumId),
                                                  successNoticeOver(caller));
        },
        .removeDownloads = [&graph](QStringList songIds) {
            return graph.downloads().worker().deleteSongDownloads(std::move(songIds));
        },
        .songLikes = &graph.library().songLikes(),
        .tellPlaybackLike = [&graph](QString songId, bool liked) -> QCoro::Task<void> {
            // The handler of the moment: none while playback is not set up.
            if (const std::shared_ptr<TarloPlaybackHandler> handler = graph.audioHandler()) {
                // The shared_ptr declared in the condition lives across this wait, so the handler
                // stays alive until the call ends even if the graph lets go of it meanwhile.
                co_await handler->setSongLiked(std::move(songId), liked);
            }
        },
    };
}

std::function<void(const QString& artistId, const std::optional<QString>& name)>
openArtistThrough(QPointer<NavService> nav)
{
    // With a null navigator, whether passed at the start or destroyed since, the call does
    // nothing.
    return [nav](const QString& artistId, const std::optional<QString>& name) {
        if (nav) {
            nav->openArtist(artistId, name);
        }
    };
}

std::function<void(const QString& albumId, const std::optional<QString>& artistName,
                   const std::optional<QString>& name)>
openAlbumThrough(QPointer<NavService> nav)
{
    return [nav](const QString& albumId, const std::optional<QString>& artistName,
                 const std::optional<QString>& name) {
        if (nav) {
            // The name comes last here, after a third argument for which the menus have no value.
            nav->openAlbum(albumId, artistName, std::nullopt, name);
        }
    };
}

EntityMenuSources entityMenuSourcesOf(AppGraph& graph)
{
    // Filled by position: the library first, then a function that looks up a song's download state
    // afresh on each call.
    return {&graph.library(), [&graph](const QString& songId) { return graph.downloads().songDownloadState(songId); }};
}

GenreChipsModel* makeGenreChips(AppGraph& graph, std::function<NavContext()> navContext,
                                std::function<AppShellState*()> shell, QObject* screen)
{
    // The preference, the navigation context and the shell are read at each use, and the
    // NavService lives for a single go call. The notice controller is the exception: it is looked
    // up once, from the screen as it is now.
    GenreChipsModel::Inputs inputs{
        .showGenresPage = [&graph] { return graph.preferences().showPage(LibrarySection::genres).value(); },
        .openGenre = [navContext](const QString& key) { NavService(navContext()).go(genreLocation(key)); },
        .notices = appNoticeControllerOf(screen),
        .openLibraryPagesSettings =
            [shell] {
                if (AppShellState* shown = shell()) {
                    shown->openLibraryPagesSettings();
                }
            },
    };
    auto* model = new GenreChipsModel(std::move(inputs), screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace tarlo
