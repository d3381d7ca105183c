#include "app/root/tarlo_app.h"
#include "app/wiring/app_screens.h"

#include "app/root/root_activation_shortcuts.h"
#include "app/root/tarlo_window.h"
#include "common_widgets/album_card_hub.h"
#include "common/app_logger.h"
#include "common_widgets/cover_art_image_provider.h"
#include "routing/desktop_window_controller.h"
#include "theme/theme_object.h"

#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickItem>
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

ThemeData* currentTheme(const TarloAppState& state)
{
    return state.repairMode() ? state.repairTheme() : state.shownTheme();
}

// The Basic controls and popups read the window's palette.
void applyPalette(QQuickWindow& window, ThemeData* theme)
{
    QObject* palette = window.property("palette").value<QObject*>();
    if (!palette || !theme) {
        return;
    }
    const ThemeColors& colors = *theme->colors();
    const std::pair<const char*, QColor (ThemeColors::*)() const> roles[] = {
        {"window", &ThemeColors::pageBackground},
        {"windowText", &ThemeColors::onSurface},
        {"base", &ThemeColors::surfaceContainerLow},
        {"alternateBase", &ThemeColors::surfaceContainer},
        {"text", &ThemeColors::onSurface},
        {"button", &ThemeColors::controlFill},
        {"buttonText", &ThemeColors::onControlFill},
        {"highlight", &ThemeColors::primary},
        {"highlightedText", &ThemeColors::onPrimary},
        {"placeholderText", &ThemeColors::onSurfaceVariant},
        {"mid", &ThemeColors::outlineVariant},
        {"dark", &ThemeColors::outline},
        {"light", &ThemeColors::surfaceContainerHighest},
        {"midlight", &ThemeColors::surfaceContainerHighest},
        {"toolTipBase", &ThemeColors::tooltip},
        {"toolTipText", &ThemeColors::onTooltip},
    };
    for (const auto& [role, colour] : roles) {
        palette->setProperty(role, (colors.*colour)());
    }
}

// The window carries the theme, so that popups (which live above the root
// view, in the window's overlay) find it too.
void applyTheme(QQuickWindow& window, const TarloAppState& state)
{
    ThemeData* theme = currentTheme(state);
    if (auto* attached = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(&window, true))) {
        attached->setData(theme);
    }
    applyPalette(window, theme);
}

const QUrl& rootViewUrl()
{
    static const QUrl url(QStringLiteral("qrc:/tarlo/qml/TarloApp.qml"));
    return url;
}

// The style and the types the root view compiles against, once; and the
// engine's network access.
void prepareEngine(QQmlEngine& engine)
{
    static bool registered = false;
    if (!registered) {
        registerRootTypes();
        registered = true;
    }
    static NoNetworkFactory factory;
    if (!engine.networkAccessManagerFactory()) {
        engine.setNetworkAccessManagerFactory(&factory);
    }
}

} // namespace

std::unique_ptr<QQmlEngine> precompileRootView()
{
    auto engine = std::make_unique<QQmlEngine>();
    prepareEngine(*engine);
    // Held by the engine, so that what it compiled stays for startUi.
    new QQmlComponent(engine.get(), rootViewUrl(), QQmlComponent::Asynchronous, engine.get());
    return engine;
}

QQuickItem* startUi(QQmlEngine& engine, QQuickWindow& window, TarloAppState& state, AppScreens& screens)
{
    prepareEngine(engine);
    if (ThemeData* theme = currentTheme(state)) {
        // Popups take the application font when no control above sets one.
        QFont font = QGuiApplication::font();
        font.setFamily(theme->fontFamily());
        QGuiApplication::setFont(font);
    }
    applyTheme(window, state);
    QObject::connect(&state, &TarloAppState::shownThemeChanged, &window,
                     [&window, &state] { applyTheme(window, state); });
    QObject::connect(&state, &TarloAppState::repairModeChanged, &window,
                     [&window, &state] { applyTheme(window, state); });
    // The repair theme is rebuilt when the system turns light or dark.
    QObject::connect(&state, &TarloAppState::themeChanged, &window, [&window, &state] {
        if (state.repairMode()) {
            applyTheme(window, state);
        }
    });

    state.install(engine);
    screens.install(engine);
    state.coverArtImages().install(engine);
    state.albumCards().install(engine);
    QQmlComponent component(&engine, rootViewUrl());
    QObject* object = component.beginCreate(engine.rootContext());
    auto* root = qobject_cast<QQuickItem*>(object);
    if (!root) {
        delete object;
        AppLogger::warning(QStringLiteral("The root view did not load: ") + component.errorString());
        return nullptr;
    }
    root->setParentItem(window.contentItem());
    root->setParent(window.contentItem());
    QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    component.completeCreate();
    if (component.isError()) {
        AppLogger::warning(QStringLiteral("The root view did not load: ") + component.errorString());
        delete root;
        return nullptr;
    }
    new RootActivationShortcuts(&window); // owned by the window
    root->forceActiveFocus();
    // The page outside the shell and the sign-in screen load by their
    // addresses once the session has chosen a route: they compile on the
    // loader thread while the splash draws, and a start that ends at the
    // sign-in screen finds them ready instead of waiting for them then.
    for (const char* name : {"OutsideShellPage.qml", "LoginScreen.qml"}) {
        new QQmlComponent(&engine, rootViewUrl().resolved(QUrl(QLatin1String(name))), QQmlComponent::Asynchronous, &engine);
    }
    return root;
}

void showRootWindow(TarloWindow& window, const TarloAppState& state)
{
    ThemeData* theme = currentTheme(state);
    window.show(theme ? theme->colors()->pageBackground() : QColor());
}

bool loadTarloApp(QQmlApplicationEngine& engine, TarloAppState& state, AppScreens& screens)
{
    auto* window = new TarloWindow(TarloWindow::Options{}, &engine);
    // The window and its root view go while the engine still stands.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, window, [window] { delete window; });
    showRootWindow(*window, state);
    return startUi(engine, window->window(), state, screens) != nullptr;
}

} // namespace tarlo
