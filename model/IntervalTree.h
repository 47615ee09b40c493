// An augmented red-black tree over spans of the time axis: every stored span that overlaps a
// range, contains a point or lies inside a range is found without scanning all of them.
// One node per distinct span, ordered by start, then stop, counting how often the span is
// stored: spans stacked on one span, or sharing a start with any number of stops, cost a
// descent to store or remove, never a shift of their twins. No lock of its own: the owner
// guards it (queries shared, changes exclusive).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

namespace Intervals
{
// One stored copy of a span; the ordinal tells twins apart, counting from 1 up to the number of
// copies.
template <typename Bound, typename Value>
struct Interval
{
    Bound start;
    Bound stop;
    Value ordinal;
};

// Searches prune on two values kept per subtree, the smallest start and the largest stop, so every
// change of shape or content must leave them right on the whole path to the root.
template <typename Bound, typename Value>
class IntervalTree
{
public:
    using Entry = Interval<Bound, Value>;
    using Span = std::pair<Bound, Bound>;

    // An empty tree has root == nil. The sentinel stands for every missing child and for the
    // root's parent, so links are compared with nil, not nullptr.
    IntervalTree() : nil (new Node()), root (nil) {}

    IntervalTree (const IntervalTree& other) : nil (new Node()), root (nil), count (other.count)
    {
        root = copySubtree (other.root, other.nil, nil);
    }

    // Memberwise assignment would leave two trees deleting the same nodes.
    IntervalTree& operator= (const IntervalTree&) = delete;

    virtual ~IntervalTree()
    {
        // The walk that frees the nodes stops at nil, so the sentinel goes last.
        clear();
        delete nil;
    }

    // Twins count singly: a span stored three times adds three.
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
        while (node != nil && ! node->holds (start, stop))
        {
            // Trails one step behind, so a descent that ends at nil leaves here the node to hang
            // the new one from.
            parent = node;
            node = sortsBefore (start, stop, *node) ? node->left : node->right;
        }
        ++count;

        if (node != nil)
        {
            ++node->copies; // a twin of a stored span: its numbering goes on from the last one
            return;
        }

        auto* fresh = new Node();
        // A red node leaves the number of black nodes on each path unchanged, so only a red parent
        // calls for repair.
        fresh->colour = red;
        fresh->parent = parent;
        fresh->left = fresh->right = nil;
        fresh->start = start;
        fresh->stop = stop;
        fresh->copies = 1;

        if (parent == nil)
            root = fresh;
        else if (sortsBefore (start, stop, *parent))
            parent->left = fresh;
        else
            parent->right = fresh;

        // Must precede the fixup: a rotation recomputes just the two nodes it turns, from children
        // whose stored values have to be right already.
        updateUpwards (fresh);
        insertFixup (fresh);
    }

    void remove (Bound start, Bound stop)
    {
        normalise (start, stop);

        Node* node = root;
        while (node != nil && ! node->holds (start, stop))
            node = sortsBefore (start, stop, *node) ? node->left : node->right;
        // A span that is not stored leaves the tree and its count alone.
        if (node == nil)
            return;

        // The most recently numbered twin goes first.
        --count;
        if (--node->copies == 0)
            unlinkNode (node);
    }

    // In ascending start; among spans of one start, in descending stop.
    std::vector<Span> findOverlapping (Bound from, Bound to, bool inclusive) const
    {
        normalise (from, to);
        std::vector<Span> matches;
        walkOverlapping (root, Range { from, to, inclusive }, matches);
        // The walk yields equal starts with stops ascending, so each run is turned round: (2,5)
        // (2,9) (3,4) becomes (2,9) (2,5) (3,4).
        for (auto run = matches.begin(); run != matches.end();)
        {
            const auto end = std::find_if (run, matches.end(), [&] (const Span& s) { return s.first != run->first; });
            std::reverse (run, end);
            run = end;
        }
        return matches;
    }

    // A range of no length: at point 5, the span (3,8) matches either way, (5,9) only when
    // inclusive.
    std::vector<Span> findContaining (Bound point, bool inclusive) const
    {
        return findOverlapping (point, point, inclusive);
    }

    // The least span overlapping the range (by start, then stop), without listing the others.
    std::optional<Span> findFirstOverlapping (Bound from, Bound to, bool inclusive) const
    {
        normalise (from, to);
        const Range range { from, to, inclusive };
        const auto* node = firstOverlapping (root, range);
        if (node == nullptr)
            return std::nullopt;
        return Span { node->start, std::max (node->start, node->stop) };
    }

