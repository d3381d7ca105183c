#pragma once

#include "common/required_hook.h"
#include "features/library/domain/library_sync_state.h"

#include <QObject>
#include <QString>

namespace tarlo {

class AppLocalizations;

// What the banner strip at the top of the library shows for a sync state.
enum class SyncBannerKind { none, progress, failure };

QString syncStageLabel(LibrarySyncStage stage);
QString syncBannerProgressText(const LibrarySyncState& state, const AppLocalizations& texts);
SyncBannerKind syncBannerKindOf(const LibrarySyncState& state, bool dismissed);

// The two progress indicators: the linear one is left out while the song
// index is scanned; both carry a value only while album details are fetched.
struct SyncBannerProgress {
    bool showLinear = true;
    bool determinate = false;
    double value = 0.0;
};
SyncBannerProgress syncBannerProgressOf(const LibrarySyncState& state);

// The failure text as shown: the engine's message can carry the server URL
// with its credentials, so it never reaches the screen unredacted.
QString syncBannerFailureMessage(const LibrarySyncState& state);

// View-model of the sync banner. It shows the state it is given and keeps
// only its own dismissed flag, which a new status or a new error text
// clears again.
class LibrarySyncStatusBanner : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString progressText READ progressText NOTIFY changed)
    Q_PROPERTY(bool showLinearProgress READ showLinearProgress NOTIFY changed)
    Q_PROPERTY(bool determinate READ determinate NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
public:
    LibrarySyncStatusBanner(const AppLocalizations& texts, RequiredHook<void()> onRetry,
                            RequiredHook<void()> onCancel, QObject* parent = nullptr);

    void setSyncState(const LibrarySyncState& state);

    SyncBannerKind kind() const { return syncBannerKindOf(state_, dismissed_); }
    bool visible() const { return kind() != SyncBannerKind::none; }
    bool failed() const { return kind() == SyncBannerKind::failure; }
    bool dismissed() const { return dismissed_; }
    QString title() const;
    QString message() const;
    QString progressText() const;
    bool showLinearProgress() const { return syncBannerProgressOf(state_).showLinear; }
    bool determinate() const { return syncBannerProgressOf(state_).determinate; }
    double progress() const { return syncBannerProgressOf(state_).value; }
    QString accessibleLabel() const { return failed() ? title() : progressText(); }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    const AppLocalizations& texts_;
    RequiredHook<void()> onRetry_;
    RequiredHook<void()> onCancel_;
    LibrarySyncState state_;
    bool dismissed_ = false;
};

} // namespace tarlo
