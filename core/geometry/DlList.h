/*
 * Links items through nodes in a ring closed by a root node, so inserting and removing need no
 * special case at the ends. The list counts the iterators attached to it: its own changing methods
 * refuse to run while that count is above zero, and an iterator's removals and sorts refuse while
 * a second one is attached. Both classes check first and then use the same private steps of the
 * list to link, unlink and splice nodes. An iterator starts at the root, has to be moved to an
 * item before reading one, and must be detached or destroyed before its list is.
 */
#pragma once
// Circular doubly linked list with a root element, and a cursor that is
// registered in the list while attached. The boolean engine keeps its
// graphs, links, node links, crossings and scan-beam records in these lists;
// misuse throws Bool_Engine_Error with the container's own texts.

#include "core/geometry/BoolEngineError.h"
#include "core/geometry/BoolPool.h"

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

// A fixed type: a code from elsewhere that names no error here is still a
// value of the type, and its text says "unhandled error".
enum Lerror : int {
    NO_MES,
    NO_LIST,
    NO_LIST_OTHER,
    AC_ITER_LIST_OTHER,
    SAME_LIST,
    NOT_SAME_LIST,
    // ITER_GT_1 is the limit for an iterator's own changes, where its own attachment counts as
    // one; ITER_GT_0 is the limit for changes made through the list.
    ITER_GT_1,
    ITER_GT_0,
    ITER_HITROOT,
    NO_ITEM,
    NO_NEXT,
    NO_PREV,
    EMPTY,
    NOT_ALLOW,
    ITER_NEG
};

// Text of a list error: "DL_List<Dtype>::" or "DL_Iter<Dtype>::", the
// operation, and the reason of the code.
std::string DlListErrorText(bool iterator, Lerror code, const char* operation);
// Being noreturn, it lets the checks below stand as single statements: nothing after a failed one
// runs.
[[noreturn]] void DlListError(bool iterator, Lerror code, const char* operation);

template <class Dtype> class DL_Iter;

// The root is a node too, so Dtype must be default constructible; the root's item is never handed
// out as a list item.
template <class Dtype> struct DL_Node {
    Dtype item{};
    DL_Node* next = nullptr;
    DL_Node* prev = nullptr;
};

// Comparison of two items: negative puts the second before the first.
template <class Dtype> using DL_Compare = int (*)(Dtype, Dtype);

