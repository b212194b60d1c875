/*
 * Lays out a library window's three columns in a splitter and keeps inspector, banner and alert in
 * step with the state behind them. The navigation object holds whether the inspector shows:
 * dragging its column shut writes there, and the change signal leads to applyInspectorVisibility,
 * which hides or shows the pane and resizes the window around it. The banner and the alert each
 * ask by signal to be placed or updated. The first show event queues the launch task and brings up
 * an alert already waiting.
 */
#include "app/RootView.h"

#include "app/SelectionPane.h"
#include "app/LaunchTask.h"
#include "app/LibraryNavigation.h"
#include "app/LibraryServices.h"
#include "app/OutcomeBanner.h"
#include "app/Preferences.h"
#include "app/browse/BrowseServices.h"
#include "app/browse/CollectionToolbar.h"
#include "app/browse/ShortcutCollectionView.h"
#include "app/browse/ShortcutDetailView.h"
#include "app/SyncFailureAlert.h"
#include "integration/LibrarySyncController.h"
#include "integration/ShortcutRunner.h"
#include "organise/SidebarView.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

RootView::RootView(Environment environment, QWidget* parent)
    : QWidget(parent)
    , m_env(environment)
{
    setMinimumSize(minimumContentSize);

    LibraryNavigation& navigation = m_env.navigation;
    auto* sidebar = new SidebarView(m_env.context, {[&navigation] { return navigation.section(); },
                                                    [&navigation](const auto& section) { navigation.setSection(section); }});
    connect(&navigation, &LibraryNavigation::sectionChanged, sidebar, &SidebarView::showSelection);
    sidebar->setSortLabels({&SortLabels::title, &SortLabels::orderLabel});
    m_sidebar = sidebar;
    m_sidebar->setMinimumWidth(sidebarWidth.minimum);
    m_sidebar->setMaximumWidth(sidebarWidth.maximum);
    auto* browse = new LibraryBrowseServices(m_env.services, ShortcutRunner::shared(), LibrarySyncController::shared(), this);
    m_content = new ShortcutCollectionView(m_env.context, m_env.navigation, m_env.defaults, *browse);
    m_content->setMinimumWidth(contentWidth.minimum);
    auto* detail = new ShortcutDetailView(m_env.context, *browse);
    m_detail = detail;
    m_inspector = new SelectionPane(m_env.navigation, detail, [detail](ShortcutItem* item) { detail->setItem(item); });
    m_inspector->setMinimumWidth(inspectorWidth.minimum);
    m_inspector->setMaximumWidth(inspectorWidth.maximum);

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_content);
    m_splitter->addWidget(m_inspector);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    // Dragging the inspector's edge all the way closes it, like the platform's own control.
    m_splitter->setCollapsible(2, true);
    m_splitter->setSizes({sidebarWidth.ideal, contentWidth.ideal, inspectorWidth.ideal});
    // A column dragged shut is 0 wide but its pane still counts as visible; that pair tells a
    // closing drag from a pane hidden by applyInspectorVisibility.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        if (m_inspector->isVisible() && m_splitter->sizes().value(2) == 0)
            m_env.navigation.setShowInspector(false);
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // Kept out of the layout and made after the splitter, so it stacks above the columns and must
    // be placed by hand.
    m_banner = new OutcomeBanner(m_env.services, {}, this);
    connect(m_banner, &OutcomeBanner::placementNeeded, this, &RootView::placeBanner);

    m_alert = new SyncFailureAlert(m_env.services, this);
    connect(m_alert, &SyncFailureAlert::changed, this, &RootView::updateAlert);

    m_syncOnLaunch = new BoolPreference(m_env.defaults, QString::fromLatin1(Preferences::syncOnLaunchKey),
                                        Preferences::syncOnLaunchDefault, this);

    // The signal reports changes only, so the starting state is applied by hand, once the splitter
    // and the inspector it works on exist.
    connect(&m_env.navigation, &LibraryNavigation::showInspectorChanged, this, &RootView::applyInspectorVisibility);
    applyInspectorVisibility();
}

QRect RootView::frameForInspector(const QRect& frame, int inspector, const QRect& screen)
{
    // As wide as the screen lets it, then moved left as far as it must to stay on the screen.
    QRect out = frame;
    // The growth is limited to the room beside the frame's own width: a 1200 wide frame at x 100
    // on a 1440 wide screen asking for 365 gets 240. A frame wider than the screen gets 0.
    out.setWidth(frame.width() + std::clamp(inspector, 0, std::max(0, screen.width() - frame.width())));
    // QRect::right() is left + width - 1. In that example, with the screen starting at 0, the
    // right edge would be 1539, so it goes back to 1439 and the left edge to 0. The max keeps the
    // left edge of an over-wide frame at the screen's left and lets the right side run over.
    if (out.right() > screen.right())
        out.moveRight(std::max(screen.right(), screen.left() + out.width() - 1));
    return out;
}

