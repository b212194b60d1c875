/*
 * Shows one shortcut in a scrolling pane where the user can run it, file it, tag it and edit its
 * notes. The ShortcutDetails functions turn the item into texts and states without touching a
 * widget, and refresh puts these into widgets that the constructor built once. refresh runs when
 * setItem is called, when the context reports changes and when the running state changes. Edits go
 * to the item and are saved through the context; m_loading keeps refresh's own writes from being
 * taken for typing. The folder and tag menus are filled anew each time they open.
 */
#include "app/browse/ShortcutDetailView.h"

#include "app/browse/BrowseServices.h"
#include "app/browse/BrowseStyle.h"
#include "app/browse/ElidedText.h"
#include "app/browse/ShortcutContextMenu.h"
#include "app/browse/ShortcutIconView.h"
#include "app/browse/ShortcutRow.h"
#include "app/browse/ShortcutTile.h"
#include "app/browse/SpinnerClock.h"
#include "app/browse/TagChips.h"
#include "integration/LibraryMerge.h"
#include "model/ByName.h"
#include "model/ColorHex.h"
#include "model/LibraryFolder.h"
#include "model/ShortcutItem.h"
#include "model/Tag.h"
#include "organise/OutlineActions.h"
#include "organise/TreeEditors.h"
#include "platform/ShownText.h"
#include "platform/SymbolCatalogue.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ShortcutDetails {

namespace {
// The fixed texts of the pane's parts, for translation.
struct Texts {
    // These functions stand outside the widget class, so their texts are translated under this
    // context and not under the widget's.
    Q_DECLARE_TR_FUNCTIONS(ShortcutDetails)
};
} // namespace

namespace {
// Besides the space and comma these are the Arabic comma, the no-break space and the narrow
// no-break space. A full stop is not among them, so the one in "d. MMMM" stays.
bool isSeparator(QChar c)
{
    return c == u' ' || c == u',' || c == QChar(0x060C) || c == QChar(0x00A0) || c == QChar(0x202F);
}

// The locale's long date pattern made abbreviated: the weekday left out (with the separators that
// set it off) and the month's short name in place of its full one. Quoted literals stay as they are.
QString abbreviatedDatePattern(const QString& longPattern)
{
    // Copies the pattern field by field. "dddd, d MMMM yyyy" starts with the weekday: it is
    // dropped, the comma and space after it are skipped, and "d MMM yyyy" is left. In "d MMMM
    // yyyy, dddd" the comma and space are already in the output and are chopped off again, with
    // the same result.
    QString out;
    bool skipSeparators = false;
    for (qsizetype i = 0; i < longPattern.size();) {
        const QChar c = longPattern[i];
        if (c == u'\'') {
            qsizetype end = i + 1;
            while (end < longPattern.size()) {
                // Two quotes in a row inside a literal stand for one quote character, so they do
                // not end it.
                if (longPattern[end] == u'\'' && end + 1 < longPattern.size() && longPattern[end + 1] == u'\'')
                    end += 2;
                else if (longPattern[end] == u'\'')
                    break;
                else
                    ++end;
            }
            // The closing quote is copied too. If it is missing, mid stops at the end of the text
            // and the loop ends.
            out += longPattern.mid(i, end + 1 - i);
            i = end + 1;
            skipSeparators = false;
            continue;
        }
        // Only ASCII letters form fields, and a run of the same letter is one field. Letters of
        // other scripts, such as the year sign in "yyyy年", are copied as text further down.
        if (c.isLetter() && c.unicode() < 0x80) {
            qsizetype end = i;
            while (end < longPattern.size() && longPattern[end] == c)
                ++end;
            const qsizetype length = end - i;
            i = end;
            // Three or four d's are the weekday; one or two are the day of the month and must
            // stay.
            if (c == u'd' && length >= 3) {
                // A weekday inside or at the end takes the separators before it; one at the
                // start those after it.
                while (!out.isEmpty() && isSeparator(out.back()))
                    out.chop(1);
                // After earlier output the weekday has already taken the separators before it, so
                // those behind it are kept: "yyyy, dddd, d" becomes "yyyy, d".
                skipSeparators = out.isEmpty();
                continue;
            }
            // Only the full month name is shortened; numeric months and all other fields keep
            // their length.
            out += (c == u'M' && length == 4) ? QStringLiteral("MMM") : QString(length, c);
            skipSeparators = false;
            continue;
        }
        if (!(skipSeparators && isSeparator(c)))
            out += c;
        ++i;
    }
    return out;
}
} // namespace