// Owns its nodes but not what pointer items point to: that is deleted only when remove_all is
// asked to.
template <class Dtype> class DL_List
{
public:
    // With a pool, the list's entries come from it (a graph's links come and
    // go by the hundred thousand); it must outlive the list.
    explicit DL_List(Bool_Pool* pool = nullptr) : m_pool(pool)
    {
        // A root linked to itself is the empty list. It comes from the heap even when a pool is
        // given, which is why the destructor deletes it directly.
        m_root = new DL_Node<Dtype>;
        m_root->next = m_root;
        m_root->prev = m_root;
    }
    // A copy would share the root and the nodes, and both lists would free them.
    DL_List(const DL_List&) = delete;
    DL_List& operator=(const DL_List&) = delete;

    // May throw, hence noexcept(false). Nodes and root are freed before the throw, so reporting a
    // still attached iterator leaks nothing; while another exception is in flight it stays silent,
    // as a second one would end the program.
    ~DL_List() noexcept(false)
    {
        const bool attached = m_iterlevel > 0;
        unlink_all(false);
        delete m_root;
        if (attached && std::uncaught_exceptions() == 0) {
            throw Bool_Engine_Error("DL_List::~DL_List()\n_iterlevel > 0 ", "list error", 0, 1);
        }
    }

    int count() const { return m_nbitems; }
    bool empty() const { return m_nbitems == 0; }
    int iterLevel() const { return m_iterlevel; }

    void insbegin(Dtype item)
    {
        guard("insbegin()");
        link_after(m_root, item);
    }
    void insend(Dtype item)
    {
        guard("insend()");
        // The root's prev is the tail, or the root itself in an empty list, so the same call
        // serves both.
        link_after(m_root->prev, item);
    }
    Dtype headitem() const
    {
        if (empty()) DlListError(false, EMPTY, "headitem()");
        return m_root->next->item;
    }
    Dtype tailitem() const
    {
        if (empty()) DlListError(false, EMPTY, "tailitem()");
        return m_root->prev->item;
    }
    void removehead()
    {
        guard("removehead()");
        if (empty()) DlListError(false, EMPTY, "removehead()");
        unlink(m_root->next);
    }
    void removetail()
    {
        guard("removetail()");
        if (empty()) DlListError(false, EMPTY, "removetail()");
        unlink(m_root->prev);
    }
    // Removes every item; deletes the items too when asked (pointer items).
    void remove_all(bool deleteitems = false)
    {
        guard("remove_all()");
        unlink_all(deleteitems);
    }
    // Linear search with ==; for pointer items that compares addresses, not contents.
    bool has(Dtype item) const
    {
        for (DL_Node<Dtype>* n = m_root->next; n != m_root; n = n->next)
            if (n->item == item) return true;
        return false;
    }
    // Appends all items of another list, which is left empty.
    void takeover(DL_List* other)
    {
        guard("takeover()");
        // Splicing a list into itself would end by resetting its own root, and every node would be
        // lost.
        if (other == this) DlListError(false, SAME_LIST, "takeover()");
        if (other->m_iterlevel > 0) DlListError(false, ITER_GT_0, "takeover()");
        splice_all(other);
    }
    void mergesort(DL_Compare<Dtype> cmp)
    {
        guard("mergesort()");
        sort_nodes(cmp);
    }
    // Removes the first occurrence of the item (no iterators may be attached).
    bool removeitem(Dtype item)
    {
        guard("removeitem()");
        for (DL_Node<Dtype>* n = m_root->next; n != m_root; n = n->next) {
            if (n->item == item) {
                unlink(n);
                // Returns at once because n is freed and its next may no longer be read.
                return true;
            }
        }
        return false;
    }
    // Plain traversal for readers that change nothing.
    template <class F> void for_each(F f) const
    {
        // n->next is read after f returns, so f must not remove the node it is called for.
        for (DL_Node<Dtype>* n = m_root->next; n != m_root; n = n->next) f(n->item);
    }
    // A snapshot in list order: later changes to the list do not show in it.
    std::vector<Dtype> items() const
    {
        std::vector<Dtype> v;
        v.reserve(m_nbitems);
        for_each([&](Dtype d) { v.push_back(d); });
        return v;
    }

private:
    // The iterator keeps m_iterlevel up to date and calls the private steps directly, past
    // guard(), which would refuse it because of its own attachment.
    friend class DL_Iter<Dtype>;

    // Called before anything is changed, so a refused operation leaves the list as it was.
    void guard(const char* op) const
    {
        if (m_iterlevel > 0) DlListError(false, ITER_GT_0, op);
    }
    // With a pool the node is built in place, so a slot must be large and aligned enough for
    // DL_Node<Dtype>.
    DL_Node<Dtype>* NewNode() { return m_pool ? new (m_pool->Get()) DL_Node<Dtype> : new DL_Node<Dtype>; }
    void FreeNode(DL_Node<Dtype>* n)
    {
        if (m_pool) {
            // Storage from the pool must not go through delete: the destructor is run by hand and
            // the slot handed back.
            n->~DL_Node<Dtype>();
            m_pool->Put(n);
        } else {
            delete n;
        }
    }
    // Inserts behind `where`, which may be the root: that makes the item the new head. The new
    // node takes over where->next before that link is overwritten.
    DL_Node<Dtype>* link_after(DL_Node<Dtype>* where, Dtype item)
    {
        auto* n = NewNode();
        n->item = item;
        n->prev = where;
        n->next = where->next;
        where->next->prev = n;
        where->next = n;
        ++m_nbitems;
        return n;
    }
    // n must not be the root; callers check that or test for an empty list first. A cursor on n
    // has to be moved before this call.
    void unlink(DL_Node<Dtype>* n)
    {
        n->prev->next = n->next;
        n->next->prev = n->prev;
        FreeNode(n);
        --m_nbitems;
    }
    void unlink_all(bool deleteitems)
    {
        DL_Node<Dtype>* n = m_root->next;
        // The list is made empty first; the old chain stays walkable from n, and its last node
        // still points to the root, which ends the loop.
        m_root->next = m_root;
        m_root->prev = m_root;
        m_nbitems = 0;
        while (n != m_root) {
            // Read before FreeNode, after which n is gone.
            DL_Node<Dtype>* next = n->next;
            if constexpr (std::is_pointer_v<Dtype>) {
                // An item pointer held by two nodes would be deleted twice, so each may occur only
                // once here. For items that are not pointers the flag has no effect.
                if (deleteitems) delete n->item;
            }
            FreeNode(n);
            n = next;
        }
    }
    void splice_all(DL_List* other)
    {
        // Without this return, `first` would be the other list's root and would be linked in as an
        // item.
        if (other->empty()) return;
        if (other->m_pool != m_pool) {
            // Entries of another pool cannot change hands: the items move.
            for (DL_Node<Dtype>* n = other->m_root->next; n != other->m_root; n = n->next)
                link_after(m_root->prev, n->item);
            other->unlink_all(false);
            return;
        }
        // With the same pool, or none on both sides, the whole chain is relinked in constant time,
        // whatever its length. If this list is empty, tail is its root and the links still come
        // out right.
        DL_Node<Dtype>* first = other->m_root->next;
        DL_Node<Dtype>* last = other->m_root->prev;
        DL_Node<Dtype>* tail = m_root->prev;
        tail->next = first;
        first->prev = tail;
        last->next = m_root;
        m_root->prev = last;
        m_nbitems += other->m_nbitems;
        // The other root must let go of the chain, or both lists would free the same nodes.
        other->m_root->next = other->m_root;
        other->m_root->prev = other->m_root;
        other->m_nbitems = 0;
    }
    // Stable merge sort: an item moves before an earlier one only when the
    // comparison of the earlier with it is negative.
    void sort_nodes(DL_Compare<Dtype> cmp)
    {
        if (m_nbitems < 2) return;
        std::vector<Dtype> v = items();
        // With cmp(a, b) returning a - b, the items 1, 3, 2 become 3, 2, 1: cmp(1, 3) is -2, so 3
        // goes first.
        std::stable_sort(v.begin(), v.end(), [cmp](const Dtype& a, const Dtype& b) { return cmp(b, a) < 0; });
        DL_Node<Dtype>* n = m_root->next;
        for (const Dtype& d : v) {
            // Items are written back into the nodes as they stand, so a cursor would keep its
            // place but find another item there.
            n->item = d;
            n = n->next;
        }
    }

    // Null means nodes come from the heap. It also decides in splice_all whether nodes can change
    // lists.
    Bool_Pool* m_pool;
    DL_Node<Dtype>* m_root;
    int m_nbitems = 0;
    // The number of attached iterators, changed only by DL_Iter.
    int m_iterlevel = 0;
};

