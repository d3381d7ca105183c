/*
 * Builds the onboarding model over the app graph. Changes of the settings, the gate, the
 * highlights and the platform brightness flow in through connections that end with the model, and
 * each source is also read once directly because a signal reports only later changes. The model's
 * requests flow back through the services: saving, checks, theme previews, the playback reload and
 * the home warm-up. Leaving goes through the hooks. The graph is captured as a plain pointer, so
 * it must outlive the model.
 */
#include "app/wiring/onboarding_screen_factory.h"

#include "common/app_logger.h"
#include "common/desktop_links.h"
#include "common/error_description.h"
#include "providers/setup_highlights_provider.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/settings/domain/color_tuning.h"
#include "providers/app_graph.h"
#include "providers/app_settings_cell.h"
#include "providers/appearance_cells.h"
#include "providers/home_cells.h"
#include "providers/integration_cells.h"
#include "providers/session_gate_cells.h"
#include "routing/app_routes.h"
#include "theme/color_adjustment.h"
#include "theme/theme_object.h"
#include "theme/theme_preview_tools.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace tarlo {

namespace {

// One warmed cover decoded for the views; a failure is only noted.
QCoro::Task<void> homeWarmupPrecacheTask(std::function<QCoro::Task<bool>(QString, int)> decode,
                                         HomeArtworkWarmupTarget target)
{
    // Making the task is inside the try as well, so a decode that throws before it returns a task
    // is also caught. One cover's failure does not reach the code that awaits this task.
    try {
        QCoro::Task<bool> run = decode(target.coverArtId, target.size);
        if (!co_await std::move(run)) {
            AppLogger::debug(QStringLiteral("Home warm-up: cover not decoded"));
        }
    } catch (...) {
        AppLogger::debug(QStringLiteral("Home warm-up: decode failed: ") + errorText(std::current_exception()));
    }
}

// The client lives for the one call, as a check makes one per key.
QCoro::Task<LastFmApiKeyValidationResult> validateLastFmKeyWith(std::unique_ptr<LastFmApiClient> client)
{
    // Awaiting here keeps the client, a parameter stored in the coroutine's frame, alive until the
    // answer is in. Returning the inner task directly would destroy the client while its call
    // still ran.
    co_return co_await client->validateApiKey();
}

// The engine reads the settings stream: it reloads once the stream holds
// what the finish wrote.
QCoro::Task<void> reloadPlaybackOf(AppSettingsCell* settings, std::shared_ptr<TarloPlaybackHandler> handler)
{
    QCoro::Task<void> settled = settings->waitForCurrent();
    co_await std::move(settled);
    // Without a handler the task ends once the stream has settled. The shared pointer keeps the
    // handler alive during the reload.
    if (handler) {
        co_await handler->reloadPlaybackSettings();
    }
}

} // namespace

ThemeCacheKey onboardingPreviewThemeKey(const AppSettingsModel& pending, bool platformDark)
{
    const OnboardingPreviewSelection selection = onboardingPreviewSelection(pending, platformDark);
    ThemeCacheKey key;
    key.seed = colorFromSeedValue(pending.colorSchemeSeed());
    key.dark = selection.dark;
    key.oled = selection.oled;
    key.style = parseTarloColorStyle(pending.colorStyle());
    key.flatSurfaces = pending.flatSurfaces();
    key.flatAreas = pending.flatAreas();
    key.corners = pending.cornerStyle();
    // The tuning follows the previewed brightness: with a light platform and a dark selection,
    // platformDark here would pair a dark theme with the light adjustment.
    key.adjustment = ColorAdjustment::fromTuning(ColorTuning::fromSettings(pending), selection.dark);
    return key;
}

OnboardingRouteArguments onboardingRouteArgumentsOf(const QString& location)
{
    const AppLocation parsed = AppLocation::parse(location);
    // Filled by position, so the order must match the struct's fields: review, then homeWarmup.
    // Both are bool, so a swap would still compile.
    return {parsed.flag(QStringLiteral("review")), parsed.flag(QStringLiteral("homeWarmup"))};
}