    // The greatest span overlapping the range (by start, then stop).
    std::optional<Span> findLastOverlapping (Bound from, Bound to, bool inclusive) const
    {
        normalise (from, to);
        const Range range { from, to, inclusive };
        const auto* node = lastOverlapping (root, range);
        if (node == nullptr)
            return std::nullopt;
        return Span { node->start, std::max (node->start, node->stop) };
    }

    // The smallest start and the largest stop of the spans overlapping the range.
    std::optional<Span> findOverlapHull (Bound from, Bound to, bool inclusive) const
    {
        // With spans (0,2) (4,8) (7,15) (12,30) and the range 6 to 10, the first overlap is (4,8).
        // The loop then skips (12,30), which starts too late, and raises the stop from 8 to 15:
        // the hull is (4,15). The stop of (0,2) is looked at too but cannot win.
        const auto first = findFirstOverlapping (from, to, inclusive);
        if (! first.has_value())
            return std::nullopt;

        normalise (from, to);
        const Range range { from, to, inclusive };
        // Every span starting early enough overlaps when its stop passes, so the largest stop
        // among them is the hull's (the first span found passes).
        Bound latest = first->second;
        for (const Node* node = root; node != nil;)
        {
            if (! range.startPasses (node->start))
            {
                // Everything to the right starts at least as late, so only the left can still
                // count.
                node = node->left;
                continue;
            }
            latest = std::max (latest, node->stop);
            // Nothing on the left starts later than this node, so the whole subtree counts through
            // its stored maximum, without a descent into it.
            if (node->left != nil)
                latest = std::max (latest, node->left->subtreeMaxStop);
            node = node->right;
        }
        return Span { first->first, latest };
    }

    // The largest stop of the stored spans, none when there are none.
    std::optional<Bound> findLatestStop() const
    {
        if (root == nil)
            return std::nullopt;
        return root->subtreeMaxStop;
    }

    // Unlike the overlap queries, lists twins with their ordinals, in ascending start, then stop.
    // Exclusive wants both ends strictly inside: for 2 to 9, (2,5) is left out and (3,8) kept.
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
        // An empty tree passes: the sentinel is black and adds no entries.
        int blackHeight = 0;
        uint64_t entries = 0;
        return root->colour == black && checkSubtree (root, blackHeight, entries) && entries == count;
    }

