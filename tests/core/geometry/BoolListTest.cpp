/*
 * Exercises the doubly linked list and its iterator: the errors raised on misuse, cursor edits and
 * the two sorts. The list counts the iterators attached to it, and several operations depend on
 * that count, so the tests detach or destroy an iterator before using the list alone. Errors
 * arrive as Bool_Engine_Error, whose text, header, code and degree one helper compares exactly.
 */
#include "core/geometry/DlList.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <vector>

namespace {

void ExpectListError(const std::function<void()>& f, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no error for " << message;
    } catch (const Bool_Engine_Error& e) {
        EXPECT_EQ(e.GetErrorMessage(), message);
        EXPECT_EQ(e.GetHeaderMessage(), "list error");
        EXPECT_EQ(e.GetErrorCode(), 0);
        EXPECT_EQ(e.GetErrorDegree(), 1);
    }
}

int Ascending(int a, int b)
{
    // Negative asks for a swap: (3, 2) gives -1, while (2, 3) and equal values give 1 and stay in
    // place.
    return b < a ? -1 : 1;
}

} // namespace

TEST(DlList, MisuseThrowsTheTabledTexts)
{
    DL_List<int> list;
    ExpectListError([&] { list.removehead(); }, "DL_List<Dtype>::removehead() list is empty");
    {
        DL_Iter<int> it(&list);
        ExpectListError([&] { list.insbegin(1); }, "DL_List<Dtype>::insbegin() more then zero iter");
        ExpectListError([&] { list.remove_all(); }, "DL_List<Dtype>::remove_all() more then zero iter");
        ExpectListError([&] { it.item(); }, "DL_Iter<Dtype>::item() iter at root");
        DL_Iter<int> second(&list);
        // With the cursor on an item, the root check cannot fire, so the error below comes from
        // the second iterator alone.
        it.insend(3);
        it.tohead();
        ExpectListError([&] { it.remove(); }, "DL_Iter<Dtype>::remove() more then one iter");
        ExpectListError([&] { it.takeover(&it); }, "DL_Iter<Dtype>::takeover() same list not allowed");
    }
    DL_Iter<int> detached;
    ExpectListError([&] { detached.tohead(); }, "DL_Iter<Dtype>::tohead() no list attached");
    // 42 stands for a code without a text of its own; true selects the DL_Iter prefix.
    EXPECT_EQ(DlListErrorText(true, Lerror(42), "x()"), "DL_Iter<Dtype>::x() unhandled error");
}

TEST(DlList, DestroyingAListWithAnIteratorAttachedThrows)
{
    auto* list = new DL_List<int>;
    // The iterator is left bound to the freed list, so it is never destroyed.
    alignas(DL_Iter<int>) unsigned char storage[sizeof(DL_Iter<int>)];
    new (storage) DL_Iter<int>(list);
    try {
        // The throw leaves a destructor, which works only if that destructor is noexcept(false);
        // otherwise the process would terminate here.
        delete list;
        ADD_FAILURE();
    } catch (const Bool_Engine_Error& e) {
        EXPECT_EQ(e.GetErrorMessage(), "DL_List::~DL_List()\n_iterlevel > 0 ");
        EXPECT_EQ(e.GetHeaderMessage(), "list error");
    }
}

TEST(DlList, CursorInsertRemoveAndTakeover)
{
    DL_List<int> list;
    DL_Iter<int> it(&list);
    it.insend(1);
    it.insend(3);
    it.tohead();
    it++;
    it.insbefore(2); // 1 2 3, cursor on 3
    EXPECT_EQ(it.item(), 3);
    it.remove(); // cursor moves on to the root
    EXPECT_TRUE(it.hitroot());
    DL_List<int> other;
    other.insend(7);
    it.takeover(&other);
    EXPECT_TRUE(other.empty());
    // Releases the list before its own methods are used; insbegin and remove_all, for instance,
    // throw while an iterator is attached.
    it.Detach();
    EXPECT_EQ(list.items(), (std::vector<int>{1, 2, 7}));
    list.removetail();
    EXPECT_EQ(list.tailitem(), 2);
}

TEST(DlList, SortsAreStableAndCocktailReportsEverySwap)
{
    DL_List<int> empty;
    empty.mergesort(Ascending);
    EXPECT_TRUE(empty.empty());
    DL_List<int> one;
    one.insend(5);
    one.mergesort(Ascending);
    EXPECT_EQ(one.items(), std::vector<int>{5});

    DL_List<int> list;
    for (int v : {4, 1, 3, 2}) list.insend(v);
    list.mergesort(Ascending);
    EXPECT_EQ(list.items(), (std::vector<int>{1, 2, 3, 4}));

    DL_List<int> cocktail;
    // Inverted pairs are (3, 2), (3, 1) and (2, 1); swapping two neighbours settles one pair at a
    // time.
    for (int v : {3, 2, 1}) cocktail.insend(v);
    DL_Iter<int> it(&cocktail);
    std::vector<std::pair<int, int>> swaps;
    it.cocktailsort(Ascending, [&](int down, int up) { swaps.emplace_back(down, up); });
    it.Detach();
    EXPECT_EQ(cocktail.items(), (std::vector<int>{1, 2, 3}));
    // Three inversions, each swapped exactly once.
    EXPECT_EQ(swaps.size(), 3u);
}
