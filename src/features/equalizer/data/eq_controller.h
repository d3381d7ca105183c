#pragma once

#include "common/completer.h"
#include "common/required_hook.h"
#include "common/serial_lane.h"
#include "features/equalizer/data/eq_repository.h"
#include "common/state_cell.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class EqualizerEngine;

inline constexpr char kEqApplyOnAttachFailure[] = "EQ could not be applied. Your saved settings are retained.";
inline constexpr char kEqRefreshFailure[] = "EQ status could not be refreshed.";
inline constexpr char kEqAppliedNotFailure[] = "Your draft is saved, but EQ could not be applied. Retry to hear it.";
inline constexpr char kEqStoreFailure[] = "Your draft could not be saved. Retry before closing the app.";
inline constexpr char kEqPreviewFailure[] = "Preview could not be applied. Your edits are retained.";
inline constexpr char kEqPresetNameFailure[] = "Choose a unique preset name of 1–120 characters.";
inline constexpr char kEqCreatePresetFailure[] = "The preset could not be saved. Your draft is retained.";
inline constexpr char kEqUpdatePresetFailure[] = "The preset could not be updated. Try again.";
inline constexpr char kEqRenamePresetFailure[] = "The preset could not be saved. Try again.";
inline constexpr char kEqDeleteDraftsFailure[] = "Save the draft as a new preset or explicitly discard it before deleting.";
inline constexpr char kEqDeleteCustomDraftFailure[] =
    "Switch to another preset before deleting this one to keep your Custom draft.";
inline constexpr char kEqDeletePresetFailure[] = "The preset could not be deleted. Try again.";
inline constexpr char kEqSaveDraftsFailure[] = "The drafts could not be saved.";
inline constexpr char kEqRestorePresetFailure[] = "The preset could not be restored. Its name may be in use.";

// The equalizer as the screens see it; every change makes a copy.
struct EqState {
    EqConfiguration configuration = EqConfiguration::forMode();
    QList<EqPreset> presets;
    std::optional<QString> selectedPresetId;
    std::optional<QString> originPresetId;
    EqWorkspaceMap workspaces;
    bool draftPersisted = true;
    std::optional<EqApplicationState> application;
    bool pending = false;
    std::optional<QString> failure;
    bool legacyResetNotice = false;
    std::optional<QString> storageNotice;

    bool operator==(const EqState&) const = default;

    // The selected preset id, or "custom".
    QString workspaceKey() const;
    QList<EqPreset> allPresets() const;
    std::optional<EqPreset> presetById(const QString& id) const;
    EqWorkspace currentWorkspace() const;
    bool hasDrafts(const QString& key) const;
    bool isModified() const;
    // The preset's name or "Custom", with "*" while it has drafts.
    QString title() const;
    // "Applying…", "Applied", "Bypassed" or "Waiting for audio".
    QString applicationStatus() const;
    QString summary() const;
};

// The equalizer's single source of truth while the program runs: each
// change is shown at once (pending), then stored and handed to the engine
// one piece of work after another. Counters keep late results of
// superseded work from changing anything.
class EqController : public StateCell {
    Q_OBJECT
public:
    struct Inputs {
        EqRepository* repository = nullptr;
        RequiredHook<std::shared_ptr<EqualizerEngine>()> handler;
        std::chrono::milliseconds previewInterval{33};
        std::chrono::milliseconds dragStoreDelay{250};
        std::chrono::milliseconds statusPollDelay{100};
        // An engine that never gets ready must not hold the queue: an apply
        // that takes longer counts as not applied.
        std::chrono::milliseconds applyLimit{5000};
        // Polls for one wait on the engine: counted afresh for a new
        // engine, a new application, and after a settled report.
        int statusPollLimit = 20;
        int undoLimit = 50;
    };

    explicit EqController(Inputs inputs, QObject* parent = nullptr);
    ~EqController() override;

    // Loads the stored state once; later calls wait for the same load.
    QCoro::Task<EqState> build();
    bool isLoaded() const { return state_.has_value(); }
    const EqState& state() const { return *state_; }
    // The load's failure, when it failed.
    std::exception_ptr loadError() const { return loadError_; }

    // The engine was created, replaced or removed.
    void engineChanged();

