#include "scripting/engines/LuaTableSort.h"

#include "scripting/engines/LuaLongCalls.h"
#include "scripting/engines/LuaPacedQuestion.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

// The elements 1..n are read once, merge-sorted where they were read to and written back: the
// sort is stable, and an order function that contradicts itself can scramble the order but never
// make it reach past the elements. A table with a metatable gets them back by swaps, so that a
// write that fails (a __newindex that raises an error) or a stop between two swaps leaves every
// element in it, as Lua's own sort does. Values move between two stores, rather than places into them, so that every pass reads
// and writes in order: a sort of a million elements would mostly wait for memory otherwise; the
// place each value was read from moves beside it, for the swaps. Numbers of one subtype, or
// strings, with Lua's own order are sorted natively, since comparing them runs nothing of the
// script and cannot fail.
namespace LuaTableSort
{
namespace
{
constexpr int sortedTable = 1, orderFunction = 2;
// The stack a sort keeps free above its values: for the calls of the order function and the
// heads of the runs.
constexpr int stackRoom = 8;

struct Sorting
{
    PacedQuestion question;
    bool byFunction; // the script's, argument 2; else "<"
};

// Whether the value at `a` comes before the one at `b` (both absolute indices).
bool sortsBefore (Sorting& sorting, int a, int b)
{
    lua_State* L = sorting.question.L;
    if (! sorting.byFunction)
    {
        const bool strings = lua_type (L, a) == LUA_TSTRING && lua_type (L, b) == LUA_TSTRING;
        sorting.question.step (strings ? std::min (lua_rawlen (L, a), lua_rawlen (L, b)) : 0);
        return lua_compare (L, a, b, LUA_OPLT) != 0;
    }
    sorting.question.step();
    lua_pushvalue (L, orderFunction);
    lua_pushvalue (L, a);
    lua_pushvalue (L, b);
    lua_call (L, 2, 1);
    const bool before = lua_toboolean (L, -1) != 0;
    lua_pop (L, 1);
    return before;
}

// Places 1..n of a stretch of the stack: a short table is sorted there, where a value moves in
// one step and is compared where it lies.
struct StackStore
{
    int base; // the stack index of place 1

    int at (lua_Integer place) const { return base + (int) place - 1; }
    void push (lua_State* L, lua_Integer place) const { lua_pushvalue (L, at (place)); }
    void move (lua_State* L, lua_Integer place, const StackStore& to, lua_Integer toPlace) const { lua_copy (L, at (place), to.at (toPlace)); }
};

// Places 1..n of a table at a stack index, for tables too long for the stack.
struct TableStore
{
    int table;

    void push (lua_State* L, lua_Integer place) const { lua_rawgeti (L, table, place); }
    void move (lua_State* L, lua_Integer place, const TableStore& to, lua_Integer toPlace) const
    {
        lua_rawgeti (L, table, place);
        lua_rawseti (L, to.table, toPlace);
    }
};

// Where each value of a store was read from: places[k - 1] is the table's place of the value at k.
using Places = std::vector<int>;

// A store of values with the places they were read from.
template <typename Store>
struct PlacedStore
{
    Store values;
    Places places;

