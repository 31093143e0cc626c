// The symbol's side of undo and redo: replaying one recorded change on the
// objects list and reporting its inverse to the other list.

#include "core/document/Q5Symbol.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/VorObject.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kReplaySpare = 1000;
// A write that only marked a record selected.
constexpr uint64_t kMarkOnly = UINT64_MAX;

} // namespace

// The objects list while a step is replayed: its records as pieces in list
// order, each either a run of whole records in the objects buffer or one
// record copy held by the undo list being replayed (popped, so no push
// disturbs it until the step ends). The pieces are the nodes of a tree
// balanced by random priorities and keyed by word position, so that every
// record the step adds, removes or replaces at an offset costs a few splits
// and joins, not a move of the list behind it.
//
// Records that go in at the end of the list (a script's output, a merge's
// result) are copied at once into the buffer behind everything the step has
// written there, where they form the tail: one run outside the tree that
// grows with each of them, so that a step of a million appended records
// costs a million copies and no piece for each. Meanwhile the list shows
// the records it had and those appended, each whole, so that it can be
// walked whatever happens during the step. The tail joins the tree as a
// run when the step works anywhere else. Runs therefore lie in the buffer
// in list order, and Finish writes the list once: runs that move down in
// list order, runs that move up in reverse order (no run lands on one not
// yet moved), the copies last.
class TQ5ReplayStep {
public:
    using TGrow = std::function<bool(uint64_t words, uint64_t reserve)>;

    TQ5ReplayStep(TVorObjectList& objects, TGrow grow)
        : objects_(objects),
          grow_(std::move(grow)),
          base_(objects.data),
          used_(objects.data ? objects.used : 0),
          count_(objects.data ? objects.count : 0),
          foundCount_(count_),
          end_(used_)
    {
        nodes_.push_back(TPiece{});
        if (used_ && Room())
            root_ = Make(0, used_, nullptr);
        else if (used_)
            failed_ = true;
    }

    ~TQ5ReplayStep()
    {
        if (!finished_)
            GiveUp();
    }

    TQ5ReplayStep(const TQ5ReplayStep&) = delete;
    TQ5ReplayStep& operator=(const TQ5ReplayStep&) = delete;

