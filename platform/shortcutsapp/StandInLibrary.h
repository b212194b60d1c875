#pragma once

// The library of the stand-in Shortcuts app, as described by the file "library.json" in its
// folder. The format (every key but "shortcuts[].id" and "shortcuts[].name" is optional):
//
// {
//   "shortcuts": [
//     { "id": "6F1C…", "name": "Morning Report", "subtitle": "Weather and calendar",
//       "color": [65535, 32768, 0],        // 16-bit components; a list of other length or
//                                          // components outside 0…65535 are answered as a
//                                          // list of integers (as a damaged colour would be)
//       "acceptsInput": true, "actionCount": 7,
//       "icon": "icons/morning.png",       // relative to the folder and inside it: an
//                                          // absolute path or one through ".." is no icon
//       "iconForm": "data",                // "data": the file's bytes; "tiff": an image
//                                          // object that only coerces to TIFF
//       "run": {
//         "output": "Hello {input}",       // a text ({input} is replaced by the input), or a
//                                          // list of texts, or null for nothing
//         "file": "out/report.txt",        // or a file (relative to the folder, or absolute)
//         "error": { "number": -128, "message": "User canceled." },  // or a failure
//         "handler": "helper.sync",        // or a workflow handler registered in the process
//         "delayMs": 1500                  // the run takes this long (the queue waits)
//       } }
//   ],
//   "folders": [ { "name": "Work", "shortcuts": ["6F1C…", "…"] } ],   // by position
//   "errors": {                           // the scripting target refuses scripts:
//     "all": -600,                        // every script
//     "library": -1743, "icon": -10004, "runById": -10004, "runByName": -1743,
//     "icon": { "number": -10004, "message": "…" }  // (a number, or number and message)
//   }
// }

#include "platform/ImageDecoder.h"
#include "platform/ShortcutFolders.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct StandInError {
    int number = 0;
    QString message;
    friend bool operator==(const StandInError&, const StandInError&) = default;
};

struct StandInRun {
    enum class Kind { Nothing, Text, TextList, File, Error, Handler };
    Kind kind = Kind::Nothing;
    QString text;       // Text; the file path for File; the handler name for Handler
    QList<std::optional<QString>> texts; // TextList (null items stay null)
    StandInError error; // Error
    int delayMs = 0;
};

struct StandInShortcut {
    QString identifier;
    QString name;
    std::optional<QString> subtitle;
    QList<qint64> color; // as given; empty when absent
    bool acceptsInput = false;
    qint64 actionCount = 0;
    QString iconPath;    // absolute, inside the folder; empty when none
    bool iconAsTiffObject = false;
    StandInRun run;
};

using StandInFolder = ListedFolder;

struct StandInLibrary {
    QList<StandInShortcut> shortcuts;
    QList<StandInFolder> folders;
    // Keys "all", "library", "icon", "runById", "runByName".
    QHash<QString, StandInError> errors;

    // Index by identifier and by name (the first of each wins).
    const StandInShortcut* findByID(const QString& identifier) const;
    const StandInShortcut* findByName(const QString& name) const;
    void reindex();

    // Parses library.json's contents; relative paths are resolved against `folder`.
    // Fails with a one-line reason for malformed input.
    static std::optional<StandInLibrary> parse(const QByteArray& json, const QString& folder, QString* reason);

    // The largest library file read; anything larger is refused, not read into memory.
    static constexpr qint64 maximumFileSize = 64 * 1024 * 1024;
    // The largest icon file read; a larger one is no icon.
    static constexpr qint64 maximumIconFileSize = ImageDecoder::kMaxImageBytes;

private:
    QHash<QString, int> m_byID;
    QHash<QString, int> m_byName;
};
