#include "app/startup/tarlo_startup.h"

#include "app/wiring/tarlo_ui.h"
#include "app/root/tarlo_app_state.h"
#include "app/root/tarlo_window.h"
#include "app/startup/data_folder_screen_state.h"
#include "app/startup/library_log_forwarding.h"
#include "app/startup/license_registry.h"
#include "app/startup/startup_cleanup.h"
#include "audio/mpv_backend/mpv_audio_backend.h"
#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/completer.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "common/lifetime_guard.h"
#include "common/on_worker.h"
#include "common/saved_file.h"
#include "common/task_timeout.h"
#include "common/termination_signals.h"
#include "database/daos/library_dao.h"
#include "database/schema/schema_exceptions.h"
#include "database/tarlo_database.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "routing/desktop_window_adapters.h"
#include "routing/desktop_window_controller.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/app_settings_cell.h"
#include "providers/diagnostics_cells.h"
#include "providers/download_cells.h"
#include "providers/library_sync_cells.h"
#include "routing/app_router.h"
#include "routing/app_routes.h"
#include "theme/color_style_data.h"
#include "theme/tarlo_theme.h"
#include "theme/theme_object.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

namespace tarlo {
namespace {

// Past this the window shows with the settings' defaults.
constexpr std::chrono::milliseconds kSettingsFirstRead{5000};

// The one lifecycle listener of the process; a later start-up replaces it.
QPointer<QObject> lifecycleListener;

QString orDefault(const QString& value, const QString& fallback)
{
    return value.isEmpty() ? fallback : value;
}

} // namespace

StartupOutcome lifecycleOutcomeOf(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return StartupOutcome::resumed;
    case Qt::ApplicationInactive:
        return StartupOutcome::inactive;
    case Qt::ApplicationHidden:
        return StartupOutcome::hidden;
    case Qt::ApplicationSuspended:
        return StartupOutcome::paused;
    }
    return StartupOutcome::detached;
}

int tarloBackgroundSyncEntrypoint()
{
    return runWithRedactedPrint([] {
        AppLogger::info(QStringLiteral("Background sync runs inside the desktop application on this platform."));
        return 0;
    });
}

TarloStartup::TarloStartup()
    : TarloStartup(Options{})
{
}

TarloStartup::TarloStartup(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
    options_.executablePath = orDefault(options_.executablePath, QCoreApplication::applicationFilePath());
    options_.temporaryDirectory = orDefault(options_.temporaryDirectory, QDir::tempPath());
    options_.supportDirectory = orDefault(options_.supportDirectory, applicationSupportDirectory());
    if (!options_.processClock.isValid()) {
        options_.processClock.start();
    }
}

TarloStartup::~TarloStartup()
{
    maintenanceCancel_.cancel();
}

QQuickWindow* TarloStartup::window() const
{
    return window_.data();
}

void TarloStartup::start()
{
    if (started_) {
        return;
    }
    started_ = true;
    auto body = [](TarloStartup* self) -> QCoro::Task<void> {
        try {
            co_await self->runSequence();
        } catch (...) {
            self->failure_ = std::current_exception();
        }
        self->sequenceDone_.complete();
        if (self->failure_) {
            emit self->failed();
        }
    };
    // The object outlives the sequence: shutdown() waits for its end.
    launchDetached(body(this), QStringLiteral("Start-up"));
}

void TarloStartup::requestStop()
{
    stopRequested_ = true;
    maintenanceCancel_.cancel();
    // Whatever waits for playback gets its answer.
    audioLibraryLoadStart_.complete();
    if (dataFolderDecision_) {
        dataFolderDecision_->complete(false);
    }
}

