#pragma once

#include "features/integrations/domain/integrations_notice.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

class TarloDatabase;

// The one-time "New in 1.5.0" notice that leads to the integrations page.
class IntegrationsNoticeCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    explicit IntegrationsNoticeCardModel(TarloDatabase& database, QObject* parent = nullptr);

    void setNoticeVisible(bool visible);
    bool visible() const { return noticeVisible_ && !dismissed_; }
    QString title() const { return QStringLiteral("New in 1.5.0"); }
    QString message() const
    {
        return QStringLiteral("Tarlo can now use Deezer for top songs, artist photos and new releases. "
                              "Review integrations.");
    }

    Q_INVOKABLE void open();
    Q_INVOKABLE void close();
    // Hides the card and stores the dismissal; a failed write is only logged.
    QCoro::Task<void> markSeen();
    // Marks it seen, then opens the integrations page (also when already seen).
    QCoro::Task<void> openPage();

signals:
    void changed();
    void openRequested(const QString& location);

private:
    TarloDatabase& database_;
    bool noticeVisible_ = false;
    bool dismissed_ = false;
};

} // namespace tarlo
