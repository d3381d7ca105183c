#include "app/root/tarlo_app_state.h"
#include "app/qml_types/qml_types.h"

#include "app/wiring/shell_command_host.h"
#include "common/desktop_links.h"
#include "common_widgets/album_card_hub.h"
#include "common_widgets/app_notices.h"
#include "common_widgets/cover_art_image_services.h"
#include "common_widgets/now_playing_artwork_image.h"
#include "common_widgets/now_playing_backdrop.h"
#include "common_widgets/tarlo_haptics.h"
#include "database/database_repair_controller.h"
#include "database/tarlo_database.h"
#include "features/search/presentation/search_screen_view_model.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/session_transition.h"
#include "features/server/data/secure_credential_store.h"
#include "app/root/desktop_global_keys.h"
#include "providers/app_settings_cell.h"
#include "providers/appearance_cells.h"
#include "providers/session_gate_cells.h"
#include "routing/app_notice_scope.h"
#include "routing/app_router.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/app_shell_state.h"
#include "routing/desktop_shortcut_bindings.h"
#include "routing/desktop_window_controller.h"
#include "routing/nav_service.h"
#include "routing/navigation_history.h"
#include "routing/view_scopes.h"
#include "theme/color_adjustment.h"
#include "theme/color_scheme.h"
#include "theme/dynamic_accent_cells.h"
#include "theme/dynamic_accent_color_cache.h"
#include "theme/dynamic_accent_sources.h"
#include "theme/platform_motion_preference.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>

