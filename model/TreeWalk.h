#pragma once

// The tree queries folders and tags share. Node is LibraryFolder or Tag: sortOrder(), name(),
// parent(), children(), setParent(), sameRecord() and context().

#include "model/KeySort.h"
#include "model/PlainOrder.h"
#include "model/TextCompare.h"

#include <QCollatorSortKey>
#include <QHash>
#include <QList>
#include <QSet>

#include <utility>
#include <vector>

namespace TreeWalk {

// How far path and the descendant test look up.
constexpr int kAncestorLimit = 64;

// The two orders of the tree, each written once as a key and its comparison; the comparators
// and the sorts below both go through them. Siblings: sortOrder, then the localized standard
// order of the names. Roots: sortOrder, then the lower-cased names in plain code-point order.
template <class Node> struct SiblingOrder {
    struct Key {
        qint64 order;
        QCollatorSortKey name;
    };
    static Key key(const Node* n) { return {n->sortOrder(), TextCompare::localizedStandardSortKey(n->name())}; }
    static bool less(const Key& a, const Key& b) { return a.order != b.order ? a.order < b.order : a.name.compare(b.name) < 0; }
};

template <class Node> struct RootOrder {
    struct Key {
        qint64 order;
        QString name;
    };
    static Key key(const Node* n) { return {n->sortOrder(), PlainOrder::lowerCanonical(n->name())}; }
    static bool less(const Key& a, const Key& b)
    {
        return a.order != b.order ? a.order < b.order : TextCompare::codePointCompare(a.name, b.name) < 0;
    }
};

template <template <class> class Order, class Node> bool isBefore(const Node* a, const Node* b)
{
    return Order<Node>::less(Order<Node>::key(a), Order<Node>::key(b));
}

// Stable, each key made once.
template <template <class> class Order, class Node> QList<Node*> sortedBy(const QList<Node*>& nodes)
{
    return KeySort::stableSorted(nodes, &Order<Node>::key, &Order<Node>::less);
}

template <class Node> bool siblingLess(const Node* a, const Node* b) { return isBefore<SiblingOrder>(a, b); }
template <class Node> bool rootLess(const Node* a, const Node* b) { return isBefore<RootOrder>(a, b); }
template <class Node> QList<Node*> sortedSiblings(const QList<Node*>& nodes) { return sortedBy<SiblingOrder>(nodes); }
template <class Node> QList<Node*> sortedRoots(const QList<Node*>& nodes) { return sortedBy<RootOrder>(nodes); }

template <class Node> QList<Node*> sortedChildren(const Node* node)
{
    return sortedSiblings(node->children().value_or(QList<Node*>()));
}

template <class Node> QList<Node*> path(Node* node)
{
    QList<Node*> out{node};
    Node* current = node->parent();
    for (int i = 0; i < kAncestorLimit && current; ++i) {
        out.prepend(current);
        current = current->parent();
    }
    return out;
}

template <class Node> bool isDescendant(const Node* node, const Node* ancestor)
{
    const Node* current = node->parent();
    for (int i = 0; i < kAncestorLimit && current; ++i) {
        if (current->sameRecord(ancestor))
            return true;
        current = current->parent();
    }
    return false;
}

// The node and every node above it, nearest first, however far up; each once, so a chain that
// loops ends. Since children are the inverse of parent, these are exactly the nodes whose walk
// through their children (preorder) reaches this node: the nodes whose sections hold its items.
template <class Node> QList<const Node*> lineage(const Node* node)
{
    QList<const Node*> out;
    QSet<const Node*> seen;
    for (const Node* current = node; current && !seen.contains(current); current = current->parent()) {
        seen.insert(current);
        out.append(current);
    }
    return out;
}

// Whether candidate is node itself or lies anywhere below it, however deep (stops if the chain
// loops): the places a move of node must refuse, in the menus, the pickers and the move itself.
template <class Node> bool isWithin(const Node* candidate, const Node* node)
{
    for (const Node* current : lineage(candidate))
        if (current->sameRecord(node))
            return true;
    return false;
}

// Counts items into the nodes they lie in at any depth: an item placed directly in some nodes
// counts once for each node that holds one of them in its subtree, which is the size of that
// node's section. Folders (one node per item) and tags (any number) count alike.
template <class Node> class SubtreeTally {
public:
    template <class Range> void add(const Range& placedIn)
    {
        m_scratch.clear();
        for (const Node* node : placedIn) {
            if (!node)
                continue;
            auto found = m_lineages.constFind(node);
            if (found == m_lineages.constEnd())
                found = m_lineages.insert(node, lineage(node));
            for (const Node* holder : *found)
                m_scratch.insert(holder);
        }
        for (const Node* holder : std::as_const(m_scratch))
            ++m_counts[holder];
    }
    const QHash<const Node*, qsizetype>& counts() const { return m_counts; }

private:
    QHash<const Node*, QList<const Node*>> m_lineages; // each placed node's lineage, walked once
    QSet<const Node*> m_scratch;                       // the current item's holders, each once
    QHash<const Node*, qsizetype> m_counts;
};

// Pre-order, depth first, children in sibling order; each node is visited once, however the
// parent links are tangled, and without recursion, so no depth exhausts the stack.
template <class Node, class Visit> void preorder(Node* root, QSet<const Node*>& visited, Visit visit)
{
    std::vector<std::pair<Node*, qint64>> stack{{root, 0}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        if (visited.contains(node))
            continue;
        visited.insert(node);
        visit(node, depth);
        const QList<Node*> children = sortedChildren(node);
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (!visited.contains(*it))
                stack.emplace_back(*it, depth + 1);
    }
}

template <class Entry, class Node> QList<Entry> outline(const QList<Node*>& nodes)
{
    QList<Node*> roots;
    for (Node* n : nodes)
        if (n && !n->parent())
            roots.append(n);
    QList<Entry> out;
    QSet<const Node*> visited;
    for (Node* root : sortedRoots(roots))
        preorder(root, visited, [&](Node* n, qint64 depth) { out.append(Entry{n, depth}); });
    return out;
}

template <class Node> void move(Node* node, Node* target)
{
    if (target && isWithin(target, node))
        return;
    node->setParent(target);
    if (auto* context = node->context())
        context->trySave();
}

} // namespace TreeWalk
