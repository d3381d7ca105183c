#include "audio/mpv_backend/mpv_audio_backend.h"

#include <QGuiApplication>
#include <QQuickWindow>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Registers the libmpv back end and loads libmpv; a missing library is
    // logged and start-up goes on.
    tarlo::initializeDesktopAudioBackend();
    QQuickWindow window;
    window.setTitle(QStringLiteral("Tarlo"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