QCoro::Task<void> TarloStartup::runSequence()
{
    const auto stopping = [this] { return stopRequested_ || terminationRequested(); };

    notePhase("sequence start");
    forwardLibraryLogRecords();
    registerLicenses();
    AppLogger::startupEvent(StartupEvent::processStart, {.outcome = StartupOutcome::cold});
    // Title, TLS checks and libmpv; a missing library is logged and start-up goes on.
    initializeDesktopAudioBackend(audioLibraryLoadStart_);
    QTimer::singleShot(kAudioLibraryLatest, this, [this] { audioLibraryLoadStart_.complete(); });
    startCleanUp();
    // The font database (fontconfig's set-up and font list) fills on a pool
    // thread while the database opens; the first text laid out waits for it
    // instead of filling it on the UI thread.
    if (qGuiApp) {
        QThreadPool::globalInstance()->start([] { QFontDatabase::families(); });
    }
    // The root view's QML is compiled into the program, so nothing is written
    // to Qt's QML cache and a full disk does not matter here: its imports load
    // on the engine's loader thread while the purge and the database run.
    rootEngine_ = precompileRootView();
    recordQmlWarnings(*rootEngine_);
    notePhase("root view compile started");
    if (AppLogger::consoleEnabled()) {
        if (auto* compiling = rootEngine_->findChild<QQmlComponent*>()) {
            connect(compiling, &QQmlComponent::statusChanged, this, [this](QQmlComponent::Status status) {
                if (status != QQmlComponent::Loading) {
                    notePhase("root view compiled");
                }
            });
        }
    }

    co_await purgeLegacyCaches();
    notePhase("legacy purge");
    if (stopping()) {
        co_return;
    }
    for (;;) {
        co_await openDatabase();
        if (stopping()) {
            co_return;
        }
        if (!dataFolderProblem_) {
            break;
        }
        if (!co_await waitForDataFolderDecision()) {
            co_return;
        }
    }
    notePhase("database open");
    closeDataFolderScreen();
    if (newerDatabaseVersion_) {
        showNewerDatabaseNotice();
        co_return;
    }

    TarloWindow::Options windowOptions;
    windowOptions.stateFile = QDir(options_.supportDirectory).filePath(QStringLiteral("window_state.json"));
    // Read when the root view first shows the window, after the graph's
    // first settings read.
    windowOptions.readFocusPlayerSetting = [this] {
        const AppSettingsCell& settings = graph_->appSettings();
        if (!settings.hasModel() && settings.error()) {
            std::rethrow_exception(settings.error());
        }
        return settings.model().desktopFocusPlayerModeEnabled();
    };
    appWindow_ = std::make_unique<TarloWindow>(std::move(windowOptions));

    AppGraphOverrides overrides = options_.overrides;
    overrides.database = database_;
    if (!overrides.coverColourTint) {
        overrides.coverColourTint = coverColourCaptionTint;
    }
    if (!overrides.windowController) {
        overrides.windowController = appWindow_->controller();
    }
    graph_ = std::make_unique<AppGraph>(std::move(overrides));
    // The graph's background work starts with it: the download service's
    // recovery of interrupted downloads runs now, not when a screen first
    // asks, and the library sync's start-up sync with it.
    graph_->startBackgroundServices();
    graph_->audioBootstrap().ensureStarted();
    notePhase("graph");
    // The library sync follows the window's lifecycle from its first change;
    // until then it counts as in the foreground.
    AppGraph* graph = graph_.get();
    if (qGuiApp) {
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, graph,
                         [graph](Qt::ApplicationState state) { graph->librarySync().applicationStateChanged(state); });
    }
    startLifecycleRecording();
    // The window's first show reads the settings: their first read (or its
    // failure) comes first.
    AppSettingsCell& settings = graph->appSettings();
    if (!settings.hasModel() && !settings.error()) {
        Completer<Unit> firstRead;
        const QMetaObject::Connection told = connect(&settings, &StateCell::changed, this, [&settings, firstRead] {
            if (settings.hasModel() || settings.error()) {
                firstRead.complete(Unit{});
            }
        });
        QTimer::singleShot(kSettingsFirstRead, this, [firstRead] { firstRead.complete(Unit{}); });
        co_await firstRead.wait();
        disconnect(told);
    }
    if (stopping()) {
        co_return;
    }
    startUi();
}

void TarloStartup::startCleanUp()
{
    const QString executable = options_.executablePath;
    const QString temporary = options_.temporaryDirectory;
    auto work = [executable, temporary] {
        cleanUpLeftovers(executable, temporary);
        return true;
    };
    auto quietly = [](QCoro::Task<bool> task) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            // Whatever stayed is tried again at the next start.
        }
    };
    cleanUpDone_ = share(quietly(onWorker(std::move(work))));
}

QCoro::Task<void> TarloStartup::purgeLegacyCaches()
{
    const QString support = options_.supportDirectory;
    const QString temporary = options_.temporaryDirectory;
    auto work = [support, temporary] {
        purgeLegacyCoverArtCaches(support, temporary);
        return true;
    };
    // Only a file error lets the start go on (no marker: it runs again next
    // time); a data folder that cannot be used is told about by its own
    // screen. Any other error ends the start-up.
    try {
        co_await onWorker(std::move(work));
    } catch (const FileSystemException&) {
        AppLogger::warning(
            QStringLiteral("Legacy cover cache cleanup failed: %1.").arg(typeNameOf(std::current_exception())));
    }
}