    QCoro::Task<bool> updateConfiguration(EqConfiguration configuration, bool recordUndo = true);
    QCoro::Task<bool> setEnabled(bool on);
    QCoro::Task<bool> setMode(EqMode mode);
    QCoro::Task<bool> resetToDefaults();
    QCoro::Task<bool> undo();
    QCoro::Task<bool> redo();
    bool canUndo() const;
    bool canRedo() const;
    // The history key: the workspace key, ":" and the mode ("custom:advanced").
    QString undoKey() const;
    QCoro::Task<bool> retry();

    int beginGraphEdit();
    void updateGraphEdit(int session, const EqConfiguration& configuration);
    QCoro::Task<bool> endGraphEdit(int session, bool cancel = false);
    bool isGraphEditCurrent(int session) const;
    int newEditSession();
    bool isEditSessionCurrent(int session) const;
    QCoro::Task<bool> previewConfiguration(EqConfiguration configuration, int session);
    QCoro::Task<void> endPreview(int session);
    // Commits an open drag edit and waits until all queued work is done.
    QCoro::Task<void> flush();

    // Presets and their drafts. Each waits for the load; the ones that write
    // presets run as one piece of queued work and leave everything but
    // `failure` as it was when they fail.
    QCoro::Task<bool> selectPreset(EqPreset preset, std::optional<bool> enable = std::nullopt);
    QCoro::Task<bool> selectCustom();
    // Drops the drafts of the active key and returns to the saved settings.
    QCoro::Task<bool> discard();
    QCoro::Task<std::optional<EqPreset>> createPreset(QString name, std::optional<EqPreset> from = std::nullopt,
                                                      bool activate = true, bool enable = false);
    QCoro::Task<bool> saveChanges();
    QCoro::Task<bool> renamePreset(EqPreset preset, QString name);
    QCoro::Task<bool> deletePreset(EqPreset preset, bool discardDrafts);
    QCoro::Task<std::optional<EqPreset>> saveDraftsAsPreset(EqPreset preset, QString name);
    QCoro::Task<bool> restorePreset(EqPreset preset);
    QCoro::Task<void> dismissLegacyResetNotice();
    bool isValidPresetName(const QString& name, const std::optional<QString>& except = std::nullopt) const;
    QString uniquePresetName(const QString& name) const;

    // The one way a state becomes stored and heard (the preset operations
    // use it too).
    QCoro::Task<bool> commit(EqState next);

private:
    struct GraphEdit {
        int session = 0;
        QString workspaceKey;
        EqConfiguration start;
    };
    struct Preview {
        EqConfiguration configuration;
        int session = 0;
        quint64 sequence = 0;
        Completer<bool> done;
    };

    void pushUndo(const EqConfiguration& configuration);
    void closeGraphEdit(bool recordUndo);
    void setState(EqState next);
    bool alive() const { return !disposedHere_; }
    std::shared_ptr<EqualizerEngine> supportedEngine() const;
    QCoro::Task<bool> applyToEngine(std::shared_ptr<EqualizerEngine> engine, EqConfiguration configuration);
    QCoro::Task<void> attachHandler(std::shared_ptr<EqualizerEngine> engine);
    QCoro::Task<bool> storeState(const EqState& state);
    void scheduleStatusPoll();
    void dragStoreTimerFired();
    QCoro::Task<void> runSnapshotWrites();
    QCoro::Task<void> runPreviewPump();
    QCoro::Task<bool> undoOrRedo(bool isUndo);
    void disposeController();
    void fail(const char* message);
    // False when the controller went away or never loaded.
    QCoro::Task<bool> loaded();

    Inputs inputs_;
    std::optional<EqState> state_;
    std::exception_ptr loadError_;
    std::optional<Completer<Unit>> loading_;
    SerialLane queue_;
    quint64 revision_ = 0;
    int editSession_ = 0;
    quint64 attachGeneration_ = 0;
    quint64 previewSequence_ = 0;
    QHash<QString, QList<EqConfiguration>> undo_;
    QHash<QString, QList<EqConfiguration>> redo_;
    std::optional<GraphEdit> graphEdit_;
    QTimer dragStoreTimer_;
    std::optional<EqState> waitingSnapshot_;
    bool snapshotWriteRunning_ = false;
    std::optional<Preview> waitingPreview_;
    bool previewPumpRunning_ = false;
    std::weak_ptr<EqualizerEngine> attachedEngine_;
    QMetaObject::Connection engineReports_;
    QTimer pollTimer_;
    int pollCount_ = 0;
    bool disposedHere_ = false;
};

} // namespace tarlo
