#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// Which decoration (HeroRouteChrome) currently shows each hero tag: one per
// tag, the latest registration wins. The hero cover tells it when a flight
// starts or returns, and the decoration holding the tag fades.
class HeroChromeRegistry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    // Moves `chrome` from `oldTag` (when the registry still maps it there)
    // to `tag`; an empty tag is none.
    Q_INVOKABLE void registerChrome(QObject* chrome, const QString& oldTag, const QString& tag);
    // Removes the registration only if the tag still maps to `chrome`.
    Q_INVOKABLE void unregisterChrome(QObject* chrome, const QString& tag);
    Q_INVOKABLE QObject* chromeFor(const QString& tag) const;

    // A flight towards a newly pushed page started: the tag's decoration hides.
    Q_INVOKABLE void flightStarted(const QString& tag);
    // A flight back after a pop completed or was dismissed: it fades back in.
    Q_INVOKABLE void flightReturned(const QString& tag);

signals:
    void hideRequested(QObject* chrome);
    void returnFadeRequested(QObject* chrome);

private:
    QHash<QString, QPointer<QObject>> handles_;
};

} // namespace tarlo
