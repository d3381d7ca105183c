#pragma once

#include "common/file_system_exception.h"

#include <QString>

#include <optional>

namespace tarlo {

// Sets the application name (and no organisation name) so that Qt's per-user
// locations end in "tarlo", e.g. $XDG_DATA_HOME/tarlo. Call before any
// location is looked up.
void configureApplicationIdentity();

// Names the system's zone file in TZ when TZ is unset, so local times keep the
// same zone while glibc stops reading /etc/localtime again at every local-time
// conversion (Qt calls tzset() before each one; reading date columns spent
// most of a row read there). A zone changed while the program runs is then
// seen at the next start. Call before any thread starts.
void pinLocalTimeZone();

// The application support directory: QStandardPaths::AppDataLocation, which on
// Linux is $XDG_DATA_HOME/tarlo (~/.local/share/tarlo). Empty when unknown:
// with neither XDG_DATA_HOME nor HOME set, Qt would name a folder under "/".
QString applicationSupportDirectory();

// Why the data folder cannot hold Tarlo's files.
enum class DataFolderFault {
    // No data folder can be named (no home folder).
    unknown,
    // A file stands where the folder, or one of its parents, should be.
    notAFolder,
    // Writing there is refused: no permission, or a read-only file system.
    readOnly,
    // The disk (or the user's quota, or the file size limit) is full.
    full,
    // Any other error of the system.
    failed,
};

struct DataFolderProblem {
    DataFolderFault fault = DataFolderFault::failed;
    // The data folder; empty with `unknown`.
    QString folder;
    // The system's error behind it, when one was reported.
    std::optional<OsError> osError;
    bool operator==(const DataFolderProblem&) const = default;
};

// The fault a system error number stands for.
DataFolderFault dataFolderFaultOf(int errorNumber);

// Creates the folder when it is missing, then writes a small file in it
// and removes it again; nothing when all of that worked. Blocking: run it
// off the UI thread.
std::optional<DataFolderProblem> checkDataFolder(const QString& folder);

// The data folder cannot be used and no earlier database can be used in
// its place.
class DataFolderUnusableException : public FileSystemException {
public:
    explicit DataFolderUnusableException(DataFolderProblem problem);
    const DataFolderProblem& problem() const { return problem_; }
    const char* typeName() const override { return "DataFolderUnusableException"; }

private:
    DataFolderProblem problem_;
};

} // namespace tarlo
