#pragma once

#include "api/external_http_client.h"
#include "common/cancellation_token.h"
#include "features/integrations/domain/update_endpoints.h"
#include "features/settings/domain/update_info.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

struct UpdateServiceOptions {
    ExternalHttpClient* client = nullptr;
    UpdateSource source = UpdateSource::quillmarsh;
    UpdateEndpoints endpoints = UpdateEndpoints::fromBuild();
    // Where the work directories are made; the system's temporary directory
    // when empty.
    QString temporaryDirectory;
    // One network-usage event of the download's bytes.
    std::function<void(qint64 bytes)> recordUsage;
};

// Turns a verified offer into a file whose size and SHA-256 match the signed
// manifest, in a private work directory ("tarlo_update_*", 0700 from its
// creation). A file that does not match is deleted: nothing unverified is
// ever handed on.
class UpdateService {
public:
    using Options = UpdateServiceOptions;
    explicit UpdateService(Options options);

    UpdateSource source() const { return options_.source; }

    // The verified file's full path. Fails with UpdateStateError, the HTTP
    // client's errors (a cancelled token: Kind::cancel) or
    // UpdateIntegrityException.
    QCoro::Task<QString> downloadUpdate(UpdateInfo update, CancellationToken cancel,
                                        std::function<void(double)> progress);

    struct LastDownload {
        QString path;
        QString digest;
    };
    std::optional<LastDownload> lastDownload() const { return lastDownload_; }

private:
    Options options_;
    std::optional<LastDownload> lastDownload_;
};

// Length first, then the streamed SHA-256 (lower case, off the UI thread);
// any mismatch deletes the file and throws UpdateIntegrityException.
QCoro::Task<void> verifyArtifact(QString path, UpdateInfo update);

// mkdtemp: a new directory "<base>/tarlo_update_XXXXXX", 0700 at birth and
// checked to be a directory of this user that is no link.
QString makeUpdateWorkDirectory(const QString& base);

} // namespace tarlo
