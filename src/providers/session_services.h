#pragma once

#include <memory>

namespace tarlo {

class AppGraph;
class AutoDownloadStarredCell;
class ListenBrainzFeedbackDispatchController;
class ScrobbleDispatchController;

// The background work of a signed-in session: made together when the
// session begins and stopped, last made first, when it ends. The sync
// controller, the downloads, the star dispatcher and the play reports are
// the graph's and stay (they follow the server configuration themselves);
// the dispatchers that drain their queues on reachability belong to the
// session and go with it.
class SessionServices {
public:
    explicit SessionServices(AppGraph& graph);
    ~SessionServices();
    SessionServices(const SessionServices&) = delete;
    SessionServices& operator=(const SessionServices&) = delete;

private:
    std::shared_ptr<AutoDownloadStarredCell> autoDownloadStarred_;
    std::unique_ptr<ScrobbleDispatchController> scrobbleDispatch_;
    std::unique_ptr<ListenBrainzFeedbackDispatchController> feedbackDispatch_;
};

} // namespace tarlo
