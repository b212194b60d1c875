#pragma once

// A two-way binding to the window's current section, so the sidebar and its rows can read and
// change it without knowing who keeps it.

#include "organise/LibrarySection.h"

#include <functional>
#include <optional>

struct SectionBinding {
    std::function<std::optional<LibrarySection>()> get;
    std::function<void(const std::optional<LibrarySection>&)> set;

    // A binding to a plain variable, for tests and previews.
    static SectionBinding to(std::optional<LibrarySection>& value)
    {
        return {[&value] { return value; }, [&value](const std::optional<LibrarySection>& v) { value = v; }};
    }
};