private:
    static constexpr uint8_t black = 0, red = 1;

    struct Node
    {
        // The sentinel keeps this default, and the fixups rely on it: a missing child reads as
        // black, and so does the root's parent.
        uint8_t colour = black;
        Node* parent = nullptr;
        Node* left = nullptr;
        Node* right = nullptr;
        Bound start {};
        Bound stop {};
        Value copies = 0; // how often the span is stored
        // Both taken over this node and everything below it; left at their defaults in the
        // sentinel, where they mean nothing.
        Bound subtreeMinStart {};
        Bound subtreeMaxStop {};

        bool holds (Bound s, Bound e) const { return start == s && stop == e; }
    };

    // The tests of overlapping a range: a span overlaps when both its start and its stop pass.
    struct Range
    {
        // With the range 4 to 8, a span (8,10) fails the start test when exclusive, as 8 < 8 is
        // false, and passes when inclusive.
        Bound from, to;
        bool inclusive;

        bool startPasses (Bound start) const { return inclusive ? start <= to : start < to; }
        bool stopPasses (Bound stop) const { return inclusive ? stop >= from : stop > from; }
    };

    // Strict, so equal spans sort neither way; insert and remove therefore test holds before
    // choosing a side.
    static bool sortsBefore (Bound start, Bound stop, const Node& node)
    {
        return start < node.start || (start == node.start && stop < node.stop);
    }

    // Puts the lesser bound first, so that removing (9,2) finds the span stored as (2,9).
    // walkContained also leans on no stored start exceeding its stop.
    static void normalise (Bound& a, Bound& b)
    {
        if (b < a)
            std::swap (a, b);
    }

    // The children's values must be current. The right child has no say in the smallest start, as
    // the order puts that on the left. The sentinel is kept out of the maximum: with numeric
    // bounds its stop of 0 would beat a real stop of -5.
    void recompute (Node* node) const
    {
        node->subtreeMinStart = node->left != nil ? node->left->subtreeMinStart : node->start;
        node->subtreeMaxStop = node->stop;
        if (node->left != nil)
            node->subtreeMaxStop = std::max (node->subtreeMaxStop, node->left->subtreeMaxStop);
        if (node->right != nil)
            node->subtreeMaxStop = std::max (node->subtreeMaxStop, node->right->subtreeMaxStop);
    }

    // Start from the deepest node whose span or children changed; each step reads the values the
    // step before has set.
    void updateUpwards (Node* node) const
    {
        for (; node != nil; node = node->parent)
            recompute (node);
    }

    // Lifts the right child, which must not be nil, into x's place without changing the order of
    // the spans. Ancestors need no update, since the turned subtree still holds the same spans.
    void rotateLeft (Node* x)
    {
        Node* y = x->right;
        x->right = y->left;
        // The sentinel's parent must stay as it is: during a removal it holds the place
        // deleteFixup climbs from.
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
        // x first, because it is now a child of y and y reads its values.
        recompute (x);
        recompute (y);
    }

    // The mirror of rotateLeft; here the left child must not be nil.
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

    // Repairs a red node under a red parent, the one rule a new node can break below the root. A
    // red parent is never the root, so the grandparent is a real node.
    void insertFixup (Node* z)
    {
        while (z->parent->colour == red)
        {
            Node* grandparent = z->parent->parent;
            const bool parentIsLeft = z->parent == grandparent->left;
            Node* uncle = parentIsLeft ? grandparent->right : grandparent->left;

            // With a red uncle, recolouring is enough here: the black of the grandparent moves
            // down to both its children, and the same conflict may reappear two levels up.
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
                // An inner grandchild is first turned to the outside, since the rotation of the
                // grandparent would otherwise only carry the red pair to the other side.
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
        // Recolouring may have reddened the root, and a first node arrives red.
        root->colour = black;
    }

    // Takes out z's span whatever its remaining count. With two children, z takes over the content
    // of its successor y, the leftmost node on its right, and y is the node deleted; a pointer to
    // y is then dead while z lives on with another span.
    void unlinkNode (Node* z)
    {
        Node* y = z;
        if (z->left != nil && z->right != nil)
        {
            y = z->right;
            while (y->left != nil)
                y = y->left;
            z->start = y->start;
            z->stop = y->stop;
            z->copies = y->copies;
        }

        // y has at most one child by now. x may be the sentinel, which is lent a parent so that
        // deleteFixup can find its way up from it.
        Node* x = y->left != nil ? y->left : y->right;
        x->parent = y->parent;
        if (y->parent == nil)
            root = x;
        else if (y == y->parent->left)
            y->parent->left = x;
        else
            y->parent->right = x;

        // Climbs through z as well, whose span may have been replaced, and comes before the fixup
        // because rotations trust the values below them.
        updateUpwards (y->parent);
        // Losing a red node shortens no path in black nodes.
        if (y->colour == black)
            deleteFixup (x);

        // Ends the loan of the parent link made above.
        nil->parent = nullptr;
        delete y;
    }

    // Paths through x are one black node short. The sibling w is never the sentinel, because its
    // side has at least one black node more than x's.
    void deleteFixup (Node* x)
    {
        while (x != root && x->colour == black)
        {
            const bool isLeft = x == x->parent->left;
            Node* w = isLeft ? x->parent->right : x->parent->left;

            // A red sibling has black children; the turn gives x one of them as its new sibling,
            // which the cases below require.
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
            // Reddening w makes both sides equally short, so the shortage moves to the parent. If
            // the parent is red, the loop ends and the last line blackens it, which settles the
            // matter.
            if (nearChild->colour == black && farChild->colour == black)
            {
                w->colour = red;
                x = x->parent;
                continue;
            }

            // Only the near child is red: turning w puts a red node on the far side, where the
            // final rotation needs it.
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

            // The rotation adds a black node on x's side, and the blackened far child makes up for
            // w on the other; w takes the parent's old colour, so nothing above notices.
            w->colour = x->parent->colour;
            x->parent->colour = black;
            farChild->colour = black;
            if (isLeft)
                rotateLeft (x->parent);
            else
                rotateRight (x->parent);
            // Ends the loop.
            x = root;
        }
        x->colour = black;
    }

    // Collects in order, the left subtree first, recursing to the left and looping to the right.
    // Subtrees whose largest stop fails are never entered.
    void walkOverlapping (const Node* node, const Range& range, std::vector<Span>& matches) const
    {
        while (node != nil)
        {
            if (node->left != nil && range.stopPasses (node->left->subtreeMaxStop))
                walkOverlapping (node->left, range, matches);

            // Later nodes start no earlier, so the rest of this subtree is out too.
            if (! range.startPasses (node->start))
                return;

            if (range.stopPasses (node->stop))
                matches.insert (matches.end(), node->copies, Span { node->start, std::max (node->start, node->stop) });

            node = node->right;
            if (node != nil && ! range.stopPasses (node->subtreeMaxStop))
                return;
        }
    }

    // Both searches leave a subtree whose stops all fail at once, so they only go down more than
    // one path where a subtree straddles the range's end: logarithmic, however many spans match.
    const Node* firstOverlapping (const Node* node, const Range& range) const
    {
        while (node != nil && range.stopPasses (node->subtreeMaxStop))
        {
            // A miss here means that some span on the left stops late enough but starts too late.
            // This node starts no earlier, so the next test ends the search instead of trying the
            // right.
            if (node->left != nil && range.stopPasses (node->left->subtreeMaxStop))
                if (const auto* found = firstOverlapping (node->left, range))
                    return found;
            if (! range.startPasses (node->start))
                return nullptr;
            if (range.stopPasses (node->stop))
                return node;
            node = node->right;
        }
        return nullptr;
    }

    // Tries the right before the node itself and the left last, so the first hit is the greatest
    // span.
    const Node* lastOverlapping (const Node* node, const Range& range) const
    {
        while (node != nil && range.stopPasses (node->subtreeMaxStop))
        {
            // Everything to the right starts at least as late and is passed over with this node.
            if (! range.startPasses (node->start))
            {
                node = node->left;
                continue;
            }
            if (node->right != nil && range.stopPasses (node->right->subtreeMaxStop))
                if (const auto* found = lastOverlapping (node->right, range))
                    return found;
            if (range.stopPasses (node->stop))
                return node;
            node = node->left;
        }
        return nullptr;
    }

    // Collects in order. A node that starts too early rules out its whole left subtree, which
    // starts no later.
    void walkContained (const Node* node, Bound from, Bound to, bool inclusive, std::vector<Entry>& matches) const
    {
        const auto stopPasses = [&] (Bound stop) { return inclusive ? stop <= to : stop < to; };

        while (node != nil)
        {
            if (inclusive ? node->start >= from : node->start > from)
            {
                walkContained (node->left, from, to, inclusive, matches);
                if (stopPasses (node->stop))
                    for (Value ordinal = 1; ordinal <= node->copies; ++ordinal)
                        matches.push_back (Entry { node->start, node->stop, ordinal });
            }

            // No span stops before it starts, so a subtree whose smallest start is already past
            // the end holds nothing that fits.
            node = node->right;
            if (node != nil && ! stopPasses (node->subtreeMinStart))
                return;
        }
    }

    // Clones shape, colours and stored values as they are, so no rebalancing follows. The two
    // trees have different sentinels: the source's marks the end of the walk, this tree's goes
    // into the copy.
    Node* copySubtree (const Node* source, const Node* sourceNil, Node* parent) const
    {
        if (source == sourceNil)
            return nil;

        // Copies the source's links too; the next three lines must replace them all.
        auto* node = new Node (*source);
        node->parent = parent;
        node->left = copySubtree (source->left, sourceNil, node);
        node->right = copySubtree (source->right, sourceNil, node);
        return node;
    }

    // Leaves the links to the freed nodes standing, so the caller has to reset root.
    void deleteSubtree (Node* node)
    {
        while (node != nil)
        {
            deleteSubtree (node->left);
            // Read before the node that holds it is freed.
            Node* right = node->right;
            delete node;
            node = right;
        }
    }

    // The height counts black nodes down to and including the sentinel, and must agree on both
    // sides. Both outputs mean something only when the result is true.
    bool checkSubtree (const Node* node, int& blackHeight, uint64_t& entries) const
    {
        if (node == nil)
        {
            blackHeight = 1;
            return true;
        }

        int leftHeight = 0, rightHeight = 0;
        if (node->copies == 0 || ! checkSubtree (node->left, leftHeight, entries) || ! checkSubtree (node->right, rightHeight, entries))
            return false;
        if (leftHeight != rightHeight)
            return false;
        if (node->colour == red && (node->left->colour == red || node->right->colour == red))
            return false;
        if ((node->left != nil && ! sortsBefore (node->left->start, node->left->stop, *node))
            || (node->right != nil && ! sortsBefore (node->start, node->stop, *node->right)))
            return false;

        Bound maxStop = node->stop;
        if (node->left != nil)
            maxStop = std::max (maxStop, node->left->subtreeMaxStop);
        if (node->right != nil)
            maxStop = std::max (maxStop, node->right->subtreeMaxStop);
        // Worked out afresh from children that have already passed.
        const Bound minStart = node->left != nil ? node->left->subtreeMinStart : node->start;
        if (node->subtreeMaxStop != maxStop || node->subtreeMinStart != minStart)
            return false;

        entries += node->copies;
        blackHeight = leftHeight + (node->colour == black ? 1 : 0);
        return true;
    }

    // Declared before root, and so initialised before it: the constructors set root from nil.
    Node* nil;
    Node* root;
    uint64_t count = 0;
};
} // namespace Intervals
