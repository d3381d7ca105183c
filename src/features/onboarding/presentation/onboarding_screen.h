#pragma once

#include "features/onboarding/presentation/onboarding_provider.h"
#include "features/settings/domain/app_settings.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class SettingsRepository;
class SetupHighlightsService;
class TarloDatabase;

// The frame of the flow for a window size and on-screen keyboard inset.
struct OnboardingLayout {
    bool compact = false;
    bool keyboardOpen = false;
    bool keyboardCompact = false;
    bool narrow = false;
    double maxContentWidth = 900;
    double topPadding = 20;
    double bottomPadding = 24;
    // Header, progress, save error and navigation bar.
    bool chromeVisible = true;
};
OnboardingLayout onboardingLayoutFor(double width, double height, double keyboardInset);

// More than 24 px left to scroll.
bool onboardingStepHasMoreBelow(double maxScrollExtent, double offset);
// "Queue and Downloads" never shows the hint.
bool onboardingScrollHintVisible(int step, bool hasMoreBelow, double keyboardInset, double stepAreaHeight);

// What the save writes to and calls; a missing reloadPlayback means
// playback has not started.
struct OnboardingSaveServices {
    TarloDatabase* database = nullptr;
    SettingsRepository* repository = nullptr;
    SetupHighlightsService* highlights = nullptr;
    OnboardingCompletionService completion;
    std::function<QCoro::Task<void>()> reloadPlayback;
    // The pause before leaving; a test gives one that returns at once.
    std::function<QCoro::Task<void>()> pauseBeforeLeaving;
};

// Writes the integration choices that differ from start, then dismisses
// the integrations notice.
QCoro::Task<void> saveOnboardingIntegrations(OnboardingSaveServices services, AppSettingsModel pending,
                                             AppSettingsModel start);

// The state of the four-step flow: the pending copy of the settings, the
// step, skipping and the save that ends it. Nothing is written before the
// finish.
class OnboardingScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY changed)
    Q_PROPERTY(bool integrationsOnly READ integrationsOnly NOTIFY changed)
    Q_PROPERTY(bool initialised READ initialised NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString saveError READ saveError NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(QString progressAccessibleText READ progressAccessibleText NOTIFY changed)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    Q_PROPERTY(bool backVisible READ backVisible NOTIFY changed)
    Q_PROPERTY(QString skipMessage READ skipMessage NOTIFY changed)

public:
    OnboardingScreenModel(OnboardingSaveServices services, bool review, bool homeWarmup, QObject* parent = nullptr);
    ~OnboardingScreenModel() override;

    // Takes the pending copy once, when both the stored settings and the
    // gate are known; later calls change nothing.
    void takeStoredSettings(const AppSettingsModel& stored, std::optional<bool> onboardingRequired,
                            const QList<qint64>& customPresets);

    int step() const { return step_; }
    bool integrationsOnly() const { return integrationsOnly_; }
    bool initialised() const { return initialised_; }
    bool saving() const { return saving_; }
    QString saveError() const { return saveError_.value_or(QString()); }
    bool review() const { return review_; }
    bool homeWarmup() const { return homeWarmup_; }
    std::optional<bool> requiredAtStart() const { return requiredAtStart_; }
    QString title() const;
    QString progressText() const;
    QString progressAccessibleText() const;
    QString stepTitle() const;
    QString primaryLabel() const;
    bool backVisible() const { return step_ >= 1 && !integrationsOnly_; }
    QString skipMessage() const;

    const std::optional<AppSettingsModel>& pendingSettings() const { return pending_; }
    void editPending(const AppSettingsModel::Changes& changes);
    const QList<qint64>& customPresets() const { return customPresets_; }
    void setCustomPresets(const QList<qint64>& presets);

    Q_INVOKABLE void goForward();
    Q_INVOKABLE void goBack();
    // The system back gesture: true when it asks for the skip dialog.
    Q_INVOKABLE bool handleBack();
    // The skip dialog confirmed.
    Q_INVOKABLE void confirmSkip();
    Q_INVOKABLE void primary();
    // Ends the flow; never fails (a failure ends in the save error).
    QCoro::Task<void> finish(bool skipped, bool integrationsOnly = false);

    // The home artwork warm-up: allowed until stopped once, for good.
    bool warmupAllowed() const { return warmupAllowed_; }
    void stopHomeWarmup();

signals:
    void changed();
    // "/" or, in review, back to the settings ("/settings" as fallback).
    void leave(const QString& location, bool popFirst);

private:
    OnboardingSaveServices services_;
    bool review_ = false;
    bool homeWarmup_ = false;
    int step_ = 0;
    bool integrationsOnly_ = false;
    bool initialised_ = false;
    bool saving_ = false;
    bool warmupAllowed_ = true;
    std::optional<bool> requiredAtStart_;
    std::optional<QString> saveError_;
    std::optional<AppSettingsModel> pending_;
    std::optional<AppSettingsModel> initialSettings_;
    QList<qint64> customPresets_;
    QList<qint64> initialCustomPresets_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace tarlo
