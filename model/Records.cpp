/*
 * Describes the four record types to the store and gives them their constructors and relationship
 * accessors. Each entityDescription is built on its first call and then shared; it lists the
 * properties with their defaults and a materialise function that turns backing data into an
 * object. New objects go through the constructors with plain arguments, existing data through
 * those taking BackingData. The accessors convert between the record types and the StoredObject
 * pointers that toOne, toMany and their setters handle.
 */
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/Tag.h"

using namespace RecordSchema;

// Schema metadata, in each record's field order.

const EntityDescription& ShortcutItem::entityDescription()
{
    // A local static is initialised once, even when several threads ask first. While the lambda
    // runs it must not enter this function again, which is why the relationships pass the
    // entityDescription functions by address instead of calling them: LibraryFolder and Tag refer
    // back to ShortcutItem.
    static const EntityDescription e = [] {
        EntityDescription d;
        d.name = QStringLiteral("ShortcutItem");
        // The zeros are written qint64(0) because a plain 0 would make the QVariant hold an int.
        // iconData is built in a lambda called on the spot, as attribute has no argument for
        // externalStorage.
        d.properties = {
            RecordSchema::text(QStringLiteral("identifier")),
            RecordSchema::text(QStringLiteral("name")),
            RecordSchema::text(QStringLiteral("subtitle")),
            RecordSchema::text(QStringLiteral("nativeFolderName")),
            RecordSchema::text(QStringLiteral("colorHex")),
            [] { auto p = RecordSchema::attribute(QStringLiteral("iconData"), PropertyKind::OptionalBytes); p.externalStorage = true; return p; }(),
            RecordSchema::text(QStringLiteral("iconTopHex")),
            RecordSchema::text(QStringLiteral("iconBottomHex")),
            RecordSchema::attribute(QStringLiteral("libraryOrder"), PropertyKind::Integer, qint64(0)),
            RecordSchema::text(QStringLiteral("appBundleID")),
            RecordSchema::text(QStringLiteral("iconAppBundleID")),
            RecordSchema::attribute(QStringLiteral("acceptsInput"), PropertyKind::Bool, false),
            RecordSchema::attribute(QStringLiteral("actionCount"), PropertyKind::Integer, qint64(0)),
            RecordSchema::attribute(QStringLiteral("nativeCreatedAt"), PropertyKind::OptionalDate),
            RecordSchema::attribute(QStringLiteral("nativeModifiedAt"), PropertyKind::OptionalDate),
            RecordSchema::now(QStringLiteral("firstSeenAt")),
            RecordSchema::now(QStringLiteral("lastChangedAt")),
            RecordSchema::now(QStringLiteral("lastSeenAt")),
            RecordSchema::attribute(QStringLiteral("isMissing"), PropertyKind::Bool, false),
            RecordSchema::attribute(QStringLiteral("isFavorite"), PropertyKind::Bool, false),
            RecordSchema::attribute(QStringLiteral("lastRunAt"), PropertyKind::OptionalDate),
            RecordSchema::attribute(QStringLiteral("runCount"), PropertyKind::Integer, qint64(0)),
            RecordSchema::text(QStringLiteral("notes")),
            RecordSchema::relationship(QStringLiteral("folder"), PropertyKind::ToOne, QStringLiteral("LibraryFolder"),
                         &LibraryFolder::entityDescription, QStringLiteral("shortcuts"), false),
            RecordSchema::relationship(QStringLiteral("tags"), PropertyKind::ToMany, QStringLiteral("Tag"),
                         &Tag::entityDescription, QStringLiteral("shortcuts"), false),
        };
        // The backing data is passed on with std::move, and the unique_ptr makes the caller the
        // owner of the new object.
        d.materialise = [](BackingData b) -> std::unique_ptr<StoredObject> { return std::make_unique<ShortcutItem>(std::move(b)); };
        return d;
    }();
    return e;
}

