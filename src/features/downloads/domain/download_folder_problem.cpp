/*
 * Gives a folder problem its text form and builds the exception that carries it.
 */
#include "features/downloads/domain/download_folder_problem.h"

#include <QMetaEnum>

namespace tarlo {

QString toString(DownloadFolderProblem problem)
{
    // The name comes from the meta-object, so noSpace gives "DownloadFolderProblem.noSpace" and
    // renaming an enumerator changes the text.
    return QStringLiteral("DownloadFolderProblem.")
           + QString::fromLatin1(QMetaEnum::fromType<DownloadFolderProblem>().valueToKey(static_cast<int>(problem)));
}

DownloadFolderUnavailableException::DownloadFolderUnavailableException(DownloadFolderProblem problem,
                                                                       std::optional<OsError> osError)
    : FileSystemException(QStringLiteral("Custom download folder needs attention."), {}, std::move(osError))
    , problem_(problem)
{
}

} // namespace tarlo
