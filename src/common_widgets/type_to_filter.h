#pragma once

#include "common/required_hook.h"
#include "common_widgets/keyboard_dispatcher.h"
#include "features/server/domain/reachability_timer_source.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace tarlo {

// The list screens that hold typed filter text right now. While any does,
// the shell's transport and history keys step aside so they reach the filter.
// The set is replaced on every change, never edited in place.
class LibraryTypeFilterOwners : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY changed)

public:
    using QObject::QObject;

    QSet<const void*> owners() const { return owners_; }
    bool active() const { return !owners_.isEmpty(); }
    void claim(const void* host);
    void release(const void* host);

signals:
    void changed();

private:
    QSet<const void*> owners_;
};

// Trimmed, or empty when nothing searchable is left (only blanks or punctuation).
QString normalizeTypeFilterText(const QString& text);

struct TypeFilterKey {
    enum class Kind { down, repeat, up };
    Kind kind = Kind::down;
    int key = 0;
    // The character the key produces, if any.
    QString text;
    Qt::KeyboardModifiers modifiers;
};

// What the filter asks of the screen that carries it, at each key. The
// quick search and the text focus are the keyboard's to tell.
struct TypeFilterHostHooks {
    // The screen is on stage (its shell branch is the selected one).
    RequiredHook<bool()> onStage;
    // The screen is the top one of its navigator (the library: nothing is
    // pushed over it inside its branch).
    RequiredHook<bool()> canHandleKeys;
};

// The filter's view of a key event: what it produced and which modifiers
// were held.
TypeFilterKey typeFilterKeyOf(const QKeyEvent& event);

// Typing anywhere on a list screen filters it: the text shows large while
// the user types, then as a small badge until cleared.
class TypeToFilter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString query READ typeFilterQuery NOTIFY changed)
    Q_PROPERTY(bool overlayVisible READ overlayVisible NOTIFY changed)
    Q_PROPERTY(bool badgeVisible READ badgeVisible NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds kIdle{900};

    TypeToFilter(LibraryTypeFilterOwners* owners, TypeFilterHostHooks hooks,
                 std::shared_ptr<ReachabilityTimerSource> timers = systemReachabilityTimerSource(),
                 QObject* parent = nullptr);
    // The screen's ownership ends in a task queued after this one: state
    // must not change while the view tree is torn down.
    ~TypeToFilter() override;

    QString text() const { return text_; }
    bool active() const { return active_; }
    QString typeFilterQuery() const { return normalizeTypeFilterText(text_); }
    bool overlayVisible() const { return active_ && !text_.isEmpty(); }
    bool badgeVisible() const { return !typeFilterQuery().isEmpty(); }

    Q_INVOKABLE void clearTypeFilter();
    Q_INVOKABLE void applyTypeFilterText(const QString& text);
    // The typed text when it filters anything, else the field's.
    Q_INVOKABLE QString effectiveFilterQuery(const QString& fieldText) const;
    // True when the key went to the filter.
    bool handleKey(const TypeFilterKey& key);

    // Registers the screen's key handler with the window's keyboard, once,
    // when the screen is created; it is removed when the screen goes.
    void attachKeyboard(KeyboardDispatcher* keyboard);

    // Runs inside every change of the text (the library forgets its
    // filtered lists there).
    std::function<void(bool cleared)> onTypeFilterChanged;

signals:
    void changed();

private:
    void restartIdle();

    QPointer<LibraryTypeFilterOwners> owners_;
    QPointer<KeyboardDispatcher> keyboard_;
    int keyHandler_ = 0;
    TypeFilterHostHooks hooks_;
    std::shared_ptr<ReachabilityTimerSource> timers_;
    std::unique_ptr<ScheduledTimer> idle_;
    QString text_;
    bool active_ = false;
};

// A filter field that applies its text 250 ms after the last edit.
class DebouncedSearch : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(QString fieldText READ fieldText NOTIFY fieldTextChanged)

public:
    static constexpr std::chrono::milliseconds kDelay{250};

    explicit DebouncedSearch(std::shared_ptr<ReachabilityTimerSource> timers = systemReachabilityTimerSource(),
                             QObject* parent = nullptr);

    QString searchQuery() const { return searchQuery_; }
    QString fieldText() const { return fieldText_; }

    // The field's change handler.
    Q_INVOKABLE void onSearchChanged(const QString& text);
    // Empties the field (fieldTextChanged tells the view) and the query.
    Q_INVOKABLE void clearSearch();

signals:
    void searchQueryChanged();
    void fieldTextChanged();

private:
    std::shared_ptr<ReachabilityTimerSource> timers_;
    std::unique_ptr<ScheduledTimer> debounce_;
    QString fieldText_;
    QString searchQuery_;
};

} // namespace tarlo