QCoro::Task<void> TarloStartup::openDatabase()
{
    if (!database_) {
        if (options_.overrides.database) {
            database_ = options_.overrides.database;
        } else {
            ownDatabase_ = std::make_unique<TarloDatabase>();
            database_ = ownDatabase_.get();
        }
    }
    dataFolderProblem_.reset();
    // The folder the database lives in must take writes before anything is
    // opened there: a folder that cannot is named with its fault.
    QString folder;
    try {
        folder = QFileInfo(co_await database_->databaseFile()).absolutePath();
    } catch (const DataFolderUnusableException& e) {
        reportDataFolderProblem(e.problem());
        co_return;
    } catch (...) {
        // The open below meets the same failure and logs it.
    }
    if (!folder.isEmpty()) {
        if (const std::optional<DataFolderProblem> problem = co_await checkDatabaseFolder(folder)) {
            reportDataFolderProblem(*problem);
            co_return;
        }
    }
    // Opened (created or upgraded) before anything reads it, so that a file
    // this release must not touch is known before the first screen.
    std::exception_ptr failure;
    try {
        co_await database_->ensureOpenedForCleanup();
    } catch (const SchemaFromNewerReleaseException& e) {
        newerDatabaseVersion_ = e.storedVersion();
        AppLogger::warning(QStringLiteral("Database open refused: ") + redactCredentials(QString::fromUtf8(e.what())));
    } catch (const DataFolderUnusableException& e) {
        reportDataFolderProblem(e.problem());
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        co_return;
    }
    // A folder that filled up or turned read-only since the check.
    if (!folder.isEmpty()) {
        if (const std::optional<DataFolderProblem> problem = co_await checkDatabaseFolder(folder)) {
            reportDataFolderProblem(*problem);
            co_return;
        }
    }
    // Damage shows the repair screen; other failures show in the cells.
    AppLogger::warning(QStringLiteral("Database open failed: ") + typeNameOf(failure));
}

QCoro::Task<std::optional<DataFolderProblem>> TarloStartup::checkDatabaseFolder(QString folder)
{
    auto check = [folder = std::move(folder)] { return checkDataFolder(folder); };
    try {
        co_return co_await onWorker(std::move(check));
    } catch (...) {
        co_return std::nullopt; // the open tells
    }
}

void TarloStartup::reportDataFolderProblem(const DataFolderProblem& problem)
{
    dataFolderProblem_ = problem;
    AppLogger::warning(QStringLiteral("Data folder unusable: ") + dataFolderProblemReason(problem));
}

QCoro::Task<bool> TarloStartup::waitForDataFolderDecision()
{
    if (!dataFolderState_) {
        dataFolderState_ = std::make_unique<DataFolderScreenState>(*dataFolderProblem_);
        connect(dataFolderState_.get(), &DataFolderScreenState::retryRequested, this, [this] {
            if (dataFolderDecision_) {
                dataFolderDecision_->complete(true);
            }
        });
        connect(dataFolderState_.get(), &DataFolderScreenState::quitRequested, this, [this] {
            if (dataFolderDecision_) {
                dataFolderDecision_->complete(false);
            }
            emit quitRequested();
        });
        // On a full disk Qt 6.4 keeps a cut-off compiled QML file in its cache
        // and crashes loading it back: the screen compiles in memory only.
        if (dataFolderProblem_->fault == DataFolderFault::full && !qEnvironmentVariableIsSet("QML_DISABLE_DISK_CACHE")) {
            qputenv("QML_DISABLE_DISK_CACHE", "1");
            qmlDiskCacheDisabled_ = true;
        }
        dataFolderEngine_ = std::make_unique<QQmlApplicationEngine>();
        recordQmlWarnings(*dataFolderEngine_);
        dataFolderEngine_->setInitialProperties({{QStringLiteral("dataFolder"), QVariant::fromValue(dataFolderState_.get())},
                                                 {QStringLiteral("theme"), QVariant::fromValue(startupTheme())}});
        dataFolderEngine_->load(QUrl(QStringLiteral("qrc:/tarlo/qml/DataFolderProblemScreen.qml")));
        if (dataFolderEngine_->rootObjects().isEmpty()) {
            throw std::runtime_error("The data folder screen did not load.");
        }
        window_ = qobject_cast<QQuickWindow*>(dataFolderEngine_->rootObjects().constFirst());
        if (window_) {
            // Where and as large as the application's window will open.
            QuickWindowAdapter adapter(window_);
            ScreenDisplayAdapter displays;
            DesktopWindowController::Options placing;
            placing.stateFile = QDir(options_.supportDirectory).filePath(QStringLiteral("window_state.json"));
            placing.displays = &displays;
            DesktopWindowController(std::move(placing)).placeAsDesktopView(adapter);
            watchFirstFrames(window_);
            window_->show();
        }
    } else {
        dataFolderState_->setProblem(*dataFolderProblem_);
    }
    if (stopRequested_ || terminationRequested()) {
        co_return false;
    }
    const Completer<bool> decision;
    dataFolderDecision_ = decision;
    const bool retry = co_await decision.wait();
    dataFolderDecision_.reset();
    co_return retry && !stopRequested_ && !terminationRequested();
}