    void move (lua_State* L, lua_Integer k, PlacedStore& to, lua_Integer toK) const
    {
        values.move (L, k, to.values, toK);
        to.places[(size_t) toK - 1] = places[(size_t) k - 1];
    }
};

// The elements of the table argument sorted into runs of `runLength` by insertion: a value moves
// past another only when it sorts strictly before, so equal elements keep their order. Fewer
// merges follow.
constexpr lua_Integer runLength = 8;

// Inserts the value at place i among the sorted places lo..i-1 of `store`, the value itself on
// top of the stack at `moving`.
template <typename Store>
void insertValue (Sorting& sorting, PlacedStore<Store>& store, lua_Integer lo, lua_Integer i, int moving)
{
    lua_State* L = sorting.question.L;
    const Store& values = store.values;
    const int movingPlace = store.places[(size_t) i - 1];
    lua_Integer at = i;
    for (; at > lo; --at)
    {
        if constexpr (std::is_same_v<Store, StackStore>)
        {
            if (! sortsBefore (sorting, moving, values.at (at - 1)))
                break;
            values.move (L, at - 1, values, at);
        }
        else
        {
            values.push (L, at - 1);
            if (! sortsBefore (sorting, moving, moving + 1))
            {
                lua_pop (L, 1);
                break;
            }
            lua_rawseti (L, values.table, at);
        }
        store.places[(size_t) at - 1] = store.places[(size_t) at - 2];
    }
    store.places[(size_t) at - 1] = movingPlace;
    if constexpr (std::is_same_v<Store, StackStore>)
        lua_replace (L, values.at (at));
    else if (at != i)
        lua_rawseti (L, values.table, at);
    else
        lua_pop (L, 1);
}

// The places first..end-1 of `store` sorted in runs that start at `first`.
template <typename Store>
void sortShortRuns (Sorting& sorting, PlacedStore<Store>& store, lua_Integer first, lua_Integer end)
{
    lua_State* L = sorting.question.L;
    for (lua_Integer lo = first; lo < end; lo += runLength)
        for (lua_Integer i = lo + 1, last = std::min (lo + runLength, end) - 1; i <= last; ++i)
        {
            store.values.push (L, i);
            insertValue (sorting, store, lo, i, lua_gettop (L));
        }
}

// Merges the sorted runs [lo, mid) and [mid, hi) of `from` into `to`. A value of the second
// run goes first only when it sorts strictly before, so equal elements keep their order.
void mergeRuns (Sorting& sorting, const PlacedStore<StackStore>& from, PlacedStore<StackStore>& to, lua_Integer lo, lua_Integer mid,
                lua_Integer hi)
{
    lua_State* L = sorting.question.L;
    lua_Integer left = lo, right = mid, out = lo;
    while (left < mid && right < hi)
    {
        auto& next = sortsBefore (sorting, from.values.at (right), from.values.at (left)) ? right : left;
        from.move (L, next++, to, out++);
    }
    for (; left < mid; ++left)
        from.move (L, left, to, out++);
    for (; right < hi; ++right)
        from.move (L, right, to, out++);
}

void mergeRuns (Sorting& sorting, const PlacedStore<TableStore>& from, PlacedStore<TableStore>& to, lua_Integer lo, lua_Integer mid,
                lua_Integer hi)
{
    lua_State* L = sorting.question.L;
    lua_Integer left = lo, right = mid, out = lo;
    if (left < mid && right < hi)
    {
        // The heads of the two runs are the top two values, the one that went last on top.
        from.values.push (L, left);
        from.values.push (L, right);
        const int top = lua_gettop (L), below = top - 1;
        bool leftOnTop = false;
        for (;;)
        {
            const bool rightFirst = leftOnTop ? sortsBefore (sorting, below, top) : sortsBefore (sorting, top, below);
            if (rightFirst == leftOnTop)
                lua_rotate (L, below, 1); // the head that goes lies below
            auto& next = rightFirst ? right : left;
            to.places[(size_t) out - 1] = from.places[(size_t) next - 1];
            lua_rawseti (L, to.values.table, out++);
            if (++next == (rightFirst ? hi : mid))
                break;
            from.values.push (L, next);
            leftOnTop = ! rightFirst;
        }
        lua_pop (L, 1);
    }
    for (; left < mid; ++left)
        from.move (L, left, to, out++);
    for (; right < hi; ++right)
        from.move (L, right, to, out++);
}

bool hasMetatable (lua_State* L, int index)
{
    if (lua_getmetatable (L, index) == 0)
        return false;
    lua_pop (L, 1);
    return true;
}

// Puts the sorted values into the table argument by swaps, each of which puts one of them in its
// place: the value sorted to k, which `pushSorted (k)` pushes, was read from `sortedFrom[k - 1]`.
// Between two swaps the table holds every element it held, as it does between the swaps of
// Lua's own sort; the question is asked there only. A table without a metatable takes the values
// in order instead, with no question: replacing its elements runs nothing of the script, and
// takes a few nanoseconds an element, where a swap would wait on memory for its second place.
template <typename PushSorted>
void writeBack (PacedQuestion& question, Places& sortedFrom, PushSorted&& pushSorted)
{
    lua_State* L = question.L;
    const auto count = (int) sortedFrom.size();
    if (lua_type (L, sortedTable) == LUA_TTABLE && ! hasMetatable (L, sortedTable))
    {
        for (int k = 1; k <= count; ++k)
        {
            pushSorted (k);
            lua_rawseti (L, sortedTable, k);
        }
        return;
    }
    // What the places hold as the swaps go: holding[p - 1] is the sorted position of the value at
    // place p, and sortedFrom[k - 1] becomes the place that holds the value sorted to k.
    Places holding ((size_t) count);
    for (int k = 1; k <= count; ++k)
        holding[(size_t) sortedFrom[(size_t) k - 1] - 1] = k;
    for (int k = 1; k <= count; ++k)
    {
        const int from = sortedFrom[(size_t) k - 1];
        if (from == k)
            continue;
        const int displaced = holding[(size_t) k - 1];
        question.step();
        pushSorted (k);
        lua_seti (L, sortedTable, k);
        pushSorted (displaced);
        lua_seti (L, sortedTable, from);
        holding[(size_t) from - 1] = displaced;
        sortedFrom[(size_t) displaced - 1] = from;
    }
}

// Merges runs of `width` into runs of twice that, over the places lo..hi-1, from one store into
// the other, and makes the other the one to merge from.
template <typename Store>
void mergePass (Sorting& sorting, PlacedStore<Store>*& from, PlacedStore<Store>*& to, lua_Integer width, lua_Integer lo, lua_Integer hi)
{
    for (; lo < hi; lo += 2 * width)
        mergeRuns (sorting, *from, *to, lo, std::min (lo + width, hi), std::min (lo + 2 * width, hi));
    std::swap (from, to);
}

// Blocks of this many elements are sorted whole, on the stack, before runs longer than a block
// are merged: the elements of a block, and what an order function reads of them, stay in the
// processor's caches through the block's passes, as they do in the small partitions of Lua's
// quicksort, and a block's values move on the stack.
constexpr lua_Integer blockLength = 1 << 14;

// Sorts the places first..end-1 of `a`, with `b` as room, as a block of `blockWidth` is sorted:
// blocks that take the same passes end in the same store, which is returned.
PlacedStore<StackStore>* sortBlock (Sorting& sorting, PlacedStore<StackStore>& a, PlacedStore<StackStore>& b, lua_Integer first,
                                    lua_Integer end, lua_Integer blockWidth)
{
    sortShortRuns (sorting, a, first, end);
    PlacedStore<StackStore>* from = &a;
    PlacedStore<StackStore>* to = &b;
    for (lua_Integer width = runLength; width < blockWidth; width *= 2)
        mergePass (sorting, from, to, width, first, end);
    return from;
}

// Sorts the blocks of a store on the stack, `blockWidth` values at a time; false, with nothing
// done, when the stack has no room for them.
bool sortBlocksOnStack (Sorting& sorting, PlacedStore<TableStore>& store, lua_Integer count, lua_Integer blockWidth)
{
    lua_State* L = sorting.question.L;
    if (! lua_checkstack (L, 2 * (int) blockWidth + stackRoom))
        return false;
    const int base = lua_gettop (L);
    lua_settop (L, base + 2 * (int) blockWidth);
    PlacedStore<StackStore> a { { base + 1 }, Places ((size_t) blockWidth) }, b { { base + 1 + (int) blockWidth }, Places ((size_t) blockWidth) };
    for (lua_Integer block = 1; block <= count; block += blockWidth)
    {
        const lua_Integer length = std::min (blockWidth, count - block + 1);
        for (lua_Integer k = 1; k <= length; ++k)
        {
            store.values.push (L, block + k - 1);
            lua_replace (L, a.values.at (k));
            a.places[(size_t) k - 1] = store.places[(size_t) (block + k - 2)];
        }
        const auto* sorted = sortBlock (sorting, a, b, 1, length + 1, blockWidth);
        for (lua_Integer k = 1; k <= length; ++k)
        {
            sorted->values.push (L, k);
            lua_rawseti (L, store.values.table, block + k - 1);
            store.places[(size_t) (block + k - 2)] = sorted->places[(size_t) k - 1];
        }
    }
    lua_settop (L, base);
    return true;
}

// Sorts the `count` values of `first` with `second` as room for the merges.
template <typename Store>
void mergeSort (Sorting& sorting, PlacedStore<Store>& first, PlacedStore<Store>& second, lua_Integer count)
{
    PlacedStore<Store>* from = &first;
    PlacedStore<Store>* to = &second;
    const lua_Integer blockWidth = std::min (blockLength, count);
    lua_Integer sortedWidth = blockWidth;
    if constexpr (std::is_same_v<Store, StackStore>)
    {
        for (lua_Integer block = 1; block <= count; block += blockWidth)
            from = sortBlock (sorting, first, second, block, std::min (block + blockWidth, count + 1), blockWidth);
        to = from == &first ? &second : &first;
    }
    else if (! sortBlocksOnStack (sorting, first, count, blockWidth))
    {
        sortShortRuns (sorting, first, 1, count + 1);
        sortedWidth = runLength;
    }
    for (lua_Integer width = std::max (runLength, sortedWidth); width < count; width *= 2)
        mergePass (sorting, from, to, width, 1, count + 1);
    writeBack (sorting.question, from->places, [&] (lua_Integer k) { from->values.push (sorting.question.L, k); });
}

// What every element read so far is: numbers of one subtype (no NaN among floats), or strings,
// are sorted natively.
struct ElementKinds
{
    bool integers = true, floats = true, strings = true;

