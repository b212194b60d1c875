/*
 * Keeps a graph of records in memory and mirrors it in an SQLite file. Opening reads the rows of
 * every entity and links both sides of each relationship; only externally stored bytes wait until
 * they are asked for. From then on setters change the graph and report through notifyWrite, which
 * tells observers and marks the property dirty in its context. A save writes deleted, inserted and
 * changed records in one transaction and clears the marks only after the commit. The container
 * takes the file's lock before it opens the context, and a separate thread copies the log back
 * into the file.
 */
#include "platform/store/ObjectStore.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Dates are stored as whole milliseconds since 1970 UTC. The time zone a value was set with is not
// kept: fromMillis gives UTC.
qint64 toMillis(const QVariant& v)
{
    return v.toDateTime().toMSecsSinceEpoch();
}

QVariant fromMillis(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

QString quoted(const QString& identifier)
{
    // Identifiers come only from our own schema, never from outside input.
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// Names the side table of a property, for external bytes and stored lists alike: entity A with
// property b gives A__b. The name is part of the file's layout, so a change here would leave the
// tables of existing stores unread.
QString externalTable(const EntityDescription& e, const PropertyDescription& p)
{
    return e.name + QStringLiteral("__") + p.name;
}

// Number of the matching property on the target entity, or negative when there is none. It is
// looked up by name at first use and then kept in the description; a name that is not found is
// searched for again at each call.
int inverseOf(const EntityDescription& e, int p)
{
    const PropertyDescription& pd = e.properties[p];
    if (pd.inverseIndex < 0 && pd.target)
        pd.inverseIndex = pd.target().indexOf(pd.inverseName);
    return pd.inverseIndex;
}

// A to-many relationship is written to its own table only when both sides are lists,
// by the side that does not declare it; a list whose inverse is to-one is rebuilt from that column.
bool isStoredToMany(const EntityDescription& e, int p)
{
    const PropertyDescription& pd = e.properties[p];
    if (pd.kind != PropertyKind::ToMany || pd.declared || !pd.target)
        return false;
    int inv = inverseOf(e, p);
    return inv >= 0 && pd.target().properties[inv].kind == PropertyKind::ToMany;
}



// SQLite's own limit for its automatic checkpoints (pages of the log).
constexpr int checkpointAfterPages = 1000;

} // namespace

// Copies the write-ahead log back into the store file on a thread of its own, through a second
// connection of the same file. Left to SQLite, the copy runs inside the commit that grows the
// log past its limit, and with a large library that commit costs a merge slice as much again.
// Checkpoints are passive: they copy what no reader still needs, never wait for the main
// connection and never make it wait. The main connection starts the log over at its next write
// once a checkpoint has copied all of it, so the log stays about one limit long.
class StoreCheckpointer {
public:
    // None when the second connection cannot be opened; the main connection then checkpoints
    // inside its commits as SQLite does by default.
    static std::unique_ptr<StoreCheckpointer> open(const QString& path)
    {
        // Opened without SQLite's own mutexes. That holds because the opening thread uses the
        // connection only until the worker starts and again after joining it; in between only the
        // worker does, apart from the interrupt, which SQLite allows from another thread.
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
            // A connection finds the log at its first read; a checkpoint before that copies
            // nothing. Read here, before the thread starts, so that opening the store touches
            // its files in the same way every time.
            || sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return nullptr;
        }
        return std::unique_ptr<StoreCheckpointer>(new StoreCheckpointer(db));
    }

    // The flag is set before the interrupt, so a worker that wakes or comes out of a checkpoint
    // sees it and leaves. The connection is closed after the join, when nothing uses it any more.
    ~StoreCheckpointer()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        // A checkpoint under way stops at its next page; the log keeps all it did not copy, and
        // the main connection's close copies the rest.
        sqlite3_interrupt(m_db);
        m_thread.join();
        sqlite3_close(m_db);
    }

    // Never waits: the thread holds the lock only to look at the flags.
    void request()
    {
        {
            const std::lock_guard lock(m_mutex);
            // Several requests made while a checkpoint runs collapse into one further round.
            m_requested = true;
        }
        m_wake.notify_one();
    }

private:
    explicit StoreCheckpointer(sqlite3* db)
        : m_db(db)
        , m_thread([this] { run(); })
    {
    }

    // The worker's loop. The lock is held while waiting and looking at the flags but released for
    // the checkpoint, otherwise request would wait for the copying and hold up a commit.
    void run()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_requested || m_stopping; });
            // A stop wins over a pending request, so closing does not start another checkpoint.
            if (m_stopping)
                return;
            // Cleared before the checkpoint, not after it: a commit that arrives meanwhile sets it
            // again and gets a round of its own.
            m_requested = false;
            lock.unlock();
            // A busy or failed checkpoint leaves the log as it is, for the next one.
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            lock.lock();
        }
    }

    sqlite3* const m_db;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Both flags are read and written only under m_mutex.
    bool m_requested = false;
    bool m_stopping = false;
    std::thread m_thread; // last: starts once the rest is made
};

StoreError::StoreError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

// A type of its own, so that callers can tell a store held elsewhere from other failures.
StoreInUseError::StoreInUseError()
    : StoreError(QStringLiteral("Pavorin is already open with this library."))
{
}

// The position found serves as the property's number throughout: in a record's fields, in its
// dirty bits and in observation.
int EntityDescription::indexOf(const QString& property) const
{
    for (int i = 0; i < properties.size(); ++i)
        if (properties[i].name == property)
            return i;
    return -1;
}

// The same position indexes the context's m_entities.
int Schema::indexOf(const QString& entity) const
{
    for (int i = 0; i < entities.size(); ++i)
        if (entities[i]->name == entity)
            return i;
    return -1;
}

// Observation

Observation& Observation::instance()
{
    static Observation observation;
    return observation;
}

// Writes go out as a signal whether or not a tracker is active, whereas reads are merely recorded
// by the current tracker.
void Observation::noteWrite(StoredObject* object, int property)
{
    emit didWrite(object, property);
}

// Only the innermost tracker records a read directly; the outer ones receive it when that tracker
// ends. Without a tracker nothing is kept.
void Observation::noteAccess(const StoredObject* object, int property)
{
    if (m_current)
        m_current->m_reads.insert({object, property});
}

// Trackers form a stack linked through m_outer, with m_current at its top. They must therefore end
// in the reverse order of their making, as scoped objects do.
Observation::Tracker::Tracker()
{
    Observation& o = Observation::instance();
    m_outer = o.m_current;
    o.m_current = this;
}

// What was read under this tracker was also read during the outer one's lifetime, so the reads are
// handed on.
Observation::Tracker::~Tracker()
{
    Observation& o = Observation::instance();
    o.m_current = m_outer;
    if (m_outer)
        m_outer->m_reads.unite(m_reads);
}

// Covers this tracker's own reads and those of inner trackers that have already ended.
bool Observation::Tracker::hasRead(const StoredObject* object, int property) const
{
    return m_reads.contains({object, property});
}

// StoredObject

StoredObject::StoredObject(const EntityDescription& entity)
    : m_entity(&entity)
{
    writeDefaults();
}

