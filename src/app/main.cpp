#include <QGuiApplication>
#include <QQuickWindow>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.setTitle(QStringLiteral("Tarlo"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