namespace tarlo {

bool platformPaletteIsDark()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

void TarloAppState::showDiskFullNotice()
{
    if (shellState()) {
        showAppNotice(shellState()->notices(), QStringLiteral("Tarlo could not save changes: the disk is full."),
                      AppNoticeLevel::error);
    }
}

TarloAppState::TarloAppState(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
{
    // The repair application's own theme: white seed and defaults, light or
    // dark as the system is.
    themeTransition_ = new ThemeTransition(this);
    connect(themeTransition_, &ThemeTransition::shownChanged, this, &TarloAppState::shownThemeChanged);
    updateRepairTheme();
    connect(&deps_.appearance.platformBrightnessDark(), &StateCell::changed, this, &TarloAppState::updateRepairTheme);

    damage_ = std::make_unique<DatabaseDamageNotifier>(&deps_.database);
    connect(damage_.get(), &DatabaseDamageNotifier::changed, this, &TarloAppState::updateRepairMode);
    if (inputs_.repair) {
        connect(inputs_.repair, &DatabaseRepairController::statusChanged, this, &TarloAppState::updateRepairMode);
    }
    updateRepairMode();
    presentationLabel_ = presentationLabel();
    // A save refused for want of space is told, whatever wrote it: the
    // setting or state it carried would otherwise be lost in silence.
    connect(&deps_.database.diskFullNotifier(), &DiskFullNotifier::diskFull, this,
            &TarloAppState::showDiskFullNotice);
    if (inputs_.window) {
        connect(inputs_.window, &DesktopWindowController::diskFull, this, &TarloAppState::showDiskFullNotice);
        connect(inputs_.window, &DesktopWindowController::changed, this, [this] {
            const QString label = presentationLabel();
            if (label != presentationLabel_) {
                presentationLabel_ = label;
                emit presentationChanged();
            }
        });
    }
    repairScreen_ = std::make_unique<DatabaseRepairScreenState>(
        DatabaseRepairScreenState::Inputs{.database = &deps_.database, .damage = damage_.get(), .repair = inputs_.repair});

    playbackIndicators_ = std::make_unique<PlaybackIndicatorSource>(deps_.playerState);

    coverArtImages_ = makeCoverArtImageHub(deps_.coverArtImages);
    albumCards_ = std::make_unique<AlbumCardHub>(deps_.albumCards);
    albumCards_->followAppearance(deps_.appearance);
    // Accent seeds read their artwork through the cover views' client, cache and policy.
    motion_ = std::make_unique<PlatformMotionPreference>();
    connect(motion_.get(), &PlatformMotionPreference::reduceMotionChanged, this, &TarloAppState::reduceMotionChanged);
    accent_ = std::make_unique<DynamicAccentCells>(std::make_shared<DynamicAccentColorCache>(artworkSeedLoad(
        inputs_.artworkBytes ? inputs_.artworkBytes : artworkBytesLoad(coverArtImages_->services()))));
    connect(accent_.get(), &DynamicAccentCells::effectiveSeedChanged, this, &TarloAppState::updateTheme);
    // The seeds' artwork comes through the signed-in client and its cover cache.
    connect(coverArtImages_.get(), &CoverArtImageHub::sessionChanged, accent_.get(),
            &DynamicAccentCells::artworkSourcesChanged);
    // A sign-out's last steps: the next session's artwork comes from another
    // server (the same cover id may name other art there).
    connect(&deps_.sessionTransitions, &SessionTransitionController::changed, accent_.get(),
            [this](SessionTransition transition) {
                if (transition == SessionTransition::finishing) {
                    accent_->cache().clear();
                }
            });
    // The blurred artwork of the now-playing backdrops reads the same artwork.
    artworkCache_ = std::make_shared<NowPlayingArtworkCache>();
    // Its covers come as the image sources the cover views chose (with the cover's revision).
    NowPlayingArtworkImage::setServices(
        inputs_.artworkBytes ? inputs_.artworkBytes : imageSourceBytesLoad(coverArtImages_.get()), artworkCache_);

    AppearanceCells& looks = deps_.appearance;
    auto follow = [this](StateCell& cell) { connect(&cell, &StateCell::changed, this, &TarloAppState::updateTheme); };
    follow(looks.themeMode());
    follow(looks.autoThemeSource());
    follow(looks.effectiveDark());
    follow(looks.oledForAuto());
    follow(looks.effectiveColorStyle());
    follow(looks.effectiveColorTuning());
    follow(looks.flatSurfaces());
    follow(looks.flatAreas());
    follow(looks.density());
    follow(looks.keepTitleVersionVisible());
    follow(looks.dynamicAlbumColorEnabled());
    follow(looks.colorSchemeSeed());
    follow(looks.platformBrightnessDark());
    follow(deps_.appSettings); // the corner style
    updateTheme();
    // Kept for the life of the process: Auto applies its Looks from here on.
    deps_.followAutoLooks();
    // The haptics gate follows the stored preferences once they are read.
    auto updateHaptics = [this] {
        if (deps_.appSettings.hasModel()) {
            TarloHaptics::setPrefs(deps_.appSettings.model().haptics());
        }
    };
    connect(&deps_.appSettings, &StateCell::changed, this, updateHaptics);
    updateHaptics();
    // After the first theme: the playing artwork moves the seed from here on.
    accentSources_ = std::make_unique<DynamicAccentSources>(deps_.accentSources, *accent_);

    connect(&deps_.appLocale, &StateCell::changed, this, &TarloAppState::updateLocale);
    updateLocale();

    router_ = std::make_unique<AppRouter>(SessionRedirectInputs{});
    routerView_ = std::make_unique<RouterViewModel>(*router_);
    overlays_ = std::make_unique<PlayerOverlayStack>();
    requests_ = std::make_unique<ShellRequests>();
    nav_ = std::make_unique<NavService>(navContext());
    const QPointer<TarloAppState> self(this);
    // Leaving the shell ends its listeners now, not when the view's item
    // is finally deleted.
    connect(routerView_.get(), &RouterViewModel::changed, this, [this] {
        if (!routerView_->inShell() && shell_) {
            delete shell_.data();
        }
    });
    // The notifier listens to the router itself; a second connection would
    // run every change twice.
    history_ = std::make_unique<NavigationHistoryNotifier>(router_.get(), [this] {
        // The dialogs and menus of the page being left close first (a
        // question answers no), then the player overlays.
        if (shell_) {
            shell_->dismissPopupsForNavigation();
        }
        overlays_->clear();
        emit historyStepStarting();
    });
    shortcutStorage_ = std::make_unique<ShortcutBindingsStorage>(deps_.secureStorage);
    shortcuts_ = std::make_unique<DesktopShortcutBindingsNotifier>(*shortcutStorage_);

    SessionGateCells& gates = deps_.sessionGates;
    auto refresh = [this] { refreshRedirects(std::nullopt); };
    connect(&gates.cacheSystemUpgradeRequired(), &StateCell::changed, this, refresh);
    connect(&gates.onboardingRequired(), &StateCell::changed, this, refresh);
    connect(&deps_.serverConfig, &ServerConfigNotifier::changed, this, &TarloAppState::updateSession);
    connect(&gates.initialSyncRequired(), &StateCell::changed, this, &TarloAppState::updateSession);
    updateSession();

    ServerConfigNotifier* config = &deps_.serverConfig;
    overlay_ = std::make_unique<AppBootstrapOverlayState>(AppBootstrapOverlayState::Inputs{
        .bootstrap = inputs_.bootstrap,
        .serverConfigLoaded = [config] { return config->isLoaded(); },
        .serverConfigPresent = [config] { return config->model().has_value(); },
        .actions = inputs_.recovery,
        .options = {.onReady = inputs_.options.onReady},
        .slowStartDelay = inputs_.slowStartDelay,
    });
    connect(config, &ServerConfigNotifier::changed, overlay_.get(), &AppBootstrapOverlayState::refresh);
    connect(this, &TarloAppState::sessionPhaseChanged, this, &TarloAppState::updateRouteContent);
    connect(overlay_.get(), &AppBootstrapOverlayState::changed, this, &TarloAppState::updateRouteContent);
    // Redirect inputs set on the router itself count too.
    connect(routerView_.get(), &RouterViewModel::changed, this, &TarloAppState::updateRouteContent);
    updateRouteContent();
    // Connected before any view binds to the same signals: the session's
    // services are up before the shell's first frame reads them.
    connect(this, &TarloAppState::sessionPhaseChanged, this, &TarloAppState::followSession);
    connect(this, &TarloAppState::routeContentMountedChanged, this, &TarloAppState::followSession);
    connect(routerView_.get(), &RouterViewModel::changed, this, &TarloAppState::followSession);
    followSession();

    // The platform's brightness: Qt 6.4 has no colour-scheme hint, so the
    // platform palette's window colour tells light from dark.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::paletteChanged, this,
                [this] { platformBrightnessChanged(platformPaletteIsDark()); });
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) {
                applicationResumed(platformPaletteIsDark());
            }
        });
    }

    for (QObject* object : {static_cast<QObject*>(routerView_.get()), static_cast<QObject*>(history_.get()),
                            static_cast<QObject*>(overlay_.get()),
                            static_cast<QObject*>(repairScreen_.get())}) {
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    }
}

