#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

namespace tarlo {

class AppGraph;
class ReachabilityTimerSource;
class ScheduledTimer;

QString usageCategoryLabel(const QString& key);
QString networkTypeLabel(const QString& key);
// "No requests", "1 request", "<n> requests".
QString requestCountText(qint64 count);
// The version, with "-dev." and the build on the development channel.
QString aboutDisplayVersion(const QString& version, const QString& build, bool devChannel);
// Two columns on the desktop from 1100 logical pixels.
bool aboutUsesTwoColumns(bool desktop, double availableWidth);

// The About page: version, data usage by window and by feature, and the
// update entry. "Today" starts at local midnight and moves with it while
// the page is open.
class AboutViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayVersion READ displayVersion NOTIFY changed)
    Q_PROPERTY(QString plainVersion READ plainVersion NOTIFY changed)
    Q_PROPERTY(QVariantList usageRows READ usageRows NOTIFY changed)
    Q_PROPERTY(QVariantList featureRows READ featureRows NOTIFY changed)
    Q_PROPERTY(bool updatesAllowed READ updatesAllowed NOTIFY changed)
    Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY changed)

public:
    struct Inputs {
        // The midnight timer; the system's when none.
        std::shared_ptr<ReachabilityTimerSource> timers;
    };

    explicit AboutViewModel(AppGraph& graph, QObject* parent = nullptr);
    AboutViewModel(AppGraph& graph, Inputs inputs, QObject* parent = nullptr);
    ~AboutViewModel() override;

    QString displayVersion() const;
    QString plainVersion() const;
    // {key, title, requests, size} for "Today", "Last 7 Days", "Last 30 Days".
    QVariantList usageRows() const;
    // {kind: "loading" | "message" | "total", title, subtitle, size}.
    QVariantList featureRows() const;
    bool updatesAllowed() const;
    QString updateSubtitle() const;

    Q_INVOKABLE static bool twoColumns(bool desktop, double availableWidth)
    {
        return aboutUsesTwoColumns(desktop, availableWidth);
    }

signals:
    void changed();

private:
    struct Cells;
    void followToday();

    AppGraph& graph_;
    Inputs inputs_;
    std::unique_ptr<Cells> cells_;
    std::unique_ptr<ScheduledTimer> midnight_;
};

} // namespace tarlo
