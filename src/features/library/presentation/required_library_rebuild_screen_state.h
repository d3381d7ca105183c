#pragma once

#include "common/required_hook.h"
#include "features/library/domain/library_sync_state.h"
#include "features/library/domain/required_library_rebuild.h"
#include "features/server/domain/session_transition.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// What a location asks of the rebuild screen.
struct RequiredLibraryRebuildScreenArguments {
    RequiredLibraryRebuildReason reason = RequiredLibraryRebuildReason::initialLogin;
    // The user already agreed to a metered connection before the page opened.
    bool metered = false;
    // Passed on to the onboarding flow.
    bool homeWarmupEligible = false;
    bool operator==(const RequiredLibraryRebuildScreenArguments&) const = default;
};

// The rebuild screen's texts, progress ring, actions and departure, over
// the rebuild controller of its reason. It runs nothing itself: the
// controller started the rebuild when it was made; the page only repeats,
// retries and passes on the user's decisions, and leaves once complete.
class RequiredLibraryRebuildScreenState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString failureDetail READ failureDetail NOTIFY changed)
    Q_PROPERTY(bool ringDeterminate READ ringDeterminate NOTIFY changed)
    Q_PROPERTY(double ringValue READ ringValue NOTIFY changed)
    Q_PROPERTY(QString ringAccessibleValue READ ringAccessibleValue NOTIFY changed)
    Q_PROPERTY(tarlo::RequiredLibraryRebuildScreenState::MainAction mainAction READ mainAction NOTIFY changed)
    Q_PROPERTY(QString mainActionText READ mainActionText NOTIFY changed)
    Q_PROPERTY(QString signOutText READ signOutText NOTIFY changed)
    Q_PROPERTY(bool signOutEnabled READ signOutEnabled NOTIFY changed)

public:
    enum class MainAction { none, useMobileData, retry };
    Q_ENUM(MainAction)

    // What the page reads (at the moment of use) and calls. The owner calls
    // refresh() whenever one of the read values may have changed.
    struct Ports {
        RequiredHook<RequiredLibraryRebuildState()> rebuildState;
        RequiredHook<LibrarySyncState()> syncState;
        RequiredHook<SessionTransition()> signOutProgress;
        // None while not known yet; read only for the reasons that lead on
        // to the onboarding.
        RequiredHook<std::optional<bool>()> onboardingRequired;
        RequiredHook<QCoro::Task<void>()> startUsingMobileData;
        RequiredHook<QCoro::Task<void>()> retry;
        RequiredHook<QCoro::Task<void>()> cancelAndSignOut;
        // The router's go.
        RequiredHook<void(const QString&)> navigate;
        // The signed-in server's host, kept out of a shown sync error.
        RequiredHook<QString()> serverHost;
    };

    RequiredLibraryRebuildScreenState(RequiredLibraryRebuildScreenArguments arguments, Ports ports,
                                      QObject* parent = nullptr);
    ~RequiredLibraryRebuildScreenState() override;

    const RequiredLibraryRebuildScreenArguments& arguments() const { return arguments_; }
    // The same page shown for a changed location: the reason and the
    // warm-up flag follow it; the metered consent counted once, at the start.
    void setArguments(RequiredLibraryRebuildScreenArguments arguments);

    QString title() const;
    QString explanation() const;
    QString statusText() const;
    // Empty without a detail.
    QString failureDetail() const;
    bool ringDeterminate() const;
    // 0..1; 0 while the ring spins.
    double ringValue() const;
    // "processed / total" whenever both are known, else empty.
    QString ringAccessibleValue() const;
    MainAction mainAction() const;
    QString mainActionText() const;
    QString signOutText() const;
    bool signOutEnabled() const;
    // The departure has been scheduled; it is never scheduled again.
    bool navigated() const { return navigated_; }

    // Inputs moved: notifies the view and leaves when the rebuild completed.
    void refresh();

    // The page's first frame is on screen.
    Q_INVOKABLE void firstFrameShown();
    // The buttons; none waits for its work.
    Q_INVOKABLE void useMobileData();
    Q_INVOKABLE void retryNow();
    Q_INVOKABLE void signOut();
    // The system back action: refused, the page cannot be popped.
    Q_INVOKABLE bool back() const { return false; }

signals:
    void changed();

private:
    RequiredLibraryRebuildState rebuild() const;
    std::optional<bool> onboardingRequired() const;
    void leaveIfComplete();
    void call(const RequiredHook<QCoro::Task<void>()>& action, const char* what);

    RequiredLibraryRebuildScreenArguments arguments_;
    Ports ports_;
    bool navigated_ = false;
    bool firstFrame_ = false;
};

// The status line for a controller status; the sync stage and the sign-out
// progress are read only while syncing and cancelling.
QString requiredLibraryRebuildStatusText(RequiredLibraryRebuildReason reason, RequiredLibraryRebuildStatus status,
                                         LibrarySyncStage stage, SessionTransition signOut);
// Where a completed rebuild goes; none while the onboarding answer is not known.
std::optional<QString> requiredLibraryRebuildDestination(std::optional<bool> onboardingRequired,
                                                         bool homeWarmupEligible);

} // namespace tarlo