    // Room for the nodes one change makes (a cut on either side of a record,
    // its copy and the tail joining the tree), taken before the change so
    // that none is left half done; false when memory is short, and for the
    // rest of the step.
    bool Room()
    {
        if (failed_)
            return false;
        if (nodes_.size() + 4 <= nodes_.capacity())
            return true;
        try {
            const size_t capacity = std::max(nodes_.size() + 4, nodes_.capacity() * 2);
            nodes_.reserve(capacity);
            free_.reserve(capacity);
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
        return !failed_;
    }

    // Whether the step met a shortage: it writes nothing then.
    bool Short() const { return failed_; }

    // A write where `record` lies (in the buffer or a popped copy), made
    // next: the words it had lie at `from` in the inverse list, or only
    // its selection changes (kMarkOnly). False, for the rest of the step,
    // when memory for the note is short.
    bool NoteWrite(uint64_t* record, uint64_t from)
    {
        if (failed_)
            return false;
        const bool inBuffer = objects_.data && record >= objects_.data && record < objects_.data + objects_.capacity;
        // A mark in the buffer is given back with the whole selection.
        if (from == kMarkOnly && (inBuffer || reinterpret_cast<const TVorObject*>(record)->IsSelected()))
            return true;
        try {
            writes_.push_back({inBuffer ? nullptr : record, inBuffer ? static_cast<uint64_t>(record - objects_.data) : 0,
                               from});
        } catch (const std::bad_alloc&) {
            failed_ = true;
        }
        return !failed_;
    }

    // The noted writes given back, the newest first, from the old words
    // the inverse list holds.
    void TakeBackWrites(const TQ5UndoList& inverse)
    {
        for (auto w = writes_.rbegin(); w != writes_.rend(); ++w) {
            uint64_t* at = w->copy ? w->copy : objects_.data + w->at;
            if (w->from == kMarkOnly) {
                reinterpret_cast<TVorObject*>(at)->Deselect();
                continue;
            }
            const uint64_t* old = inverse.Data + w->from;
            std::memcpy(at, old, static_cast<size_t>(reinterpret_cast<const TVorObject*>(old)->Length()) * 8);
        }
        writes_.clear();
    }

    // Room for a record of `length` words to go in at `offset`: in the
    // buffer for the tail when that is the end, else in the tree.
    bool RoomFor(uint64_t offset, uint64_t length)
    {
        if (offset != Words())
            return Room();
        if (failed_)
            return false;
        // One word more for the end marker.
        const uint64_t need = end_ + length + 1;
        if (objects_.data && need <= objects_.capacity)
            return true;
        // Grown by half what the step holds, so that appending stays linear.
        if (!grow_(need - (objects_.data ? objects_.used : 0), std::max<uint64_t>(kReplaySpare, end_ / 2))) {
            failed_ = true;
            return false;
        }
        base_ = objects_.data;
        return true;
    }

    uint64_t Words() const { return nodes_[root_].sum + tail_; }

    // The record that begins at `offset` now (its words and length), or
    // null when none does.
    uint64_t* RecordAt(uint64_t offset, uint64_t& length) const
    {
        const uint64_t tree = nodes_[root_].sum;
        if (offset >= tree)
            return RunRecord(end_ - tail_, tail_, offset - tree, length);
        uint32_t t = root_;
        while (t) {
            const TPiece& p = nodes_[t];
            const uint64_t left = nodes_[p.left].sum;
            if (offset < left) {
                t = p.left;
            } else if (offset - left < p.length) {
                const uint64_t at = offset - left;
                if (p.isCopy) {
                    length = p.length;
                    return at == 0 ? p.words : nullptr;
                }
                return RunRecord(p.start, p.length, at, length);
            } else {
                offset -= left + p.length;
                t = p.right;
            }
        }
        return nullptr;
    }

    // Whether a record may be put at `offset`: at a record's start or at
    // the end.
    bool CanInsertAt(uint64_t offset) const
    {
        if (offset == Words())
            return true;
        uint64_t length = 0;
        return RecordAt(offset, length) != nullptr;
    }

    // The record at `offset` (checked by RecordAt) gives way to `copy`, or
    // goes when `copy` is null.
    void Replace(uint64_t offset, uint64_t length, const TVorObject* copy)
    {
        CloseTail();
        uint32_t before = 0, rest = 0, record = 0, behind = 0;
        Split(root_, offset, before, rest);
        Split(rest, length, record, behind);
        free_.push_back(record);
        if (copy)
            before = Join(before, MakeCopy(copy));
        else
            --count_;
        root_ = Join(before, behind);
    }

    // `copy` goes in at `offset` (checked by CanInsertAt, room made by
    // RoomFor).
    void Insert(uint64_t offset, const TVorObject* copy)
    {
        if (offset == Words()) {
            const uint64_t length = copy->Length();
            std::memcpy(base_ + end_, copy->Words(), static_cast<size_t>(length) * 8);
            end_ += length;
            tail_ += length;
            ++count_;
            objects_.used = end_;
            ++objects_.count;
            objects_.AddZero();
            return;
        }
        CloseTail();
        uint32_t before = 0, behind = 0;
        Split(root_, offset, before, behind);
        root_ = Join(Join(before, MakeCopy(copy)), behind);
        ++count_;
    }

    // Writes the pieces into the symbol's list, grown when the result needs
    // more room; false (no record moved) when it cannot grow.
    bool Finish(TQ5Symbol* symbol)
    {
        if (failed_)
            return false;
        TVorObjectList& objects = objects_;
        const uint64_t total = Words();
        if (!objects.data && total == 0) {
            finished_ = true;
            return true;
        }
        if ((!objects.data || total >= objects.capacity) &&
            !grow_(total + 1 - (objects.data ? objects.used : 0), kReplaySpare)) {
            failed_ = true;
            return false;
        }
        base_ = objects.data;
        struct TPlaced {
            uint64_t at;
            uint32_t piece;
        };
        std::vector<TPlaced> placed;
        std::vector<uint32_t> path;
        try {
            placed.reserve(nodes_.size() - free_.size());
            path.reserve(64);
        } catch (const std::bad_alloc&) {
            failed_ = true;
            return false;
        }
        uint64_t at = 0;
        for (uint32_t t = root_; t || !path.empty();) {
            if (t) {
                path.push_back(t);
                t = nodes_[t].left;
                continue;
            }
            t = path.back();
            path.pop_back();
            placed.push_back({at, t});
            at += nodes_[t].length;
            t = nodes_[t].right;
        }
        uint64_t* data = objects.data;
        TQ5SymbolExtra* extra = symbol->MadeExtra();
        const uint64_t* single = extra && extra->SingleSelected ? extra->SingleSelected->Words() : nullptr;
        const uint64_t singleAt = single ? static_cast<uint64_t>(single - data) : 0;
        TVorObject* singleNow = nullptr;
        // The tail is the last run in list order and in the buffer.
        const uint64_t tailFrom = end_ - tail_;
        for (const TPlaced& p : placed) {
            const TPiece& piece = nodes_[p.piece];
            if (piece.isCopy)
                continue;
            if (p.at <= piece.start)
                Move(data, p.at, piece.start, piece.length);
            if (single && singleAt >= piece.start && singleAt - piece.start < piece.length)
                singleNow = reinterpret_cast<TVorObject*>(data + p.at + (singleAt - piece.start));
        }
        // Down, after the runs before it; up, before them.
        Move(data, at, tailFrom, tail_);
        for (auto p = placed.rbegin(); p != placed.rend(); ++p) {
            const TPiece& piece = nodes_[p->piece];
            if (!piece.isCopy && p->at > piece.start)
                Move(data, p->at, piece.start, piece.length);
        }
        for (const TPlaced& p : placed) {
            const TPiece& piece = nodes_[p.piece];
            if (piece.isCopy)
                std::memcpy(data + p.at, piece.words, static_cast<size_t>(piece.length) * 8);
        }
        objects.used = total;
        objects.count = count_;
        objects.AddZero();
        if (single)
            extra->SingleSelected = singleNow;
        finished_ = true;
        symbol->RecordsChanged();
        return true;
    }

private:
    struct TPiece {
        uint64_t sum = 0;
        uint64_t length = 0;
        union {
            uint64_t start = 0;
            uint64_t* words;
        };
        uint32_t left = 0, right = 0;
        uint32_t priority = 0;
        bool isCopy = false;
    };

    // A write where a record lies: in a popped copy, else at `at` in the
    // buffer (which may move as it grows).
    struct TWrite {
        uint64_t* copy;
        uint64_t at;
        uint64_t from;
    };

    // The record at `at` words into the run of `length` words from `start`
    // in the buffer, when one begins there and ends within the run.
    uint64_t* RunRecord(uint64_t start, uint64_t length, uint64_t at, uint64_t& recordLength) const
    {
        if (at >= length)
            return nullptr;
        uint64_t* words = base_ + start + at;
        recordLength = reinterpret_cast<const TVorObject*>(words)->Length();
        return recordLength && recordLength <= length - at ? words : nullptr;
    }

    // The tail becomes a run of the tree, so that the step can work inside
    // or before it (room made by Room).
    void CloseTail()
    {
        if (!tail_)
            return;
        root_ = Join(root_, Make(end_ - tail_, tail_, nullptr));
        tail_ = 0;
    }

    // The list as the step found it, without the records appended.
    void GiveUp()
    {
        if (end_ == used_ || !objects_.data)
            return;
        objects_.used = used_;
        objects_.count = foundCount_;
        objects_.AddZero();
    }

    static void Move(uint64_t* data, uint64_t to, uint64_t from, uint64_t words)
    {
        if (to != from && words)
            std::memmove(data + to, data + from, static_cast<size_t>(words) * 8);
    }

    uint32_t Random()
    {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 7;
        seed_ ^= seed_ << 17;
        return static_cast<uint32_t>(seed_ >> 32);
    }

    uint32_t Make(uint64_t start, uint64_t length, uint64_t* words)
    {
        uint32_t t;
        if (!free_.empty()) {
            t = free_.back();
            free_.pop_back();
        } else {
            t = static_cast<uint32_t>(nodes_.size());
            nodes_.emplace_back();
        }
        TPiece& p = nodes_[t];
        p = TPiece{};
        p.sum = p.length = length;
        if (words) {
            p.words = words;
            p.isCopy = true;
        } else {
            p.start = start;
        }
        p.priority = Random();
        return t;
    }

    // A popped copy is the list's own memory: a selection replayed onto the
    // record it stands for marks the copy.
    uint32_t MakeCopy(const TVorObject* copy)
    {
        return Make(0, copy->Length(), const_cast<uint64_t*>(copy->Words()));
    }

    void Update(uint32_t t)
    {
        TPiece& p = nodes_[t];
        p.sum = p.length + nodes_[p.left].sum + nodes_[p.right].sum;
    }

    // `before` takes the first `offset` words of tree t, `behind` the rest.
    // A cut inside a run splits it; callers never cut inside a copy.
    void Split(uint32_t t, uint64_t offset, uint32_t& before, uint32_t& behind)
    {
        uint32_t cut = 0;
        SplitAbove(t, offset, before, behind, cut);
        // The second part of a run that was cut is a node of its own, with
        // a priority of its own: joined in down there it could sit above
        // nodes of higher priority, and the tree would lose its balance.
        if (cut)
            behind = Join(cut, behind);
    }

    void SplitAbove(uint32_t t, uint64_t offset, uint32_t& before, uint32_t& behind, uint32_t& cut)
    {
        if (!t) {
            before = behind = 0;
            return;
        }
        const uint64_t left = nodes_[nodes_[t].left].sum;
        const uint64_t length = nodes_[t].length;
        // Cutting a run makes a node, which may move the nodes: no reference
        // into them is held across the calls.
        if (offset <= left) {
            uint32_t rest = 0;
            SplitAbove(nodes_[t].left, offset, before, rest, cut);
            nodes_[t].left = rest;
            Update(t);
            behind = t;
        } else if (offset >= left + length) {
            uint32_t rest = 0;
            SplitAbove(nodes_[t].right, offset - left - length, rest, behind, cut);
            nodes_[t].right = rest;
            Update(t);
            before = t;
        } else {
            const uint64_t at = offset - left;
            cut = Make(nodes_[t].start + at, length - at, nullptr);
            behind = nodes_[t].right;
            nodes_[t].length = at;
            nodes_[t].right = 0;
            Update(t);
            before = t;
        }
    }

    uint32_t Join(uint32_t a, uint32_t b)
    {
        if (!a || !b)
            return a ? a : b;
        if (nodes_[a].priority >= nodes_[b].priority) {
            nodes_[a].right = Join(nodes_[a].right, b);
            Update(a);
            return a;
        }
        nodes_[b].left = Join(a, nodes_[b].left);
        Update(b);
        return b;
    }

    TVorObjectList& objects_;
    TGrow grow_;
    uint64_t* base_;
    // The list as the step found it.
    uint64_t used_;
    uint64_t count_;
    uint64_t foundCount_;
    // The end of what the step wrote in the buffer, and the words of the
    // tail that end there.
    uint64_t end_;
    uint64_t tail_ = 0;
    std::vector<TPiece> nodes_;
    std::vector<uint32_t> free_;
    std::vector<TWrite> writes_;
    uint32_t root_ = 0;
    bool failed_ = false;
    bool finished_ = false;
    uint64_t seed_ = 0x9E3779B97F4A7C15ull;
};

TQ5UndoList* TQ5Symbol::InverseList() const
{
    return Redoing ? UndoList.Get() : RedoList().Get();
}

void TQ5Symbol::OnUndoPush()
{
    DefinitionChanged = 1;
    if (Layout)
        Layout->BackupPending = true;
}

void TQ5Symbol::UndoHistoryLost(TQ5UndoList* failed)
{
    // Undo and Redo take their step back whole and keep the history.
    if (ReplayGuarded) {
        if (failed)
            ReplayShort = 1;
        return;
    }
    if (failed) {
        failed->Clear();
        failed->Suspend();
    }
    for (TQ5UndoList* list : {UndoList.Get(), RedoList().Get()})
        if (list != failed && !list->IsReplaying())
            list->Clear();
    // Nothing shows these changes any more: closing must still ask to save.
    if (Layout)
        Layout->Changed = true;
    ShowQ6Error("Not enough memory for the undo history of symbol '" + Name +
                "'.\nThe undo history of this symbol has been cleared.");
}

bool TQ5Symbol::MayReplay(const TQ5UndoList* list)
{
    if (!Layout || !list)
        return true;
    // Each symbol keeps its own lists: the others may have changed since
    // this step was recorded, so what it brings back passes the gate as a
    // new placement does. A symbol placed here already adds no link; an
    // index without a symbol comes back as an empty one, a level more.
    // A list without a placement's copy brings back no link; where the
    // range also holds everywhere, nothing of it needs a look.
    const bool placements = list->MayHoldPlacements();
    std::vector<const TQ5Symbol*> placed;
    bool standIn = false;
    for (const int32_t index : placements ? list->StepPlacements() : std::vector<int32_t>{}) {
        if (FindSubsymbol(index))
            continue;
        if (const TQ5Symbol* s = Layout->FindSymbol(index))
            placed.push_back(s);
        else
            standIn = true;
    }
    if ((!placed.empty() && !ShowStoreCause(Layout->AdmitPlacements(this, placed))) ||
        (standIn && !ShowStoreCause(Layout->AdmitPlacements(this, {}, 1))))
        return false;
    // What comes back answers for every placement of this symbol, as an
    // edit does. A step brings back a million records: where the whole
    // range stays within it under every placement (a symbol nobody places),
    // each of them does, and only the placements among them are asked, for
    // what they put down with their children as these are now.
    const double everywhere[4] = {-kCoordinateLimit, -kCoordinateLimit, kCoordinateLimit,
                                  kCoordinateLimit};
    const bool anywhere = Layout->FitsWherePlaced(this, everywhere);
    if (anywhere && !placements)
        return true;
    bool fits = true;
    list->ForEachStepCopy([&](const TVorObject* copy) {
        if (fits && (!anywhere || copy->Kind() == okSymbol || copy->Kind() == okArray))
            fits = FitsWherePlaced(copy).Stored();
    });
    return AcceptFit(fits ? TFieldFit::Holds : TFieldFit::BeyondRange, TFitSubject::Replayed);
}

namespace {

// Memory's words for an Undo or Redo that changed nothing.
void SayReplayShort(const std::string& name, bool redo)
{
    const char* what = redo ? "redo" : "undo";
    try {
        ShowQ6Error(std::string("Not enough memory to ") + what + " the last step of symbol '" + name +
                    "'.\nNothing was changed.");
    } catch (const std::bad_alloc&) {
        ShowQ6Error(redo ? u"Not enough memory to redo.\nNothing was changed."
                         : u"Not enough memory to undo.\nNothing was changed.");
    }
}

} // namespace

bool TQ5Symbol::Undo()
{
    return ReplayWhole(false);
}

bool TQ5Symbol::Redo()
{
    return ReplayWhole(true);
}

bool TQ5Symbol::ReplayWhole(bool redo)
{
    TQ5UndoList* list = nullptr;
    TQ5UndoList* inverse = nullptr;
    try {
        if (!MayReplay(redo ? RedoList().Made() : UndoList.Made()))
            return false;
        list = redo ? RedoList().Get() : UndoList.Get();
        inverse = redo ? UndoList.Get() : RedoList().Get();
    } catch (const std::bad_alloc&) {
        SayReplayShort(Name, redo);
        return false;
    }
    if (!redo)
        inverse->SetRecording(true);
    // Where everything stood, for a step that finds no room.
    const TQ5UndoList::TMark listMark = list->Mark();
    const TQ5UndoList::TMark inverseMark = inverse->Mark();
    const TVorObject* single = CExtra().SingleSelected;
    const uint64_t singleAt = single && objects_.data ? objects_.Offset(single) : UINT64_MAX;
    Redoing = redo ? 1 : 0;
    ReplayGuarded = 1;
    ReplayShort = 0;
    if (redo)
        inverse->NewOperationRedo();
    else
        inverse->NewOperation();
    MarkSelectionForUndo(inverse);
    const bool marked = !ReplayShort;
    const bool steps = list->GetCanUndo();
    bool replayed = false;
    try {
        replayed = marked && steps && list->Undo();
    } catch (const std::bad_alloc&) {
        // Before the replay began (the list's own catch holds the rest).
        ReplayShort = 1;
    }
    ReplayGuarded = 0;
    Redoing = 0;
    if (replayed) {
        ShowStoreCause(UpdateSubsymbolList());
        for (uint32_t i = 0; i < NumSubsymbols; ++i)
            ResolveChild(Subsymbols[i]);
        return true;
    }
    // The records are as they were (EndReplay gave back those written
    // where they lay); the selection the replay cleared comes back from
    // the marks just pushed, which hold it.
    if (marked) {
        DeSelectAll();
        inverse->ForEachMarkAbove(inverseMark.top, [this](uint64_t offset) {
            if (objects_.data && offset < objects_.used)
                objects_.Object(offset)->Select();
        });
        if (singleAt < objects_.used)
            Extra().SingleSelected = objects_.Object(singleAt);
        // The status line is only a view of the selection, which stands.
        try {
            EvaluateSelection();
        } catch (const std::bad_alloc&) {
        }
    }
    inverse->Restore(inverseMark);
    list->Restore(listMark);
    if (!ReplayShort) {
        // No step to replay (its history went earlier, which was said
        // then): nothing was carried out.
        if (marked && !steps)
            return false;
        UndoHistoryLost(nullptr);
        return false;
    }
    ReplayShort = 0;
    SayReplayShort(Name, redo);
    return false;
}

void TQ5Symbol::BeginReplay()
{
    // Without memory for it each record is replayed as a step of its own,
    // outside Undo and Redo (which then change nothing).
    try {
        TQ5SymbolExtra& extra = Extra();
        delete extra.Replay;
        extra.Replay = nullptr;
        extra.Replay =
            new TQ5ReplayStep(objects_, [this](uint64_t words, uint64_t reserve) { return GrowObjects(words, reserve); });
    } catch (const std::bad_alloc&) {
        if (ReplayGuarded)
            ReplayShort = 1;
    }
}

bool TQ5Symbol::EndReplay(bool keep)
{
    TQ5SymbolExtra* extra = MadeExtra();
    if (!extra || !extra->Replay)
        return keep;
    std::unique_ptr<TQ5ReplayStep> step(extra->Replay);
    extra->Replay = nullptr;
    // Other edits may have shrunk the buffer since the records were removed.
    if (keep && step->Finish(this))
        return true;
    if (step->Short() && ReplayGuarded)
        ReplayShort = 1;
    step->TakeBackWrites(*InverseList());
    // Records that kept their size may have changed all the same.
    RecordsChanged();
    return false;
}

namespace {

// The step a replay function works on: the one begun, else one of its own
// that ends with the function.
class TReplayScope {
public:
    explicit TReplayScope(TQ5Symbol* symbol) : symbol_(symbol)
    {
        if (!symbol->CExtra().Replay) {
            symbol->BeginReplay();
            own_ = true;
        }
        // Looked up once: a step of a million records asks for it at each.
        step_ = symbol->CExtra().Replay;
    }
    // False when there is no memory for a step.
    explicit operator bool() const { return step_ != nullptr; }
    TQ5ReplayStep* operator->() const { return step_; }
    bool Done(bool ok) { return own_ ? symbol_->EndReplay() && ok : ok; }
    ~TReplayScope()
    {
        if (own_)
            symbol_->EndReplay();
    }

private:
    TQ5Symbol* symbol_;
    TQ5ReplayStep* step_ = nullptr;
    bool own_ = false;
};

} // namespace

bool TQ5Symbol::UndoAdd(uint64_t offset)
{
    TReplayScope step(this);
    if (!step)
        return false;
    uint64_t length = 0;
    const uint64_t* record = step->RecordAt(offset, length);
    if (!record || !step->Room())
        return step.Done(false);
    InverseList()->ObjectRemoved(offset, reinterpret_cast<const TVorObject*>(record));
    if (ReplayShort)
        return step.Done(false);
    step->Replace(offset, length, nullptr);
    return step.Done(true);
}

bool TQ5Symbol::UndoRemove(uint64_t offset, const TVorObject* copy)
{
    TReplayScope step(this);
    if (!step)
        return false;
    if (copy->Length() == 0 || !step->CanInsertAt(offset) || !step->RoomFor(offset, copy->Length()))
        return step.Done(false);
    InverseList()->ObjectAdded(offset);
    if (ReplayShort)
        return step.Done(false);
    step->Insert(offset, copy);
    if ((copy->Kind() == okSymbol || copy->Kind() == okArray) && Layout) {
        const int32_t index = copy->SymbolIndex();
        if (!Layout->FindSymbol(index)) {
            std::string name = "Empty symbol " + std::to_string(index);
            while (Layout->FindSymbol(name))
                name += "a";
            if (TQ5Symbol* symbol = Layout->AddSymbol(index, name)) {
                symbol->UndoList->SetRecording(true);
                symbol->RedoList()->SetRecording(true);
                ShowStoreCause(symbol->UpdateSubsymbolList());
                // A new definition that no undo list shows.
                Layout->Changed = true;
            }
        }
    }
    return step.Done(true);
}

bool TQ5Symbol::UndoChange(uint64_t offset, const TVorObject* copy)
{
    TReplayScope step(this);
    if (!step)
        return false;
    uint64_t length = 0;
    uint64_t* record = step->RecordAt(offset, length);
    if (!record)
        return step.Done(false);
    if (!copy) {
        // A selection marker.
        if (ReplayGuarded && !step->NoteWrite(record, kMarkOnly))
            return step.Done(false);
        reinterpret_cast<TVorObject*>(record)->Select();
        return step.Done(true);
    }
    if (copy->Length() == 0 || !step->Room())
        return step.Done(false);
    // Not ObjectChanged: its shortcut for a record added in the same step
    // holds only in the order of editing. The inverse list is replayed the
    // other way round, and the records between depend on this change's size.
    TQ5UndoList* inverse = InverseList();
    const bool kept = inverse->Push(uaObjectChanged, offset, reinterpret_cast<const TVorObject*>(record));
    if (ReplayShort)
        return step.Done(false);
    // A copy of the same size goes where the record is (which is the list
    // or a popped copy): the pieces stay as they are. In Undo and Redo the
    // old words the inverse list just took give it back when the step
    // cannot finish; without them it goes in as a piece.
    const bool inPlace = copy->Length() == length && (kept || !ReplayGuarded);
    if (inPlace && ReplayGuarded && !step->NoteWrite(record, inverse->Top - 1 - length))
        return step.Done(false);
    if (inPlace)
        std::memcpy(record, copy->Words(), static_cast<size_t>(length) * 8);
    else
        step->Replace(offset, length, copy);
    return step.Done(true);
}

bool TQ5Symbol::UndoRemoveMulti(uint64_t value, const uint64_t* trailer)
{
    const uint64_t records = value >> 32;
    const uint64_t words = value & 0xFFFFFFFFu;
    if (records == 0)
        return words == 0;
    TReplayScope step(this);
    if (!step)
        return false;
    // The removal records lie below the trailer, the highest offset first.
    // They are checked against the list before anything changes.
    std::vector<const uint64_t*> starts;
    try {
        starts.reserve(static_cast<size_t>(records));
    } catch (const std::bad_alloc&) {
        if (ReplayGuarded)
            ReplayShort = 1;
        return step.Done(false);
    }
    uint64_t total = 0;
    uint64_t boundary = step->Words() + words;
    const uint64_t* t = trailer;
    for (uint64_t i = 0; i < records; ++i) {
        const uint32_t size = static_cast<uint32_t>(*t & 0xFFFFFFFFu);
        if (static_cast<uint32_t>(*t >> 32) != uaObjectRemoved || size < 3)
            return step.Done(false);
        const uint64_t* start = t - size + 1;
        const uint64_t offset = start[0];
        const uint64_t length = reinterpret_cast<const TVorObject*>(start + 1)->Length();
        if (length != size - 2 || offset + length > boundary)
            return step.Done(false);
        boundary = offset;
        total += length;
        starts.push_back(start);
        t = start - 1;
    }
    if (total != words)
        return step.Done(false);
    // From the start towards the old end each copy goes in at its offset:
    // the records before it are then those that were before it.
    for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
        const auto* copy = reinterpret_cast<const TVorObject*>(*it + 1);
        if (!step->CanInsertAt((*it)[0]) || !step->RoomFor((*it)[0], copy->Length()))
            return step.Done(false);
        step->Insert((*it)[0], copy);
    }
    // Redo removes exactly the restored records, highest offset first. (A
    // walk over the selection would also catch records that an earlier
    // removal of the same step restored, and remove those twice.)
    if (!Redoing)
        for (auto it = starts.rbegin(); it != starts.rend(); ++it)
            RedoList()->ObjectAdded((*it)[0]);
    return step.Done(!ReplayShort);
}
