#pragma once

// A plain sidebar of the library's sections: the built-in sections, smart lists, folders and tags
// as outlines, and the Shortcuts-app folders. Choosing a row sets the shared navigation's section.

#include "app/LibrarySection.h"

#include <QTreeWidget>

class LibraryNavigation;
class ObjectContext;

class SimpleSidebar : public QTreeWidget {
    Q_OBJECT
public:
    SimpleSidebar(ObjectContext& context, LibraryNavigation& navigation, QWidget* parent = nullptr);

    // Rebuilds the rows from the records.
    void reload();
    // The row of a section, or null.
    QTreeWidgetItem* rowFor(const LibrarySection& section) const;

private:
    void selectCurrentSection();

    ObjectContext& m_context;
    LibraryNavigation& m_navigation;
    bool m_reloadPending = false;
    bool m_updating = false;
};