QString dateTimeText(const QDateTime& date)
{
    const QLocale locale;
    // Converted first, so that date and time are both those of the user's zone: 23:30 UTC on 1 May
    // reads 01:30 on 2 May at UTC+2.
    const QDateTime local = date.toLocalTime();
    // The locale's own order and words: its long date without the weekday and with short month
    // names, then its short time (hours and minutes), joined with a space as the locale's own
    // date-and-time formats are.
    const QString pattern = abbreviatedDatePattern(locale.dateFormat(QLocale::LongFormat)) + QLatin1Char(' ')
                            + locale.timeFormat(QLocale::ShortFormat);
    return locale.toString(local, pattern);
}

bool showsMissingNote(const ShortcutItem& item) { return item.isMissing(); }
// Judged from the identifier alone, independently of isMissing, so both notes can show at once.
bool showsPlaceholderNote(const ShortcutItem& item) { return isPlaceholderIdentifier(item.identifier()); }

// Gives the same nine rows for every item, in display order. The constructor makes nine pairs of
// labels and refresh stops at the shorter of the two lists, so a row added here shows only if that
// loop is raised as well.
QList<Row> rows(const ShortcutItem& item)
{
    const RGB rgb = rgbComponents(item.colorHex());
    QList<Row> out;
    out << Row{Texts::tr("Shortcuts Folder"), item.nativeFolderName().isEmpty() ? Texts::tr("None") : ShownText::bounded(item.nativeFolderName())};
    out << Row{Texts::tr("Accepts Input"), item.acceptsInput() ? Texts::tr("Yes") : Texts::tr("No")};
    out << Row{Texts::tr("Actions"), QString::number(item.actionCount())};
    out << Row{Texts::tr("Color"), shownColorName(colorName(rgb.red, rgb.green, rgb.blue))};
    // The title says whether a native creation date is known; the value is read from addedAt
    // either way. The next row does the same with modifiedAt.
    out << Row{item.nativeCreatedAt() ? Texts::tr("Created") : Texts::tr("Added to Library"), dateTimeText(item.addedAt())};
    out << Row{item.nativeModifiedAt() ? Texts::tr("Last Modified") : Texts::tr("Last Changed"), dateTimeText(item.modifiedAt())};
    const auto lastRun = item.lastRunAt();
    out << Row{Texts::tr("Last Run"), lastRun ? dateTimeText(*lastRun) : Texts::tr("Never")};
    out << Row{Texts::tr("Run Count"), QString::number(item.runCount())};
    out << Row{Texts::tr("Identifier"), ShownText::bounded(item.identifier())};
    return out;
}

RunButton runButton(const ShortcutItem& item, bool running)
{
    // A missing shortcut that is not running keeps the usual title but is disabled. While it runs,
    // the title changes and a second run is barred.
    return {running ? Texts::tr("Running…") : Texts::tr("Run Shortcut"), running, !running && !item.isMissing()};
}

// A shortcut that accepts input gets the typed text even when it is empty; one that does not gets
// no input at all, whatever the hidden field still holds.
std::optional<QString> runInput(const ShortcutItem& item, const QString& typed)
{
    if (!item.acceptsInput())
        return std::nullopt;
    return typed;
}

FolderLabel folderLabel(const ShortcutItem& item)
{
    LibraryFolder* folder = item.folder();
    if (!folder)
        return {Texts::tr("None"), QStringLiteral("folder")};
    // Joins the names along the folder's path, so "Work" and then "Reports" read "Work › Reports".
    // The symbol is that of the item's own folder.
    QStringList names;
    for (const LibraryFolder* f : folder->path())
        names << ShownText::oneLine(f->name());
    return {names.join(QStringLiteral(" \u203A ")), folder->symbolName()};
}

QList<TagOffer> tagOffers(const ShortcutItem& item, const QList<Tag*>& tags)
{
    const QList<Tag*> own = item.sortedTags();
    QList<TagOffer> out;
    // The outline is taken over all tags before the carried ones are left out, so a tag whose
    // parent is already on the item keeps its depth in the label.
    for (const TagOutlineEntry& e : Tag::outline(tags)) {
        const bool carried = std::any_of(own.begin(), own.end(), [&](const Tag* t) { return t->sameRecord(e.tag); });
        if (!carried)
            out.append({e.tag, OutlineActions::outlineLabel(e.tag->name(), e.depth)});
    }
    return out;
}

} // namespace ShortcutDetails

