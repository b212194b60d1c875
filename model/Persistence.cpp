#include "model/Persistence.h"

#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/SmartList.h"
#include "model/Tag.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace Persistence {

namespace {
std::function<void(const QString&)>& fatalHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

[[noreturn]] void stop(const QString& message)
{
    if (fatalHandler())
        fatalHandler()(message);
    std::fputs(message.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::abort();
}
} // namespace

const Schema& schema()
{
    static const Schema s = [] {
        Schema schema;
        schema.entities = {&ShortcutItem::entityDescription(), &LibraryFolder::entityDescription(),
                           &Tag::entityDescription(), &SmartList::entityDescription()};
        schema.version = QVersionNumber(1, 0, 0);
        return schema;
    }();
    return s;
}

ContainerConfiguration configuration(ContainerConfiguration::CloudDatabase cloud, const QString& directory)
{
    ContainerConfiguration c;
    c.name = QStringLiteral("Pavorin");
    c.isStoredInMemoryOnly = false;
    c.allowsSave = true;
    c.cloudDatabase = cloud;
    c.storeDirectory = directory;
    return c;
}

std::unique_ptr<ObjectContainer> makeContainer(const QString& directory)
{
    try {
        return std::make_unique<ObjectContainer>(schema(), configuration(ContainerConfiguration::CloudDatabase::Automatic, directory));
    } catch (const StoreInUseError& error) {
        stop(error.message());
    } catch (const StoreError&) {
        // Without cloud mirroring the library still works; say nothing.
    }
    try {
        return std::make_unique<ObjectContainer>(schema(), configuration(ContainerConfiguration::CloudDatabase::None, directory));
    } catch (const StoreInUseError& error) {
        // Another Pavorin has this library open: it is the one writer; this one says so and stops.
        stop(error.message());
    } catch (const StoreError& error) {
        stop(QCoreApplication::translate("Persistence", "Could not open the Pavorin store: %1").arg(error.message()));
    }
}

QString defaultStoreDirectory()
{
    return pavorinDataDirectory();
}

ObjectContainer& container()
{
    // Statics go in the reverse order of their making: the schema and its entity descriptions,
    // which the container reads until it has closed, are made first so that they go after it.
    (void)schema();
    static std::unique_ptr<ObjectContainer> shared;
    static std::once_flag once;
    std::call_once(once, [] { shared = makeContainer(defaultStoreDirectory()); });
    return *shared;
}

void setFatalHandler(std::function<void(const QString&)> handler)
{
    fatalHandler() = std::move(handler);
}

} // namespace Persistence
