#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tarlo {

// One node of the application state graph. Each cell registers what it
// must undo (timers, watches, listeners, services); dispose() runs those in
// reverse order once, and tells the graph so observers see it.
class StateCell : public QObject {
    Q_OBJECT
public:
    explicit StateCell(QString name, QObject* parent = nullptr);
    ~StateCell() override;

    const QString& name() const { return name_; }
    bool isDisposed() const { return disposed_; }

    void onDispose(std::function<void()> action);
    void dispose();

    // For callbacks handed to long-lived services: expired once the cell is
    // disposed, so a stale callback returns its neutral result.
    std::weak_ptr<void> liveToken() const { return live_; }

    // Set by the graph that owns the cell.
    std::function<void(const QString&)> disposedHook;

signals:
    void changed();

private:
    QString name_;
    bool disposed_ = false;
    std::shared_ptr<void> live_ = std::make_shared<int>(0);
    std::vector<std::function<void()>> disposals_;
};

} // namespace tarlo