StoredObject::StoredObject(const EntityDescription& entity, BackingData data)
    : m_entity(&entity)
    , m_data(std::move(data))
{
    // One slot per property, whatever the data brought along, since fields are indexed by property
    // number without a check.
    m_data.fields.resize(entity.properties.size());
}

StoredObject::~StoredObject()
{
    // A record that never joined a context may still be referenced by others: detach quietly.
    // The records of a context go together with it (see ~ObjectContext).
    if (!m_context)
        leaveRelated([](const StoredObject*) { return true; });
}

// Takes this record out of the other side of each relationship whose partner passes `which`. Its
// own slots stay as they are and no write is noted, so this fits only a record that is about to be
// destroyed.
void StoredObject::leaveRelated(const std::function<bool(const StoredObject*)>& which)
{
    for (int i = 0; i < int(m_data.fields.size()); ++i) {
        auto& slot = m_data.fields[i];
        // A copy, since for a record linked to itself the list changed below may be the very one
        // being walked.
        QList<StoredObject*> related;
        if (slot.one) related.append(slot.one);
        if (slot.many) related.append(*slot.many);
        int inv = inverseOf(*m_entity, i);
        if (inv < 0) continue;
        for (StoredObject* r : related) {
            if (!which(r)) continue;
            auto& other = r->m_data.fields[inv];
            if (other.one == this) other.one = nullptr;
            if (other.many) other.many->removeOne(this);
        }
    }
}

// Values are put straight into the slots, so no write is noted for a default. Relationships start
// out empty.
void StoredObject::writeDefaults()
{
    const auto& props = m_entity->properties;
    m_data.fields.assign(props.size(), {});
    for (int i = 0; i < props.size(); ++i) {
        const PropertyDescription& p = props[i];
        if (p.isRelationship())
            continue;
        // makeDefault, where given, is called anew for each record; otherwise all records start
        // from the one defaultValue.
        m_data.fields[i].value = p.makeDefault ? p.makeDefault() : p.defaultValue;
        m_data.fields[i].present = m_data.fields[i].value.isValid();
    }
}

bool StoredObject::sameRecord(const StoredObject* other) const
{
    if (!other)
        return false;
    // Records that were never inserted all have identifier 0, which must not make two of them
    // equal; such a record is the same only as itself.
    if (m_id == 0 || other->m_id == 0)
        return this == other;
    return m_id == other->m_id;
}

// Fetches externally stored bytes at first need. `present` comes from the record's own row, so
// absent bytes cost no query. The method is const because only the way the value is held changes.
void StoredObject::ensureLoaded(int property) const
{
    auto& slot = m_data.fields[property];
    if (slot.loaded)
        return;
    slot.loaded = true;
    if (slot.present && m_context)
        slot.value = m_context->loadExternal(this, property);
    else
        slot.value = QVariant();
}

// The read is noted even when there is no value, so that an observer also learns of its first
// assignment.
QVariant StoredObject::value(int property) const
{
    Observation::instance().noteAccess(this, property);
    ensureLoaded(property);
    return m_data.fields[property].value;
}

// An invalid variant means no value. Marking the slot as loaded keeps a later read from fetching
// the stored bytes over the new value. The old value is not compared: assigning an equal one still
// notifies and marks the property dirty.
void StoredObject::setValue(int property, const QVariant& value)
{
    auto& slot = m_data.fields[property];
    slot.value = value;
    slot.loaded = true;
    slot.present = value.isValid();
    notifyWrite(property);
}

std::optional<QDateTime> StoredObject::optionalDate(int property) const
{
    QVariant v = value(property);
    if (!v.isValid())
        return std::nullopt;
    return v.toDateTime();
}

// Converted to UTC, the form in which loadAll gives dates back, so a reload does not change the
// time zone of the value.
void StoredObject::setOptionalDate(int property, const std::optional<QDateTime>& v)
{
    setValue(property, v ? QVariant(v->toUTC()) : QVariant());
}

std::optional<QByteArray> StoredObject::optionalBytes(int property) const
{
    QVariant v = value(property);
    if (!v.isValid())
        return std::nullopt;
    return v.toByteArray();
}

void StoredObject::setOptionalBytes(int property, const std::optional<QByteArray>& v)
{
    setValue(property, v ? QVariant(*v) : QVariant());
}

// Answers from the presence mark when external bytes are not loaded yet, so asking does not fetch
// them. The read is noted like one of the value itself.
bool StoredObject::hasValue(int property) const
{
    Observation::instance().noteAccess(this, property);
    const auto& slot = m_data.fields[property];
    return slot.loaded ? slot.value.isValid() : slot.present;
}

StoredObject* StoredObject::toOne(int property) const
{
    Observation::instance().noteAccess(this, property);
    return m_data.fields[property].one;
}

// Returns a copy, so a caller can change the relationship while walking the result. Nothing
// differs from an empty list only until the store is opened again, since loadAll gives each
// to-many slot a list.
std::optional<QList<StoredObject*>> StoredObject::toMany(int property) const
{
    Observation::instance().noteAccess(this, property);
    return m_data.fields[property].many;
}

// Links both sides at once: property `pa` of `a` and, where there is one, its inverse on `b`. The
// caller must have released a former target of a to-one side; setToOne does so.
void StoredObject::linkRaw(StoredObject* a, int pa, StoredObject* b)
{
    int pb = inverseOf(a->entity(), pa);
    auto& sa = a->m_data.fields[pa];
    // A to-one side is not announced here because setToOne does that at its end.
    if (a->entity().properties[pa].kind == PropertyKind::ToOne) {
        sa.one = b;
    } else {
        if (!sa.many) sa.many = QList<StoredObject*>();
        if (!sa.many->contains(b)) sa.many->append(b);
        a->notifyWrite(pa);
    }
    if (pb >= 0) {
        auto& sb = b->m_data.fields[pb];
        if (b->entity().properties[pb].kind == PropertyKind::ToOne) {
            // A to-one side can have only one partner. If x sits in p's list and is now added to
            // q's, `b` is x and sb.one is p: x leaves p's list before it points to q, so the two
            // lists never both keep it.
            if (sb.one && sb.one != a)
                unlinkRaw(b, pb, sb.one);
            sb.one = a;
        } else {
            // Only what is not linked yet is linked (setToOne, setToMany), and both sides are
            // always in step, so `a` is not in b's list: no search through a list that may hold
            // every item of the library.
            if (!sb.many) sb.many = QList<StoredObject*>();
            sb.many->append(a);
        }
        b->notifyWrite(pb);
    }
}

// Undoes linkRaw and may be called from either end. A write is noted on both sides, so each
// partner is saved without the link.
void StoredObject::unlinkRaw(StoredObject* a, int pa, StoredObject* b)
{
    int pb = inverseOf(a->entity(), pa);
    auto& sa = a->m_data.fields[pa];
    if (sa.one == b) sa.one = nullptr;
    if (sa.many) sa.many->removeOne(b);
    a->notifyWrite(pa);
    if (pb >= 0) {
        auto& sb = b->m_data.fields[pb];
        if (sb.one == a) sb.one = nullptr;
        if (sb.many) sb.many->removeOne(a);
        b->notifyWrite(pb);
    }
}

