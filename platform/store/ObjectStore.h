#pragma once

// A small persistent object store on SQLite: one main context with an identity map,
// relationships whose inverses are kept in step in memory, change notifications on
// every write, lazily loaded external storage, and transactional saves.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QSet>
#include <QVersionNumber>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class ObjectContext;
class QLockFile;
class StoreCheckpointer;
class StoredObject;
struct EntityDescription;

// Never reused: handed out at insert from a counter the store keeps.
using PersistentId = qint64;

class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString& message);
    QString message() const { return QString::fromStdString(what()); }
};

// Another container, in this process or another, holds the store open.
class StoreInUseError : public StoreError {
public:
    StoreInUseError();
};

enum class PropertyKind {
    Text,          // QString
    Integer,       // qint64
    Bool,          // bool
    Date,          // QDateTime (UTC, millisecond precision)
    OptionalDate,  // QDateTime or invalid QVariant
    Bytes,         // QByteArray
    OptionalBytes, // QByteArray or invalid QVariant
    ToOne,
    ToMany,
};

enum class DeleteRule { Nullify };

struct PropertyDescription {
    QString name;
    PropertyKind kind = PropertyKind::Text;
    // Schema default for attributes; a function when the default is fresh per record (UUIDs, now).
    QVariant defaultValue;
    std::function<QVariant()> makeDefault;
    bool externalStorage = false;
    // Relationships
    QString targetEntity;
    std::function<const EntityDescription&()> target;
    QString inverseName;
    bool declared = false; // the side that carries the delete rule
    DeleteRule deleteRule = DeleteRule::Nullify;

    bool isRelationship() const { return kind == PropertyKind::ToOne || kind == PropertyKind::ToMany; }
    mutable int inverseIndex = -1; // resolved when the schema is first used
};

// Values of one record, one slot per property in schema order.
struct BackingData {
    struct Slot {
        QVariant value;                                 // attributes
        StoredObject* one = nullptr;                    // to-one
        std::optional<QList<StoredObject*>> many;       // to-many; none until set
        bool loaded = true;                             // external storage read yet
        bool present = false;                           // external storage holds a value
    };
    std::vector<Slot> fields;
};

struct EntityDescription {
    QString name;
    QList<PropertyDescription> properties;
    // Makes a record of this entity from stored values.
    std::function<std::unique_ptr<StoredObject>(BackingData)> materialise;

    int indexOf(const QString& property) const;
};

struct Schema {
    QList<const EntityDescription*> entities;
    QVersionNumber version;
    int indexOf(const QString& entity) const;
};

// Process-wide observation of record reads and writes (main thread only).
class Observation : public QObject {
    Q_OBJECT
public:
    static Observation& instance();

    // Every write of a stored property, equal value or not.
    void noteWrite(StoredObject* object, int property);
    // A read; recorded by the innermost active tracking scope, if any.
    void noteAccess(const StoredObject* object, int property);

    // Collects the (record, property) pairs read while it lives.
    class Tracker {
    public:
        Tracker();
        ~Tracker();
        Tracker(const Tracker&) = delete;
        Tracker& operator=(const Tracker&) = delete;
        bool hasRead(const StoredObject* object, int property) const;
        int count() const { return int(m_reads.size()); }
    private:
        friend class Observation;
        Tracker* m_outer = nullptr;
        QSet<QPair<const StoredObject*, int>> m_reads;
    };

signals:
    void didWrite(StoredObject* object, int property);

private:
    Tracker* m_current = nullptr;
};

class StoredObject {
public:
    virtual ~StoredObject();
    StoredObject(const StoredObject&) = delete;
    StoredObject& operator=(const StoredObject&) = delete;

    const EntityDescription& entity() const { return *m_entity; }
    // 0 until the record is inserted into a context.
    PersistentId persistentId() const { return m_id; }
    // The context that holds the record; null before insert and after delete.
    ObjectContext* context() const { return m_deleted ? nullptr : m_context; }
    bool isDeleted() const { return m_deleted; }

    // Identity follows the persistent identifier (records without one compare by address).
    bool sameRecord(const StoredObject* other) const;

protected:
    // A fresh record: writes the schema default of every property in schema order.
    explicit StoredObject(const EntityDescription& entity);
    // A stored record: defaults first, then the store's values replace them.
    StoredObject(const EntityDescription& entity, BackingData data);