namespace {
QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    // By default a QLabel guesses the format, and a name that looks like HTML would be rendered as
    // such.
    l->setTextFormat(Qt::PlainText);
    return l;
}

void setForeground(QWidget* w, const QColor& colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    w->setPalette(p);
}

// A line with a symbol in front, like a label with an icon.
QWidget* note(const QString& symbol, const QString& text, const QColor& colour, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(5);
    auto* icon = new QLabel(w);
    icon->setPixmap(SymbolCatalogue::icon(symbol, colour).pixmap(12, 12));
    auto* label = plainLabel(text, w);
    label->setFont(BrowseStyle::caption());
    label->setWordWrap(true);
    setForeground(label, colour);
    // Aligned to the top, so the symbol stays beside the first line when the text wraps.
    l->addWidget(icon, 0, Qt::AlignTop);
    l->addWidget(label, 1);
    return w;
}

} // namespace

// Builds every widget once and without an item; the contents come with setItem. The context and
// services are used for as long as the pane lives, so they must outlive it.
ShortcutDetailView::ShortcutDetailView(ObjectContext& context, BrowseServices& services, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_services(services)
{
    setObjectName(QStringLiteral("shortcutDetail"));
    m_newTag = [this](ShortcutItem* item, QWidget* parentWidget) {
        // A new top-level tag, put on this item when the sheet saves; one sheet at a time.
        if (m_tagSheet || !item || item->isDeleted())
            return;
        // open returns at once and the item may be deleted while the sheet is up, so the sheet is
        // given the persistent id, not the pointer.
        auto* sheet = new TagEditor(TagEditTarget::newIn(nullptr), item->persistentId(), m_context, parentWidget->window());
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->setWindowModality(Qt::WindowModal);
        m_tagSheet = sheet;
        sheet->open();
    };

    // Made without a parent: the scroll area takes ownership of it in setWidget at the end.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(22);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    m_icon = new ShortcutIconView(services, 76, ShortcutIconView::Style::standalone, content);
    auto* shadow = new QGraphicsDropShadowEffect(m_icon);
    // The alpha comes to 38 of 255, a black of about 15 per cent.
    shadow->setColor(QColor(0, 0, 0, int(255 * 0.15)));
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    m_icon->setGraphicsEffect(shadow);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    m_name = plainLabel(QString(), content);
    m_name->setFont(BrowseStyle::title2());
    m_name->setWordWrap(true);
    // The width hint is ignored, so a long name wraps within the pane instead of widening it.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_subtitle = plainLabel(QString(), content);
    m_subtitle->setWordWrap(true);
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setForeground(m_subtitle, BrowseStyle::secondary(palette()));
    // Both notes are made here with fixed texts; refresh only shows or hides them.
    m_missingNote = note(QStringLiteral("exclamationmark.triangle.fill"), tr("Not found in Shortcuts during the last sync"),
                         QColor(0xF0, 0x8A, 0x00), content);
    m_placeholderNote = note(QStringLiteral("iphone"), tr("Added from iPhone or iPad; a sync on this computer will link its identifier"),
                             BrowseStyle::secondary(palette()), content);
    // Equal stretches above and below keep the lines centred beside the icon, however many of them
    // show.
    lines->addStretch(1);
    lines->addWidget(m_name);
    lines->addWidget(m_subtitle);
    lines->addWidget(m_missingNote);
    lines->addWidget(m_placeholderNote);
    lines->addStretch(1);
    header->addWidget(m_icon, 0, Qt::AlignVCenter);
    header->addLayout(lines, 1);
    column->addLayout(header);

    // Run block.
    auto* run = new QVBoxLayout;
    run->setSpacing(10);
    m_input = new QPlainTextEdit(content);
    m_input->setPlaceholderText(tr("Input to pass to the shortcut (optional)"));
    // Tab moves on to the next control instead of typing a tab, so the keyboard can leave the
    // field.
    m_input->setTabChangesFocus(true);
    const int line = m_input->fontMetrics().lineSpacing();
    // These bounds hold until the text first changes; setFixedHeight then replaces both.
    m_input->setMinimumHeight(line + 14);
    m_input->setMaximumHeight(4 * line + 14);
    connect(m_input, &QPlainTextEdit::textChanged, this, [this, line] {
        // The document of a QPlainTextEdit gives its height in lines, not pixels. With a line
        // spacing of 16, three lines make 3 * 16 + 14 = 62 pixels, and ten are held at four, 78
        // pixels, beyond which the field scrolls.
        const int lines = std::clamp(int(m_input->document()->size().height()), 1, 4);
        m_input->setFixedHeight(lines * line + 14);
    });
    run->addWidget(m_input);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_run = new QPushButton(SymbolCatalogue::icon(QStringLiteral("play.fill"), Qt::white), tr("Run Shortcut"), content);
    m_run->setDefault(true);
    m_run->setAutoDefault(true);
    BrowseStyle::makeProminent(m_run);
    m_open = new QPushButton(SymbolCatalogue::icon(QStringLiteral("arrow.up.forward.app")), tr("Open in Shortcuts"), content);
    m_open->setMinimumHeight(32);
    m_open->setAutoDefault(false);
    buttons->addWidget(m_run);
    buttons->addWidget(m_open);
    buttons->addStretch(1);
    run->addLayout(buttons);
    column->addLayout(run);
    // The clock is shared, so its ticks may be meant for other views. Without the check an idle
    // button would lose its play symbol to the spinner.
    connect(&SpinnerClock::shared(), &SpinnerClock::ticked, this, [this] {
        if (SpinnerClock::shared().isSpinning(this))
            m_run->setIcon(ShortcutTilePainter::spinnerIcon(SpinnerClock::shared().step(), Qt::white));
    });
    connect(m_run, &QPushButton::clicked, this, [this] {
        // The button's enabled state dates from the last refresh, so the item is asked again at
        // the click, and a shortcut that is running, missing or deleted is not started.
        if (!m_item || m_item->isDeleted() || m_services.isRunning(m_item->identifier()) || m_item->isMissing())
            return;
        m_services.run(*m_item, ShortcutDetails::runInput(*m_item, m_input->toPlainText()));
    });
    connect(m_open, &QPushButton::clicked, this, [this] {
        if (m_item && !m_item->isDeleted())
            m_services.openInShortcuts(*m_item);
    });

    // Organize.
    auto* organize = new QGroupBox(tr("Organize"), content);
    auto* o = new QVBoxLayout(organize);
    o->setContentsMargins(12, 12, 12, 12);
    o->setSpacing(14);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(plainLabel(tr("Folder"), organize));
    folderRow->addStretch(1);
    // A long path is cut in the middle, so the folder it ends in stays readable.
    m_folder = new ElidingButton<QToolButton>(Qt::ElideMiddle, organize);
    m_folder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_folder->setPopupMode(QToolButton::InstantPopup);
    m_folder->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_folder->setMenu(new QMenu(m_folder));
    // Filled just before it opens, so it lists the folders as they are at that moment; the tag
    // menu works the same way.
    connect(m_folder->menu(), &QMenu::aboutToShow, this, &ShortcutDetailView::rebuildFolderMenu);
    folderRow->addWidget(m_folder);
    o->addLayout(folderRow);
    auto* tagsBlock = new QVBoxLayout;
    tagsBlock->setSpacing(8);
    tagsBlock->addWidget(plainLabel(tr("Tags"), organize));
    m_addTag = new QToolButton;
    m_addTag->setText(tr("Add Tag"));
    m_addTag->setIcon(SymbolCatalogue::icon(QStringLiteral("plus.circle.fill")));
    m_addTag->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_addTag->setPopupMode(QToolButton::InstantPopup);
    m_addTag->setFont(BrowseStyle::caption());
    m_addTag->setMenu(new QMenu(m_addTag));
    connect(m_addTag->menu(), &QMenu::aboutToShow, this, &ShortcutDetailView::rebuildTagMenu);
    m_tags = new TagChipFlow(m_addTag, organize);
    tagsBlock->addWidget(m_tags);
    o->addLayout(tagsBlock);
    column->addWidget(organize);

    // Notes.
    auto* notes = new QGroupBox(tr("Notes"), content);
    auto* n = new QVBoxLayout(notes);
    n->setContentsMargins(8, 8, 8, 8);
    m_notes = new QPlainTextEdit(notes);
    m_notes->setMinimumHeight(90);
    m_notes->setMaximumHeight(150);
    m_notes->setFrameShape(QFrame::NoFrame);
    // Lets the group box's background show through the text field.
    m_notes->viewport()->setAutoFillBackground(false);
    n->addWidget(m_notes);
    column->addWidget(notes);
    connect(m_notes, &QPlainTextEdit::textChanged, this, [this] {
        // textChanged also fires when refresh sets the text. Without the m_loading check, showing
        // an item would write its notes back and save. Typing saves at each change.
        if (m_loading || !m_item || m_item->isDeleted())
            return;
        m_item->setNotes(m_notes->toPlainText());
        save();
    });

    // Details.
    auto* details = new QGroupBox(tr("Details"), content);
    auto* grid = new QGridLayout(details);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    // One pair of labels for each row that ShortcutDetails::rows returns.
    for (int i = 0; i < 9; ++i) {
        auto* title = plainLabel(QString(), details);
        auto* value = plainLabel(QString(), details);
        title->setFont(BrowseStyle::callout());
        value->setFont(BrowseStyle::callout());
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Long unbroken values (identifiers) must not widen the pane; they are cut and told in full on hover.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        value->setMinimumWidth(0);
        setForeground(value, BrowseStyle::secondary(palette()));
        grid->addWidget(title, i, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(value, i, 1);
        m_rows.append(qMakePair(title, value));
    }
    grid->setColumnStretch(1, 1);
    column->addWidget(details);
    // A value copied from the grid leaves behind the invisible break points that only serve its
    // wrapping, so an identifier pastes as it is.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        // This signal comes for every change of the clipboard, including those of other programs.
        // The text is touched only if it holds a break point and equals the current selection in
        // one of the value labels.
        const QString copied = QGuiApplication::clipboard()->text();
        if (!copied.contains(QChar(0x200B)))
            return;
        for (const auto& row : std::as_const(m_rows)) {
            if (row.second->hasSelectedText() && row.second->selectedText() == copied) {
                // From the event loop: the copy that told us is still setting the clipboard.
                QTimer::singleShot(0, this, [copied] {
                    // The clipboard may have changed again before this runs, and newer contents
                    // must not be overwritten. Setting the text raises the signal once more, but
                    // with no break point left the handler returns at its first check.
                    if (QGuiApplication::clipboard()->text() == copied)
                        QGuiApplication::clipboard()->setText(QString(copied).remove(QChar(0x200B)));
                });
                return;
            }
        }
    });
    column->addStretch(1);

    // With a resizable scroll area the content follows the pane's width up to 640 pixels and then
    // stays at the left. There is no horizontal scroll bar, so the labels have to wrap.
    content->setMaximumWidth(640);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // The pane does not follow single properties: either signal reads the whole item again.
    // refresh can therefore run while the user types and must not disturb the text.
    connect(&context, &ObjectContext::changesCoalesced, this, &ShortcutDetailView::refresh);
    connect(&services, &BrowseServices::runningChanged, this, &ShortcutDetailView::refresh);
}

