#pragma once

// The one way folders and tags are listed "sorted by name" (the sidebar, the pickers, the menus):
// the localized standard order of TextCompare, stable, so records whose names compare equal keep
// the store's order and come out the same in every list. A failed fetch gives none.

#include "platform/store/ObjectStore.h"

#include <QList>

class LibraryFolder;
class Tag;

namespace ByName {

QList<LibraryFolder*> folders(const ObjectContext& context);
QList<Tag*> tags(const ObjectContext& context);

} // namespace ByName