void TarloStartup::closeDataFolderScreen()
{
    if (!dataFolderEngine_) {
        return;
    }
    window_.clear();
    dataFolderEngine_.reset();
    dataFolderState_.reset();
    if (std::exchange(qmlDiskCacheDisabled_, false)) {
        qunsetenv("QML_DISABLE_DISK_CACHE");
    }
    // The application's own first screen is the one that counts.
    firstFrameSeen_ = false;
    firstScreenSettled_ = false;
}

void TarloStartup::startLifecycleRecording()
{
    delete lifecycleListener.data();
    auto* listener = new QObject(QCoreApplication::instance());
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, listener, [](Qt::ApplicationState state) {
        AppLogger::startupEvent(StartupEvent::lifecycle, {.outcome = lifecycleOutcomeOf(state)});
    });
    lifecycleListener = listener;
}

void TarloStartup::startUi()
{
    // Transparent system bars have no meaning on a desktop window.
    AppLogger::info(QStringLiteral("Edge-to-edge mode enabled."));

    TarloAppState::Inputs inputs;
    AppGraph* graph = graph_.get();
    // What the overlay offers when playback is slow to start.
    inputs.recovery.retry = [graph]() -> QCoro::Task<void> { co_await graph->audioBootstrap().restart(); };
    TarloStartup* self = this;
    inputs.recovery.resetLibraryCacheAndRetry = [graph, self]() -> QCoro::Task<void> {
        co_await graph->audioBootstrap().stopPlaybackInitialization();
        if (self->ui_) {
            self->ui_->state().appRouter().go(requiredLibraryRebuildLocation(RequiredLibraryRebuildReason::playbackRecovery));
        }
    };
    inputs.recovery.signOut = [graph](bool clearLocalData) -> QCoro::Task<void> {
        co_await graph->signOutService().signOut(clearLocalData);
        co_await graph->serverConfigState().reload();
    };
    inputs.recovery.copyStartupDetails = []() -> QCoro::Task<void> {
        const QString details = co_await AppLogger::startupTimeline().exportText();
        QGuiApplication::clipboard()->setText(details);
    };
    inputs.recovery.reloadServerConfig = [graph]() -> QCoro::Task<void> { co_await graph->serverConfigState().reload(); };
    inputs.bootstrap = &graph->audioBootstrap();
    // A diagnostics harness learns when the application is ready.
    if (std::function<void()> ready = graph->diagnostics().appReadyCallback()) {
        inputs.options.onReady = std::move(ready);
    }
    const bool precompiled = rootEngine_ != nullptr;
    ui_ = std::make_unique<TarloUi>(*graph_, *appWindow_, std::move(inputs), std::move(rootEngine_));
    if (!precompiled) {
        recordQmlWarnings(ui_->engine());
    }
    notePhase("root view state");
    if (!ui_->start()) {
        throw std::runtime_error("The root view did not load.");
    }
    notePhase("root view");
    QQuickWindow* window = &appWindow_->window();
    window_ = window;
    // The first screen is the one after the splash: the repair screen, or a
    // route the session has decided on.
    TarloAppState* state = &ui_->state();
    const auto shown = [state] {
        return state->repairMode() || (!state->overlay()->shown() && state->sessionPhase() != SessionRoutePhase::loading);
    };
    QTimer* quiet = watchFirstFrames(window, shown);
    // A change that brings the first screen starts the quiet time again,
    // in case it draws no frame of its own.
    const auto again = [this, quiet] {
        if (firstFrameSeen_ && !firstScreenSettled_) {
            quiet->start();
        }
    };
    connect(state, &TarloAppState::sessionPhaseChanged, quiet, again);
    connect(state, &TarloAppState::repairModeChanged, quiet, again);
    connect(state->overlay(), &AppBootstrapOverlayState::changed, quiet, again);
    if (AppLogger::consoleEnabled()) {
        connect(state, &TarloAppState::routeContentMountedChanged, this, [this] { notePhase("route content mounted"); });
    }
    watchFirstScreenFrame(window, state);

    auto maintenance = [](TarloStartup* self) -> QCoro::Task<void> { co_await self->runDeferredDatabaseMaintenance(); };
    maintenanceDone_ = share(maintenance(this));
}

