#include "common_widgets/keyboard_dispatcher.h"

#include <QKeyEvent>

#include <algorithm>

namespace tarlo {

int KeyboardDispatcher::addHandler(Handler handler)
{
    const int id = nextId_++;
    handlers_.push_back({id, std::move(handler)});
    return id;
}

void KeyboardDispatcher::removeHandler(int id)
{
    std::erase_if(handlers_, [id](const Entry& entry) { return entry.id == id; });
}

bool KeyboardDispatcher::contains(int id) const
{
    return std::any_of(handlers_.begin(), handlers_.end(), [id](const Entry& entry) { return entry.id == id; });
}

bool KeyboardDispatcher::dispatch(const QKeyEvent& event)
{
    std::vector<int> ids;
    ids.reserve(handlers_.size());
    for (const Entry& entry : handlers_) {
        ids.push_back(entry.id);
    }
    bool handled = false;
    for (int id : ids) {
        const auto found =
            std::find_if(handlers_.begin(), handlers_.end(), [id](const Entry& entry) { return entry.id == id; });
        if (found == handlers_.end()) {
            continue; // removed by an earlier handler of this event
        }
        // A copy: the handler may remove itself while it runs.
        const Handler handler = found->handler;
        handled = handler(event) || handled;
    }
    return handled;
}

} // namespace tarlo
