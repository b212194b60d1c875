#pragma once

// What an editor sheet is opened for: a new record (with its starting parent) or an existing one.
// A target names its record by persistent identity and resolves it in the context when used, so a
// record deleted while its sheet is open reads as gone instead of dangling. The `id` keys the sheet.

#include "platform/store/ObjectStore.h"

#include <QString>

class LibraryFolder;
class SmartList;
class Tag;

template <class Record> class TreeEditTarget {
public:
    enum class Kind { create, edit };

    // A new record inside `parent` (null: the top level).
    static TreeEditTarget newIn(Record* parent) { return TreeEditTarget(Kind::create, parent); }
    static TreeEditTarget edit(Record* record) { return TreeEditTarget(Kind::edit, record); }

    Kind kind() const { return m_kind; }
    bool isEdit() const { return m_kind == Kind::edit; }
    // The edited record, or the parent of a new one; null when there is none or it was deleted.
    Record* record(const ObjectContext& context) const { return m_id ? context.find<Record>(m_id) : nullptr; }
    // "edit-" or "new-" followed by the record's uuid, "new-root" for a new top-level record.
    QString id() const
    {
        if (m_kind == Kind::edit)
            return QStringLiteral("edit-") + m_uuid;
        return QStringLiteral("new-") + (m_id ? m_uuid : QStringLiteral("root"));
    }

private:
    TreeEditTarget(Kind kind, Record* record)
        : m_kind(kind), m_id(record ? record->persistentId() : 0), m_uuid(record ? record->uuid() : QString())
    {
    }

    Kind m_kind;
    PersistentId m_id;
    QString m_uuid; // a record's uuid never changes once made
};

using FolderEditTarget = TreeEditTarget<LibraryFolder>;
using TagEditTarget = TreeEditTarget<Tag>;

class SmartListEditTarget {
public:
    enum class Kind { edit, create };

    static SmartListEditTarget edit(SmartList* list);
    static SmartListEditTarget newList() { return SmartListEditTarget(Kind::create, 0, {}); }

    Kind kind() const { return m_kind; }
    bool isEdit() const { return m_kind == Kind::edit; }
    SmartList* list(const ObjectContext& context) const;
    // "edit-" followed by the list's uuid, or "new".
    QString id() const { return m_kind == Kind::edit ? QStringLiteral("edit-") + m_uuid : QStringLiteral("new"); }

private:
    SmartListEditTarget(Kind kind, PersistentId id, QString uuid) : m_kind(kind), m_id(id), m_uuid(std::move(uuid)) {}

    Kind m_kind;
    PersistentId m_id;
    QString m_uuid;
};
