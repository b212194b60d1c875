/*
 * Builders that fill in a PropertyDescription for plain values, generated values and
 * relationships, and two converters between lists of a record type and lists of StoredObject. The
 * entity descriptions are put together from the builders, while the to-many accessors use the
 * converters.
 */
#pragma once

// Helpers the four record types share to describe their stored properties.

#include "platform/store/ObjectStore.h"

#include <QUuid>

namespace RecordSchema {

inline PropertyDescription attribute(const QString& name, PropertyKind kind, QVariant defaultValue = {})
{
    PropertyDescription p;
    p.name = name;
    p.kind = kind;
    p.defaultValue = std::move(defaultValue);
    return p;
}

inline PropertyDescription text(const QString& name, const QString& defaultValue = QString(""))
{
    return attribute(name, PropertyKind::Text, defaultValue);
}

inline PropertyDescription now(const QString& name)
{
    PropertyDescription p = attribute(name, PropertyKind::Date);
    // A function rather than a fixed defaultValue: the description is built once and shared, so a
    // time taken here would be the same for every record.
    p.makeDefault = [] { return QVariant(QDateTime::currentDateTimeUtc()); };
    return p;
}

// A new version 4 UUID in its 36-character text form with upper-case hexadecimal digits.
inline QString newUUIDText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

inline PropertyDescription uuid(const QString& name)
{
    PropertyDescription p = attribute(name, PropertyKind::Text);
    p.makeDefault = [] { return QVariant(newUUIDText()); };
    return p;
}

inline PropertyDescription relationship(const QString& name, PropertyKind kind, const QString& targetEntity,
                                        std::function<const EntityDescription&()> target, const QString& inverse,
                                        bool declared)
{
    PropertyDescription p;
    p.name = name;
    p.kind = kind;
    p.targetEntity = targetEntity;
    // The target is stored as a function and not called here, since two entities may refer to each
    // other.
    p.target = std::move(target);
    p.inverseName = inverse;
    p.declared = declared;
    p.deleteRule = DeleteRule::Nullify;
    return p;
}

template <class T> QList<T*> typedList(const std::optional<QList<StoredObject*>>& list)
{
    QList<T*> out;
    // An absent list comes out empty, so callers that must tell the two apart test the optional
    // first.
    if (!list) return out;
    out.reserve(list->size());
    for (StoredObject* o : *list) out.append(static_cast<T*>(o));
    return out;
}

template <class T> std::optional<QList<StoredObject*>> untypedList(const std::optional<QList<T*>>& list)
{
    if (!list) return std::nullopt;
    QList<StoredObject*> out;
    out.reserve(list->size());
    for (T* o : *list) out.append(o);
    return out;
}

} // namespace RecordSchema
