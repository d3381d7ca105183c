/*
 * Words a data folder problem as heading, reason and advice, and keeps the state of the screen
 * that offers a retry. retry() sets checking_ and emits retryRequested; checking_ then blocks
 * further retries until setProblem() stores the next result and clears it.
 */
#include "app/startup/data_folder_screen_state.h"

#include <cerrno>

namespace tarlo {

QString dataFolderProblemHeading(const DataFolderProblem& problem)
{
    return problem.fault == DataFolderFault::unknown ? QStringLiteral("Tarlo Can't Find Its Data Folder")
                                                     : QStringLiteral("Tarlo Can't Use Its Data Folder");
}

QString dataFolderProblemReason(const DataFolderProblem& problem)
{
    const QString& folder = problem.folder;
    switch (problem.fault) {
    case DataFolderFault::unknown:
        return QStringLiteral("Tarlo keeps your library and settings in a data folder in your home folder, but no home "
                              "folder is set: HOME and XDG_DATA_HOME are both empty.");
    case DataFolderFault::notAFolder:
        return QStringLiteral("Tarlo can't create its data folder %1: a file is in the way where a folder should be.")
            .arg(folder);
    case DataFolderFault::readOnly:
        // A read-only fault carrying EROFS blames the disk; another code such as EACCES, or no
        // system error at all, blames permissions.
        if (problem.osError && problem.osError->code == EROFS) {
            return QStringLiteral("Tarlo can't write to its data folder %1: the disk it is on is read-only.").arg(folder);
        }
        return QStringLiteral("Tarlo can't write to its data folder %1: you don't have permission to write there.")
            .arg(folder);
    case DataFolderFault::full:
        return QStringLiteral("Tarlo can't write to its data folder %1: the disk is full.").arg(folder);
    // Leaves the switch for the general wording below, which adds the system's message when there
    // is one.
    case DataFolderFault::failed:
        break;
    }
    if (problem.osError && !problem.osError->message.isEmpty()) {
        // Passing both values to one arg() call fills them in a single pass, so a folder name that
        // contains "%2" stays as it is.
        return QStringLiteral("Tarlo can't use its data folder %1: %2.").arg(folder, problem.osError->message);
    }
    return QStringLiteral("Tarlo can't use its data folder %1.").arg(folder);
}

QString dataFolderProblemAdvice(const DataFolderProblem& problem)
{
    switch (problem.fault) {
    case DataFolderFault::unknown:
        return QStringLiteral("Start Tarlo from your desktop session, or set HOME, then start it again.");
    case DataFolderFault::notAFolder:
        return QStringLiteral("Move or rename that file, then try again.");
    case DataFolderFault::readOnly:
        return QStringLiteral("Make the folder writable for your user, then try again.");
    case DataFolderFault::full:
        return QStringLiteral("Free some space on that disk, then try again.");
    case DataFolderFault::failed:
        break;
    }
    return QStringLiteral("Fix the problem with the folder, then try again.");
}

DataFolderScreenState::DataFolderScreenState(DataFolderProblem problem, QObject* parent)
    : QObject(parent)
    , problem_(std::move(problem))
{
}

void DataFolderScreenState::setProblem(DataFolderProblem problem)
{
    problem_ = std::move(problem);
    checking_ = false;
    emit changed();
}

void DataFolderScreenState::retry()
{
    // A second press during a check does nothing, so one check gives one request.
    if (checking_ || !canRetry()) {
        return;
    }
    // Set before either signal: a directly connected slot may call setProblem() before emit
    // returns, and its reset of checking_ must come last.
    checking_ = true;
    emit changed();
    emit retryRequested();
}

void DataFolderScreenState::quit()
{
    emit quitRequested();
}

} // namespace tarlo
