#pragma once

#include "features/changelog/changelog_release.h"

namespace tarlo {

// The release notes as the build writes them from releases.json: constant
// arrays, turned into `ChangelogVersion`s once at first use. A null text is
// an absent value; a null array has no elements.
struct ChangelogRawEntry {
    const char* text;
    ChangelogEntryType type;
    // One bit per platform index; 0 for every platform.
    unsigned platforms;
};

struct ChangelogRawHighlight {
    ChangelogHighlightIcon icon;
    const char* title;
    const char* description;
};

struct ChangelogRawRelease {
    const char* version;
    const char* date;
    const char* title;
    const char* coverAsset;
    const char* summary;
    const ChangelogRawEntry* entries;
    int entryCount;
    const ChangelogRawHighlight* highlights;
    int highlightCount;
    const char* const* thanks;
    int thanksCount;
};

extern const ChangelogRawRelease kChangelogRawReleases[];
extern const int kChangelogRawReleaseCount;

} // namespace tarlo