void ShortcutDetailView::setItem(ShortcutItem* item)
{
    // Compared before the assignment, since typed input belongs to the shortcut it was typed for.
    // It is cleared for another item and kept when the same one is set again.
    const bool changed = item != m_item;
    m_item = item;
    m_icon->setItem(item);
    if (changed) {
        m_loading = true;
        m_input->clear();
        m_loading = false;
    }
    refresh();
}

bool ShortcutDetailView::triggerDefaultAction()
{
    // isVisible is also false when a parent is hidden, so the action does not run from a pane that
    // is not shown. click goes through the button's own handler with its checks, and the result
    // tells the caller whether the button was pressed.
    if (!m_run->isEnabled() || !m_run->isVisible())
        return false;
    m_run->click();
    return true;
}

void ShortcutDetailView::save()
{
    m_context.trySave();
}

void ShortcutDetailView::refresh()
{
    // Without a live item only the spinner is stopped; the widgets keep what they last showed.
    if (!m_item || m_item->isDeleted()) {
        SpinnerClock::shared().setSpinning(this, false);
        return;
    }
    ShortcutItem& item = *m_item;
    // Raised until all widgets are filled. A return added in between would leave it set, and typed
    // notes would no longer be stored.
    m_loading = true;
    m_name->setText(ShownText::oneLine(item.name()));
    m_subtitle->setText(RowModel::subtitleText(item));
    m_missingNote->setVisible(ShortcutDetails::showsMissingNote(item));
    m_placeholderNote->setVisible(ShortcutDetails::showsPlaceholderNote(item));
    m_input->setVisible(item.acceptsInput());
    // One reading of the running state decides title, enabling and spinner, so the three agree.
    const ShortcutDetails::RunButton run = ShortcutDetails::runButton(item, m_services.isRunning(item.identifier()));
    m_run->setText(run.title);
    m_run->setEnabled(run.enabled);
    SpinnerClock::shared().setSpinning(this, run.running);
    // During a run the icon belongs to the tick handler; setting the play symbol here would make
    // it flash at every refresh.
    if (!run.running)
        m_run->setIcon(SymbolCatalogue::icon(QStringLiteral("play.fill"), Qt::white));

    const ShortcutDetails::FolderLabel folder = ShortcutDetails::folderLabel(item);
    // The cast holds because the constructor makes m_folder exactly this type; the two must change
    // together.
    static_cast<ElidingButton<QToolButton>*>(m_folder)->setFullText(folder.title);
    m_folder->setIcon(SymbolCatalogue::icon(folder.symbol));
    const PersistentId id = item.persistentId();
    // The callback runs later, when a chip's tag is to be removed, so it finds the item again by
    // id and skips a tag deleted meanwhile.
    m_tags->setTags(item.sortedTags(), [this, id](Tag* tag) {
        ShortcutItem* target = m_context.find<ShortcutItem>(id);
        if (!target || tag->isDeleted())
            return;
        target->removeTag(tag);
        save();
    });
    // Set only when the text differs: setPlainText moves the cursor to the start and drops the
    // undo history, which would disrupt typing, as each change is saved and can lead back here.
    if (m_notes->toPlainText() != item.notes())
        m_notes->setPlainText(item.notes());
    const QList<ShortcutDetails::Row> rows = ShortcutDetails::rows(item);
    for (int i = 0; i < rows.size() && i < m_rows.size(); ++i) {
        m_rows[i].first->setText(rows[i].title);
        // The label gets the value with break points so that it can wrap; the tooltip is made from
        // the value without them.
        m_rows[i].second->setText(ShownText::breakableAnywhere(rows[i].value));
        m_rows[i].second->setToolTip(ShownText::forRichText(rows[i].value));
    }
    m_loading = false;
    m_icon->update();
}

