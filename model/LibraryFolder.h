#pragma once

#include "model/Record.h"

class ShortcutItem;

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
};