    QVariant value(int property) const;
    void setValue(int property, const QVariant& value);
    QString text(int property) const { return value(property).toString(); }
    void setText(int property, const QString& v) { setValue(property, v); }
    qint64 integer(int property) const { return value(property).toLongLong(); }
    void setInteger(int property, qint64 v) { setValue(property, v); }
    bool flag(int property) const { return value(property).toBool(); }
    void setFlag(int property, bool v) { setValue(property, v); }
    QDateTime date(int property) const { return value(property).toDateTime(); }
    std::optional<QDateTime> optionalDate(int property) const;
    void setOptionalDate(int property, const std::optional<QDateTime>& v);
    std::optional<QByteArray> optionalBytes(int property) const;
    void setOptionalBytes(int property, const std::optional<QByteArray>& v);
    // Whether an optional attribute holds a value, without loading external storage.
    bool hasValue(int property) const;

    StoredObject* toOne(int property) const;
    void setToOne(int property, StoredObject* target);
    std::optional<QList<StoredObject*>> toMany(int property) const;
    void setToMany(int property, const std::optional<QList<StoredObject*>>& targets);

private:
    friend class ObjectContext;
    static void linkRaw(StoredObject* a, int pa, StoredObject* b);
    static void unlinkRaw(StoredObject* a, int pa, StoredObject* b);
    void writeDefaults();
    void notifyWrite(int property);
    void ensureLoaded(int property) const;
    // Takes this record out of the inverse slots of the related records that `which` picks.
    void leaveRelated(const std::function<bool(const StoredObject*)>& which);

    const EntityDescription* m_entity;
    mutable BackingData m_data;
    ObjectContext* m_context = nullptr;
    PersistentId m_id = 0;
    bool m_deleted = false;
    quint64 m_dirty = 0; // one bit per property
};

// Hash containers compare record pointers by address, and a context holds one live object per
// record, so a record hashes by its address: the same for every pointer type it is seen through
// (const or not, base or derived), and unchanged when an insert gives it its persistent
// identifier. One template for all of them, so that no generic pointer hash is picked instead.
template <class Record>
    requires requires(const Record* r) { { r->persistentId() } -> std::same_as<PersistentId>; }
inline size_t qHash(Record* record, size_t seed = 0) noexcept
{
    return ::qHash(reinterpret_cast<quintptr>(static_cast<const StoredObject*>(record)), seed);
}

// Where and how a container opens its store.
struct ContainerConfiguration {
    enum class CloudDatabase { Automatic, None };
    QString name;
    bool isStoredInMemoryOnly = false;
    bool allowsSave = true;
    CloudDatabase cloudDatabase = CloudDatabase::Automatic;
    QString storeDirectory; // where the store file lives
};

// Stand-in for the platform's cloud mirroring of the store. There is none on this system.
class CloudMirroring {
public:
    static bool isAvailable();

    // Tests stand in a system that has (or lacks) it while the guard lives.
    class AvailabilityForTesting {
    public:
        explicit AvailabilityForTesting(bool available);
        ~AvailabilityForTesting();
        AvailabilityForTesting(const AvailabilityForTesting&) = delete;
        AvailabilityForTesting& operator=(const AvailabilityForTesting&) = delete;
    };
};

class ObjectContext : public QObject {
    Q_OBJECT
public:
    ~ObjectContext() override;

    const Schema& schema() const { return m_schema; }
    QString storePath() const { return m_path; }

    // Inserts a new record (the context takes ownership) and gives it its persistent identifier.
    // Records it relates to must be inserted as well; until they are, the store writes those
    // references as none.
    template <class T> T* insert(std::unique_ptr<T> object) { return static_cast<T*>(insertObject(std::move(object))); }
    StoredObject* insertObject(std::unique_ptr<StoredObject> object);
    // Deletes a record; relationships to it are nullified. The object stays valid (as deleted)
    // until the context goes, so a stale pointer never dangles.
    void remove(StoredObject* object);

    // All live records of one entity in insertion order, optionally filtered and sorted.
    // Throws StoreError when fetching fails.
    template <class T>
    QList<T*> fetch(const std::function<bool(const T*)>& predicate = {},
                    const std::function<bool(const T*, const T*)>& lessThan = {}) const
    {
        QList<T*> result;
        for (StoredObject* o : fetchAll(T::entityDescription())) {
            T* t = static_cast<T*>(o);
            if (!predicate || predicate(t)) result.append(t);
        }
        if (lessThan) std::stable_sort(result.begin(), result.end(), lessThan);
        return result;
    }
    // For callers to whom a failed fetch is the same as no records (a view shows an empty
    // library, a pass does nothing).
    template <class T>
    QList<T*> fetchOrNone(const std::function<bool(const T*)>& predicate = {},
                          const std::function<bool(const T*, const T*)>& lessThan = {}) const
    {
        try {
            return fetch<T>(predicate, lessThan);
        } catch (const StoreError&) {
            return {};
        }
    }
    QList<StoredObject*> fetchAll(const EntityDescription& entity) const;
    int count(const EntityDescription& entity) const;