    void note (lua_State* L, int index)
    {
        switch (lua_type (L, index))
        {
            case LUA_TNUMBER:
                strings = false;
                if (lua_isinteger (L, index))
                    floats = false;
                else
                    integers = false, floats = floats && ! std::isnan (lua_tonumber (L, index));
                break;
            case LUA_TSTRING: integers = floats = false; break;
            default: integers = floats = strings = false; break;
        }
    }
};

template <typename Number>
struct PlacedNumber
{
    Number value;
    int place;
};

// Numbers of one subtype, read from `store` with `read` and written back with `push`.
template <typename Number, typename Store>
void sortNumbers (Sorting& sorting, const Store& store, lua_Integer count, Number (*read) (lua_State*, int, int*),
                  void (*push) (lua_State*, Number))
{
    lua_State* L = sorting.question.L;
    std::vector<PlacedNumber<Number>> numbers ((size_t) count);
    for (lua_Integer i = 1; i <= count; ++i)
    {
        store.push (L, i);
        numbers[(size_t) i - 1] = { read (L, -1, nullptr), (int) i };
        lua_pop (L, 1);
    }
    // Stable: 0.0 and -0.0 are equal, yet a script can tell them apart.
    std::stable_sort (numbers.begin(), numbers.end(), [&] (const PlacedNumber<Number>& a, const PlacedNumber<Number>& b) {
        sorting.question.step();
        return a.value < b.value;
    });
    Places sortedFrom ((size_t) count);
    for (size_t k = 0; k < numbers.size(); ++k)
        sortedFrom[k] = numbers[k].place;
    writeBack (sorting.question, sortedFrom, [&] (lua_Integer k) { push (L, numbers[(size_t) k - 1].value); });
}

// Lua's order of two strings: by the locale's collation, piece by piece between zero bytes.
bool stringBefore (const char* l, size_t ll, const char* r, size_t lr)
{
    for (;;)
    {
        if (const int order = std::strcoll (l, r); order != 0)
            return order < 0;
        const size_t length = std::strlen (l); // the first zero byte, in both
        if (length == lr)
            return false;
        if (length == ll)
            return true;
        l += length + 1, ll -= length + 1;
        r += length + 1, lr -= length + 1;
    }
}

struct StringElement
{
    const char* text; // inside the string the store holds
    size_t length;
    lua_Integer place;
};

template <typename Store>
void sortStrings (Sorting& sorting, const Store& store, lua_Integer count)
{
    lua_State* L = sorting.question.L;
    std::vector<StringElement> elements ((size_t) count);
    for (lua_Integer i = 1; i <= count; ++i)
    {
        store.push (L, i);
        auto& element = elements[(size_t) i - 1];
        element.text = lua_tolstring (L, -1, &element.length);
        element.place = i;
        lua_pop (L, 1);
    }
    std::stable_sort (elements.begin(), elements.end(), [&] (const StringElement& a, const StringElement& b) {
        sorting.question.step (std::min (a.length, b.length));
        return stringBefore (a.text, a.length, b.text, b.length);
    });
    Places sortedFrom ((size_t) count);
    for (size_t k = 0; k < elements.size(); ++k)
        sortedFrom[k] = (int) elements[k].place;
    writeBack (sorting.question, sortedFrom, [&] (lua_Integer k) { store.push (L, elements[(size_t) k - 1].place); });
}

// Sorts the `count` elements already read into `first`, with `makeSecond` making room for the
// merges when they are needed.
template <typename Store, typename MakeSecond>
void sortRead (Sorting& sorting, const ElementKinds& kinds, PlacedStore<Store>& first, lua_Integer count, MakeSecond&& makeSecond)
{
    if (! sorting.byFunction && kinds.integers)
        sortNumbers<lua_Integer> (sorting, first.values, count, lua_tointegerx, lua_pushinteger);
    else if (! sorting.byFunction && kinds.floats)
        sortNumbers<lua_Number> (sorting, first.values, count, lua_tonumberx, lua_pushnumber);
    else if (! sorting.byFunction && kinds.strings)
        sortStrings (sorting, first.values, count);
    else
    {
        PlacedStore<Store> second { makeSecond(), Places ((size_t) count) };
        mergeSort (sorting, first, second, count);
    }
}

// Up to this many elements are sorted on the stack, which then takes about as much as the
// table a longer sort starts with (a length that __len made up costs no more); and up to the
// larger bound when the table holds as many elements itself. Values move on the stack at a
// fraction of the cost of moving them between tables.
constexpr lua_Integer sortedOnStackUpTo = 1 << 15, sortedOnStackWhenHeldUpTo = 1 << 18;
} // namespace

int sort (lua_State* L)
{
    LuaLongCalls::checkTableLike (L, 1, { "__index", "__newindex", "__len" });
    const lua_Integer count = luaL_len (L, 1);
    if (count <= 1)
        return 0;
    luaL_argcheck (L, count < INT_MAX, 1, "array too big");
    if (! lua_isnoneornil (L, 2))
        luaL_checktype (L, 2, LUA_TFUNCTION);
    lua_settop (L, 2);
    Sorting sorting { PacedQuestion (L), ! lua_isnil (L, 2) };
    ElementKinds kinds;

    const bool held = count <= sortedOnStackWhenHeldUpTo && lua_type (L, 1) == LUA_TTABLE && (lua_Integer) lua_rawlen (L, 1) >= count;
    if ((count <= sortedOnStackUpTo || held) && lua_checkstack (L, 2 * (int) count + stackRoom))
    {
        PlacedStore<StackStore> first { { lua_gettop (L) + 1 }, {} };
        for (lua_Integer i = 1; i <= count; ++i)
        {
            sorting.question.pushElement (i);
            kinds.note (L, -1);
            first.places.push_back ((int) i);
        }
        sortRead (sorting, kinds, first, count, [&] {
            lua_settop (L, first.values.at (count) + (int) count);
            return StackStore { first.values.at (count) + 1 };
        });
        return 0;
    }

    // The first buffer grows as it fills: a length that __len made up costs only what is read,
    // inside the script's memory limit, before anything of the table's size is made.
    constexpr lua_Integer sizedUpTo = 1 << 16;
    lua_createtable (L, (int) std::min (count, sizedUpTo), 0);
    PlacedStore<TableStore> first { { lua_gettop (L) }, {} };
    for (lua_Integer i = 1; i <= count; ++i)
    {
        sorting.question.pushElement (i);
        kinds.note (L, -1);
        lua_rawseti (L, first.values.table, i);
        first.places.push_back ((int) i);
    }
    sortRead (sorting, kinds, first, count, [&] {
        lua_createtable (L, (int) count, 0);
        return TableStore { lua_gettop (L) };
    });
    return 0;
}
} // namespace LuaTableSort
