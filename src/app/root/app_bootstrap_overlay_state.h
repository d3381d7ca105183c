#pragma once

#include "common/required_hook.h"
#include "features/player/data/audio_bootstrap.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

// What the recovery actions of the splash do; the start-up wires them to the
// bootstrap controller, the library rebuild, the clipboard and sign-out.
struct BootstrapRecoveryActions {
    std::function<QCoro::Task<void>()> retry;
    std::function<QCoro::Task<void>()> resetLibraryCacheAndRetry;
    std::function<QCoro::Task<void>()> copyStartupDetails;
    std::function<QCoro::Task<void>(bool clearLocalData)> signOut;
    std::function<QCoro::Task<void>()> reloadServerConfig;
};

// The logic of the bootstrap overlay: it lies over the routed application
// until playback is ready, offers recovery actions when start-up is slow, and
// goes for good once dismissed (exit animation done) or bypassed (the user
// continued or signed out). The animations are the view's; it reports the end
// of the exit with exitFinished().
class AppBootstrapOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root")
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool finishing READ finishing NOTIFY changed)
    Q_PROPERTY(bool slowStart READ slowStart NOTIFY changed)
    Q_PROPERTY(bool hasServer READ hasServer NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool detailsCopied READ detailsCopied NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // Only with slowStart: which actions the splash offers.
    Q_PROPERTY(bool showsRetry READ showsRetry NOTIFY changed)
    Q_PROPERTY(bool showsServerActions READ showsServerActions NOTIFY changed)
    Q_PROPERTY(bool showsContinue READ showsContinue NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kSlowStartDelay{5000};
    static constexpr int kRingFillMs = 400;
    static constexpr int kFinishPauseMs = 260;
    static constexpr int kExitMs = 550;

    struct Options {
        // A diagnostics harness learns when the overlay is gone.
        std::function<void()> onReady = [] {};
    };

    struct Inputs {
        // None: playback never reports ready (the overlay waits).
        AudioBootstrapController* bootstrap = nullptr;
        // The server configuration: loaded, and whether one is signed in.
        RequiredHook<bool()> serverConfigLoaded;
        RequiredHook<bool()> serverConfigPresent;
        BootstrapRecoveryActions actions;
        Options options;
        std::chrono::milliseconds slowStartDelay = kSlowStartDelay;
    };

    explicit AppBootstrapOverlayState(Inputs inputs, QObject* parent = nullptr);
    ~AppBootstrapOverlayState() override;

    bool shown() const { return !dismissed_ && !bypassed_; }
    bool dismissed() const { return dismissed_; }
    bool bypassed() const { return bypassed_; }
    bool finishing() const { return finishing_; }
    bool slowStart() const { return slowStart_; }
    bool hasServer() const;
    bool busy() const { return busy_; }
    QString errorText() const { return errorText_.value_or(QString()); }
    bool detailsCopied() const { return detailsCopied_; }
    bool slowStartTimerActive() const { return slowStartTimer_.isActive(); }
    QString title() const;
    QString subtitle() const;
    bool showsRetry() const { return slowStart_ && !busy_; }
    bool showsServerActions() const { return slowStart_ && !busy_ && hasServer(); }
    bool showsContinue() const { return slowStart_ && !busy_ && !hasServer(); }

    // Re-reads the inputs (the view calls it when the server configuration changes).
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void continueToSignIn();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void copyDetails();
    // Called after the confirmation dialog was accepted.
    Q_INVOKABLE void resetLibraryCache();
    Q_INVOKABLE void signOut(bool clearLocalData);
    // The view's exit animation ended.
    Q_INVOKABLE void exitFinished();

    // The splash's logo edge for a window width, and the ring's stroke for a logo edge.
    static double logoSizeFor(double windowWidth) { return windowWidth >= 1200 ? 80 : 120; }
    static double ringStrokeFor(double logoSize) { return std::clamp(0.055 * logoSize, 2.2, 5.2); }
    Q_INVOKABLE double splashLogoSize(double windowWidth) const { return logoSizeFor(windowWidth); }
    Q_INVOKABLE double splashRingStroke(double logoSize) const { return ringStrokeFor(logoSize); }

    static QString recoveryFailedText() { return QStringLiteral("Could not complete playback recovery. Try again."); }

signals:
    void changed();
    // The view runs the ring fill (400 ms), waits 260 ms and runs the exit (550 ms).
    void finishRequested();

private:
    void onBootstrapState();
    QCoro::Task<void> runRecoveryAction(std::function<QCoro::Task<void>()> action, std::function<void()> after = {});

    Inputs inputs_;
    QTimer slowStartTimer_;
    bool dismissed_ = false;
    bool finishing_ = false;
    bool slowStart_ = false;
    bool bypassed_ = false;
    bool busy_ = false;
    std::optional<QString> errorText_;
    bool detailsCopied_ = false;
    bool finishScheduled_ = false;
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

} // namespace tarlo
