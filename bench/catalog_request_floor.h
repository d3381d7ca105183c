#pragma once

// The floor of a catalogue snapshot: the requests a snapshot sends, sent by
// curl to the same server walk by walk (the scan status and artist lists,
// the alphabetical album pages and the newest pages each up to the empty
// one, the song search probe and the song pages), each walk one request at
// a time and as many at a time as the snapshot's request scope allows, the
// faster of the two.

#include "features/library/domain/library_sync_plan.h"
#include "support/supysonic_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace tarlo::bench {

// As many requests at once as a catalogue snapshot's request scope lets the
// sync send side by side on an unmetered network.
inline int snapshotWidth()
{
    LibrarySyncRequest request;
    request.origin = SyncRunOrigin::settingsRepair;
    request.intent = SyncRunIntent::manualCatalogCheck;
    const SyncExecutionBudget budget =
        SyncExecutionBudget::forRequest(std::nullopt, LibrarySyncPlanKind::catalogSnapshot,
                                        SyncNetworkPolicy::resolve(false, std::nullopt, NetworkType::wifi), request);
    return std::max(1, budget.scopeOptions().maxConcurrentRequests);
}

inline QUrl restUrl(const test::SupysonicServer& server, const QString& view, const QList<std::pair<QString, QString>>& parameters)
{
    QUrl url = server.baseUrl();
    url.setPath(url.path() + QStringLiteral("/rest/") + view);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("u"), server.username());
    query.addQueryItem(QStringLiteral("p"), QStringLiteral("enc:") + QString::fromLatin1(server.password().toUtf8().toHex()));
    query.addQueryItem(QStringLiteral("v"), QStringLiteral("1.10.2"));
    query.addQueryItem(QStringLiteral("c"), QStringLiteral("bench"));
    query.addQueryItem(QStringLiteral("f"), QStringLiteral("json"));
    for (const auto& [name, value] : parameters) {
        query.addQueryItem(name, value);
    }
    url.setQuery(query);
    return url;
}

// The answers of the URLs, in their order, fetched by one curl with up to
// `width` transfers at once; none when curl failed.
inline std::optional<QList<QJsonObject>> curlAll(const QList<QUrl>& urls, int width)
{
    QTemporaryDir dir;
    // Without --parallel-immediate curl waits to see whether the first
    // connection multiplexes, and an HTTP/1.1 server gets one request at a time.
    QStringList arguments{QStringLiteral("--silent"),   QStringLiteral("--show-error"),
                          QStringLiteral("--fail"),     QStringLiteral("--parallel"),
                          QStringLiteral("--parallel-immediate"), QStringLiteral("--parallel-max"),
                          QString::number(width)};
    for (qsizetype i = 0; i < urls.size(); ++i) {
        arguments << QStringLiteral("-o") << dir.filePath(QString::number(i)) << urls[i].toString(QUrl::FullyEncoded);
    }
    QProcess curl;
    curl.start(QStringLiteral("curl"), arguments);
    if (!curl.waitForFinished(-1) || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return std::nullopt;
    }
    QList<QJsonObject> answers;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        QFile file(dir.filePath(QString::number(i)));
        file.open(QIODevice::ReadOnly);
        answers.append(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("subsonic-response")).toObject());
    }
    return answers;
}

inline QList<QUrl> albumPages(const test::SupysonicServer& server, const QString& type, int size, qint64 albums)
{
    // Full pages up to the albums there are, then the empty page after the
    // last album that ends the walk.
    const auto page = [&](qint64 offset) {
        return restUrl(server, QStringLiteral("getAlbumList2.view"), {{QStringLiteral("type"), type},
                                                              {QStringLiteral("size"), QString::number(size)},
                                                              {QStringLiteral("offset"), QString::number(offset)}});
    };
    QList<QUrl> urls;
    for (qint64 offset = 0; offset < albums; offset += size) {
        urls.append(page(offset));
    }
    urls.append(page(albums));
    return urls;
}