void StoredObject::setToOne(int property, StoredObject* target)
{
    StoredObject* old = m_data.fields[property].one;
    // An unchanged target leaves both sides alone, which keeps this record's place in the target's
    // list. The write is noted all the same.
    if (old != target) {
        if (old) unlinkRaw(this, property, old);
        if (target) linkRaw(this, property, target);
    }
    notifyWrite(property);
}

// Only the differences are unlinked and linked. Going from a, b to b, c unlinks a and links c,
// while b is neither touched nor notified.
void StoredObject::setToMany(int property, const std::optional<QList<StoredObject*>>& targets)
{
    auto& slot = m_data.fields[property];
    // A copy, because linkRaw and unlinkRaw change the slot's own list while the two are being
    // compared.
    const QList<StoredObject*> current = slot.many.value_or(QList<StoredObject*>());
    QList<StoredObject*> wanted;
    // Nulls and repeats are dropped here: x, null, y, x becomes x, y. linkRaw counts on this when
    // it appends to the other side without searching.
    if (targets)
        for (StoredObject* t : *targets)
            if (t && !wanted.contains(t)) wanted.append(t);
    for (StoredObject* c : current)
        if (!wanted.contains(c)) unlinkRaw(this, property, c);
    for (StoredObject* t : wanted)
        if (!current.contains(t)) linkRaw(this, property, t);
    // The list takes exactly the order asked for.
    if (targets) slot.many = wanted;
    else slot.many.reset();
    notifyWrite(property);
}

// A record outside any context still announces its writes but has nowhere to mark them;
// insertObject later has it written in full. A deleted record is announced but not marked,
// otherwise the next save would try to update a row that is gone.
void StoredObject::notifyWrite(int property)
{
    // Filling records from the file is not a change, so it is neither announced nor marked.
    if (m_context && m_context->m_loading)
        return;
    Observation::instance().noteWrite(this, property);
    if (m_context && !m_deleted)
        m_context->markDirty(this, property);
}

// CloudMirroring

namespace {
// The override set by tests; nothing means that none is in force.
std::optional<bool>& availabilityForTesting()
{
    static std::optional<bool> available;
    return available;
}
} // namespace

bool CloudMirroring::isAvailable()
{
    return availabilityForTesting().value_or(false);
}

// The override lasts as long as this object. Only one should exist at a time, since the destructor
// clears the override and does not restore an earlier one.
CloudMirroring::AvailabilityForTesting::AvailabilityForTesting(bool available)
{
    availabilityForTesting() = available;
}

CloudMirroring::AvailabilityForTesting::~AvailabilityForTesting()
{
    availabilityForTesting().reset();
}

// ObjectContext

ObjectContext::ObjectContext(const Schema& schema, const QString& path)
    : m_schema(schema)
    , m_path(path)
{
    // One state per entity, under the same index as in the schema.
    m_entities.resize(schema.entities.size());
}

ObjectContext::~ObjectContext()
{
    // Before the main connection closes, so that its close is the last and copies what is left.
    m_checkpointer.reset();
    // Records outside this context (never inserted, or of another store) may point at these and
    // outlive them: they forget them first. Records of this context go together, untouched.
    for (const auto& record : m_owned)
        record->leaveRelated([this](const StoredObject* r) { return r->m_context != this; });
    // Prepared statements go before the connection: sqlite3_close refuses to close while one is
    // left.
    for (sqlite3_stmt* s : std::as_const(m_statements))
        sqlite3_finalize(s);
    if (m_db)
        sqlite3_close(m_db);
}

// Throws in every case. The message carries SQLite's latest error, so this must be called before
// another call on the connection replaces it.
void ObjectContext::fail(const QString& what)
{
    QString message = what;
    if (m_db)
        message += QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(m_db));
    throw StoreError(message);
}

void ObjectContext::exec(const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // Copied first, since the text belongs to SQLite and is freed before the throw.
        QString message = error ? QString::fromUtf8(error) : QStringLiteral("unknown error");
        sqlite3_free(error);
        throw StoreError(message);
    }
}

// Gives the prepared statement for this text from a cache, reset and with its bindings cleared.
// The cache owns it until the context goes, so callers must not finalize it. Nor may they ask for
// the same text while still stepping through its rows, since both would share one cursor. Values
// belong in bindings, or each value would add a statement to the cache.
sqlite3_stmt* ObjectContext::statement(const QString& sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end()) {
        sqlite3_reset(*it);
        sqlite3_clear_bindings(*it);
        return *it;
    }
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK)
        fail(QStringLiteral("Could not prepare a statement"));
    m_statements.insert(sql, s);
    return s;
}