TarloAppState* TarloStartup::appState() const
{
    return ui_ ? &ui_->state() : nullptr;
}

ThemeData* TarloStartup::startupTheme()
{
    // The start-up's own screens are dark and show before any setting is read.
    if (!startupTheme_) {
        startupTheme_ = std::make_unique<ThemeData>(std::make_shared<const TarloTheme>(buildDarkTheme(argb::kWhite)));
    }
    return startupTheme_.get();
}

void TarloStartup::showNewerDatabaseNotice()
{
    engine_ = std::make_unique<QQmlApplicationEngine>();
    recordQmlWarnings(*engine_);
    engine_->setInitialProperties({{QStringLiteral("storedVersion"), QVariant::fromValue(*newerDatabaseVersion_)},
                                   {QStringLiteral("supportedVersion"), TarloDatabase::kSchemaVersion},
                                   {QStringLiteral("theme"), QVariant::fromValue(startupTheme())}});
    engine_->load(QUrl(QStringLiteral("qrc:/tarlo/qml/NewerDatabaseNotice.qml")));
    if (engine_->rootObjects().isEmpty()) {
        throw std::runtime_error("The notice about a newer database did not load.");
    }
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().constFirst());
    if (window_) {
        watchFirstFrames(window_);
    }
}

void TarloStartup::notePhase(const char* name) const
{
    if (AppLogger::consoleEnabled()) {
        AppLogger::debug(QStringLiteral("[STARTUP] %1 after %2 ms").arg(QLatin1String(name)).arg(options_.processClock.elapsed()));
    }
}

void TarloStartup::watchFirstScreenFrame(QQuickWindow* window, TarloAppState* state)
{
    // The sync reads the scene while the UI thread waits: a sync that saw
    // the route content (or the repair screen) puts the screen in the next
    // swapped frame.
    auto synced = std::make_shared<std::atomic<bool>>(false);
    auto sync = std::make_shared<QMetaObject::Connection>();
    *sync = connect(window, &QQuickWindow::afterSynchronizing, this, [state, synced, sync] {
        if (state->routeContentMounted() || state->repairMode()) {
            synced->store(true);
            QObject::disconnect(*sync);
        }
    }, Qt::DirectConnection);
    auto noted = std::make_shared<QMetaObject::Connection>();
    *noted = connect(window, &QQuickWindow::frameSwapped, this, [this, synced, noted] {
        if (synced->load()) {
            disconnect(*noted);
            notePhase("first screen frame");
            // Linking libmpv holds the dynamic loader's lock for a long while:
            // the QML types (and plugins) of the first screen load before it.
            audioLibraryLoadStart_.complete();
        }
    }, Qt::QueuedConnection);
}

