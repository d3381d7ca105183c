/*
 * Reads and writes the colour fields of one scope as a whole file, leaving the byte format to
 * decodeCoverColourFile() and encodeCoverColourFile().
 */
#include "features/home/data/cover_colour_store.h"

#include "common/saved_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarlo {

QString coverColourFilePath(const QString& supportDirectory)
{
    return QDir(supportDirectory).filePath(QLatin1String(kCoverColourFileName));
}

CoverColourEntries readCoverColourFile(const QString& path, const QString& scope)
{
    QFile file(path);
    // The size is checked before reading, so an oversized file is refused whole and not cut off at
    // the limit.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kCoverColourFileLimit) {
        return {};
    }
    return decodeCoverColourFile(file.read(kCoverColourFileLimit), scope);
}

void writeCoverColourFile(const QString& path, const CoverColourEntries& entries, const QString& scope)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    SavedFileOptions options;
    options.syncToDisk = true;
    saveFileReplacing(path, encodeCoverColourFile(entries, scope), options);
}

} // namespace tarlo
