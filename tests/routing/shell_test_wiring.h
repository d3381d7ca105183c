#pragma once

// The shell's wires for a shell mounted without the app: cover services
// that hold nothing, and navigation over the test's own router.

#include "routing/app_shell_state.h"
#include "routing/shell_requests.h"
#include "support/inert_nav_context.h"

namespace tarlo::test {

inline AppShellPorts inertShellPorts()
{
    return AppShellPorts{
        .coverImageSource = [](QString, int, std::optional<qint64>) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        },
        .prewarmArtwork = [](NowPlayingArtworkPrewarm) -> QCoro::Task<void> { co_return; },
        .prewarmTint = [](QString, QString, bool) -> QCoro::Task<void> { co_return; },
        .precacheArtwork = [](std::optional<QString>, QString, std::optional<QString>) {},
        .coverCached = [](QString) -> QCoro::Task<bool> { co_return true; },
        .downloadCover = [](QUrl, QString) -> QCoro::Task<void> { co_return; },
    };
}

// `overlays`, `router` and `requests` may be none; the navigation context
// then has none of them either.
inline AppShellShared shellSharedFor(PlayerOverlayStack* overlays = nullptr, ShellOfflineStatus* offline = nullptr,
                                     AppRouter* router = nullptr, ShellRequests* requests = nullptr)
{
    return AppShellShared{
        .overlays = overlays,
        .offline = offline,
        .router = router,
        .requests = requests,
        .navigation =
            [overlays, router, requests] {
                NavContext context = inertNavContext(router, overlays);
                if (requests) {
                    context.clearBackPress = [requests] { requests->clearBackToExitStamp(); };
                }
                return context;
            },
    };
}

} // namespace tarlo::test