// To be called once, before any other use. The steps build on each other: the version is checked
// before any entity table is made, the tables exist before loadAll reads them, and the
// checkpointer starts last.
void ObjectContext::open()
{
    if (!m_path.isEmpty() && m_path != QLatin1String(":memory:")) {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
    }
    int rc = sqlite3_open_v2(m_path.toUtf8().constData(), &m_db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("Could not open the store file"));
    // A statement that meets another connection's lock retries for up to two seconds before it
    // fails as busy.
    sqlite3_busy_timeout(m_db, 2000);
    // With the log, the checkpointer's connection can work beside this one. NORMAL leaves most
    // syncing to the checkpoints, so a power cut may cost the latest commits but not the file's
    // consistency.
    exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));

    exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
    QString storedVersion;
    {
        sqlite3_stmt* s = statement(QStringLiteral("SELECT value FROM meta WHERE key='schemaVersion'"));
        if (sqlite3_step(s) == SQLITE_ROW)
            storedVersion = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        // Reset at once, since a statement left among its rows keeps a read transaction open and
        // so holds checkpoints back.
        sqlite3_reset(s);
    }
    // A new store has no version yet and receives one below.
    if (!storedVersion.isEmpty()) {
        QVersionNumber stored = QVersionNumber::fromString(storedVersion);
        if (stored.isNull())
            throw StoreError(QStringLiteral("The store records an unreadable schema version \"%1\".").arg(storedVersion));
        // Compared by segments and not as text, so 1.10 is newer than 1.9. An equal or older
        // version is accepted, and the recorded one stays, because the insert below ignores an
        // existing key.
        if (QVersionNumber::compare(stored, m_schema.version) > 0)
            throw StoreError(QStringLiteral("The store was written by a newer version of Pavorin (schema %1; this version reads %2).")
                                 .arg(stored.toString(), m_schema.version.toString()));
    }

    // One transaction covers the whole layout. If a table turns out to lack a column, the rollback
    // also removes the tables made just before.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const EntityDescription* e : m_schema.entities) {
            // Each item is a name, a space and a type. The check further down takes the name back
            // as the text before the first space, so a property name must not contain one.
            QStringList columns{QStringLiteral("pid INTEGER PRIMARY KEY")};
            for (int i = 0; i < e->properties.size(); ++i) {
                const PropertyDescription& p = e->properties[i];
                switch (p.kind) {
                case PropertyKind::Text: columns << quoted(p.name) + QStringLiteral(" TEXT"); break;
                case PropertyKind::Integer:
                case PropertyKind::Bool:
                case PropertyKind::Date:
                case PropertyKind::OptionalDate: columns << quoted(p.name) + QStringLiteral(" INTEGER"); break;
                case PropertyKind::Bytes:
                case PropertyKind::OptionalBytes:
                    // The entity's row holds only a presence mark and the bytes go to a table of
                    // their own, so loadAll can read all rows without them.
                    if (p.externalStorage) {
                        columns << quoted(p.name + QStringLiteral("__present")) + QStringLiteral(" INTEGER");
                        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1(pid INTEGER PRIMARY KEY, data BLOB)")
                                 .arg(quoted(externalTable(*e, p))));
                    } else {
                        columns << quoted(p.name) + QStringLiteral(" BLOB");
                    }
                    break;
                case PropertyKind::ToOne: columns << quoted(p.name) + QStringLiteral(" INTEGER"); break;
                case PropertyKind::ToMany:
                    // Other lists get neither column nor table: they are rebuilt from the to-one
                    // column on the other side.
                    if (isStoredToMany(*e, i)) {
                        const QString table = externalTable(*e, p);
                        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1(owner INTEGER NOT NULL, target INTEGER NOT NULL, pos INTEGER NOT NULL)")
                                 .arg(quoted(table)));
                        // A list is rewritten by owner and cleared by target when its target goes;
                        // without these every such write scans the whole table. Stores made before
                        // the indexes existed gain them here, rows untouched.
                        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(owner, pos)")
                                 .arg(quoted(table + QStringLiteral("__owner")), quoted(table)));
                        exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(target)")
                                 .arg(quoted(table + QStringLiteral("__target")), quoted(table)));
                    }
                    break;
                }
            }
            // Leaves an existing table as it is, whatever its columns, hence the comparison that
            // follows.
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1(%2)").arg(quoted(e->name), columns.join(QStringLiteral(", "))));
            // A table from another layout would be half read: refuse it instead.
            QSet<QString> present;
            sqlite3_stmt* info = statement(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(e->name)));
            while (sqlite3_step(info) == SQLITE_ROW)
                present.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(info, 1))));
            sqlite3_reset(info);
            // Only missing columns are looked for. Additional ones do no harm, since reads and
            // writes name their columns.
            for (const QString& c : columns) {
                QString name = c.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char('"'));
                if (!present.contains(name))
                    throw StoreError(QStringLiteral("The store's table %1 lacks the column %2.").arg(e->name, name));
            }
        }
        sqlite3_stmt* s = statement(QStringLiteral("INSERT OR IGNORE INTO meta(key, value) VALUES('schemaVersion', ?)"));
        QByteArray v = m_schema.version.toString().toUtf8();
        sqlite3_bind_text(s, 1, v.constData(), v.size(), SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE)
            fail(QStringLiteral("Could not record the schema version"));
        sqlite3_reset(s);
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // Its own result is ignored, so that the exception that led here is the one that gets out.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }

    {
        // The counter is stored so that the identifier of a deleted record is not handed out again
        // after a restart. loadAll raises it if the entry is missing or behind the records.
        sqlite3_stmt* s = statement(QStringLiteral("SELECT value FROM meta WHERE key='nextPid'"));
        if (sqlite3_step(s) == SQLITE_ROW)
            m_nextId = std::max<qint64>(1, sqlite3_column_int64(s, 0));
        sqlite3_reset(s);
    }
    loadAll();
    // An in-memory store has no file that a second connection could open.
    if (!m_path.isEmpty() && m_path != QLatin1String(":memory:"))
        m_checkpointer = StoreCheckpointer::open(m_path);
    if (m_checkpointer) {
        // Called after every commit with the log's length; takes the place of SQLite's own
        // checkpoints.
        sqlite3_wal_hook(m_db, [](void* context, sqlite3*, const char*, int pages) {
            // Runs inside the commit on the committing thread, so it does no more than set a flag
            // and wake the worker.
            if (pages >= checkpointAfterPages)
                static_cast<ObjectContext*>(context)->m_checkpointer->request();
            return SQLITE_OK;
        }, this);
    }
}

