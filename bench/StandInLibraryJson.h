#pragma once

// A library.json of many shortcuts spread over folders, as a large real library looks, for the
// benchmarks that sync through the stand-in Shortcuts app.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace BenchLibrary {

constexpr int folderCount = 40;

// The identifier of the library's shortcut `i`.
inline QString identifier(int i)
{
    return QStringLiteral("8C1D%1-5A2B-4E7F-9A31-0C6B2E4D%2").arg(i, 4, 16, QLatin1Char('0')).arg(i, 4, 10, QLatin1Char('0'));
}

// `count` shortcuts; `namePrefix` starts every name, so a second library with another prefix
// is the same shortcuts with every name changed. With `iconPath` (relative to the library's
// folder) every shortcut has that icon.
inline QByteArray libraryJson(int count, const QString& namePrefix = QStringLiteral("Shortcut number"),
                              const QString& iconPath = QString())
{
    QJsonArray shortcuts;
    QList<QJsonArray> members(folderCount);
    for (int i = 0; i < count; ++i) {
        const QString id = identifier(i);
        QJsonObject shortcut{{QStringLiteral("id"), id},
                                     {QStringLiteral("name"), QStringLiteral("%1 %2").arg(namePrefix).arg(i)},
                                     {QStringLiteral("subtitle"), QStringLiteral("Does thing %1").arg(i % 97)},
                                     {QStringLiteral("color"), QJsonArray{(i * 37) % 65536, (i * 91) % 65536, 40000}},
                                     {QStringLiteral("acceptsInput"), i % 5 == 0},
                                     {QStringLiteral("actionCount"), 1 + i % 23}};
        if (!iconPath.isEmpty())
            shortcut.insert(QStringLiteral("icon"), iconPath);
        shortcuts.append(shortcut);
        if (i % 3 != 0)
            members[i % folderCount].append(id);
    }
    QJsonArray folders;
    for (int f = 0; f < folderCount; ++f)
        folders.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("Folder %1").arg(f)}, {QStringLiteral("shortcuts"), members[f]}});
    return QJsonDocument(QJsonObject{{QStringLiteral("shortcuts"), shortcuts}, {QStringLiteral("folders"), folders}}).toJson(QJsonDocument::Compact);
}

} // namespace BenchLibrary