const EntityDescription& LibraryFolder::entityDescription()
{
    static const EntityDescription e = [] {
        EntityDescription d;
        d.name = QStringLiteral("LibraryFolder");
        // The entries stand in the order of the Property enum, uuid at 0 to shortcuts at 8, and
        // the accessors address values by those enumerators, so a change to one list needs the
        // same change in the other. The RecordSchema:: prefix is needed despite the using
        // directive: in class scope the names text and uuid find the members first.
        d.properties = {
            RecordSchema::uuid(QStringLiteral("uuid")),
            RecordSchema::text(QStringLiteral("name")),
            RecordSchema::text(QStringLiteral("symbolName"), QStringLiteral("folder")),
            RecordSchema::text(QStringLiteral("colorHex")),
            RecordSchema::attribute(QStringLiteral("sortOrder"), PropertyKind::Integer, qint64(0)),
            RecordSchema::now(QStringLiteral("createdAt")),
            RecordSchema::relationship(QStringLiteral("parent"), PropertyKind::ToOne, QStringLiteral("LibraryFolder"),
                         &LibraryFolder::entityDescription, QStringLiteral("children"), false),
            RecordSchema::relationship(QStringLiteral("children"), PropertyKind::ToMany, QStringLiteral("LibraryFolder"),
                         &LibraryFolder::entityDescription, QStringLiteral("parent"), true),
            RecordSchema::relationship(QStringLiteral("shortcuts"), PropertyKind::ToMany, QStringLiteral("ShortcutItem"),
                         &ShortcutItem::entityDescription, QStringLiteral("folder"), true),
        };
        d.materialise = [](BackingData b) -> std::unique_ptr<StoredObject> { return std::make_unique<LibraryFolder>(std::move(b)); };
        return d;
    }();
    return e;
}

const EntityDescription& Tag::entityDescription()
{
    static const EntityDescription e = [] {
        EntityDescription d;
        d.name = QStringLiteral("Tag");
        // Each relationship is described from both ends: parent pairs with children here, and
        // shortcuts with tags in ShortcutItem. One end of a pair passes true for declared, here
        // children and shortcuts, and the other passes false. As tags is ToMany too, an item can
        // carry many tags, whereas a folder's shortcuts pair with a ToOne.
        d.properties = {
            RecordSchema::uuid(QStringLiteral("uuid")),
            RecordSchema::text(QStringLiteral("name")),
            RecordSchema::text(QStringLiteral("colorHex"), QStringLiteral("#8E8E93")),
            RecordSchema::attribute(QStringLiteral("sortOrder"), PropertyKind::Integer, qint64(0)),
            RecordSchema::now(QStringLiteral("createdAt")),
            RecordSchema::relationship(QStringLiteral("parent"), PropertyKind::ToOne, QStringLiteral("Tag"),
                         &Tag::entityDescription, QStringLiteral("children"), false),
            RecordSchema::relationship(QStringLiteral("children"), PropertyKind::ToMany, QStringLiteral("Tag"),
                         &Tag::entityDescription, QStringLiteral("parent"), true),
            RecordSchema::relationship(QStringLiteral("shortcuts"), PropertyKind::ToMany, QStringLiteral("ShortcutItem"),
                         &ShortcutItem::entityDescription, QStringLiteral("tags"), true),
        };
        d.materialise = [](BackingData b) -> std::unique_ptr<StoredObject> { return std::make_unique<Tag>(std::move(b)); };
        return d;
    }();
    return e;
}

const EntityDescription& SmartList::entityDescription()
{
    static const EntityDescription e = [] {
        EntityDescription d;
        d.name = QStringLiteral("SmartList");
        // The one entity without relationships. rulesData is Bytes with an empty array as its
        // default, unlike the item's iconData, which is OptionalBytes and has none.
        d.properties = {
            RecordSchema::uuid(QStringLiteral("uuid")),
            RecordSchema::text(QStringLiteral("name")),
            RecordSchema::text(QStringLiteral("symbolName"), QStringLiteral("sparkles")),
            RecordSchema::text(QStringLiteral("colorHex"), QStringLiteral("#AF52DE")),
            RecordSchema::attribute(QStringLiteral("sortOrder"), PropertyKind::Integer, qint64(0)),
            RecordSchema::now(QStringLiteral("createdAt")),
            RecordSchema::attribute(QStringLiteral("rulesData"), PropertyKind::Bytes, QByteArray()),
        };
        d.materialise = [](BackingData b) -> std::unique_ptr<StoredObject> { return std::make_unique<SmartList>(std::move(b)); };
        return d;
    }();
    return e;
}

// Initialisers: defaults first (in the base), then the arguments through the setters.

ShortcutItem::ShortcutItem(const QString& identifier, const QString& name)
    : StoredObject(entityDescription())
{
    setIdentifier(identifier);
    setName(name);
    setTags(QList<Tag*>());
}