    // Re-finds a record by its persistent identifier; null when it was deleted or never existed.
    StoredObject* object(PersistentId id) const;
    template <class T> T* find(PersistentId id) const
    {
        StoredObject* o = object(id);
        return o && &o->entity() == &T::entityDescription() ? static_cast<T*>(o) : nullptr;
    }

    // Small texts kept in the store beside the records, by key. A value set here is written by
    // the next save in the same transaction as the records' changes, so it can record that those
    // changes were made: a store holds both or neither. None removes the key. Reading throws
    // StoreError when the store cannot be read.
    std::optional<QString> metadata(const QString& key) const;
    void setMetadata(const QString& key, const std::optional<QString>& value);

    bool hasChanges() const;
    // Writes every pending change in one transaction. On failure the database is rolled back,
    // the changes stay pending for the next save, and StoreError is thrown.
    void save();
    // For callers that drop save errors: true when saved.
    bool trySave() noexcept;

    // Test hooks: make the next saves or every fetch fail.
    void failNextSaves(int count, const QString& message = QStringLiteral("The save failed."));
    void setFetchFailure(const std::optional<QString>& message);

signals:
    // Every write of a record property (equal value or not) and every relationship change.
    void objectChanged(StoredObject* object, int property);
    void objectInserted(StoredObject* object);
    void objectRemoved(StoredObject* object);
    // Once per event-loop turn in which anything changed; views recompute on this.
    void changesCoalesced();
    // A save that had changes to write failed (they stay pending), or wrote them all.
    void saveFailed(const QString& message);
    void saved();

private:
    friend class ObjectContainer;
    friend class StoredObject;
    ObjectContext(const Schema& schema, const QString& path);
    void open();
    void writeChanges();
    void loadAll();
    QByteArray loadExternal(const StoredObject* object, int property) const;
    void markDirty(StoredObject* object, int property);
    void scheduleCoalesced();
    void writeObject(StoredObject* object, bool inserted);
    void writeList(StoredObject* object, int property, bool inserted);
    const QString& upsertSql(const EntityDescription& e);
    const QString& updateSql(const EntityDescription& e, quint64 columns);
    void bindColumn(sqlite3_stmt* s, int column, const StoredObject* object, int property);
    sqlite3_stmt* statement(const QString& sql);
    void exec(const QString& sql);
    [[noreturn]] void fail(const QString& what);
    QString tableName(const EntityDescription& e) const { return e.name; }

    struct EntityState {
        mutable QList<StoredObject*> live; // insertion order; deleted records dropped lazily
        mutable bool compactPending = false;
    };

    const Schema& m_schema;
    QString m_path;
    sqlite3* m_db = nullptr;
    // Copies the log back into the file off the main thread; none for a store in memory.
    std::unique_ptr<StoreCheckpointer> m_checkpointer;
    QHash<QString, sqlite3_stmt*> m_statements;
    QHash<const EntityDescription*, QString> m_upsertSql;
    QHash<std::pair<const EntityDescription*, quint64>, QString> m_updateSql;
    QHash<PersistentId, StoredObject*> m_byId;
    std::vector<EntityState> m_entities;
    std::vector<std::unique_ptr<StoredObject>> m_owned;
    QSet<StoredObject*> m_inserted;
    QSet<StoredObject*> m_dirtyObjects;
    QList<std::pair<const EntityDescription*, PersistentId>> m_deletedIds;
    QSet<StoredObject*> m_deleted;
    // Metadata values set since the last save (none: to be removed).
    QHash<QString, std::optional<QString>> m_pendingMetadata;
    PersistentId m_nextId = 1;
    bool m_coalescePending = false;
    int m_failSaves = 0;
    QString m_failSaveMessage;
    std::optional<QString> m_fetchFailure;
    bool m_loading = false;
};

// An opened store: its one main context. While it is open it holds an exclusive lock on its
// store file (a lock file beside it), so no second container, in this process or another, writes
// the same file; the lock of a process that ended without letting go is taken over.
class ObjectContainer {
public:
    // Opens (creating when absent) the store of the schema under the configuration.
    // Throws StoreInUseError when another container holds the store, before anything is written,
    // and StoreError when it cannot be opened otherwise.
    ObjectContainer(const Schema& schema, const ContainerConfiguration& configuration);
    ~ObjectContainer();
    ObjectContext& mainContext() { return *m_context; }
    const ContainerConfiguration& configuration() const { return m_configuration; }

private:
    ContainerConfiguration m_configuration;
    // Declared first: let go only once the context has closed the file.
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<ObjectContext> m_context;
};
