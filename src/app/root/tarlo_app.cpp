#include "app/root/tarlo_app.h"

#include "app/root/root_activation_shortcuts.h"
#include "app/root/tarlo_app_state.h"
#include "common/app_logger.h"

#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickStyle>
#include <QQuickWindow>

namespace tarlo {
namespace {

// QML never fetches from the network: images come through the image provider.
class LocalOnlyAccessManager final : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* data) override
    {
        const QString scheme = request.url().scheme();
        if (scheme == QLatin1String("qrc") || scheme == QLatin1String("file") || scheme == QLatin1String("data")) {
            return QNetworkAccessManager::createRequest(op, request, data);
        }
        // An address without a scheme fails at once, without a connection.
        return QNetworkAccessManager::createRequest(op, QNetworkRequest(QUrl()), data);
    }
};

class NoNetworkFactory final : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override { return new LocalOnlyAccessManager(parent); }
};

} // namespace

bool loadTarloApp(QQmlApplicationEngine& engine, TarloAppState& state)
{
    static bool registered = false;
    if (!registered) {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        registerRootTypes();
        registered = true;
    }
    static NoNetworkFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
    engine.rootContext()->setContextProperty(QStringLiteral("appState"), &state);
    engine.load(QUrl(QStringLiteral("qrc:/tarlo/qml/TarloApp.qml")));
    if (engine.rootObjects().isEmpty()) {
        AppLogger::warning(QStringLiteral("The root view did not load."));
        return false;
    }
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
        new RootActivationShortcuts(window); // owned by the window
    }
    return true;
}

} // namespace tarlo
