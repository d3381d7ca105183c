#pragma once

#include <QString>
#include <QStringList>

namespace tarlo {

// The per-user private cache directory ($XDG_CACHE_HOME/tarlo): created with
// mode 0700 when missing; refused (FileSystemException) when it is a
// symbolic link, not a directory or owned by another user, and narrowed to
// 0700 when it is ours but open to others. Files kept under predictable names
// (rolling audio, artwork copies) live here, never in the shared /tmp.
QString privateCacheDirectory();

// A directory below `base` (segments joined one by one), each level created
// 0700 when missing and refused when it is a link or not a directory; gives
// the full path. Throws FileSystemException.
QString privateSubdirectory(const QString& base, const QStringList& segments);

} // namespace tarlo
