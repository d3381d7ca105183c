// A second process that plays a queue on a libmpv deck (null output), turns
// shuffle on, pauses after a moment and then waits to be killed, for the test
// that the engine's saved queue survives the end of the process.
//
//   playback_engine_probe <db> <audio file> <start index> <song id>...
//       prints "saved <play order, comma-separated> <current id> <position ms>"
//       as read back once the pause was saved, then sleeps until killed.

#include "audio/audio_test_support.h"
#include "database/daos/library_dao.h"
#include "database/daos/match_flow_dao.h"
#include "database/daos/play_queue_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/tarlo_audio_handler_test_access.h"
#include "support/standalone_engine_inputs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>

using namespace tarlo;

namespace {

QCoro::Task<QString> fixedFile(QString path)
{
    co_return path;
}

class OneFileResolver : public PlaybackSourceResolver {
public:
    explicit OneFileResolver(QString file)
        : file_(std::move(file))
    {
    }
    QCoro::Task<ResolvedPlaybackSource> resolve(SongsTableData, PlaybackResolveOptions) override
    {
        ResolvedPlaybackSource source;
        source.kind = PlaybackSourceKind::file;
        source.uri = QUrl::fromLocalFile(file_);
        source.cachedFilePath = file_;
        co_return source;
    }
    std::optional<QUrl> artworkUri(const SongsTableData&) const override { return std::nullopt; }

private:
    QString file_;
};

void spin(int ms)
{
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 4 || !test::prepareLibmpv()) {
        return 2;
    }
    MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
    ReopeningExecutor::Options options;
    const QString path = args[0];
    options.resolveFile = [path] { return fixedFile(path); };
    options.recordOpenEvent = [](int, bool) {};
    TarloDatabase database(std::make_unique<ReopeningExecutor>(options));
    LibraryDao library(database);
    PlayQueueDao queue(database);
    MatchFlowDao flows(database);
    OneFileResolver resolver(args[1]);
    MpvAudioBackend backend;
    TarloAudioHandlerInputs in = test::standaloneEngineInputs(&library, &queue, &flows, &resolver);
    in.deckFactory = audioPlayerDeckFactory(&backend);
    in.clock = std::make_shared<SystemPlaybackClock>();
    TarloAudioHandler handler(in);
    QCoro::waitFor(handler.ready());
    QCoro::waitFor(handler.replaceQueue(args.mid(3), {.startIndex = args[2].toInt()}));
    spin(500);
    QCoro::waitFor(handler.setShuffleMode(ShuffleModeValue::all));
    // Past 1.5 s as libmpv reports it: the position shown while playing runs
    // on with the clock, and a busy libmpv may lag behind it; paused, the
    // deck shows the reported one.
    while (handler.mainDeck()->playbackEvent().updatePosition < std::chrono::milliseconds(1500)) {
        spin(50);
    }
    QCoro::waitFor(handler.pause());
    // The pause and the shuffled order are each saved after a debounce of
    // their own: wait until the saved queue holds both, as the next start
    // reads it, and print what was saved.
    std::optional<PlayQueueTableData> state;
    QStringList savedIds;
    const auto saved = [&] {
        if (!state || state->shuffleMode != ShuffleMode::all || savedIds != TarloAudioHandlerTestAccess::queue(handler).songIds()
            || savedIds.value(int(state->currentIndex.value_or(-1))) != handler.playbackSnapshot().currentSongId) {
            return false;
        }
        return std::abs(state->positionMs - handler.mainDeck()->position().count() / 1000) <= 50;
    };
    while (!saved()) {
        spin(50);
        state = QCoro::waitFor(queue.getQueueState());
        savedIds.clear();
        for (const PlayQueueEntry& entry : QCoro::waitFor(queue.getQueueEntries())) {
            savedIds.append(entry.song.id);
        }
    }
    const QString current = savedIds.value(int(state->currentIndex.value_or(-1)));
    std::fputs(qPrintable(QStringLiteral("saved %1 %2 %3\n").arg(savedIds.join(u','), current).arg(state->positionMs)),
               stdout);
    std::fflush(stdout);
    for (;;) {
        QThread::sleep(60);
    }
}