// Takes values that already exist, so it calls no setter; one called here would overwrite what the
// backing data brought.
ShortcutItem::ShortcutItem(BackingData data)
    : StoredObject(entityDescription(), std::move(data))
{
}

LibraryFolder::LibraryFolder(const QString& name, LibraryFolder* parent)
    : StoredObject(entityDescription())
{
    setName(name);
    // A null parent makes a top-level folder. Children and items are then set to empty lists, not
    // absent ones.
    setParent(parent);
    setChildren(QList<LibraryFolder*>());
    setShortcuts(QList<ShortcutItem*>());
}

LibraryFolder::LibraryFolder(BackingData data)
    : StoredObject(entityDescription(), std::move(data))
{
}

Tag::Tag(const QString& name, const QString& colorHex, Tag* parent)
    : StoredObject(entityDescription())
{
    setName(name);
    setColorHex(colorHex);
    setParent(parent);
    setChildren(QList<Tag*>());
    setShortcuts(QList<ShortcutItem*>());
}

Tag::Tag(BackingData data)
    : StoredObject(entityDescription(), std::move(data))
{
}

// With no arguments to apply, a new list keeps the description's defaults, such as the symbol
// "sparkles", until setters change them.
SmartList::SmartList()
    : StoredObject(entityDescription())
{
}

SmartList::SmartList(BackingData data)
    : StoredObject(entityDescription(), std::move(data))
{
}

// Relationship accessors

LibraryFolder* ShortcutItem::folder() const { return static_cast<LibraryFolder*>(toOne(Folder)); }
// Null is a valid folder: deleteFolder passes it when the folder being deleted has no parent.
void ShortcutItem::setFolder(LibraryFolder* folder) { setToOne(Folder, folder); }
std::optional<QList<Tag*>> ShortcutItem::tags() const
{
    auto l = toMany(Tags);
    // typedList would turn an absent list into an empty one, so absence is returned before it is
    // reached. The unchecked cast inside typedList relies on the description naming Tag as the
    // target of tags.
    if (!l) return std::nullopt;
    return typedList<Tag>(l);
}
void ShortcutItem::setTags(const std::optional<QList<Tag*>>& tags) { setToMany(Tags, untypedList(tags)); }

// A static_cast of null stays null, so a top-level folder gives a null parent.
LibraryFolder* LibraryFolder::parent() const { return static_cast<LibraryFolder*>(toOne(Parent)); }
void LibraryFolder::setParent(LibraryFolder* parent) { setToOne(Parent, parent); }
std::optional<QList<LibraryFolder*>> LibraryFolder::children() const
{
    auto l = toMany(Children);
    if (!l) return std::nullopt;
    return typedList<LibraryFolder>(l);
}
// untypedList passes an absent list on as absent, so the setter keeps the same distinction as the
// getter.
void LibraryFolder::setChildren(const std::optional<QList<LibraryFolder*>>& children) { setToMany(Children, untypedList(children)); }
std::optional<QList<ShortcutItem*>> LibraryFolder::shortcuts() const
{
    auto l = toMany(Shortcuts);
    if (!l) return std::nullopt;
    return typedList<ShortcutItem>(l);
}
void LibraryFolder::setShortcuts(const std::optional<QList<ShortcutItem*>>& shortcuts) { setToMany(Shortcuts, untypedList(shortcuts)); }

Tag* Tag::parent() const { return static_cast<Tag*>(toOne(Parent)); }
void Tag::setParent(Tag* parent) { setToOne(Parent, parent); }
std::optional<QList<Tag*>> Tag::children() const
{
    auto l = toMany(Children);
    if (!l) return std::nullopt;
    return typedList<Tag>(l);
}
void Tag::setChildren(const std::optional<QList<Tag*>>& children) { setToMany(Children, untypedList(children)); }
std::optional<QList<ShortcutItem*>> Tag::shortcuts() const
{
    auto l = toMany(Shortcuts);
    if (!l) return std::nullopt;
    return typedList<ShortcutItem>(l);
}
// Sets the link from the tag's end; ShortcutItem::setTags sets the same link from the item's end.
void Tag::setShortcuts(const std::optional<QList<ShortcutItem*>>& shortcuts) { setToMany(Shortcuts, untypedList(shortcuts)); }
