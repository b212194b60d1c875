#pragma once

#include "model/Record.h"

class ShortcutItem;
struct TagOutlineEntry;

// The user's own label; tags nest like folders and are carried by any number of items.
class Tag : public StoredObject {
public:
    enum Property { Uuid, Name, ColorHex, SortOrder, CreatedAt, Parent, Children, Shortcuts, PropertyCount };

    Tag(const QString& name, const QString& colorHex, Tag* parent);
    explicit Tag(BackingData data);
    static const EntityDescription& entityDescription();

    QString uuid() const { return text(Uuid); }
    void setUuid(const QString& v) { setText(Uuid, v); }
    QString name() const { return text(Name); }
    void setName(const QString& v) { setText(Name, v); }
    QString colorHex() const { return text(ColorHex); }
    void setColorHex(const QString& v) { setText(ColorHex, v); }
    qint64 sortOrder() const { return integer(SortOrder); }
    void setSortOrder(qint64 v) { setInteger(SortOrder, v); }
    QDateTime createdAt() const { return date(CreatedAt); }
    void setCreatedAt(const QDateTime& v) { setValue(CreatedAt, v.toUTC()); }
    Tag* parent() const;
    void setParent(Tag* parent);
    std::optional<QList<Tag*>> children() const;
    void setChildren(const std::optional<QList<Tag*>>& children);
    std::optional<QList<ShortcutItem*>> shortcuts() const;
    void setShortcuts(const std::optional<QList<ShortcutItem*>>& shortcuts);

    // Tree (TagTree.cpp), the twins of the folder tree's queries.
    static bool siblingOrder(const Tag* a, const Tag* b);
    static bool outlineOrder(const Tag* a, const Tag* b);
    QList<Tag*> sortedChildren() const;
    QList<Tag*> path() const;
    bool isDescendant(const Tag* ancestor) const;
    bool isWithin(const Tag* node) const;
    // Appends the items carrying this tag or a tag below it that are not in seen yet (adding
    // them to seen): own items first, then depth first through the children in sibling order.
    void collectShortcuts(QList<ShortcutItem*>& into, QSet<const ShortcutItem*>& seen) const;
    static QList<TagOutlineEntry> outline(const QList<Tag*>& tags);
    void move(Tag* target);
};

struct TagOutlineEntry {
    Tag* tag = nullptr;
    qint64 depth = 0;
    friend bool operator==(const TagOutlineEntry&, const TagOutlineEntry&) = default;
};