void ShortcutDetailView::rebuildFolderMenu()
{
    QMenu* menu = m_folder->menu();
    // The same menu serves every opening and fillFolderMenu only appends, so without this the
    // entries would pile up.
    menu->clear();
    if (m_item && !m_item->isDeleted())
        ShortcutContextMenu::fillFolderMenu(menu, *m_item, m_context);
}

void ShortcutDetailView::rebuildTagMenu()
{
    QMenu* menu = m_addTag->menu();
    menu->clear();
    if (!m_item || m_item->isDeleted())
        return;
    // The actions keep the id, not the item, so a choice applies to the shortcut the menu was
    // opened for, even if the pane has moved on to another.
    const PersistentId id = m_item->persistentId();
    const QList<Tag*> tags = ByName::tags(m_context);
    for (const ShortcutDetails::TagOffer& offer : ShortcutDetails::tagOffers(*m_item, tags)) {
        Tag* tag = offer.tag;
        QAction* a = menu->addAction(SymbolCatalogue::icon(QStringLiteral("tag.fill")), ShownText::forMnemonics(offer.label));
        connect(a, &QAction::triggered, this, [this, id, tag] {
            ShortcutItem* target = m_context.find<ShortcutItem>(id);
            // Either record may have gone while the menu was open; then nothing is written or
            // saved.
            if (!target || tag->isDeleted())
                return;
            target->addTag(tag);
            save();
        });
    }
    if (!tags.isEmpty())
        menu->addSeparator();
    connect(menu->addAction(SymbolCatalogue::icon(QStringLiteral("plus")), tr("New Tag…")), &QAction::triggered, this,
            [this, id] {
                // The tag does not exist yet, so nothing is added or saved here: m_newTag opens
                // the sheet that creates it.
                if (ShortcutItem* target = m_context.find<ShortcutItem>(id); target && m_newTag)
                    m_newTag(target, this);
            });
}
