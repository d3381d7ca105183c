#pragma once

#include "features/settings/domain/setup_highlights.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class TarloDatabase;

// Records in the settings row which setup highlights were seen. Every
// operation first waits for the application's version (a failed read fails
// the operation) and fails when its write fails.
class SetupHighlightsService {
public:
    using VersionSource = std::function<QCoro::Task<QString>()>;

    SetupHighlightsService(TarloDatabase& database, VersionSource appVersion);

    QCoro::Task<void> markWhatsNewReleaseSeen();
    QCoro::Task<void> markStandaloneHighlightsSeen();
    QCoro::Task<void> dismissCard();
    // Writes only for a highlight that can be pending for this version.
    QCoro::Task<void> markHighlightSeen(SetupHighlight highlight);
    // The onboarding's finish: the release, then (when asked) the
    // standalone highlights.
    QCoro::Task<void> markSetupSeen(bool markStandalone);

private:
    QCoro::Task<void> writeRelease(bool seen);

    TarloDatabase& database_;
    VersionSource appVersion_;
};

} // namespace tarlo

#include "common/required_hook.h"
#include "common/value_cell.h"

#include <QObject>

#include <memory>
#include <optional>

namespace tarlo {

class AppSettingsCell;
class StateCell;
struct PackageInfo;
template <typename T>
class AsyncCell;

// The highlight cells of the graph: the what's-new release, the pending
// set, the card and the settings hub's badges, recomputed from the settings,
// the application's version and the onboarding gate.
class SetupHighlightCells {
public:
    struct Deps {
        TarloDatabase& database;
        AppSettingsCell& appSettings;
        AsyncCell<PackageInfo>& packageInfo;
        ValueCell<std::optional<bool>>& onboardingRequired;
        // Hands a new cell to the graph: observers see it, its disposal is
        // the graph's.
        RequiredHook<void(std::unique_ptr<StateCell>)> adopt;
    };

    explicit SetupHighlightCells(Deps deps);
    ~SetupHighlightCells();

    ValueCell<std::optional<QString>>& whatsNewRelease() { return *whatsNew_; }
    ValueCell<QList<SetupHighlight>>& pending() { return *pending_; }
    ValueCell<bool>& cardVisible() { return *cardVisible_; }
    ValueCell<bool>& quickCustomizationHasNewOptions() { return *quick_; }
    ValueCell<bool>& playbackHasNewOptions() { return *playback_; }
    ValueCell<bool>& interfaceHasNewOptions() { return *interface_; }
    ValueCell<bool>& themesHasNewOptions() { return *themes_; }
    // The integrations notice may show: not dismissed, onboarding done.
    // Changes only when its answer does, not on every settings change.
    ValueCell<bool>& integrationsNoticeVisible() { return *integrationsNotice_; }
    SetupHighlightsService& service() { return *service_; }

private:
    void recompute();
    template <typename Cell>
    Cell* add(std::unique_ptr<Cell> cell)
    {
        Cell* raw = cell.get();
        deps_.adopt(std::move(cell));
        return raw;
    }

    Deps deps_;
    ValueCell<std::optional<QString>>* whatsNew_ = nullptr;
    ValueCell<QList<SetupHighlight>>* pending_ = nullptr;
    ValueCell<bool>* cardVisible_ = nullptr;
    ValueCell<bool>* quick_ = nullptr;
    ValueCell<bool>* playback_ = nullptr;
    ValueCell<bool>* interface_ = nullptr;
    ValueCell<bool>* themes_ = nullptr;
    ValueCell<bool>* integrationsNotice_ = nullptr;
    std::unique_ptr<SetupHighlightsService> service_;
    // Receives the inputs' signals; goes with this object, cells may stay.
    QObject context_;
};

} // namespace tarlo