// A cursor on one list at a time. Standing at the root means being before the head and behind the
// tail at once: next() from there reaches the head, prev() the tail.
template <class Dtype> class DL_Iter
{
public:
    DL_Iter() = default;
    explicit DL_Iter(DL_List<Dtype>* list) { Attach(list); }
    // A copy would point at the list without being counted, and its destructor would lower the
    // count once too often.
    DL_Iter(const DL_Iter&) = delete;
    DL_Iter& operator=(const DL_Iter&) = delete;
    ~DL_Iter() noexcept(false)
    {
        if (m_list) {
            if (--m_list->m_iterlevel < 0 && std::uncaught_exceptions() == 0) DlListError(true, ITER_NEG, "~DL_Iter()");
        }
    }

    // `list` must not be null. The cursor starts at the root, so item() fails until it is moved.
    void Attach(DL_List<Dtype>* list)
    {
        if (m_list) DlListError(true, NOT_ALLOW, "Attach()");
        m_list = list;
        ++m_list->m_iterlevel;
        m_current = m_list->m_root;
    }
    void Detach()
    {
        if (!m_list) DlListError(true, NO_LIST, "Detach()");
        --m_list->m_iterlevel;
        m_list = nullptr;
        m_current = nullptr;
    }
    DL_List<Dtype>* Get_List() const { return m_list; }

    int count() const
    {
        check("count()");
        return m_list->m_nbitems;
    }
    bool empty() const
    {
        check("empty()");
        return m_list->m_nbitems == 0;
    }
    bool hitroot() const
    {
        check("hitroot()");
        return m_current == m_list->m_root;
    }
    Dtype item() const
    {
        check("item()");
        if (m_current == m_list->m_root) DlListError(true, ITER_HITROOT, "item()");
        return m_current->item;
    }
    void tohead()
    {
        check("tohead()");
        // In an empty list this lands on the root, so a loop that tests hitroot() first does
        // nothing.
        m_current = m_list->m_root->next;
    }
    void totail()
    {
        check("totail()");
        m_current = m_list->m_root->prev;
    }
    void toroot()
    {
        check("toroot()");
        m_current = m_list->m_root;
    }
    void next()
    {
        check("next()");
        // Stepping past the tail reaches the root and raises no error; one more step starts again
        // at the head.
        m_current = m_current->next;
    }
    void prev()
    {
        check("prev()");
        m_current = m_current->prev;
    }
    void operator++(int) { next(); }
    void operator--(int) { prev(); }
    // Searches from the head, not from the cursor, and leaves the cursor alone when nothing is
    // found.
    bool toitem(Dtype item)
    {
        check("toitem()");
        for (DL_Node<Dtype>* n = m_list->m_root->next; n != m_list->m_root; n = n->next) {
            if (n->item == item) {
                m_current = n;
                return true;
            }
        }
        return false;
    }
    void toiter(const DL_Iter* other)
    {
        check("toiter()");
        if (!other->m_list) DlListError(true, NO_LIST_OTHER, "toiter()");
        if (other->m_list != m_list) DlListError(true, NOT_SAME_LIST, "toiter()");
        m_current = other->m_current;
    }
    bool has(Dtype item) const
    {
        check("has()");
        return m_list->has(item);
    }
    Dtype headitem() const
    {
        check("headitem()");
        // On an empty list the error comes from the list, so its text begins with DL_List, not
        // DL_Iter.
        return m_list->headitem();
    }
    Dtype tailitem() const
    {
        check("tailitem()");
        return m_list->tailitem();
    }

    // Inserting frees no node, so it is allowed with several iterators attached and their cursors
    // stay valid.
    void insbegin(Dtype item)
    {
        check("insbegin()");
        m_list->link_after(m_list->m_root, item);
    }
    void insend(Dtype item)
    {
        check("insend()");
        m_list->link_after(m_list->m_root->prev, item);
    }
    // Inserts before the cursor; the cursor stays on its item.
    void insbefore(Dtype item)
    {
        check("insbefore()");
        // At the root this appends at the tail, while insafter there inserts at the head.
        m_list->link_after(m_current->prev, item);
    }
    void insafter(Dtype item)
    {
        check("insafter()");
        m_list->link_after(m_current, item);
    }
    // Removes the item at the cursor; the cursor moves to the next one.
    void remove()
    {
        check("remove()");
        // Another iterator's cursor might stand on the node about to be freed.
        if (m_list->m_iterlevel > 1) DlListError(true, ITER_GT_1, "remove()");
        if (m_current == m_list->m_root) DlListError(true, ITER_HITROOT, "remove()");
        DL_Node<Dtype>* n = m_current;
        // Moved before the node is freed. With A, B, C and the cursor on B, it ends on C, so a
        // loop that removes must not call next() as well.
        m_current = n->next;
        m_list->unlink(n);
    }
    void removehead()
    {
        check("removehead()");
        if (m_list->m_iterlevel > 1) DlListError(true, ITER_GT_1, "removehead()");
        if (m_list->empty()) DlListError(true, EMPTY, "removehead()");
        if (m_current == m_list->m_root->next) m_current = m_current->next;
        m_list->unlink(m_list->m_root->next);
    }
    void removetail()
    {
        check("removetail()");
        if (m_list->m_iterlevel > 1) DlListError(true, ITER_GT_1, "removetail()");
        if (m_list->empty()) DlListError(true, EMPTY, "removetail()");
        // The node behind the tail is the root, so the cursor moves on as it does in remove().
        if (m_current == m_list->m_root->prev) m_current = m_list->m_root;
        m_list->unlink(m_list->m_root->prev);
    }
    void remove_all(bool deleteitems = false)
    {
        check("remove_all()");
        if (m_list->m_iterlevel > 1) DlListError(true, ITER_GT_1, "remove_all()");
        m_list->unlink_all(deleteitems);
        m_current = m_list->m_root;
    }
    void takeover(DL_List<Dtype>* other)
    {
        check("takeover()");
        if (other == m_list) DlListError(true, SAME_LIST, "takeover()");
        // Cursors of the other list would end up on nodes that now belong to this one.
        if (other->m_iterlevel > 0) DlListError(true, AC_ITER_LIST_OTHER, "takeover()");
        m_list->splice_all(other);
    }
    void takeover(DL_Iter* other)
    {
        check("takeover()");
        if (!other->m_list) DlListError(true, NO_LIST_OTHER, "takeover()");
        if (other->m_list == m_list) DlListError(true, SAME_LIST, "takeover()");
        if (other->m_list->m_iterlevel > 1) DlListError(true, ITER_GT_1, "takeover()");
        m_list->splice_all(other->m_list);
        // The one iterator allowed on the other list is sent to its root, since its node has moved
        // here or been freed.
        other->m_current = other->m_list->m_root;
    }
    void mergesort(DL_Compare<Dtype> cmp)
    {
        check("mergesort()");
        if (m_list->m_iterlevel > 1) DlListError(true, ITER_GT_1, "mergesort()");
        m_list->sort_nodes(cmp);
        m_current = m_list->m_root;
    }
    // Stable insertion sort for lists that are almost in order: the same
    // order as mergesort at a cost of one pass plus the moves.
    void insertionsort(DL_Compare<Dtype> cmp)
    {
        check("insertionsort()");
        if (m_list->m_iterlevel > 1) DlListError(true, ITER_GT_1, "insertionsort()");
        DL_Node<Dtype>* root = m_list->m_root;
        // n marks a position: only items move between nodes, so n->next stays right. Everything
        // before n is already in order.
        for (DL_Node<Dtype>* n = root->next; n != root; n = n->next) {
            Dtype d = n->item;
            DL_Node<Dtype>* p = n;
            // Stops at the first item that is not to come after d, so equal items keep their
            // order. With cmp returning a - b, 3, 1, 2 shifts only the 1 and gives 3, 2, 1.
            while (p->prev != root && cmp(p->prev->item, d) < 0) {
                p->item = p->prev->item;
                p = p->prev;
            }
            p->item = d;
        }
        m_current = root;
    }
    // Bubble sort in both directions; calls swapaction for every pair it
    // swaps (first the item that moves down, then the one that moves up).
    // Returns the number of swaps.
    template <class Action> int cocktailsort(DL_Compare<Dtype> cmp, Action swapaction)
    {
        check("cocktailsort()");
        if (m_list->m_iterlevel > 1) DlListError(true, ITER_GT_1, "cocktailsort()");
        int swaps = 0;
        DL_Node<Dtype>* root = m_list->m_root;
        // Returns before the cursor is touched; after a real sort it stands at the root.
        if (m_list->m_nbitems < 2) return 0;
        DL_Node<Dtype>* lo = root->next;
        DL_Node<Dtype>* hi = root->prev;
        bool swapped = true;
        while (swapped && lo != hi) {
            swapped = false;
            DL_Node<Dtype>* lastswap = nullptr;
            for (DL_Node<Dtype>* n = lo; n != hi; n = n->next) {
                if (cmp(n->item, n->next->item) < 0) {
                    // Called while both nodes still hold their old items; it must not remove
                    // nodes, as the loop goes on from n.
                    swapaction(n->item, n->next->item);
                    std::swap(n->item, n->next->item);
                    ++swaps;
                    swapped = true;
                    lastswap = n;
                }
            }
            if (!swapped) break;
            // No swap happened behind lastswap, so the items after it are final and the next pass
            // starts there.
            hi = lastswap;
            if (lo == hi) break;
            swapped = false;
            DL_Node<Dtype>* firstswap = nullptr;
            for (DL_Node<Dtype>* n = hi; n != lo; n = n->prev) {
                if (cmp(n->prev->item, n->item) < 0) {
                    swapaction(n->prev->item, n->item);
                    std::swap(n->prev->item, n->item);
                    ++swaps;
                    swapped = true;
                    firstswap = n;
                }
            }
            if (!swapped) break;
            // Items before firstswap are final. With cmp returning a - b, 1, 2, 3 becomes 2, 3, 1
            // going down and 3, 2, 1 coming back; lo then meets hi after 3 swaps.
            lo = firstswap;
        }
        m_current = root;
        return swaps;
    }

private:
    void check(const char* op) const
    {
        if (!m_list) DlListError(true, NO_LIST, op);
    }

    DL_List<Dtype>* m_list = nullptr;
    // Null while detached, otherwise a node of m_list or its root.
    DL_Node<Dtype>* m_current = nullptr;
};
