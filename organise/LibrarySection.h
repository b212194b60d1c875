#pragma once

// Which part of the library the window shows. A payload only names its folder, tag, smart list or
// Shortcuts-app folder: a section whose record is gone stays a valid value (it shows nothing).

#include <QHash>
#include <QString>

class LibrarySection {
public:
    // The declaration order is part of the hash.
    enum class Kind { all, favorites, recent, unfiled, untagged, missing, folder, tag, smartList, nativeFolder };

    static LibrarySection all() { return LibrarySection(Kind::all); }
    static LibrarySection favorites() { return LibrarySection(Kind::favorites); }
    static LibrarySection recent() { return LibrarySection(Kind::recent); }
    static LibrarySection unfiled() { return LibrarySection(Kind::unfiled); }
    static LibrarySection untagged() { return LibrarySection(Kind::untagged); }
    static LibrarySection missing() { return LibrarySection(Kind::missing); }
    static LibrarySection folder(const QString& uuid) { return LibrarySection(Kind::folder, uuid); }
    static LibrarySection tag(const QString& uuid) { return LibrarySection(Kind::tag, uuid); }
    static LibrarySection smartList(const QString& uuid) { return LibrarySection(Kind::smartList, uuid); }
    static LibrarySection nativeFolder(const QString& name) { return LibrarySection(Kind::nativeFolder, name); }

    LibrarySection() = default; // all

    Kind kind() const { return m_kind; }
    // The uuid or folder name of the four payload kinds; empty for the others.
    const QString& payload() const { return m_payload; }
    bool hasPayload() const { return m_kind >= Kind::folder; }

    // Same kind and, for payload kinds, canonically equivalent payload texts.
    friend bool operator==(const LibrarySection& a, const LibrarySection& b);
    friend bool operator!=(const LibrarySection& a, const LibrarySection& b) { return !(a == b); }

private:
    explicit LibrarySection(Kind kind, QString payload = {}) : m_kind(kind), m_payload(std::move(payload)) {}

    Kind m_kind = Kind::all;
    QString m_payload;
};

// The kind's index, then (for payload kinds) the payload in one normal form, so that canonically
// equal sections hash alike.
size_t qHash(const LibrarySection& section, size_t seed = 0) noexcept;