// Works in three passes. The rows of every entity become objects, then to-one references are
// resolved, then the tables of stored lists are read. References have to wait because a row may
// point to a record of an entity read later. m_loading holds back notifications and dirty marks
// meanwhile.
void ObjectContext::loadAll()
{
    m_loading = true;
    struct Pending { StoredObject* object; int property; PersistentId target; };
    QList<Pending> toOnes;
    PersistentId maxId = 0;
    for (int ei = 0; ei < m_schema.entities.size(); ++ei) {
        const EntityDescription& e = *m_schema.entities[ei];
        QStringList columns{QStringLiteral("pid")};
        QList<int> map; // column -> property
        for (int i = 0; i < e.properties.size(); ++i) {
            const PropertyDescription& p = e.properties[i];
            if (p.kind == PropertyKind::ToMany) continue;
            columns << quoted(p.externalStorage ? p.name + QStringLiteral("__present") : p.name);
            map << i;
        }
        // Identifiers only grow, so this is the order of insertion. A list rebuilt from a to-one
        // column comes back in this order and not in the one it was last set to.
        sqlite3_stmt* s = statement(QStringLiteral("SELECT %1 FROM %2 ORDER BY pid").arg(columns.join(QLatin1Char(',')), quoted(e.name)));
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            BackingData data;
            data.fields.resize(e.properties.size());
            PersistentId pid = sqlite3_column_int64(s, 0);
            QList<std::pair<int, PersistentId>> links;
            for (int c = 0; c < map.size(); ++c) {
                int col = c + 1, pi = map[c];
                const PropertyDescription& p = e.properties[pi];
                auto& slot = data.fields[pi];
                bool null = sqlite3_column_type(s, col) == SQLITE_NULL;
                switch (p.kind) {
                case PropertyKind::Text:
                    // The byte count is passed along, so text with a zero character inside is read
                    // whole.
                    slot.value = null ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, col)), sqlite3_column_bytes(s, col));
                    break;
                case PropertyKind::Integer: slot.value = qint64(sqlite3_column_int64(s, col)); break;
                case PropertyKind::Bool: slot.value = sqlite3_column_int64(s, col) != 0; break;
                case PropertyKind::Date: slot.value = fromMillis(sqlite3_column_int64(s, col)); break;
                case PropertyKind::OptionalDate: slot.value = null ? QVariant() : fromMillis(sqlite3_column_int64(s, col)); break;
                case PropertyKind::Bytes:
                case PropertyKind::OptionalBytes:
                    if (p.externalStorage) {
                        // Only the mark is read; ensureLoaded fetches the bytes. Mandatory bytes
                        // that are absent become an empty array right away and so read as a value,
                        // without a query later.
                        slot.present = !null && sqlite3_column_int64(s, col) != 0;
                        slot.loaded = false;
                        if (p.kind == PropertyKind::Bytes && !slot.present) { slot.value = QByteArray(); slot.loaded = true; }
                    } else if (null) {
                        slot.value = p.kind == PropertyKind::Bytes ? QVariant(QByteArray()) : QVariant();
                    } else {
                        slot.value = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, col)), sqlite3_column_bytes(s, col));
                    }
                    break;
                case PropertyKind::ToOne:
                    // Held back until all entities have been read.
                    if (!null) links.append({pi, sqlite3_column_int64(s, col)});
                    break;
                case PropertyKind::ToMany: break;
                }
                if (!p.externalStorage)
                    slot.present = slot.value.isValid();
            }
            // Each list starts as empty and not as nothing; the appends in the later passes
            // dereference it without a check.
            for (int i = 0; i < e.properties.size(); ++i)
                if (e.properties[i].kind == PropertyKind::ToMany)
                    data.fields[i].many = QList<StoredObject*>();
            std::unique_ptr<StoredObject> object = e.materialise(std::move(data));
            StoredObject* raw = object.get();
            raw->m_context = this;
            raw->m_id = pid;
            maxId = std::max(maxId, pid);
            m_byId.insert(pid, raw);
            m_entities[ei].live.append(raw);
            // m_owned holds the object for as long as the context lives; m_byId and the live list
            // have plain pointers to it.
            m_owned.push_back(std::move(object));
            for (auto [pi, target] : links)
                toOnes.append({raw, pi, target});
        }
        sqlite3_reset(s);
        // Any end other than SQLITE_DONE is a read error, and the rows read so far must not pass
        // for the whole store.
        if (rc != SQLITE_DONE)
            fail(QStringLiteral("Could not read the store"));
    }
    for (const Pending& p : toOnes) {
        StoredObject* target = m_byId.value(p.target);
        // A reference to a record that no longer exists, or (in a damaged file) to a record of
        // another type, reads as none.
        if (!target || target->entity().name != p.object->entity().properties[p.property].targetEntity) continue;
        // The one stored column fills both sides, which keeps them in step as linkRaw expects.
        p.object->m_data.fields[p.property].one = target;
        int inv = inverseOf(p.object->entity(), p.property);
        if (inv >= 0) {
            auto& other = target->m_data.fields[inv];
            if (target->entity().properties[inv].kind == PropertyKind::ToMany) other.many->append(p.object);
            else other.one = p.object;
        }
    }
    for (const EntityDescription* e : m_schema.entities) {
        for (int i = 0; i < e->properties.size(); ++i) {
            if (!isStoredToMany(*e, i)) continue;
            int inv = inverseOf(*e, i);
            // The rowid settles ties between equal positions, so the order is the same at each
            // load and the same as writeList reads.
            sqlite3_stmt* s = statement(QStringLiteral("SELECT owner, target, pos FROM %1 ORDER BY owner, pos, rowid").arg(quoted(externalTable(*e, e->properties[i]))));
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                const PersistentId ownerId = sqlite3_column_int64(s, 0);
                StoredObject* owner = m_byId.value(ownerId);
                StoredObject* target = m_byId.value(sqlite3_column_int64(s, 1));
                if (!owner || !target || &owner->entity() != e
                    || target->entity().name != e->properties[i].targetEntity
                    || owner->m_data.fields[i].many->contains(target))
                    continue; // a damaged row: the owner's next save of the list drops it
                owner->m_data.fields[i].many->append(target);
                if (inv >= 0) target->m_data.fields[inv].many->append(owner);
            }
            sqlite3_reset(s);
            if (rc != SQLITE_DONE)
                fail(QStringLiteral("Could not read the store"));
        }
    }
    // With a stored counter of 5 and a highest identifier of 9, the next one is 10.
    m_nextId = std::max(m_nextId, maxId + 1);
    m_loading = false;
}

// Reads the bytes for ensureLoaded. A missing row gives an empty array. The const_cast only gives
// access to the statement cache; no record is changed.
QByteArray ObjectContext::loadExternal(const StoredObject* object, int property) const
{
    const EntityDescription& e = object->entity();
    auto* self = const_cast<ObjectContext*>(this);
    sqlite3_stmt* s = self->statement(QStringLiteral("SELECT data FROM %1 WHERE pid=?").arg(quoted(externalTable(e, e.properties[property]))));
    sqlite3_bind_int64(s, 1, object->m_id);
    QByteArray bytes;
    if (sqlite3_step(s) == SQLITE_ROW)
        bytes = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
    sqlite3_reset(s);
    return bytes;
}

// Takes ownership of the record and gives it its identifier at once, before any save, so that
// references to it can already be written by number.
StoredObject* ObjectContext::insertObject(std::unique_ptr<StoredObject> object)
{
    StoredObject* raw = object.get();
    Q_ASSERT(!raw->m_context);
    raw->m_context = this;
    // One counter serves all entities, so m_byId finds a record by its identifier alone, without
    // knowing its type.
    raw->m_id = m_nextId++;
    raw->m_dirty = ~quint64(0);
    int ei = m_schema.indexOf(raw->entity().name);
    Q_ASSERT(ei >= 0);
    m_byId.insert(raw->m_id, raw);
    m_entities[ei].live.append(raw);
    m_inserted.insert(raw);
    m_owned.push_back(std::move(object));
    // Stored records that already point at this one must write that reference again.
    const auto& props = raw->entity().properties;
    // A save made before this insertion wrote such a reference as null or left it out of its list,
    // because this record had no identifier then, and afterwards cleared the mark.
    for (int i = 0; i < props.size(); ++i) {
        int inv = inverseOf(raw->entity(), i);
        if (inv < 0) continue;
        auto& slot = raw->m_data.fields[i];
        QList<StoredObject*> related;
        if (slot.one) related.append(slot.one);
        if (slot.many) related.append(*slot.many);
        for (StoredObject* r : related)
            if (r->m_context == this) markDirty(r, inv);
    }
    emit objectInserted(raw);
    scheduleCoalesced();
    return raw;
}

// Null, a record of another context and one already removed are ignored. The file is not touched
// until the next save.
void ObjectContext::remove(StoredObject* object)
{
    if (!object || object->m_context != this || object->m_deleted)
        return;
    const auto& props = object->entity().properties;
    // Unlinking first marks each partner dirty, so the save also writes their side without this
    // record.
    for (int i = 0; i < props.size(); ++i) {
        auto& slot = object->m_data.fields[i];
        if (slot.one)
            StoredObject::unlinkRaw(object, i, slot.one);
        if (slot.many) {
            // A copy, because unlinkRaw takes entries out of the list itself.
            const QList<StoredObject*> targets = *slot.many;
            for (StoredObject* t : targets)
                StoredObject::unlinkRaw(object, i, t);
        }
    }
    // From here on notifyWrite no longer marks the record; the mark left by the unlinking above is
    // taken away below.
    object->m_deleted = true;
    m_byId.remove(object->m_id);
    m_dirtyObjects.remove(object);
    // A record inserted since the last save has no row in the file, so there is nothing to delete
    // for it.
    if (m_inserted.remove(object) == false)
        m_deletedIds.append({&object->entity(), object->m_id});
    // The object stays in m_owned, so pointers to it held elsewhere do not dangle while the
    // context lives.
    m_deleted.insert(object);
    int ei = m_schema.indexOf(object->entity().name);
    // The live list is cleaned at the next fetch. Removing a thousand records then costs one pass
    // over the list and not a thousand searches.
    m_entities[ei].compactPending = true;
    emit objectRemoved(object);
    scheduleCoalesced();
}

