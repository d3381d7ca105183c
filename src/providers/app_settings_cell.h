#pragma once

#include "common/completer.h"
#include "features/settings/domain/app_settings.h"
#include "common/state_cell.h"

#include <QProperty>

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <vector>

namespace tarlo {

class SettingsRepository;
class TarloDatabase;
template <typename T>
class Watch;
class WatchRereads;

// The settings stream: the last model read, the default model until the
// first. A failed read keeps the last model for those who read the whole
// row, and is shown as the cell's error until a read succeeds.
class AppSettingsCell : public StateCell {
    Q_OBJECT
public:
    AppSettingsCell(TarloDatabase& database, SettingsRepository& repository, QObject* parent = nullptr);
    ~AppSettingsCell() override;

    AppSettingsModel model() const { return model_.value(); }
    // Read inside a binding to follow the settings.
    const QProperty<AppSettingsModel>& property() const { return model_; }
    // Tracked inside bindings, like the model.
    bool hasModel() const { return hasModel_.value(); }
    std::exception_ptr error() const { return error_; }
    // The latest read or watch failed; tracked inside bindings.
    bool failing() const { return failing_.value(); }
    quint64 generation() const { return generation_; }

    // Reads the row again (as after a commit).
    void refresh();
    // Completes once no read is running: the repository may go then.
    QCoro::Task<void> waitForReads();
    // Completes once the model shows every commit of this process so far:
    // no reread waits and no read runs (at once when disposed).
    QCoro::Task<void> waitForCurrent();

private:
    QCoro::Task<void> load(quint64 generation);
    bool current() const;
    void settleCurrentWaiters();

    SettingsRepository& repository_;
    std::unique_ptr<Watch<int>> watch_;
    QProperty<AppSettingsModel> model_;
    QProperty<bool> hasModel_{false};
    QProperty<bool> failing_{false};
    std::exception_ptr error_;
    quint64 generation_ = 0;
    WatchRereads* rereads_ = nullptr;
    int readsRunning_ = 0;
    std::vector<Completer<Unit>> readWaiters_;
    std::vector<Completer<Unit>> currentWaiters_;
};

} // namespace tarlo
