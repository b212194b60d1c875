#pragma once

// The one store of the library and its main context.

#include "platform/store/ObjectStore.h"

#include <functional>

namespace Persistence {

// The four record types at schema version 1.0.0.
const Schema& schema();

// The shared container, opened on first use; it lives until the process ends.
// When the store cannot be opened at all the process stops.
ObjectContainer& container();
inline ObjectContext& mainContext() { return container().mainContext(); }

// The one configuration, named "Pavorin".
ContainerConfiguration configuration(ContainerConfiguration::CloudDatabase cloud, const QString& directory);

// Opens the store in the folder: first with cloud mirroring, then without it; when both fail,
// calls the fatal handler with "Could not open the Pavorin store: " and the error. A store that
// another container holds open calls it with "Pavorin is already open with this library.",
// before anything is written.
std::unique_ptr<ObjectContainer> makeContainer(const QString& directory);

// Where the shared store lives (the user's data folder, or $PAVORIN_DATA_DIR).
QString defaultStoreDirectory();

// Replaces how the process stops on a store that cannot be opened (the application shows a dialog).
// The handler must not return; if it does, the process aborts.
void setFatalHandler(std::function<void(const QString& message)> handler);

} // namespace Persistence