OnboardingScreenModel* makeOnboardingScreen(AppGraph& graph, const OnboardingRouteArguments& arguments,
                                            OnboardingScreenHooks hooks, QObject* parent)
{
    AppGraph* g = &graph;
    IntegrationCells& integrations = graph.integrations();
    ListenBrainzApiClient* listenBrainz = &integrations.listenBrainzApiClient();
    IntegrationCells* cells = &integrations;
    // Its own cache: previews must not push the app's themes out.
    auto cache = std::make_shared<TarloThemeCache>();
    // A plain lambda that hands its captured decode to the coroutine by value, so a running task
    // does not depend on this lambda staying alive.
    HomeWarmupPrecache precache = [decode = hooks.precacheCover.function()](
                                      HomeArtworkWarmupTarget target) -> QCoro::Task<void> {
        return homeWarmupPrecacheTask(decode, std::move(target));
    };
    OnboardingSaveServices services{
        .database = &graph.database(),
        .repository = &graph.settingsRepository(),
        .highlights = &graph.setupHighlights().service(),
        .completion = onboardingCompletionServiceFor(graph.database()),
        // Read at the finish: playback may start while the flow is shown.
        .reloadPlayback = [g] { return reloadPlaybackOf(&g->appSettings(), g->audioHandler()); },
        .holdIntegrationChoice = [cells](IntegrationPolicy choice) { return cells->holdPolicyChoice(std::move(choice)); },
        .checks =
            {
                .validateListenBrainzToken =
                    [listenBrainz](QString token) { return listenBrainz->validateToken(token, std::nullopt, true); },
                .validateLastFmKey =
                    [cells](QString key) { return validateLastFmKeyWith(cells->makeLastFmApiClient(key)); },
                .credentials = &integrations.externalScrobbleCredentials(),
                .openLink = openExternalLink,
            },
        .previewTheme = [cache](const AppSettingsModel& pending, bool platformDark, QObject* current,
                                QObject* owner) -> QObject* {
            std::shared_ptr<const TarloTheme> theme = cache->themeFor(onboardingPreviewThemeKey(pending, platformDark));
            auto* shown = qobject_cast<ThemeData*>(current);
            // Compares addresses, not colours: when the cache hands back the very theme on show,
            // the current object is kept. A null object or one of another type leads to a new
            // ThemeData.
            if (shown && &shown->theme() == theme.get()) {
                return current;
            }
            return new ThemeData(std::move(theme), owner);
        },
        .previews = themePreviewTools(),
        .retryLoad = [g] { g->appSettings().refresh(); },
        .startHomeWarmup = [g, precache] { return g->home().startOnboardingWarmup(precache); },
    };

    auto* model = new OnboardingScreenModel(std::move(services), arguments.review, arguments.homeWarmup, parent);
    QPointer<OnboardingScreenModel> guard(model);

    // The pending copy is taken once, when the stored settings and the gate
    // are both known; the stored master keeps following the stream.
    auto feed = [g, model] {
        AppSettingsCell& settings = g->appSettings();
        if (settings.hasModel()) {
            const AppSettingsModel stored = settings.model();
            model->setStoredMaster(stored.externalIntegrationsEnabled());
            model->takeStoredSettings(stored, g->sessionGates().onboardingRequired().value(),
                                      stored.customColorPresets());
            model->setLoadFailed(false);
        } else {
            // With neither a model nor an error the flag is cleared, so an earlier failure does
            // not stay on show once the error is gone.
            model->setLoadFailed(settings.error() != nullptr);
        }
    };
    QObject::connect(&graph.appSettings(), &StateCell::changed, model, feed);
    QObject::connect(&graph.sessionGates().onboardingRequired(), &StateCell::changed, model, feed);
    feed();

    SetupHighlightCells& highlights = graph.setupHighlights();
    auto pending = [g, model] {
        const QList<SetupHighlight> list = g->setupHighlights().pending().value();
        // The list goes in as a set, so a highlight that is listed twice counts once.
        model->addVisitHighlights(QSet<SetupHighlight>(list.begin(), list.end()));
    };
    QObject::connect(&highlights.pending(), &StateCell::changed, model, pending);
    pending();

    ValueCell<bool>& platformDark = graph.appearance().platformBrightnessDark();
    ValueCell<bool>* dark = &platformDark;
    // The cell is both the sender and the source of the value, so the captured pointer is valid
    // when the signal arrives.
    QObject::connect(&platformDark, &StateCell::changed, model, [dark, model] { model->setPlatformDark(dark->value()); });
    model->setPlatformDark(platformDark.value());

    // The hooks are captured by copy, since the parameter is gone by the time the signal comes.
    QObject::connect(model, &OnboardingScreenModel::leave, model,
                     [hooks](const QString& location, bool popFirst) {
                         // The finish records completion before it leaves, and
                         // the router then shows home by itself; the screen may
                         // outlive that while its page goes. Leaving then would
                         // undo wherever the listener went meanwhile.
                         const std::optional<RouteMatch> shown =
                             matchLocation(AppLocation::parse(hooks.currentLocation()));
                         // A location that matches no route is treated like another page: nothing
                         // happens.
                         if (!shown || shown->route != RouteId::onboarding) {
                             return;
                         }
                         // With popFirst the location is only the fallback for when there is no
                         // page to go back to; otherwise it is opened directly.
                         if (popFirst) {
                             hooks.popOrGo(location);
                         } else {
                             hooks.go(location);
                         }
                     });

    if (arguments.homeWarmup) {
        // If the application object is not a QGuiApplication the cast gives null and state changes
        // are not followed, but the warm-up below is still scheduled.
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QObject::connect(app, &QGuiApplication::applicationStateChanged, model,
                             &OnboardingScreenModel::onApplicationStateChanged);
        }
        // After the first frame.
        QTimer::singleShot(0, model, [guard] {
            // The zero timer waits for the event loop, so this function has returned the model
            // before the warm-up begins.
            if (guard) {
                guard->startHomeWarmup();
            }
        });
    }
    return model;
}

} // namespace tarlo
