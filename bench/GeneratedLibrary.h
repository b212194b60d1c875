#pragma once

// The library the browsing benchmarks share: 200 folders (20 roots with chains of 10 beneath),
// 100 tags (10 roots with chains of 10) and `itemCount` shortcuts spread over them, with every
// field a section, a count or a sort reads set on some of them. Each benchmark adds its own
// smart lists and saves.

#include "model/LibraryFolder.h"
#include "model/Persistence.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>

struct GeneratedLibrary {
    QTemporaryDir dir;
    std::unique_ptr<ObjectContainer> container;
    QList<LibraryFolder*> folders;
    QList<Tag*> tags;

    explicit GeneratedLibrary(int itemCount)
    {
        container = Persistence::makeContainer(dir.path());
        ObjectContext& ctx = context();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int r = 0; r < 20; ++r) {
            LibraryFolder* parent = nullptr;
            for (int d = 0; d < 10; ++d) {
                parent = ctx.insert(std::make_unique<LibraryFolder>(QStringLiteral("Folder %1.%2").arg(r).arg(d), parent));
                folders.append(parent);
            }
        }
        for (int r = 0; r < 10; ++r) {
            Tag* parent = nullptr;
            for (int d = 0; d < 10; ++d) {
                parent = ctx.insert(std::make_unique<Tag>(QStringLiteral("Tag %1.%2").arg(r).arg(d), "#FF9500", parent));
                tags.append(parent);
            }
        }
        for (int i = 0; i < itemCount; ++i) {
            auto* item = ctx.insert(std::make_unique<ShortcutItem>(QStringLiteral("id-%1").arg(i), QStringLiteral("Shortcut %1").arg(i)));
            item->setLibraryOrder(i);
            item->setNotes(i % 7 ? QString() : QStringLiteral("Remember the milk %1").arg(i));
            item->setNativeFolderName(QStringLiteral("Shortcuts Folder %1").arg(i % 12));
            item->setIsFavorite(i % 9 == 0);
            item->setIsMissing(i % 50 == 0);
            item->setActionCount(i % 40);
            item->setRunCount(i % 13);
            if (i % 3)
                item->setLastRunAt(now.addSecs(-i * 60));
            if (i % 4)
                item->setFolder(folders[i % folders.size()]);
            if (i % 5)
                item->setTags(QList<Tag*>{tags[i % tags.size()], tags[(i * 7) % tags.size()]});
        }
    }
    ObjectContext& context() { return container->mainContext(); }
};
