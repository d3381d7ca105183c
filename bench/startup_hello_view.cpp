// The floor the player's cold start is measured against: a bare QQuickView
// with one text, started the same way, printing the same first-frame line.
// With --stay it keeps running after that line (for its idle resident size).
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QElapsedTimer clock;
    clock.start();
    QGuiApplication app(argc, argv);
    const bool stay = app.arguments().contains(QStringLiteral("--stay"));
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
