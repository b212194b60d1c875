#pragma once

// Benchmarks run at several library sizes: each size's library is made once, on first use, and
// kept for every benchmark of the program.

#include <map>
#include <memory>

template <class Library> Library& libraryOfSize(int itemCount)
{
    static std::map<int, std::unique_ptr<Library>> libraries;
    std::unique_ptr<Library>& library = libraries[itemCount];
    if (!library)
        library = std::make_unique<Library>(itemCount);
    return *library;
}
