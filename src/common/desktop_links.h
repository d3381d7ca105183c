#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace tarlo {

// Desktop helpers shared by several screens. None of them throws for a
// failure of the desktop: they answer false or stay silent.

// Opens the directory in the desktop's file manager ("xdg-open", started
// detached, without a shell). False for a blank path, a path that is no
// directory, or when the opener cannot be started.
bool openDirectoryInFileManager(const QString& path);

// Deletes P, P.part and P.mime where they exist; a file that cannot be
// deleted stays, silently.
void deleteFileWithSidecars(const QString& path);
// deleteFileWithSidecars of the trimmed path, nothing for a blank one.
void deleteLocalFileQuietly(const QString& path);

// Opens only hosted http(s) links in the browser; false for anything else.
bool openExternalLink(const QString& link);
// Asks the desktop's URL opener to open the URI in an external program
// (browser, mail program for "mailto"); whether it could be asked.
bool launchExternalUri(const QUrl& uri);
// launchExternalUri; on failure shows the error notice "Couldn't open <label>."
// through `showErrorNotice` (the caller's view, which drops it when gone).
void launchExternalUriOrNotify(const QUrl& uri, const QString& label,
                               const std::function<void(const QString&)>& showErrorNotice);

} // namespace tarlo