// Returns the records in the order of their identifiers, those not saved yet included. QList
// shares its data, so the return copies nothing until one side changes its list.
QList<StoredObject*> ObjectContext::fetchAll(const EntityDescription& entity) const
{
    if (m_fetchFailure)
        throw StoreError(*m_fetchFailure);
    int ei = m_schema.indexOf(entity.name);
    if (ei < 0)
        throw StoreError(QStringLiteral("The store has no records of type %1.").arg(entity.name));
    const EntityState& state = m_entities[ei];
    if (state.compactPending) {
        state.live.removeIf([](StoredObject* o) { return o->m_deleted; });
        state.compactPending = false;
    }
    return state.live;
}

// Goes through fetchAll, so it leaves out removed records and throws in the same cases.
int ObjectContext::count(const EntityDescription& entity) const
{
    return int(fetchAll(entity).size());
}

// Null for an identifier that is unknown or whose record has been removed.
StoredObject* ObjectContext::object(PersistentId id) const
{
    return m_byId.value(id);
}

// Each property has one bit of a 64-bit mask, so an entity can have at most 64 properties; a
// larger shift would be undefined.
void ObjectContext::markDirty(StoredObject* object, int property)
{
    object->m_dirty |= quint64(1) << property;
    m_dirtyObjects.insert(object);
    emit objectChanged(object, property);
    scheduleCoalesced();
}

// Merges a burst of changes into one signal. The call is queued and runs from the event loop, so a
// thousand assignments in a row lead to a single changesCoalesced.
void ObjectContext::scheduleCoalesced()
{
    if (m_coalescePending || m_loading)
        return;
    m_coalescePending = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the signal, so that changes made by a receiver schedule a signal of their
        // own.
        m_coalescePending = false;
        emit changesCoalesced();
    }, Qt::QueuedConnection);
}

// Deletions are judged by m_deletedIds: a record inserted and removed again between two saves
// leaves nothing to write.
bool ObjectContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_dirtyObjects.isEmpty() || !m_deletedIds.isEmpty() || !m_pendingMetadata.isEmpty();
}

namespace {

// The callers' keys, kept apart from the store's own ("schemaVersion", "nextPid").
QByteArray metadataKey(const QString& key)
{
    // A caller's key "nextPid" is stored as "app.nextPid" and so cannot overwrite the counter.
    return (QStringLiteral("app.") + key).toUtf8();
}

} // namespace

