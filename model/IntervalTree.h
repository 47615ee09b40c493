// An augmented red-black tree over spans of the time axis: every stored span that overlaps a
// range, contains a point or lies inside a range is found without scanning all of them.
// Entries sharing a start share one node (sorted by stop); identical spans are kept apart by
// an ordinal. No lock of its own: the owner guards it (queries shared, changes exclusive).
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace Intervals
{
template <typename Bound, typename Value>
struct Interval
{
    Bound start;
    Bound stop;
    Value ordinal;
};

template <typename Bound, typename Value>
class IntervalTree
{
public:
    using Entry = Interval<Bound, Value>;
    using Span = std::pair<Bound, Bound>;

    IntervalTree() : nil (new Node()), root (nil) {}

    IntervalTree (const IntervalTree& other) : nil (new Node()), root (nil), count (other.count)
    {
        root = copySubtree (other.root, other.nil, nil);
    }

    IntervalTree& operator= (const IntervalTree&) = delete;

    virtual ~IntervalTree()
    {
        clear();
        delete nil;
    }

    uint64_t size() const noexcept { return count; }

    void clear()
    {
        deleteSubtree (root);
        root = nil;
        count = 0;
    }

    void insert (Bound start, Bound stop)
    {
        normalise (start, stop);

        Node* parent = nil;
        Node* node = root;
        while (node != nil && node->key() != start)
        {
            parent = node;
            node = start < node->key() ? node->left : node->right;
        }

        if (node != nil)
        {
            Value ordinal = 0;
            for (const auto& e : node->entries)
                if (e.stop == stop)
                    ordinal = std::max (ordinal, e.ordinal);

            const auto at = std::lower_bound (node->entries.begin(), node->entries.end(), stop,
                                              [] (const Entry& e, Bound s) { return e.stop < s; });
            node->entries.insert (at, Entry { start, stop, (Value) (ordinal + 1) });
            updateUpwards (node);
            ++count;
            return;
        }

        auto* fresh = new Node();
        fresh->colour = red;
        fresh->parent = parent;
        fresh->left = fresh->right = nil;
        fresh->entries.push_back (Entry { start, stop, 1 });

        if (parent == nil)
            root = fresh;
        else if (start < parent->key())
            parent->left = fresh;
        else
            parent->right = fresh;

        updateUpwards (fresh);
        insertFixup (fresh);
        ++count;
    }

    void remove (Bound start, Bound stop)
    {
        normalise (start, stop);

        Node* node = root;
        while (node != nil && node->key() != start)
            node = start < node->key() ? node->left : node->right;
        if (node == nil)
            return;

        // The most recently numbered duplicate goes first.
        auto victim = node->entries.end();
        for (auto it = node->entries.begin(); it != node->entries.end(); ++it)
            if (it->stop == stop && (victim == node->entries.end() || it->ordinal > victim->ordinal))
                victim = it;
        if (victim == node->entries.end())
            return;

        node->entries.erase (victim);
        --count;

        if (node->entries.empty())
            unlinkNode (node);
        else
            updateUpwards (node);
    }

    std::vector<Span> findOverlapping (Bound from, Bound to, bool inclusive) const
    {
        normalise (from, to);
        std::vector<const Entry*> matches;
        walkOverlapping (root, from, to, inclusive, matches);
        return toSpans (matches);
    }

    std::vector<Span> findContaining (Bound point, bool inclusive) const
    {
        return findOverlapping (point, point, inclusive);
    }

    std::vector<Entry> findContained (Bound from, Bound to, bool inclusive) const
    {
        normalise (from, to);
        std::vector<Entry> matches;
        walkContained (root, from, to, inclusive, matches);
        return matches;
    }

    // Checks balance, ordering and the augmented values; for tests.
    bool isConsistent() const
    {
        int blackHeight = 0;
        uint64_t entries = 0;
        return root->colour == black && checkSubtree (root, blackHeight, entries) && entries == count;
    }

private:
    static constexpr uint8_t black = 0, red = 1;

    struct Node
    {
        uint8_t colour = black;
        Node* parent = nullptr;
        Node* left = nullptr;
        Node* right = nullptr;
        Bound ownMaxStop {};
        Bound subtreeMinStart {};
        Bound subtreeMaxStop {};
        std::vector<Entry> entries; // one start, sorted by stop

        Bound key() const { return entries.front().start; }
    };

    static void normalise (Bound& a, Bound& b)
    {
        if (b < a)
            std::swap (a, b);
    }

    static std::vector<Span> toSpans (const std::vector<const Entry*>& matches)
    {
        std::vector<Span> spans;
        spans.reserve (matches.size());
        for (const auto* e : matches)
            spans.emplace_back (e->start, std::max (e->start, e->stop));
        return spans;
    }

    void recompute (Node* node) const
    {
        node->ownMaxStop = node->entries.back().stop;
        node->subtreeMinStart = node->left != nil ? node->left->subtreeMinStart : node->key();
        node->subtreeMaxStop = node->ownMaxStop;
        if (node->left != nil)
            node->subtreeMaxStop = std::max (node->subtreeMaxStop, node->left->subtreeMaxStop);
        if (node->right != nil)
            node->subtreeMaxStop = std::max (node->subtreeMaxStop, node->right->subtreeMaxStop);
    }

    void updateUpwards (Node* node) const
    {
        for (; node != nil; node = node->parent)
            recompute (node);
    }

    void rotateLeft (Node* x)
    {
        Node* y = x->right;
        x->right = y->left;
        if (y->left != nil)
            y->left->parent = x;
        y->parent = x->parent;
        if (x->parent == nil)
            root = y;
        else if (x == x->parent->left)
            x->parent->left = y;
        else
            x->parent->right = y;
        y->left = x;
        x->parent = y;
        recompute (x);
        recompute (y);
    }

    void rotateRight (Node* x)
    {
        Node* y = x->left;
        x->left = y->right;
        if (y->right != nil)
            y->right->parent = x;
        y->parent = x->parent;
        if (x->parent == nil)
            root = y;
        else if (x == x->parent->right)
            x->parent->right = y;
        else
            x->parent->left = y;
        y->right = x;
        x->parent = y;
        recompute (x);
        recompute (y);
    }

    void insertFixup (Node* z)
    {
        while (z->parent->colour == red)
        {
            Node* grandparent = z->parent->parent;
            const bool parentIsLeft = z->parent == grandparent->left;
            Node* uncle = parentIsLeft ? grandparent->right : grandparent->left;

            if (uncle->colour == red)
            {
                z->parent->colour = black;
                uncle->colour = black;
                grandparent->colour = red;
                z = grandparent;
                continue;
            }

            if (parentIsLeft)
            {
                if (z == z->parent->right)
                {
                    z = z->parent;
                    rotateLeft (z);
                }
                z->parent->colour = black;
                z->parent->parent->colour = red;
                rotateRight (z->parent->parent);
            }
            else
            {
                if (z == z->parent->left)
                {
                    z = z->parent;
                    rotateRight (z);
                }
                z->parent->colour = black;
                z->parent->parent->colour = red;
                rotateLeft (z->parent->parent);
            }
        }
        root->colour = black;
    }

    void unlinkNode (Node* z)
    {
        Node* y = z;
        if (z->left != nil && z->right != nil)
        {
            y = z->right;
            while (y->left != nil)
                y = y->left;
            z->entries = std::move (y->entries);
        }

        Node* x = y->left != nil ? y->left : y->right;
        x->parent = y->parent;
        if (y->parent == nil)
            root = x;
        else if (y == y->parent->left)
            y->parent->left = x;
        else
            y->parent->right = x;

        updateUpwards (y->parent);
        if (y->colour == black)
            deleteFixup (x);

        nil->parent = nullptr;
        delete y;
    }

    void deleteFixup (Node* x)
    {
        while (x != root && x->colour == black)
        {
            const bool isLeft = x == x->parent->left;
            Node* w = isLeft ? x->parent->right : x->parent->left;

            if (w->colour == red)
            {
                w->colour = black;
                x->parent->colour = red;
                if (isLeft)
                    rotateLeft (x->parent);
                else
                    rotateRight (x->parent);
                w = isLeft ? x->parent->right : x->parent->left;
            }

            Node* nearChild = isLeft ? w->left : w->right;
            Node* farChild = isLeft ? w->right : w->left;
            if (nearChild->colour == black && farChild->colour == black)
            {
                w->colour = red;
                x = x->parent;
                continue;
            }

            if (farChild->colour == black)
            {
                nearChild->colour = black;
                w->colour = red;
                if (isLeft)
                    rotateRight (w);
                else
                    rotateLeft (w);
                w = isLeft ? x->parent->right : x->parent->left;
                farChild = isLeft ? w->right : w->left;
            }

            w->colour = x->parent->colour;
            x->parent->colour = black;
            farChild->colour = black;
            if (isLeft)
                rotateLeft (x->parent);
            else
                rotateRight (x->parent);
            x = root;
        }
        x->colour = black;
    }

    void walkOverlapping (const Node* node, Bound from, Bound to, bool inclusive, std::vector<const Entry*>& matches) const
    {
        const auto stopPasses = [&] (Bound stop) { return inclusive ? stop >= from : stop > from; };

        while (node != nil)
        {
            if (node->left != nil && stopPasses (node->left->subtreeMaxStop))
                walkOverlapping (node->left, from, to, inclusive, matches);

            const auto key = node->key();
            if (inclusive ? key > to : key >= to)
                return;

            for (auto it = node->entries.rbegin(); it != node->entries.rend() && stopPasses (it->stop); ++it)
                matches.push_back (&*it);

            node = node->right;
            if (node != nil && ! stopPasses (node->subtreeMaxStop))
                return;
        }
    }

    void walkContained (const Node* node, Bound from, Bound to, bool inclusive, std::vector<Entry>& matches) const
    {
        const auto stopPasses = [&] (Bound stop) { return inclusive ? stop <= to : stop < to; };

        while (node != nil)
        {
            if (inclusive ? node->key() >= from : node->key() > from)
            {
                walkContained (node->left, from, to, inclusive, matches);
                for (auto it = node->entries.begin(); it != node->entries.end() && stopPasses (it->stop); ++it)
                    matches.push_back (*it);
            }

            node = node->right;
            if (node != nil && ! stopPasses (node->subtreeMinStart))
                return;
        }
    }

    Node* copySubtree (const Node* source, const Node* sourceNil, Node* parent) const
    {
        if (source == sourceNil)
            return nil;

        auto* node = new Node (*source);
        node->parent = parent;
        node->left = copySubtree (source->left, sourceNil, node);
        node->right = copySubtree (source->right, sourceNil, node);
        return node;
    }

    void deleteSubtree (Node* node)
    {
        while (node != nil)
        {
            deleteSubtree (node->left);
            Node* right = node->right;
            delete node;
            node = right;
        }
    }

    bool checkSubtree (const Node* node, int& blackHeight, uint64_t& entries) const
    {
        if (node == nil)
        {
            blackHeight = 1;
            return true;
        }

        int leftHeight = 0, rightHeight = 0;
        if (node->entries.empty() || ! checkSubtree (node->left, leftHeight, entries) || ! checkSubtree (node->right, rightHeight, entries))
            return false;
        if (leftHeight != rightHeight)
            return false;
        if (node->colour == red && (node->left->colour == red || node->right->colour == red))
            return false;
        if ((node->left != nil && ! (node->left->key() < node->key())) || (node->right != nil && ! (node->key() < node->right->key())))
            return false;
        if (! std::is_sorted (node->entries.begin(), node->entries.end(), [] (const Entry& a, const Entry& b) { return a.stop < b.stop; }))
            return false;

        Bound maxStop = node->entries.back().stop;
        if (node->ownMaxStop != maxStop)
            return false;
        if (node->left != nil)
            maxStop = std::max (maxStop, node->left->subtreeMaxStop);
        if (node->right != nil)
            maxStop = std::max (maxStop, node->right->subtreeMaxStop);
        const Bound minStart = node->left != nil ? node->left->subtreeMinStart : node->key();
        if (node->subtreeMaxStop != maxStop || node->subtreeMinStart != minStart)
            return false;

        entries += node->entries.size();
        blackHeight = leftHeight + (node->colour == black ? 1 : 0);
        return true;
    }

    Node* nil;
    Node* root;
    uint64_t count = 0;
};
} // namespace Intervals
