#pragma once

#include "common/file_system_exception.h"

#include <QObject>
#include <QString>

namespace tarlo {

namespace DownloadFolderProblems {
Q_NAMESPACE
// What is wrong with the download folder.
enum class DownloadFolderProblem { unset, missing, inaccessible, noSpace };
Q_ENUM_NS(DownloadFolderProblem)
} // namespace DownloadFolderProblems
using DownloadFolderProblems::DownloadFolderProblem;

// "DownloadFolderProblem.<name>".
QString toString(DownloadFolderProblem problem);

// The custom folder cannot be used; its problem says why.
class DownloadFolderUnavailableException : public FileSystemException {
public:
    explicit DownloadFolderUnavailableException(DownloadFolderProblem problem, std::optional<OsError> osError = std::nullopt);
    DownloadFolderProblem problem() const { return problem_; }
    const char* typeName() const override { return "DownloadFolderUnavailableException"; }

private:
    DownloadFolderProblem problem_;
};

} // namespace tarlo
