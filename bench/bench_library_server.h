#pragma once

// A generated music folder (scripts/make-bench-library) served by the
// tests' supysonic, its scan kept between runs.

#include "support/supysonic_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <memory>

namespace tarlo::bench {

// Where supysonic keeps its scan of `library`: a folder under
// TARLO_BENCH_CACHE (default ~/.cache/tarlo-bench) named after the library's
// path, file count and newest change, so that a library with another
// file count or newer file gets a fresh scan.
inline QString scannedServerFolder(const QString& library)
{
    const QString root = QFileInfo(library).absoluteFilePath();
    qint64 files = 0;
    qint64 newest = 0;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        files += it.fileInfo().isFile() ? 1 : 0;
        newest = std::max(newest, it.fileInfo().lastModified().toMSecsSinceEpoch());
    }
    const QByteArray key = QStringLiteral("%1\n%2\n%3").arg(root).arg(files).arg(newest).toUtf8();
    QString cache = qEnvironmentVariable("TARLO_BENCH_CACHE");
    if (cache.isEmpty()) {
        cache = QDir::homePath() + QStringLiteral("/.cache/tarlo-bench");
    }
    return cache + QStringLiteral("/supysonic-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16));
}

// Supysonic serving `library` in `processes` worker processes (0: the one
// waitress process of the tests); null with `error` set when it did not start.
inline std::unique_ptr<test::SupysonicServer> serveLibrary(const QString& library, int processes, QString* error)
{
    auto server = std::make_unique<test::SupysonicServer>();
    server->useMusicDirectory(library);
    server->keepStateIn(scannedServerFolder(library));
    server->useWorkerProcesses(processes);
    if (!server->start(error)) {
        return nullptr;
    }
    return server;
}

} // namespace tarlo::bench
