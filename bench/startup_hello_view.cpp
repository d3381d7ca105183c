// The floor the player's cold start is measured against: a bare QQuickView
// with one text, started the same way, printing the same first-frame line.
// With --stay it keeps running after that line (for its idle resident size).
// With --libmpv it also opens and initialises libmpv the way the player does
// at start, so that the idle size can be set against the engine's own cost.
#include <mpv/client.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>

#include <clocale>
#include <cstdio>

#include <dlfcn.h>

namespace {

// The player opens libmpv at run time and initialises it idle, without
// video, scripts or configuration files; this does the same and keeps it.
bool initialiseLibmpv()
{
    void* library = dlopen("libmpv.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        return false;
    }
    auto create = reinterpret_cast<decltype(&::mpv_create)>(dlsym(library, "mpv_create"));
    auto setOption = reinterpret_cast<decltype(&::mpv_set_option_string)>(dlsym(library, "mpv_set_option_string"));
    auto initialize = reinterpret_cast<decltype(&::mpv_initialize)>(dlsym(library, "mpv_initialize"));
    if (!create || !setOption || !initialize) {
        return false;
    }
    // libmpv refuses to start under a locale that writes "0,5".
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* handle = create();
    if (!handle) {
        return false;
    }
    for (const auto& [name, value] : {std::pair{"vid", "no"}, {"vo", "null"}, {"idle", "yes"}, {"pause", "yes"},
                                      {"osc", "no"}, {"ytdl", "no"}, {"input-default-bindings", "no"},
                                      {"input-vo-keyboard", "no"}, {"terminal", "no"}, {"config", "no"},
                                      {"load-scripts", "no"}, {"load-stats-overlay", "no"},
                                      {"load-osd-console", "no"}, {"load-auto-profiles", "no"}}) {
        setOption(handle, name, value);
    }
    return initialize(handle) >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QGuiApplication app(argc, argv);
    const bool stay = app.arguments().contains(QStringLiteral("--stay"));
    if (app.arguments().contains(QStringLiteral("--libmpv")) && !initialiseLibmpv()) {
        return 2;
    }
    QQuickView view;
    view.setSource(QUrl(QStringLiteral("qrc:/bench/startup_hello.qml")));
    // An empty window would make a floor too low to compare with.
    if (view.status() != QQuickView::Ready) {
        return 1;
    }
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &app,
        [&clock, stay] {
            if (!clock.isValid()) {
                return;
            }
            std::printf("First frame after %lld ms.\n", static_cast<long long>(clock.elapsed()));
            std::fflush(stdout);
            clock.invalidate();
            if (!stay) {
                QCoreApplication::quit();
            }
        },
        Qt::QueuedConnection);
    view.show();
    return QGuiApplication::exec();
}
