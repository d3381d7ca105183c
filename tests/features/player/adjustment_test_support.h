/*
 * Wires a PlaybackAdjustmentController to its surroundings through callbacks that reach the
 * fixture's own members. The handler takes values by setPlaybackAdjustments() and announces them
 * by signal, while the write callback saves them to the repository. A test first stores the wanted
 * columns and sets the handler and backend, then calls make(), and after that reads state(),
 * stored() and writes.
 */
#pragma once

// Speed and pitch over the real settings repository (in-memory row) and an
// engine that records what it was given and can hold or refuse it.

#include "features/player/data/playback_adjustment_controller.h"
#include "features/server/fake_reachability_inputs.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "features/settings/in_memory_app_settings_store.h"
#include "providers/fake_playback_handler.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarlo::test {

class AdjustableHandler : public FakePlaybackHandler {
public:
    PlaybackAdjustmentCapabilities caps = PlaybackAdjustmentCapabilities::forBackend(true);
    PlaybackAdjustments current;
    QList<PlaybackAdjustments> received;
    // While set, each application waits for it.
    std::optional<Completer<Unit>> gate;
    bool reject = false;

    QCoro::Task<void> setPlaybackAdjustments(PlaybackAdjustments adjustments) override
    {
        // Recorded before the gate, so a test sees the request while it is still held. reject and
        // caps are read after the wait, so they can be changed meanwhile; a refusal leaves current
        // untouched and emits nothing.
        received << adjustments;
        if (gate) {
            // The local copy keeps this call on the completer it began with, even if the test
            // resets or replaces gate during the wait.
            const Completer<Unit> held = *gate;
            co_await held.wait();
        }
        if (reject || !adjustments.isSupportedBy(caps)) {
            throw std::invalid_argument("Unsupported speed/pitch adjustment");
        }
        current = adjustments;
        emit playbackAdjustmentsChanged(adjustments);
    }
    PlaybackAdjustmentCapabilities adjustmentCapabilities() const override { return caps; }
    PlaybackAdjustments playbackAdjustments() const override { return current; }
    // The engine changes its values by itself.
    void publish(PlaybackAdjustments adjustments)
    {
        // Set before the signal, so a slot that reads playbackAdjustments() sees the new values.
        // received stays as it is, since no request was made.
        current = adjustments;
        emit playbackAdjustmentsChanged(adjustments);
    }
};

struct AdjustmentFixture {
    // Saves a full row of defaults first; store() then changes single columns of it.
    AdjustmentFixture() { runTask(repository.saveAll(AppSettingsModel::defaults())); }

    // Stores the columns (name, value) before the controller is made.
    void store(const SettingsColumnValues& values) { runTask(store_.updateSettingsColumns(values)); }

    PlaybackAdjustmentController& make()
    {
        PlaybackAdjustmentController::Inputs inputs{
            // Nothing read yet: the controller loads the settings itself.
            .currentSettings = [] { return std::optional<SavedPlaybackAdjustments>(); },
            .loadSettings = [this]() -> QCoro::Task<SavedPlaybackAdjustments> {
                co_return (co_await repository.loadSettings()).savedPlaybackAdjustments();
            },
            .handler = [this] { return handler; },
            .backendCapabilities = backend,
            .write = [this](PlaybackAdjustments values, std::optional<QList<PlaybackPreset>> presets,
                            std::optional<QString> selected) -> QCoro::Task<void> {
                // Counted before the save, so a write that fails is counted too.
                ++writes;
                co_await repository.savePlaybackAdjustments(values, std::move(presets), std::move(selected));
            },
            .timers = timers,
        };
        controller = std::make_unique<PlaybackAdjustmentController>(std::move(inputs));
        EXPECT_TRUE(runTask(controller->waitForState()));
        return *controller;
    }
    // Usable only after make(), as both the controller and its state are dereferenced unchecked.
    const PlaybackAdjustmentState& state() const { return *controller->state(); }
    AppSettingsModel stored() { return runTask(repository.loadSettings()); }
    void failWrites(bool fail) { store_.failOnColumn = fail ? QStringLiteral("playback_speed") : QString(); }

    InMemoryAppSettingsStore store_;
    SecureCredentialStore credentials{std::make_unique<InMemoryCredentialBackend>()};
    // Built from the two members above, so it must stay declared after them.
    SettingsRepository repository{store_, credentials};
    std::shared_ptr<FakeTimerSource> timers = std::make_shared<FakeTimerSource>();
    std::shared_ptr<AdjustableHandler> handler;
    PlaybackAdjustmentCapabilities backend = PlaybackAdjustmentCapabilities::forBackend(true);
    int writes = 0;
    // Declared last so that it is destroyed first, while the members its callbacks reach through
    // this still exist.
    std::unique_ptr<PlaybackAdjustmentController> controller;
};

inline const QString kTwoPresets = QStringLiteral(
    R"([{"id":"p1","name":"Slow","speed":0.8,"pitchSemitones":0.0,"lockPitchToSpeed":false},)"
    R"({"id":"p2","name":"Fast","speed":1.5,"pitchSemitones":2.0,"lockPitchToSpeed":false}])");

} // namespace tarlo::test
