/*
 * Gives typed access to one stored shortcut record. The class has no data members of its own: each
 * getter and setter passes a Property value to an inherited typed helper, which reads or writes
 * that property. On top of these sit a few derived reads, such as sortedTags and addedAt, which
 * combine properties and change nothing. Sorting and rule matching read items through these
 * getters.
 */
#pragma once

#include "model/ColorHex.h"
#include "model/IconProcessingResult.h"
#include "model/Record.h"

// Only pointers to these two are used here, so their headers are needed just where they are
// dereferenced.
class LibraryFolder;
class Tag;

// The persistent mirror of one shortcut of the Shortcuts app, with what the user adds to it.
class ShortcutItem : public StoredObject {
public:
    // The accessors use these values to name a property, so PropertyCount has to stay last to
    // equal their number, 25 here.
    enum Property {
        Identifier, Name, Subtitle, NativeFolderName, ColorHex, IconData, IconTopHex, IconBottomHex,
        LibraryOrder, AppBundleID, IconAppBundleID, AcceptsInput, ActionCount, NativeCreatedAt,
        NativeModifiedAt, FirstSeenAt, LastChangedAt, LastSeenAt, IsMissing, IsFavorite, LastRunAt,
        RunCount, Notes, Folder, Tags, PropertyCount
    };

    ShortcutItem(const QString& identifier, const QString& name);
    explicit ShortcutItem(BackingData data);
    static const EntityDescription& entityDescription();

    QString identifier() const { return text(Identifier); }
    void setIdentifier(const QString& v) { setText(Identifier, v); }
    QString name() const { return text(Name); }
    void setName(const QString& v) { setText(Name, v); }
    QString subtitle() const { return text(Subtitle); }
    void setSubtitle(const QString& v) { setText(Subtitle, v); }
    QString nativeFolderName() const { return text(NativeFolderName); }
    void setNativeFolderName(const QString& v) { setText(NativeFolderName, v); }
    QString colorHex() const { return text(ColorHex); }
    void setColorHex(const QString& v) { setText(ColorHex, v); }
    std::optional<QByteArray> iconData() const { return optionalBytes(IconData); }
    void setIconData(const std::optional<QByteArray>& v) { setOptionalBytes(IconData, v); }
    // Whether an icon is stored, without reading its bytes.
    bool hasIconData() const { return hasValue(IconData); }
    QString iconTopHex() const { return text(IconTopHex); }
    void setIconTopHex(const QString& v) { setText(IconTopHex, v); }
    QString iconBottomHex() const { return text(IconBottomHex); }
    void setIconBottomHex(const QString& v) { setText(IconBottomHex, v); }
    // Values may repeat; sorting by library order then compares the names.
    qint64 libraryOrder() const { return integer(LibraryOrder); }
    void setLibraryOrder(qint64 v) { setInteger(LibraryOrder, v); }
    QString appBundleID() const { return text(AppBundleID); }
    void setAppBundleID(const QString& v) { setText(AppBundleID, v); }
    // A non-empty ID together with stored bytes marks an app icon, which applyIcon leaves in
    // place.
    QString iconAppBundleID() const { return text(IconAppBundleID); }
    void setIconAppBundleID(const QString& v) { setText(IconAppBundleID, v); }
    bool acceptsInput() const { return flag(AcceptsInput); }
    void setAcceptsInput(bool v) { setFlag(AcceptsInput, v); }
    qint64 actionCount() const { return integer(ActionCount); }
    void setActionCount(qint64 v) { setInteger(ActionCount, v); }
    // None when there is no native date; addedAt then uses firstSeenAt.
    std::optional<QDateTime> nativeCreatedAt() const { return optionalDate(NativeCreatedAt); }
    void setNativeCreatedAt(const std::optional<QDateTime>& v) { setOptionalDate(NativeCreatedAt, v); }
    // None when there is no native date; modifiedAt then uses lastChangedAt.
    std::optional<QDateTime> nativeModifiedAt() const { return optionalDate(NativeModifiedAt); }
    void setNativeModifiedAt(const std::optional<QDateTime>& v) { setOptionalDate(NativeModifiedAt, v); }
    QDateTime firstSeenAt() const { return date(FirstSeenAt); }
    // Converted to UTC, which keeps the instant but not the caller's zone: 14:00 at UTC+2 is
    // stored as 12:00.
    void setFirstSeenAt(const QDateTime& v) { setValue(FirstSeenAt, v.toUTC()); }
    QDateTime lastChangedAt() const { return date(LastChangedAt); }
    void setLastChangedAt(const QDateTime& v) { setValue(LastChangedAt, v.toUTC()); }
    QDateTime lastSeenAt() const { return date(LastSeenAt); }
    void setLastSeenAt(const QDateTime& v) { setValue(LastSeenAt, v.toUTC()); }
    // Rule sets leave missing items out unless their includeMissing is set.
    bool isMissing() const { return flag(IsMissing); }
    void setIsMissing(bool v) { setFlag(IsMissing, v); }
    bool isFavorite() const { return flag(IsFavorite); }
    void setIsFavorite(bool v) { setFlag(IsFavorite, v); }
    // None means never run: such items sort before dated ones in ascending order and satisfy the
    // rule operators never and notWithinDays.
    std::optional<QDateTime> lastRunAt() const { return optionalDate(LastRunAt); }
    void setLastRunAt(const std::optional<QDateTime>& v) { setOptionalDate(LastRunAt, v); }
    qint64 runCount() const { return integer(RunCount); }
    void setRunCount(qint64 v) { setInteger(RunCount, v); }
    QString notes() const { return text(Notes); }
    void setNotes(const QString& v) { setText(Notes, v); }
    // Null when the item is in no folder.
    LibraryFolder* folder() const;
    void setFolder(LibraryFolder* folder);
    // May be none or an empty list; sortedTags and the rule matcher treat both as having no tags.
    std::optional<QList<Tag*>> tags() const;
    void setTags(const std::optional<QList<Tag*>>& tags);

    // The tags by name in the localized standard order; stable for equal names.
    QList<Tag*> sortedTags() const;
    QDateTime addedAt() const;
    QDateTime modifiedAt() const;
    // Stores an analysed icon, keeping an app icon in place. Does not save.
    void applyIcon(const IconProcessing::Result& result);
    // The two-colour background an icon is drawn on.
    IconGradient iconGradient() const;

    // Tagging (LibraryOperations.cpp); tags are compared as records. add and remove do not
    // save; toggle saves the item's context.
    void addTag(Tag* tag);
    void removeTag(Tag* tag);
    void toggleTag(Tag* tag);
};
