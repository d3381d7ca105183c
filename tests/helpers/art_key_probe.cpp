// Loads the artwork key from a process of its own and prints it in hex, for
// the test that starts two of these against one directory at once.
//
//   art_key_probe <directory>

#include "features/player/data/playback_art_cache.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

using namespace tarlo;

namespace {
QCoro::Task<void> printKey(QString directory, int* status)
{
    try {
        const QByteArray key = co_await loadArtworkKey(directory);
        std::printf("%s\n", key.toHex().constData());
        *status = 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    QCoreApplication::exit(*status);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        return 2;
    }
    int status = 1;
    const QString directory = args[1];
    QTimer::singleShot(0, &app, [directory, &status] { printKey(directory, &status); });
    app.exec();
    return status;
}
