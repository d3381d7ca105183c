/*
 * Turns keystrokes on a list screen into filter text, and holds back a search field's query until
 * its edits pause. A key event is reduced to a TypeFilterKey, handleKey decides whether the filter
 * takes it, and accepted keys end in applyTypeFilterText or clearTypeFilter. Those two update the
 * text, notify listeners, and then claim or release the screen's entry in the shared owner set.
 * DebouncedSearch works on its own and has only the kind of timer source in common with the typed
 * filter.
 */
#include "common_widgets/type_to_filter.h"

#include "utils/search_text.h"

#include <QKeyEvent>
#include <QTimer>

namespace tarlo {

void LibraryTypeFilterOwners::claim(const void* host)
{
    // A host claims again with each typed key, so a repeated claim must end here without emitting
    // changed().
    if (owners_.contains(host)) {
        return;
    }
    QSet<const void*> next = owners_;
    next.insert(host);
    owners_ = std::move(next);
    emit changed();
}

void LibraryTypeFilterOwners::release(const void* host)
{
    if (!owners_.contains(host)) {
        return;
    }
    QSet<const void*> next = owners_;
    next.remove(host);
    owners_ = std::move(next);
    emit changed();
}

QString normalizeTypeFilterText(const QString& text)
{
    // The normalized form only decides whether anything searchable is left; the result is the
    // trimmed input itself.
    const QString trimmed = text.trimmed();
    return normalizeSearchText(trimmed).isEmpty() ? QString() : trimmed;
}

TypeToFilter::TypeToFilter(LibraryTypeFilterOwners* owners, TypeFilterHostHooks hooks,
                           std::shared_ptr<ReachabilityTimerSource> timers, QObject* parent)
    : QObject(parent)
    , owners_(owners)
    , hooks_(std::move(hooks))
    , timers_(std::move(timers))
{
}

TypeFilterKey typeFilterKeyOf(const QKeyEvent& event)
{
    TypeFilterKey key;
    if (event.type() == QEvent::KeyRelease) {
        key.kind = TypeFilterKey::Kind::up;
    } else {
        key.kind = event.isAutoRepeat() ? TypeFilterKey::Kind::repeat : TypeFilterKey::Kind::down;
    }
    key.key = event.key();
    key.text = event.text();
    key.modifiers = event.modifiers();
    return key;
}

TypeToFilter::~TypeToFilter()
{
    // The handler captures this, so it must be unregistered before the object goes.
    if (keyboard_) {
        keyboard_->removeHandler(keyHandler_);
    }
    idle_.reset();
    if (owners_) {
        // Only the address is captured, as a set key that is not dereferenced, since this object
        // no longer exists when the task runs.
        const void* host = this;
        QPointer<LibraryTypeFilterOwners> owners = owners_;
        QTimer::singleShot(0, owners.data(), [owners, host] {
            if (owners) {
                owners->release(host);
            }
        });
    }
}

void TypeToFilter::attachKeyboard(KeyboardDispatcher* keyboard)
{
    if (keyboard_ || !keyboard) {
        return;
    }
    keyboard_ = keyboard;
    keyHandler_ = keyboard->addHandler([this](const QKeyEvent& event) { return handleKey(typeFilterKeyOf(event)); },
                                      KeyboardDispatcher::Role::typedInput);
}

void TypeToFilter::clearTypeFilter()
{
    idle_.reset();
    text_.clear();
    active_ = false;
    if (onTypeFilterChanged) {
        onTypeFilterChanged(true);
    }
    emit changed();
    if (owners_) {
        owners_->release(this);
    }
}

void TypeToFilter::applyTypeFilterText(const QString& text)
{
    // Backspace on the last character arrives here as an empty string and so ends the filter just
    // as Escape does.
    if (text.isEmpty()) {
        clearTypeFilter();
        return;
    }
    idle_.reset();
    text_ = text;
    active_ = true;
    if (onTypeFilterChanged) {
        onTypeFilterChanged(false);
    }
    emit changed();
    if (owners_) {
        owners_->claim(this);
    }
    restartIdle();
}

void TypeToFilter::restartIdle()
{
    // The overlay and the ownership go when the user pauses; the text and
    // the badge stay, and the next key continues the text. From then on the
    // shell's transport and history keys are its own again.
    idle_ = timers_->start(kIdle, false, [this] {
        active_ = false;
        emit changed();
        if (owners_) {
            owners_->release(this);
        }
    });
}

QString TypeToFilter::effectiveFilterQuery(const QString& fieldText) const
{
    const QString typed = typeFilterQuery();
    return typed.isEmpty() ? normalizeTypeFilterText(fieldText) : typed;
}

bool TypeToFilter::handleKey(const TypeFilterKey& key)
{
    if (key.kind == TypeFilterKey::Kind::up) {
        return false;
    }
    // The keyboard is optional: without one, the popup, quick search and text focus checks all
    // count as false.
    const bool quickSearchOpen = keyboard_ && keyboard_->quickSearchOpen();
    const bool covered = keyboard_ && keyboard_->modalPopupOpen();
    if (!hooks_.onStage() || quickSearchOpen || covered || !hooks_.canHandleKeys()) {
        return false;
    }
    // Shift is left out of the mask so that capitals still reach the filter.
    if (key.modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) {
        return false;
    }
    if (keyboard_ && keyboard_->focusInTextInput()) {
        return false;
    }
    if (key.key == Qt::Key_Backspace) {
        if (text_.isEmpty()) {
            return false;
        }
        applyTypeFilterText(text_.chopped(1));
        return true;
    }
    if (key.key == Qt::Key_Escape && !text_.isEmpty()) {
        clearTypeFilter();
        return true;
    }
    if (key.text.isEmpty()) {
        return false;
    }
    // Enter (13), Tab (9) and Delete (127) can carry text too, but control characters must not end
    // up in the filter.
    const ushort first = key.text.at(0).unicode();
    if (first <= 31 || first == 127) {
        return false;
    }
    // A space cannot start a filter, but once there is text it is appended like other characters.
    if (text_.isEmpty() && key.text == QStringLiteral(" ")) {
        return false;
    }
    applyTypeFilterText(text_ + key.text);
    return true;
}

DebouncedSearch::DebouncedSearch(std::shared_ptr<ReachabilityTimerSource> timers, QObject* parent)
    : QObject(parent)
    , timers_(std::move(timers))
{
}

void DebouncedSearch::onSearchChanged(const QString& text)
{
    // Each edit restarts the wait: "a" at 0 ms and "ab" at 100 ms give one query, "ab", at about
    // 350 ms.
    debounce_.reset();
    if (fieldText_ != text) {
        fieldText_ = text;
        emit fieldTextChanged();
    }
    debounce_ = timers_->start(kDelay, false, [this] {
        debounce_.reset();
        const QString query = fieldText_.trimmed();
        // Comparing trimmed text means a trailing blank changes the field but announces no new
        // query.
        if (query != searchQuery_) {
            searchQuery_ = query;
            emit searchQueryChanged();
        }
    });
}

void DebouncedSearch::clearSearch()
{
    // Drops the pending wait, since clearing takes effect at once.
    debounce_.reset();
    if (!fieldText_.isEmpty()) {
        fieldText_.clear();
        emit fieldTextChanged();
    }
    if (!searchQuery_.isEmpty()) {
        searchQuery_.clear();
        emit searchQueryChanged();
    }
}

} // namespace tarlo
