#pragma once

// A plain list of the current section's shortcuts with its title, count and a search field.
// It recomputes at most once per event-loop turn, when records, the section, the search text
// or an ordering preference change.

#include "app/SectionContents.h"

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QWidget>

class LibraryNavigation;
class ObjectContext;
class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;
class UserDefaults;

class SectionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setItems(const QList<ShortcutItem*>& items);
    ShortcutItem* itemAt(int row) const { return row >= 0 && row < m_items.size() ? m_items[row] : nullptr; }
    int rowOf(const ShortcutItem* item) const;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<ShortcutItem*> m_items;
    mutable QHash<qint64, QIcon> m_icons; // drawn when a row is first shown
};

class SimpleCollectionView : public QWidget {
    Q_OBJECT
public:
    SimpleCollectionView(ObjectContext& context, LibraryNavigation& navigation, UserDefaults& defaults,
                         QWidget* parent = nullptr);

    // Recomputes now (normally it waits for the end of the event-loop turn).
    void recompute();
    int recomputeCount() const { return m_recomputes; }

    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QLineEdit* searchField() const { return m_search; }
    QListView* listView() const { return m_list; }
    SectionListModel* model() const { return m_model; }

private:
    void scheduleRecompute();
    void selectFromNavigation();

    ObjectContext& m_context;
    LibraryNavigation& m_navigation;
    UserDefaults& m_defaults;
    QLabel* m_title;
    QLabel* m_count;
    QLineEdit* m_search;
    QListView* m_list;
    QLabel* m_empty;
    QStackedLayout* m_body;
    SectionListModel* m_model;
    bool m_pending = false;
    bool m_updating = false;
    int m_recomputes = 0;
};
