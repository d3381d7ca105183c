#include "common/desktop_links.h"

#include "common/app_localizations.h"
#include "utils/hosted_http_uri.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace tarlo {

namespace {

constexpr char kOpener[] = "xdg-open";

bool startOpener(const QString& argument)
{
    // Detached, no shell: the argument reaches the opener as one word and the
    // opener outlives us if it must.
    return QProcess::startDetached(QString::fromLatin1(kOpener), {argument});
}

} // namespace

bool openDirectoryInFileManager(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) {
        return false;
    }
    const QFileInfo info(trimmed);
    if (!info.isDir()) {
        return false;
    }
    // An absolute path never starts with "-", so it cannot pass for an
    // option of the opener.
    return startOpener(QDir::cleanPath(info.absoluteFilePath()));
}

void deleteFileWithSidecars(const QString& path)
{
    for (const QString& candidate : {path, path + QStringLiteral(".part"), path + QStringLiteral(".mime")}) {
        const QFileInfo info(candidate);
        if (info.exists() || info.isSymLink()) {
            QFile::remove(candidate);
        }
    }
}

void deleteLocalFileQuietly(const QString& path)
{
    const QString trimmed = path.trimmed();
    if (!trimmed.isEmpty()) {
        deleteFileWithSidecars(trimmed);
    }
}

bool openExternalLink(const QString& link)
{
    const QUrl uri(link, QUrl::StrictMode);
    if (!uri.isValid() || !isHostedHttpUri(uri)) {
        return false;
    }
    return launchExternalUri(uri);
}

bool launchExternalUri(const QUrl& uri)
{
    if (!uri.isValid() || uri.scheme().isEmpty()) {
        return false;
    }
    return startOpener(uri.toString(QUrl::FullyEncoded));
}

void launchExternalUriOrNotify(const QUrl& uri, const QString& label,
                               const std::function<void(const QString&)>& showErrorNotice)
{
    if (launchExternalUri(uri)) {
        return;
    }
    if (showErrorNotice) {
        showErrorNotice(appLocalizationsEn().couldNotOpen(label));
    }
}

} // namespace tarlo