inline QUrl songPage(const test::SupysonicServer& server, int count, qint64 offset)
{
    return restUrl(server, QStringLiteral("search3.view"),
                   {{QStringLiteral("query"), QString()},
                    {QStringLiteral("artistCount"), QStringLiteral("0")},
                    {QStringLiteral("albumCount"), QStringLiteral("0")},
                    {QStringLiteral("songCount"), QString::number(count)},
                    {QStringLiteral("songOffset"), QString::number(offset)}});
}

// One walk of the floor, sent one request at a time and then `width` at a
// time: a server that answers in turns (one waitress process) only gets
// slower with requests side by side, so the faster of the two is the floor.
struct FloorWalk {
    double seconds = -1;
    QList<QJsonObject> answers;
};

inline FloorWalk walkFaster(const char* name, const QList<QUrl>& urls, int width)
{
    FloorWalk best;
    QStringList times;
    for (const int at : {1, width}) {
        QElapsedTimer clock;
        clock.start();
        std::optional<QList<QJsonObject>> answers = curlAll(urls, at);
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!answers) {
            return {};
        }
        times.append(QStringLiteral("%1 at a time %2 s").arg(at).arg(seconds, 0, 'f', 2));
        if (best.seconds < 0 || seconds < best.seconds) {
            best = {seconds, std::move(*answers)};
        }
        if (at == width) {
            break;
        }
    }
    std::fprintf(stderr, "floor %s, %lld requests: %s\n", name, static_cast<long long>(urls.size()),
                 qPrintable(times.join(QStringLiteral(", "))));
    return best;
}

// Seconds of the floor's walks, or a negative number when one failed: the
// run's scan status reads and artist lists, the alphabetical album pages
// and the newest pages each up to the empty page that ends them, the song
// search probe and the pages the albums' songs fill.
inline double floorWalks(const test::SupysonicServer& server, int width, qint64* songsSeen)
{
    double seconds = 0;
    const auto walk = [&](const char* name, const QList<QUrl>& urls) -> std::optional<QList<QJsonObject>> {
        FloorWalk done = walkFaster(name, urls, width);
        if (done.seconds < 0) {
            return std::nullopt;
        }
        seconds += done.seconds;
        return std::move(done.answers);
    };
    const std::optional<QList<QJsonObject>> lists =
        walk("scan status and artists", {restUrl(server, QStringLiteral("getScanStatus.view"), {}), restUrl(server, QStringLiteral("getScanStatus.view"), {}),
              restUrl(server, QStringLiteral("getIndexes.view"), {}), restUrl(server, QStringLiteral("getArtists.view"), {})});
    if (!lists) {
        return -1;
    }
    qint64 albums = 0;
    for (const QJsonValue index : lists->last().value(QStringLiteral("artists")).toObject().value(QStringLiteral("index")).toArray()) {
        for (const QJsonValue artist : index.toObject().value(QStringLiteral("artist")).toArray()) {
            albums += artist.toObject().value(QStringLiteral("albumCount")).toInteger();
        }
    }
    const std::optional<QList<QJsonObject>> alphabetical = walk("alphabetical album pages", albumPages(server, QStringLiteral("alphabeticalByName"), 500, albums));
    if (!alphabetical) {
        return -1;
    }
    qint64 songs = 0;
    for (const QJsonObject& page : *alphabetical) {
        for (const QJsonValue album : page.value(QStringLiteral("albumList2")).toObject().value(QStringLiteral("album")).toArray()) {
            songs += album.toObject().value(QStringLiteral("songCount")).toInteger();
        }
    }
    if (!walk("newest pages", albumPages(server, QStringLiteral("newest"), 100, albums))) {
        return -1;
    }
    // The probe, then the pages the songs fill.
    QList<QUrl> songPages{songPage(server, 1, 0)};
    for (qint64 offset = 0; offset < songs; offset += 1000) {
        songPages.append(songPage(server, 1000, offset));
    }
    const std::optional<QList<QJsonObject>> found = walk("song probe and pages", songPages);
    if (!found) {
        return -1;
    }
    *songsSeen = 0;
    for (qsizetype i = 1; i < found->size(); ++i) {
        *songsSeen += found->at(i).value(QStringLiteral("searchResult3")).toObject().value(QStringLiteral("song")).toArray().size();
    }
    return seconds;
}

} // namespace tarlo::bench