QTimer* TarloStartup::watchFirstFrames(QQuickWindow* window, std::function<bool()> shown)
{
    // The application's window shows the splash first; the other windows
    // are their own first screen.
    const bool firstScreenAfterSplash = static_cast<bool>(shown);
    auto* quiet = new QTimer(window);
    quiet->setSingleShot(true);
    quiet->setInterval(kSettleQuietTime);
    auto* longest = new QTimer(window);
    longest->setSingleShot(true);
    longest->setInterval(kSettleLongest);
    const auto settled = [this, window, quiet, longest] {
        if (firstScreenSettled_) {
            return;
        }
        firstScreenSettled_ = true;
        quiet->stop();
        longest->stop();
        QObject::disconnect(window, &QQuickWindow::frameSwapped, quiet, nullptr);
        if (!options_.grabPath.isEmpty()) {
            const QImage grab = window->grabWindow();
            // Whole or not at all: whoever waits for the file reads it at once.
            QByteArray png;
            QBuffer buffer(&png);
            bool saved = !grab.isNull() && buffer.open(QIODevice::WriteOnly) && grab.save(&buffer, "PNG");
            if (saved) {
                try {
                    saveFileReplacing(options_.grabPath, png);
                } catch (const FileSystemException&) {
                    saved = false;
                }
            }
            if (saved) {
                AppLogger::info(QStringLiteral("Saved a grab of the first screen to ") + options_.grabPath);
            } else {
                AppLogger::warning(QStringLiteral("Could not save a grab of the first screen to ") + options_.grabPath);
            }
        }
        emit firstScreenSettled();
    };
    // Quiet frames alone are not enough: a loaded machine can pause drawing
    // while the splash still shows or the session is being read.
    connect(quiet, &QTimer::timeout, this, [settled, shown = std::move(shown)] {
        if (!shown || shown()) {
            settled();
        }
    });
    connect(longest, &QTimer::timeout, this, settled);
    // frameSwapped comes from the render thread on threaded loops; a call
    // still queued when the window goes is dropped with its timer.
    connect(
        window, &QQuickWindow::frameSwapped, quiet,
        [this, quiet, longest, firstScreenAfterSplash] {
            if (!firstFrameSeen_) {
                firstFrameSeen_ = true;
                AppLogger::info(QStringLiteral("First frame after %1 ms.").arg(options_.processClock.elapsed()));
                if (!firstScreenAfterSplash) {
                    audioLibraryLoadStart_.complete();
                }
                longest->start();
            }
            quiet->start();
        },
        Qt::QueuedConnection);
    return quiet;
}

bool TarloStartup::maintenanceMustWait() const
{
    if (!database_) {
        return false;
    }
    DatabaseDamageMonitor& damage = database_->damageMonitor();
    return damage.damage().has_value() || damage.isRepairing() || (ui_ && ui_->state().repairMode());
}

QCoro::Task<void> TarloStartup::runDeferredDatabaseMaintenance()
{
    const CancellationToken cancel = maintenanceCancel_;
    // Never during a damage or a repair: wait for the next turn instead.
    do {
        const bool waited = co_await sleepUnlessCancelled(options_.maintenanceDelay, cancel);
        if (!waited || cancel.isCancelled()) {
            co_return;
        }
    } while (maintenanceMustWait());

    TarloDatabase& database = *database_;
    try {
        auto pragmas = [](Connection& connection) {
            connection.execute(QStringLiteral("PRAGMA analysis_limit = 400"));
            connection.execute(QStringLiteral("PRAGMA optimize"));
        };
        co_await database.exclusive(pragmas);
        if (cancel.isCancelled() || maintenanceMustWait()) {
            co_return;
        }
        LibraryDao& dao = database.libraryDao();
        co_await dao.refreshSongSearchIndex();
        if (cancel.isCancelled() || maintenanceMustWait()) {
            co_return;
        }
        co_await dao.refreshAlbumArtistIndex();
        AppLogger::info(QStringLiteral("Deferred database maintenance finished."));
    } catch (...) {
        AppLogger::debug(QStringLiteral("Deferred database maintenance skipped: ") + errorText(std::current_exception()));
    }
}

QCoro::Task<void> TarloStartup::shutdown()
{
    requestStop();
    if (!started_) {
        sequenceDone_.complete();
    }
    co_await sequenceDone_.wait();
    if (maintenanceDone_) {
        co_await maintenanceDone_->wait();
    }
    if (cleanUpDone_) {
        co_await cleanUpDone_->wait();
    }
    if (ui_) {
        // Stops and starts of services the view asked for end before the graph goes.
        co_await ui_->settle();
    }
    AppLogger::debug(QStringLiteral("[STARTUP] shutdown: start-up work ended"));
    engine_.reset();
    rootEngine_.reset();
    dataFolderEngine_.reset();
    dataFolderState_.reset();
    // The view and its state go before the graph they read; the window last.
    ui_.reset();
    appWindow_.reset();
    // The graph outlives the database's close: reads it started may still
    // resume while the database drains, and must find their objects alive.
    if (graph_) {
        co_await graph_->dispose();
        AppLogger::debug(QStringLiteral("[STARTUP] shutdown: graph disposed"));
    }
    if (ownDatabase_) {
        co_await ownDatabase_->close();
        AppLogger::debug(QStringLiteral("[STARTUP] shutdown: database closed"));
    }
}

} // namespace tarlo
