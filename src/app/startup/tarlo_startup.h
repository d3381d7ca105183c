#pragma once

#include "common/application_support.h"
#include "common/cancellation_token.h"
#include "common/completer.h"
#include "common/startup_timeline.h"
#include "providers/app_graph.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QQmlApplicationEngine;
class QQmlEngine;
class QQuickWindow;
class QTimer;

namespace tarlo {

class DataFolderScreenState;
class TarloAppState;
class ThemeData;
class TarloDatabase;
class TarloUi;
class TarloWindow;

// The process's start-up: log forwarding, the licence entries, the
// cold-start event, the audio back end, the clean-up of update leftovers and
// the one-time legacy cache purge (both off the UI thread), the check of the
// data folder (a screen of its own tells what is wrong with it, until it can
// be used or the user quits), the database, the state graph, the
// playback bootstrap, lifecycle recording, then the root view, and a pass
// of database maintenance some time after. Runs as one task on the running
// event loop; a stop request (SIGTERM) ends it at its next step.
class TarloStartup : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kMaintenanceDelay{20'000};
    // The first screen counts as settled once no frame came for this long.
    static constexpr std::chrono::milliseconds kSettleQuietTime{750};
    static constexpr std::chrono::milliseconds kSettleLongest{8000};
    // libmpv links after the first screen's frame (threads started meanwhile
    // wait for it), or after this long when no such frame comes.
    static constexpr std::chrono::milliseconds kAudioLibraryLatest{1000};

    struct Options {
        // Empty: the running executable, the system's temporary directory,
        // the application support directory.
        QString executablePath;
        QString temporaryDirectory;
        QString supportDirectory;
        std::chrono::milliseconds maintenanceDelay = kMaintenanceDelay;
        // Objects the graph takes in place of its own (tests); the database
        // given here is used instead of the start-up's own.
        AppGraphOverrides overrides;
        // Where a grab of the settled first screen is saved; empty: none.
        QString grabPath;
        // Started when the process began, for the first-frame time.
        QElapsedTimer processClock;
    };

    TarloStartup();
    explicit TarloStartup(Options options, QObject* parent = nullptr);
    ~TarloStartup() override;

    // Starts the sequence on the event loop. Its failure (an error that
    // ends it) is kept and reported through failed().
    void start();
    // No further step starts; a running one finishes first.
    void requestStop();
    bool stopRequested() const { return stopRequested_; }
    // Stops, cancels the deferred maintenance, waits for the work still
    // running, then takes down the view, the graph and the database.
    QCoro::Task<void> shutdown();

    bool finished() const { return sequenceDone_.isCompleted(); }
    std::exception_ptr failure() const { return failure_; }
    // A database file of a newer release: its stored version.
    std::optional<qint64> newerDatabaseVersion() const { return newerDatabaseVersion_; }
    // What keeps the data folder from being used, while its screen shows.
    const std::optional<DataFolderProblem>& dataFolderProblem() const { return dataFolderProblem_; }
    DataFolderScreenState* dataFolderScreen() const { return dataFolderState_.get(); }

    AppGraph* graph() const { return graph_.get(); }
    TarloAppState* appState() const;
    QQmlApplicationEngine* engine() const { return engine_.get(); }
    QQuickWindow* window() const;

signals:
    void failed();
    void firstScreenSettled();
    // The user chose to quit from a screen shown in place of the application.
    void quitRequested();

private:
    QCoro::Task<void> runSequence();
    QCoro::Task<void> openDatabase();
    QCoro::Task<std::optional<DataFolderProblem>> checkDatabaseFolder(QString folder);
    void reportDataFolderProblem(const DataFolderProblem& problem);
    // Shows (or updates) the data folder screen; true when the user asked
    // to try again, false on quit or a stop.
    QCoro::Task<bool> waitForDataFolderDecision();
    void closeDataFolderScreen();
    QCoro::Task<void> purgeLegacyCaches();
    void startCleanUp();
    void startLifecycleRecording();
    void startUi();
    void showNewerDatabaseNotice();
    ThemeData* startupTheme();
    // Settles once frames have been quiet for a while and shown() holds (or
    // at the longest wait); returns the quiet timer.
    QTimer* watchFirstFrames(QQuickWindow* window, std::function<bool()> shown = {});
    bool maintenanceMustWait() const;
    // With the developer console on, logs how long after the process began
    // a step of the start ended; nothing otherwise.
    void notePhase(const char* name) const;
    // The first frame that draws the screen after the splash (sign-in, home,
    // another first route or the repair screen): its developer log step,
    // and libmpv's load starts.
    void watchFirstScreenFrame(QQuickWindow* window, TarloAppState* state);
    QCoro::Task<void> runDeferredDatabaseMaintenance();

    Options options_;
    bool started_ = false;
    bool stopRequested_ = false;
    std::exception_ptr failure_;
    std::optional<qint64> newerDatabaseVersion_;
    Completer<Unit> sequenceDone_;
    std::optional<Completer<Unit>> cleanUpDone_;
    std::optional<Completer<Unit>> maintenanceDone_;
    CancellationToken maintenanceCancel_;
    std::unique_ptr<TarloDatabase> ownDatabase_;
    TarloDatabase* database_ = nullptr;
    // Made before the graph, which is handed its controller.
    std::unique_ptr<TarloWindow> appWindow_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<TarloUi> ui_;
    // Compiles the root view while the database opens; the view's engine.
    std::unique_ptr<QQmlEngine> rootEngine_;
    // The notice about a newer database only.
    std::unique_ptr<QQmlApplicationEngine> engine_;
    std::optional<DataFolderProblem> dataFolderProblem_;
    std::unique_ptr<DataFolderScreenState> dataFolderState_;
    std::unique_ptr<QQmlApplicationEngine> dataFolderEngine_;
    std::optional<Completer<bool>> dataFolderDecision_;
    // The theme of the start-up's own screens, made when one shows.
    std::unique_ptr<ThemeData> startupTheme_;
    // Set for the data folder screen of a full disk.
    bool qmlDiskCacheDisabled_ = false;
    QPointer<QQuickWindow> window_;
    bool firstFrameSeen_ = false;
    bool firstScreenSettled_ = false;
    // Completed at the first screen's frame, the latest time or a stop.
    Completer<Unit> audioLibraryLoadStart_;
};

// The timeline's outcome for an application state.
StartupOutcome lifecycleOutcomeOf(Qt::ApplicationState state);

// The background-sync worker's entry: nothing on Linux calls it, so it does
// runs no worker here.
int tarloBackgroundSyncEntrypoint();

} // namespace tarlo