namespace {

// The engine property that holds the state its views read as AppState.
constexpr char kAppStateProperty[] = "tarloAppState";

} // namespace

void TarloAppState::install(QQmlEngine& engine)
{
    engine.setProperty(kAppStateProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

TarloAppState* TarloAppState::create(QQmlEngine* engine, QJSEngine*)
{
    auto* state = engine ? qobject_cast<TarloAppState*>(engine->property(kAppStateProperty).value<QObject*>()) : nullptr;
    if (state) {
        QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    }
    return state;
}

TarloAppState::~TarloAppState()
{
    // A shell still standing reads the cells that go with this state.
    delete shell_.data();
    NowPlayingArtworkImage::setServices({}, nullptr);
    artworkCache_->dispose();
}

QString TarloAppState::presentationLabel() const
{
    return desktopPresentationLabel(inputs_.window ? inputs_.window->mode() : DesktopWindowMode::desktop);
}

void TarloAppState::updateRepairMode()
{
    const bool repairing = inputs_.repair && inputs_.repair->status() == DatabaseRepairStatus::repairing;
    const bool mode = damage_->value().has_value() || repairing;
    if (mode != repairMode_) {
        repairMode_ = mode;
        emit repairModeChanged();
    }
}

void TarloAppState::updateTheme()
{
    AppearanceCells& looks = deps_.appearance;
    accent_->setEnabled(looks.dynamicAlbumColorEnabled().value());
    accent_->setUserSeed(looks.colorSchemeSeed().value());

    ThemeSelectionInputs selectionInputs;
    selectionInputs.themeMode = looks.themeMode().value();
    selectionInputs.autoThemeSource = looks.autoThemeSource().value();
    selectionInputs.effectiveDark = looks.effectiveDark().value();
    selectionInputs.oledForAuto = looks.oledForAuto().value();
    selectionInputs.platformDark = looks.platformBrightnessDark().value();
    const ThemeSelection selection = selectTheme(selectionInputs);

    ThemeCacheKey key;
    key.seed = colorFromSeedValue(accent_->effectiveSeed());
    key.dark = selection.dark;
    key.oled = selection.oled;
    key.style = looks.effectiveColorStyle().value();
    key.flatSurfaces = looks.flatSurfaces().value();
    key.flatAreas = looks.flatAreas().value();
    key.corners = deps_.appSettings.model().cornerStyle();
    key.adjustment = ColorAdjustment::fromTuning(looks.effectiveColorTuning().value(), selection.dark);

    const int animation = tarlo::themeAnimationMs(key.style, looks.dynamicAlbumColorEnabled().value());
    const int density = int(looks.density().value());
    const bool keepTitle = looks.keepTitleVersionVisible().value();
    if (theme_ && key == key_ && animation == animationMs_ && density == density_ && keepTitle == keepTitleVersion_) {
        return;
    }
    if (!theme_ || !(key == key_)) {
        key_ = key;
        ThemeData* previous = theme_;
        theme_ = new ThemeData(cache_.themeFor(key), this);
        // The first theme shows at once; later ones animate from what is shown.
        themeTransition_->moveTo(theme_, previous && !reduceMotion() ? animation : 0);
        if (previous) {
            previous->deleteLater(); // bindings still holding it let go on the next turn
        }
    }
    animationMs_ = animation;
    density_ = density;
    keepTitleVersion_ = keepTitle;
    emit themeChanged();
}

void TarloAppState::updateSession()
{
    setPhase(deps_.sessionGates.sessionRoutePhase());
}

void TarloAppState::setPhase(SessionRoutePhase phase)
{
    const bool phaseChanged = !phaseKnown_ || router_->redirectInputs().phase != phase;
    phaseKnown_ = true;
    if (phaseChanged) {
        history_->onSessionPhaseChanged(phase);
    }
    refreshRedirects(phase);
}

void TarloAppState::refreshRedirects(std::optional<SessionRoutePhase> phase)
{
    // One refresh merges the session phase with the two gate checks, so the
    // router never redirects on a mix of old and new answers.
    SessionGateCells& gates = deps_.sessionGates;
    SessionRedirectInputs inputs = router_->redirectInputs();
    const SessionRedirectInputs before = inputs;
    if (phase) {
        inputs.phase = *phase;
    }
    inputs.cacheUpgradeRequired = gates.cacheSystemUpgradeRequired().value();
    inputs.onboardingRequired = gates.onboardingRequired().value();
    if (inputs.phase == before.phase && inputs.cacheUpgradeRequired == before.cacheUpgradeRequired
        && inputs.onboardingRequired == before.onboardingRequired) {
        return;
    }
    router_->setRedirectInputs(inputs);
    if (inputs.phase != before.phase) {
        emit sessionPhaseChanged();
    }
}

void TarloAppState::followSession()
{
    // A session begins where the shell first shows (signed in, past the
    // first sync and the onboarding) and ends with the sign-out; pages
    // outside the shell in between (a rebuild, an onboarding review) leave
    // it running.
    if (sessionPhase() == SessionRoutePhase::unauthenticated) {
        deps_.stopSessionServices();
    } else if (routeContentMounted_ && routerView_->inShell()) {
        deps_.startSessionServices();
    }
}

void TarloAppState::updateRouteContent()
{
    if (routeContentMounted_) {
        return;
    }
    const bool covered = overlay_->shown() && !overlay_->finishing();
    if (covered && sessionPhase() == SessionRoutePhase::loading) {
        return;
    }
    routeContentMounted_ = true;
    emit routeContentMountedChanged();
}

void TarloAppState::updateRepairTheme()
{
    const bool dark = deps_.appearance.platformBrightnessDark().value();
    if (repairTheme_ && repairThemeDark_ == dark) {
        return;
    }
    QPointer<ThemeData> previous = repairTheme_;
    repairThemeDark_ = dark;
    repairTheme_ = new ThemeData(
        std::make_shared<const TarloTheme>(dark ? buildDarkTheme(argb::kWhite) : buildLightTheme(argb::kWhite)), this);
    emit themeChanged();
    if (previous) {
        previous->deleteLater();
    }
}

void TarloAppState::platformBrightnessChanged(bool dark)
{
    deps_.appearance.platformBrightnessChanged(dark);
}

void TarloAppState::applicationResumed(bool dark)
{
    deps_.appearance.applicationResumed(dark);
}

void TarloAppState::updateLocale()
{
    // Spaces only, or nothing: the platform's locale applies.
    const QString language = appLocaleLanguage(deps_.appLocale.value()).value_or(QString());
    if (language == localeLanguage_) {
        return;
    }
    localeLanguage_ = language;
    QLocale::setDefault(language.isEmpty() ? QLocale::system() : QLocale(language));
}

bool TarloAppState::openDirectoryInFileManager(const QString& path) const
{
    return tarlo::openDirectoryInFileManager(path);
}

void TarloAppState::pointerPressed(int buttons)
{
    if (repairMode_) {
        return; // the repair screen cannot be left
    }
    if (const std::optional<bool> forward = historyStepForPointerButtons(Qt::MouseButtons(buttons))) {
        if (!*forward && rebuildScreen_ && !rebuildScreen_->state()->back()) {
            return; // the rebuild screen cannot be left by a step back
        }
        stepHistory(*forward);
    }
}

void TarloAppState::stepHistory(bool forward)
{
    if (repairMode_) {
        return;
    }
    stepNavigationHistory(inputs_.window, *history_, forward);
}

void TarloAppState::searchPageOpened(SearchScreenViewModel* page)
{
    liveSearch_ = page;
    if (pendingSearch_) {
        page->openWith(pendingSearch_->second, pendingSearch_->first);
        pendingSearch_.reset();
    }
}

void TarloAppState::rebuildScreenShown(RequiredLibraryRebuildScreenController* screen)
{
    rebuildScreen_ = screen;
}

TypeToFilter* TarloAppState::makeTypeFilter(const QString& path)
{
    AppRouter* router = router_.get();
    const auto currentPath = [router] { return AppLocation::parse(router->location()).path; };
    TypeFilterHostHooks hooks{
        .onStage = [currentPath] { return currentPath().startsWith(QLatin1String("/library")); },
        .canHandleKeys = [currentPath, path] { return currentPath() == path; },
    };
    auto* filter = new TypeToFilter(typeFilterOwners_.get(), std::move(hooks),
                                    inputs_.pageTimers ? inputs_.pageTimers : systemReachabilityTimerSource());
    filter->attachKeyboard(keyboardDispatcher());
    return filter;
}

std::function<QCoro::Task<bool>(QString, QString, QString)> TarloAppState::settingsConfirmation()
{
    return [self = QPointer<TarloAppState>(this)](QString title, QString message,
                                                  QString confirmLabel) -> QCoro::Task<bool> {
        if (!self || !self->shell_) {
            co_return false;
        }
        co_return co_await self->shell_->confirm(std::move(title), std::move(message), std::move(confirmLabel));
    };
}

bool TarloAppState::reduceMotion() const
{
    return motion_ && motion_->reduceMotion();
}

NavContext TarloAppState::navContext()
{
    QPointer<TarloAppState> self(this);
    return NavContext{
        .router = router_.get(),
        .window = inputs_.window,
        .overlays = overlays_.get(),
        // Dialogs and menus belong to the shell's window; none are open without it.
        .dismissPopups =
            [self] {
                if (self && self->shell_) {
                    self->shell_->dismissPopupsForNavigation();
                }
            },
        .clearBackPress =
            [self] {
                if (self) {
                    self->requests_->clearBackToExitStamp();
                }
            },
        // The search page takes the query and filter a navigation names:
        // through the shell's search request, which the open page follows
        // and the next one made reads; without a shell, the page at once or
        // the next one made.
        .setSearch =
            [self](std::optional<SearchResultType> filter, const QString& query) {
                if (!self) {
                    return;
                }
                if (AppShellState* shell = self->shell_.data(); shell && shell->search()) {
                    shell->search()->setFilter(filter);
                    shell->search()->setQuery(query);
                }
                // An open page takes it even when the request held it already.
                if (self->liveSearch_) {
                    self->liveSearch_->openWith(query, filter);
                } else if (!self->shell_) {
                    self->pendingSearch_ = std::make_pair(filter, query);
                }
            },
        .recordRecentSearch = deps_.recordRecentSearch,
        .setLibrarySection = deps_.setLibrarySection,
        .showEqualizerDialog =
            [self] {
                if (self && self->shell_) {
                    self->shell_->showMiniPlayerEqualizer();
                }
            },
    };
}

void TarloAppState::shellMounted(AppShellState* shell)
{
    shell_ = shell;
    shortcuts_->ensureHydrationStarted();
}

KeyboardDispatcher* TarloAppState::keyboardDispatcher() const
{
    return keyboard_ ? &keyboard_->keys().dispatcher() : nullptr;
}

void registerRootTypes()
{
    // The app's controls style (its ToolTip is the app's bubble, the rest is
    // Basic), chosen once, before any QML imports the controls.
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("TarloStyle"));
        return true;
    }();
    (void)styled;
    // Written by qmltyperegistrar from the types' declarations; calling it
    // also keeps the registration in the link.
    qml_register_types_Tarlo();
}

} // namespace tarlo