// Pending values come before the file, so a caller reads back what it has set without saving
// first. A pending removal reads as nothing, even though the row still exists.
std::optional<QString> ObjectContext::metadata(const QString& key) const
{
    if (auto pending = m_pendingMetadata.constFind(key); pending != m_pendingMetadata.constEnd())
        return *pending;
    if (!m_db)
        throw StoreError(QStringLiteral("The store is not open."));
    auto* self = const_cast<ObjectContext*>(this);
    sqlite3_stmt* s = self->statement(QStringLiteral("SELECT value FROM meta WHERE key=?"));
    const QByteArray k = metadataKey(key);
    sqlite3_bind_text(s, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
    std::optional<QString> value;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_reset(s);
    // No row means that the key is not set; any other end is a failure and must not look like a
    // missing key.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        self->fail(QStringLiteral("Could not read the store's metadata"));
    return value;
}

// Only remembered here. The next save writes it in the same transaction as the records, and
// setting a value to nothing removes its key.
void ObjectContext::setMetadata(const QString& key, const std::optional<QString>& value)
{
    m_pendingMetadata.insert(key, value);
}

// Binds one property in the form loadAll reads it back, so the two must change together.
void ObjectContext::bindColumn(sqlite3_stmt* s, int col, const StoredObject* object, int pi)
{
    const EntityDescription& e = object->entity();
    const PropertyDescription& p = e.properties[pi];
    const auto& slot = object->m_data.fields[pi];
    switch (p.kind) {
    case PropertyKind::Text: {
        QByteArray t = slot.value.toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which it must, since `t` is gone before
        // the statement is stepped.
        sqlite3_bind_text(s, col, t.constData(), t.size(), SQLITE_TRANSIENT);
        break;
    }
    case PropertyKind::Integer: sqlite3_bind_int64(s, col, slot.value.toLongLong()); break;
    case PropertyKind::Bool: sqlite3_bind_int64(s, col, slot.value.toBool() ? 1 : 0); break;
    case PropertyKind::Date: sqlite3_bind_int64(s, col, toMillis(slot.value)); break;
    case PropertyKind::OptionalDate:
        if (slot.value.isValid()) sqlite3_bind_int64(s, col, toMillis(slot.value));
        else sqlite3_bind_null(s, col);
        break;
    case PropertyKind::Bytes:
    case PropertyKind::OptionalBytes:
        if (p.externalStorage) {
            // For bytes not loaded yet the stored mark is repeated, so the column can be written
            // without fetching them.
            bool present = slot.loaded ? slot.value.isValid() : slot.present;
            sqlite3_bind_int64(s, col, present ? 1 : 0);
        } else if (slot.value.isValid()) {
            QByteArray b = slot.value.toByteArray();
            sqlite3_bind_blob(s, col, b.constData(), b.size(), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(s, col);
        }
        break;
    case PropertyKind::ToOne:
        // A target outside the store has identifier 0 and is written as null. insertObject marks
        // this column again once the target joins.
        if (slot.one && slot.one->m_id != 0 && !slot.one->m_deleted) sqlite3_bind_int64(s, col, slot.one->m_id);
        else sqlite3_bind_null(s, col);
        break;
    case PropertyKind::ToMany: break;
    }
}

// Writes the record's row first, then its external bytes and stored lists. A failure throws and
// leaves the rollback to writeChanges.
void ObjectContext::writeObject(StoredObject* object, bool inserted)
{
    const EntityDescription& e = object->entity();
    if (inserted) {
        sqlite3_stmt* s = statement(upsertSql(e));
        sqlite3_bind_int64(s, 1, object->m_id);
        int col = 2;
        // The loop must follow the column order of upsertSql: the identifier first, then the
        // properties in schema order without the lists.
        for (int pi = 0; pi < e.properties.size(); ++pi)
            if (e.properties[pi].kind != PropertyKind::ToMany)
                bindColumn(s, col++, object, pi);
        if (sqlite3_step(s) != SQLITE_DONE)
            fail(QStringLiteral("Could not write a %1 record").arg(e.name));
        sqlite3_reset(s);
    } else {
        // A stored row only takes the columns that changed: a sync that assigns two properties
        // of every record must not rewrite every row in full.
        quint64 columns = 0;
        for (int pi = 0; pi < e.properties.size(); ++pi)
            if (e.properties[pi].kind != PropertyKind::ToMany && (object->m_dirty & (quint64(1) << pi)))
                columns |= quint64(1) << pi;
        if (columns) {
            // With properties 0 and 2 changed, `columns` is binary 101: the statement sets two
            // columns, bound as 1 and 2, and the identifier is bound third.
            sqlite3_stmt* s = statement(updateSql(e, columns));
            int col = 1;
            for (int pi = 0; pi < e.properties.size(); ++pi)
                if (columns & (quint64(1) << pi))
                    bindColumn(s, col++, object, pi);
            sqlite3_bind_int64(s, col, object->m_id);
            if (sqlite3_step(s) != SQLITE_DONE)
                fail(QStringLiteral("Could not write a %1 record").arg(e.name));
            sqlite3_reset(s);
        }
    }

    for (int i = 0; i < e.properties.size(); ++i) {
        const PropertyDescription& p = e.properties[i];
        bool dirty = inserted || (object->m_dirty & (quint64(1) << i));
        if (!dirty) continue;
        auto& slot = object->m_data.fields[i];
        // Bytes that were never loaded cannot have been changed, since setValue marks the slot as
        // loaded; the stored ones stay.
        if (p.externalStorage && slot.loaded) {
            QString table = quoted(externalTable(e, p));
            if (slot.value.isValid()) {
                sqlite3_stmt* w = statement(QStringLiteral("INSERT OR REPLACE INTO %1(pid, data) VALUES(?, ?)").arg(table));
                QByteArray b = slot.value.toByteArray();
                sqlite3_bind_int64(w, 1, object->m_id);
                sqlite3_bind_blob(w, 2, b.constData(), b.size(), SQLITE_TRANSIENT);
                if (sqlite3_step(w) != SQLITE_DONE) fail(QStringLiteral("Could not write stored bytes"));
                sqlite3_reset(w);
            } else if (!inserted) {
                // Only needed for a record already stored: a new identifier has no bytes here to
                // remove.
                sqlite3_stmt* w = statement(QStringLiteral("DELETE FROM %1 WHERE pid=?").arg(table));
                sqlite3_bind_int64(w, 1, object->m_id);
                if (sqlite3_step(w) != SQLITE_DONE) fail(QStringLiteral("Could not remove stored bytes"));
                sqlite3_reset(w);
            }
        }
        // linkRaw and unlinkRaw mark both sides, so a change made from the other end of the
        // relationship sets this list's bit as well.
        if (isStoredToMany(e, i))
            writeList(object, i, inserted);
    }
}

// Rows that still lead the list in the same order stay as they are; every other row of the
// list goes, and the rest of the list is appended after the last row kept. Rows are read back
// in position order, so positions need not be consecutive. The rows compared are those in the
// file, read in the save's transaction, so the list saved is exactly the list written whatever
// else wrote the file: a tag given to every item still adds one row each.
void ObjectContext::writeList(StoredObject* object, int property, bool inserted)
{
    const EntityDescription& e = object->entity();
    const QString table = quoted(externalTable(e, e.properties[property]));
    // The table's name goes into the text and the values into bindings, so each statement is
    // prepared once per table, however many rows it handles.
    const auto run = [&](const char* sql, std::initializer_list<qint64> values) {
        sqlite3_stmt* s = statement(QString::fromLatin1(sql).arg(table));
        int column = 1;
        for (qint64 v : values)
            sqlite3_bind_int64(s, column++, v);
        if (sqlite3_step(s) != SQLITE_DONE) fail(QStringLiteral("Could not write a relationship"));
        sqlite3_reset(s);
    };
    const auto& many = object->m_data.fields[property].many;
    const QList<StoredObject*> wanted = many.value_or(QList<StoredObject*>());

    qsizetype kept = 0;
    std::optional<qint64> lastKept;
    // A record inserted by this save has an identifier never handed out before: no row names it.
    if (!inserted) {
        struct Row { qint64 rowid; PersistentId target; qint64 position; };
        // All rows are collected before the first delete, so that no row is removed from under the
        // running query.
        QList<Row> rows;
        sqlite3_stmt* s = statement(QStringLiteral("SELECT rowid, target, pos FROM %1 WHERE owner=? ORDER BY pos, rowid").arg(table));
        sqlite3_bind_int64(s, 1, object->m_id);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            rows.append({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)});
        sqlite3_reset(s);
        if (rc != SQLITE_DONE)
            fail(QStringLiteral("Could not read a relationship"));
        // Stored a, b, c and wanted a, c, d: a is kept, b's row is deleted, c is kept with
        // position 2, and d is then inserted at 3. For c, a, b instead, the rows of a and b go, c
        // stays at 2, and a and b follow at 3 and 4.
        for (const Row& row : std::as_const(rows)) {
            while (kept < wanted.size() && wanted[kept]->m_id == 0) ++kept; // not stored yet; written when it is
            if (kept < wanted.size() && wanted[kept]->m_id == row.target) {
                lastKept = row.position;
                ++kept;
            } else {
                run("DELETE FROM %1 WHERE rowid=?", {row.rowid});
            }
        }
    }
    // If no row was kept, all were deleted above and numbering starts at 0 again.
    qint64 position = lastKept ? *lastKept + 1 : 0;
    for (qsizetype j = kept; j < wanted.size(); ++j) {
        const PersistentId target = wanted[j]->m_id;
        if (target == 0) continue;
        run("INSERT INTO %1(owner, target, pos) VALUES(?, ?, ?)", {object->m_id, target, position++});
    }
}

// Built once per entity. The reference points into the cache, so it is to be used before another
// text is requested.
const QString& ObjectContext::upsertSql(const EntityDescription& e)
{
    auto it = m_upsertSql.find(&e);
    if (it != m_upsertSql.end())
        return *it;
    QStringList names{QStringLiteral("pid")};
    QStringList marks{QStringLiteral("?")};
    for (const PropertyDescription& p : e.properties) {
        if (p.kind == PropertyKind::ToMany) continue;
        names << quoted(p.externalStorage ? p.name + QStringLiteral("__present") : p.name);
        marks << QStringLiteral("?");
    }
    return *m_upsertSql.insert(&e, QStringLiteral("INSERT OR REPLACE INTO %1(%2) VALUES(%3)")
                                       .arg(quoted(e.name), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
}

// One text per entity and set of columns, so records with the same properties changed share one
// prepared statement.
const QString& ObjectContext::updateSql(const EntityDescription& e, quint64 columns)
{
    auto key = std::make_pair(&e, columns);
    auto it = m_updateSql.find(key);
    if (it != m_updateSql.end())
        return *it;
    QStringList sets;
    for (int pi = 0; pi < e.properties.size(); ++pi) {
        // Columns appear in property order, the order in which writeObject binds them.
        if (!(columns & (quint64(1) << pi))) continue;
        const PropertyDescription& p = e.properties[pi];
        sets << quoted(p.externalStorage ? p.name + QStringLiteral("__present") : p.name) + QStringLiteral("=?");
    }
    return *m_updateSql.insert(key, QStringLiteral("UPDATE %1 SET %2 WHERE pid=?").arg(quoted(e.name), sets.join(QLatin1Char(','))));
}

// Must run on the context's own thread. Without changes it returns early and emits neither signal.
void ObjectContext::save()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!hasChanges())
        return;
    try {
        writeChanges();
    } catch (const StoreError& error) {
        // Only store errors are announced; the exception still reaches the caller afterwards.
        emit saveFailed(error.message());
        throw;
    }
    emit saved();
}

void ObjectContext::writeChanges()
{
    if (!m_db)
        throw StoreError(QStringLiteral("The store is not open."));
    // Takes the write lock at the start, so a competing writer shows here and not halfway through
    // the changes.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // Deletions come first, so that writeList, which compares with the rows in the file, no
        // longer meets rows of deleted targets.
        for (const auto& deleted : std::as_const(m_deletedIds)) {
            const EntityDescription* entity = deleted.first;
            const PersistentId pid = deleted.second;
            // Each statement passed in has exactly one parameter, the identifier of the deleted
            // record.
            auto run = [&](const QString& sql) {
                sqlite3_stmt* s = statement(sql);
                sqlite3_bind_int64(s, 1, pid);
                if (sqlite3_step(s) != SQLITE_DONE) fail(QStringLiteral("Could not delete a %1 record").arg(entity->name));
                sqlite3_reset(s);
            };
            run(QStringLiteral("DELETE FROM %1 WHERE pid=?").arg(quoted(entity->name)));
            for (int i = 0; i < entity->properties.size(); ++i) {
                const PropertyDescription& p = entity->properties[i];
                if (p.externalStorage)
                    run(QStringLiteral("DELETE FROM %1 WHERE pid=?").arg(quoted(externalTable(*entity, p))));
                if (isStoredToMany(*entity, i))
                    run(QStringLiteral("DELETE FROM %1 WHERE owner=?").arg(quoted(externalTable(*entity, p))));
            }
            // Lists kept by other records that pointed here.
            for (const EntityDescription* other : m_schema.entities)
                for (int i = 0; i < other->properties.size(); ++i)
                    if (isStoredToMany(*other, i) && other->properties[i].targetEntity == entity->name)
                        run(QStringLiteral("DELETE FROM %1 WHERE target=?").arg(quoted(externalTable(*other, other->properties[i]))));
        }
        // In row order: rows written in the order of their keys touch each page of the table
        // once, where the sets' order would send every write to another page.
        const auto byRow = [](const QSet<StoredObject*>& set) {
            std::vector<StoredObject*> rows(set.cbegin(), set.cend());
            std::sort(rows.begin(), rows.end(), [](const StoredObject* a, const StoredObject* b) { return a->m_id < b->m_id; });
            return rows;
        };
        for (StoredObject* o : byRow(m_inserted))
            writeObject(o, true);
        // A record inserted and then changed is in both sets; the insertion above has already
        // written all of it.
        for (StoredObject* o : byRow(m_dirtyObjects))
            if (!m_inserted.contains(o))
                writeObject(o, false);
        // Saved in the same transaction as the records that used up the identifiers, so the stored
        // counter does not fall behind them.
        sqlite3_stmt* s = statement(QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('nextPid', ?)"));
        sqlite3_bind_int64(s, 1, m_nextId);
        if (sqlite3_step(s) != SQLITE_DONE) fail(QStringLiteral("Could not record the next identifier"));
        sqlite3_reset(s);
        for (auto it = m_pendingMetadata.cbegin(); it != m_pendingMetadata.cend(); ++it) {
            // A pending value of nothing deletes the key, and that statement has only the key to
            // bind.
            sqlite3_stmt* m = statement(it->has_value() ? QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)")
                                                        : QStringLiteral("DELETE FROM meta WHERE key=?"));
            const QByteArray k = metadataKey(it.key());
            const QByteArray v = it->value_or(QString()).toUtf8();
            sqlite3_bind_text(m, 1, k.constData(), int(k.size()), SQLITE_TRANSIENT);
            if (it->has_value())
                sqlite3_bind_text(m, 2, v.constData(), int(v.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(m) != SQLITE_DONE) fail(QStringLiteral("Could not record the store's metadata"));
            sqlite3_reset(m);
        }
        // Placed after all writes and before the commit, so a simulated failure rolls back a
        // complete save.
        if (m_failSaves > 0) {
            --m_failSaves;
            throw StoreError(m_failSaveMessage);
        }
        exec(QStringLiteral("COMMIT"));
    } catch (...) {
        // The dirty marks and queues in memory are untouched at this point, so a later save writes
        // the same changes again.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    // Reached only after the commit. Clearing any of this earlier would lose changes if the commit
    // failed.
    for (StoredObject* o : std::as_const(m_inserted)) o->m_dirty = 0;
    for (StoredObject* o : std::as_const(m_dirtyObjects)) o->m_dirty = 0;
    m_inserted.clear();
    m_dirtyObjects.clear();
    m_deletedIds.clear();
    m_pendingMetadata.clear();
}

// For callers that cannot handle an exception. A store error is still announced through
// saveFailed, and the changes stay pending.
bool ObjectContext::trySave() noexcept
{
    try {
        save();
        return true;
    } catch (...) {
        return false;
    }
}

// Counts only saves that get as far as the commit: one without changes returns before and uses up
// none of them.
void ObjectContext::failNextSaves(int count, const QString& message)
{
    m_failSaves = count;
    m_failSaveMessage = message;
}

// Makes fetchAll, and with it count, throw this message until it is called with nothing. Lookups
// by identifier and saves go on working.
void ObjectContext::setFetchFailure(const std::optional<QString>& message)
{
    m_fetchFailure = message;
}

// ObjectContainer

ObjectContainer::ObjectContainer(const Schema& schema, const ContainerConfiguration& configuration)
    : m_configuration(configuration)
{
    // Refused before any folder, lock or store file is made.
    if (configuration.cloudDatabase == ContainerConfiguration::CloudDatabase::Automatic && !CloudMirroring::isAvailable())
        throw StoreError(QStringLiteral("Cloud mirroring of the store is not available on this system."));
    QString path;
    if (configuration.isStoredInMemoryOnly) {
        path = QStringLiteral(":memory:");
    } else {
        if (configuration.storeDirectory.isEmpty())
            throw StoreError(QStringLiteral("No folder was given for the store."));
        path = QDir(configuration.storeDirectory).filePath(configuration.name + QStringLiteral(".store"));
        QDir().mkpath(configuration.storeDirectory);
        // The lock is taken before the store is opened, so a second program with the same library
        // is turned away without touching the store file. An in-memory store needs none.
        m_lock = std::make_unique<QLockFile>(path + QStringLiteral(".lock"));
        // Held for as long as the program runs, so never stale by age; a lock whose process is
        // gone is taken over.
        m_lock->setStaleLockTime(0);
        // Zero means not waiting: a lock held elsewhere is reported at once.
        if (!m_lock->tryLock(0)) {
            // This error means that another holder has the lock. Others, such as a missing
            // permission, concern the lock file itself and get a different message.
            if (m_lock->error() == QLockFile::LockFailedError)
                throw StoreInUseError();
            throw StoreError(QStringLiteral("Could not lock the store file."));
        }
    }
    m_context.reset(new ObjectContext(schema, path));
    // If this throws, the members made so far are destroyed with the unfinished container, which
    // also releases the lock.
    m_context->open();
}

// Defined here, where QLockFile is a complete type, as deleting it through the unique_ptr
// requires.
ObjectContainer::~ObjectContainer() = default;
