/*
 * Takes one mpv handle from creation to destruction and returns event counts with the time they
 * took. Options go in before initialize, and the observers are registered before loadfile, so the
 * file's first property changes are already reported. A single loop then takes events one at a
 * time until the file ends or mpv falls silent.
 */
#include "mpv_observer_loop.h"

#include "audio/mpv_backend/mpv_api.h"
#include "audio/player_interface/audio_errors.h"

#include <QElapsedTimer>

namespace tarlo {

MpvObserverLoopResult runMpvObserverLoop(const QString& file, const QList<QPair<QString, QString>>& options)
{
    const mpv::Api* api = mpv::api();
    if (!api) {
        throw AudioException(QStringLiteral("libmpv is not loaded"));
    }
    mpv_handle* h = api->create();
    if (!h) {
        throw AudioException(QStringLiteral("mpv_create failed"));
    }
    api->setOptionString(h, "vid", "no");
    api->setOptionString(h, "config", "no");
    for (const auto& [name, value] : options) {
        api->setOptionString(h, name.toUtf8().constData(), value.toUtf8().constData());
    }
    api->initialize(h);
    const char* names[] = {"duration", "time-pos", "demuxer-cache-time", "paused-for-cache", "core-idle",
                           "eof-reached", "volume", "playlist-playing-pos", "pause"};
    // Ids follow the order of names from 1, so time-pos gets 2, the id the loop below tests for
    // position reports; moving it in the array means changing that test.
    quint64 id = 1;
    for (const char* name : names) {
        api->observeProperty(h, id++, name, MPV_FORMAT_STRING);
    }
    const QByteArray path = file.toUtf8();
    const char* cmd[] = {"loadfile", path.constData(), nullptr};
    api->command(h, cmd);
    MpvObserverLoopResult result;
    QElapsedTimer timer;
    timer.start();
    bool started = false;
    while (true) {
        mpv_event* e = api->waitEvent(h, 5.0);
        // No event came within the 5 s wait, so the loop stops; that wait is still part of
        // seconds.
        if (e->event_id == MPV_EVENT_NONE) {
            break;
        }
        ++result.events;
        if (e->event_id == MPV_EVENT_PROPERTY_CHANGE && e->reply_userdata == 2) {
            ++result.positionReports;
        }
        if (e->event_id == MPV_EVENT_START_FILE) {
            started = true;
        }
        if (started && e->event_id == MPV_EVENT_END_FILE) {
            break;
        }
    }
    result.seconds = double(timer.nsecsElapsed()) / 1e9;
    api->terminateDestroy(h);
    return result;
}

} // namespace tarlo