void RootView::applyInspectorVisibility()
{
    const bool show = m_env.navigation.showInspector();
    QWidget* frame = window();
    // A window the user placed and sized on a screen grows and shrinks with the inspector, so the
    // content column keeps its width; a maximised or full-screen one stays as it is.
    const bool resizable = frame != this && frame->isVisible() && !(frame->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    const int handle = m_splitter->handleWidth();
    if (!show && resizable && m_inspector->isVisible()) {
        // Measured before hiding: the pane and its handle, say 360 + 5, are what the content would
        // otherwise gain, so the window gives up the same 365.
        const int given = m_inspector->width() + handle;
        m_inspector->setVisible(false);
        frame->resize(frame->width() - given, frame->height());
        return;
    }
    m_inspector->setVisible(show);
    if (show && m_splitter->sizes().value(2) == 0) {
        QList<int> sizes = m_splitter->sizes();
        // Takes no more than the content can spare above its minimum. A content column of 820
        // gives 360 and keeps 460; one of 600 gives 160 and keeps 440, and the inspector is still
        // asked for at its minimum of 320.
        const int take = std::min(inspectorWidth.ideal, std::max(0, sizes[1] - contentWidth.minimum));
        sizes[1] -= take;
        sizes[2] = std::max(take, inspectorWidth.minimum);
        m_splitter->setSizes(sizes);
        if (resizable) {
            // The content column is the one that stretches: what the window grows goes back to it.
            const QRect placed = frame->frameGeometry();
            const QScreen* screen = frame->screen();
            const QRect grown = frameForInspector(placed, sizes[2] + handle, screen ? screen->availableGeometry() : placed);
            if (grown.topLeft() != placed.topLeft())
                frame->move(grown.topLeft());
            // The frame geometry includes the window's border while resize() does not, so only the
            // difference is added: 1200 inside a 1216 frame that grows to 1581 becomes 1565.
            frame->resize(frame->width() + grown.width() - placed.width(), frame->height());
        }
    }
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_launched)
        return;
    // Show events recur whenever a hidden window is shown again; set before queueing, the flag
    // keeps the launch task to one run per view.
    m_launched = true;
    // Asynchronous from here on: the window is drawn before any step runs.
    QMetaObject::invokeMethod(this, [this] {
        m_env.launchTask.run([this] { return m_syncOnLaunch->value(); }, this);
    }, Qt::QueuedConnection);
    // A message that was already there when the window opened is shown too.
    updateAlert();
}

void RootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBanner();
}

namespace {
// Text fields give Return a meaning of their own (a new line, a search, an edit's end), also
// those that pass the key on after using it.
bool usesReturn(const QWidget* w)
{
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
        return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->isEditable();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w))
        return !edit->isReadOnly();
    if (const auto* edit = qobject_cast<const QTextEdit*>(w))
        return !edit->isReadOnly();
    return false;
}
} // namespace

void RootView::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad arrives with KeypadModifier set; it is masked out so that key counts
    // as unmodified.
    const bool plainReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
                             && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plainReturn && !usesReturn(QApplication::focusWidget()) && m_detail->triggerDefaultAction()) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RootView::placeBanner()
{
    if (m_banner->isVisible())
        m_banner->setGeometry(m_banner->placement(size()));
}

void RootView::updateAlert()
{
    if (!m_alert->isPresented()) {
        // The pointer is cleared before close(), whose finished signal runs the handler below:
        // finding another value there, it returns without touching m_alert.
        if (m_alertBox) {
            QMessageBox* box = m_alertBox;
            m_alertBox = nullptr; // going away because the message is gone: nothing to clear
            box->close();
        }
        return;
    }
    // No box is opened over a hidden view; showEvent calls here again on the first show.
    if (!isVisible())
        return;
    if (!m_alertBox) {
        m_alertBox = new QMessageBox(QMessageBox::Warning, SyncFailureAlert::title(), QString(), QMessageBox::NoButton, this);
        m_alertBox->setTextFormat(Qt::PlainText);
        m_alertBox->setAttribute(Qt::WA_DeleteOnClose);
        m_alertBox->setWindowModality(Qt::WindowModal);
        QPushButton* ok = m_alertBox->addButton(SyncFailureAlert::buttonText(), QMessageBox::AcceptRole);
        m_alertBox->setEscapeButton(ok);
        connect(ok, &QPushButton::clicked, m_alert, &SyncFailureAlert::acknowledge);
        QMessageBox* box = m_alertBox;
        // The box deletes itself on close, so the pointer has to be dropped here. Clearing it
        // before setPresented(false) means an updateAlert set off by that call finds no box to
        // close.
        connect(box, &QMessageBox::finished, this, [this, box] {
            if (m_alertBox != box)
                return;
            m_alertBox = nullptr;
            m_alert->setPresented(false);
        });
        m_alertBox->open();
    }
    m_alertBox->setText(m_alert->message());
}
