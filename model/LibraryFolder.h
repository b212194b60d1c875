#pragma once

#include "model/Record.h"

class ShortcutItem;
struct FolderOutlineEntry;

// The user's own folder of shortcuts; folders nest through parent and children.
class LibraryFolder : public StoredObject {
public:
    enum Property { Uuid, Name, SymbolName, ColorHex, SortOrder, CreatedAt, Parent, Children, Shortcuts, PropertyCount };

    LibraryFolder(const QString& name, LibraryFolder* parent);
    explicit LibraryFolder(BackingData data);
    static const EntityDescription& entityDescription();

    QString uuid() const { return text(Uuid); }
    void setUuid(const QString& v) { setText(Uuid, v); }
    QString name() const { return text(Name); }
    void setName(const QString& v) { setText(Name, v); }
    QString symbolName() const { return text(SymbolName); }
    void setSymbolName(const QString& v) { setText(SymbolName, v); }
    QString colorHex() const { return text(ColorHex); }
    void setColorHex(const QString& v) { setText(ColorHex, v); }
    qint64 sortOrder() const { return integer(SortOrder); }
    void setSortOrder(qint64 v) { setInteger(SortOrder, v); }
    QDateTime createdAt() const { return date(CreatedAt); }
    void setCreatedAt(const QDateTime& v) { setValue(CreatedAt, v.toUTC()); }
    LibraryFolder* parent() const;
    void setParent(LibraryFolder* parent);
    std::optional<QList<LibraryFolder*>> children() const;
    void setChildren(const std::optional<QList<LibraryFolder*>>& children);
    std::optional<QList<ShortcutItem*>> shortcuts() const;
    void setShortcuts(const std::optional<QList<ShortcutItem*>>& shortcuts);

    // Tree (FolderTree.cpp). Walks visit each folder once, so a cycle in stored data ends them.
    // Sibling order: sortOrder, then the localized standard comparison of the names.
    static bool folderOrder(const LibraryFolder* a, const LibraryFolder* b);
    // Top-level order: sortOrder, then the lower-cased names in plain code-point order.
    static bool outlineOrder(const LibraryFolder* a, const LibraryFolder* b);
    // The children in sibling order (stable).
    QList<LibraryFolder*> sortedChildren() const;
    // The items of this folder, then of each sub-folder depth first in sibling order.
    QList<ShortcutItem*> allShortcuts() const;
    // Root ... parent, this folder; at most 64 ancestors.
    QList<LibraryFolder*> path() const;
    // Whether the argument is a proper ancestor within 64 levels.
    bool isDescendant(const LibraryFolder* ancestor) const;
    // Whether this folder is the argument or lies anywhere below it, however deep: where a move
    // of the argument must not go.
    bool isWithin(const LibraryFolder* node) const;
    // The roots among the folders in top-level order, each followed by its subtree, with depths.
    static QList<FolderOutlineEntry> outline(const QList<LibraryFolder*>& folders);
    // Re-parents the folder (none = top level) and saves its context; refuses, silently, the
    // folder itself and any folder of its subtree, at any depth.
    void move(LibraryFolder* target);
};

struct FolderOutlineEntry {
    LibraryFolder* folder = nullptr;
    qint64 depth = 0;
    friend bool operator==(const FolderOutlineEntry&, const FolderOutlineEntry&) = default;
};
