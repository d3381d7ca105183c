#pragma once

#include "common/error_description.h"

#include <QString>

#include <stdexcept>

namespace tarlo {

// A playlist edit found the playlist no longer as the caller saw it (other
// songs, or a song counted a different number of times); nothing was
// written. Its text is the notice the user sees: "The playlist changed. Try
// again."
class PlaylistChangedException : public std::runtime_error, public NamedError {
public:
    PlaylistChangedException();
    QString toString() const { return QString::fromUtf8(what()); }
    const char* typeName() const override { return "PlaylistChangedException"; }
};

} // namespace tarlo
