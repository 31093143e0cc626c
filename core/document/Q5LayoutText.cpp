// Two layout commands: inserting a text through the text dialog, and
// applying the engine's wire, arc-wire and ring defaults to existing objects.

#include "core/document/Q5Layout.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5ListRebuild.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorMatrix.h"
#include "foundation/KtLayer.h"
#include "foundation/LogFont.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

void TQ5Layout::InsertText()
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol)
        return;
    // The selection goes before the dialog asks, and the status line says
    // so; the frame runs on under the dialog, and only the text's addition
    // stops it.
    symbol->DeSelectAll();
    symbol->EvaluateSelection();

    TextobjSettings s;
    const char16_t arial[] = u"Arial";
    std::copy(std::begin(arial), std::end(arial), s.FontName);
    s.Height = Engine ? Engine->TextHeight : 0.0;
    s.Angle = Engine ? Engine->TextAngle : 0.0;
    s.LayerId = CurrentLayer ? CurrentLayer->Id : 0;
    s.Layers = Layers;
    // A refused value shows the dialog again with what was typed.
    do {
        if (!DoTextDlg(&s))
            return;
    } while (!TextStaysInRange(s));

    symbol->UndoList->NewOperation();
    TVorMatrix matrix;
    matrix.Scale(0, 0, s.ScaleX, s.ScaleY);
    matrix.Rotate(0, 0, s.Angle);
    matrix.dx += s.PositionX;
    matrix.dy += s.PositionY;

    LOGFONTW font = Engine ? Engine->TextFont : DefaultLogFont();
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), u'\0');
    for (size_t i = 0; i < 31 && s.FontName[i]; ++i)
        font.lfFaceName[i] = s.FontName[i];
    font.lfWeight = s.Bold ? 700 : 400;
    font.lfItalic = s.Italic ? 1 : 0;

    const std::u16string text = QString::fromStdString(s.Text).toStdU16String();
    // A text that could not be stored has said why.
    TVorObject* added = symbol->AddText(text.c_str(), s.WholeHeight(), &font, &matrix, 0, s.LayerId).Record();
    if (added)
        symbol->SelectAndDrawNewObject(added, View);
    else if (View)
        Viewer()->SetFullRepaint(true);
}

namespace {

struct WireDefaults {
    double width;
    int style;
    int segments;
};

// The ring or arc-shaped wire rebuilt with the defaults the settings flag,
// in TempMem, keeping the record's flags; null when nothing applies to it.
TVorObject* RebuiltRing(const TVorObject* record, const WireAndRingSettings& s, const WireDefaults& d)
{
    const auto* ring = static_cast<const TDpRing*>(record);
    double v[6];
    ring->GetData(v);
    auto* out = static_cast<TDpRing*>(TempMem.Pt_obj(9));
    if (!out)
        return nullptr;
    bool built;
    if (!ring->IsArcWire()) {
        if (!s.ApplyRingWidth && !s.ApplyRingSegments)
            return nullptr;
        built = out->Assign(v[0], v[1], v[2], v[3], s.ApplyRingWidth ? d.width : ring->GetWidth(),
                            s.ApplyRingSegments ? d.segments + 1 : ring->GetNumNodes(), ring->GetLayer());
    } else {
        if (!s.ApplyArcWireWidth && !s.ApplyArcWireEnd && !s.ApplyArcWireSegments)
            return nullptr;
        built = out->Assign(v[0], v[1], v[2], v[3], v[4], v[5], s.ApplyArcWireWidth ? d.width : ring->GetWidth(),
                            static_cast<unsigned>(s.ApplyArcWireEnd ? d.style : ring->GetStyle()),
                            ring->GetFlags(), s.ApplyArcWireSegments ? d.segments : ring->GetNumNodes(),
                            ring->GetLayer());
    }
    if (!built)
        return nullptr;
    out->SetFlags(static_cast<uint8_t>((record->Flags() & ~ofFine) | (out->Flags() & ofFine)));
    return out;
}

// The record with the defaults applied (a wire rebuilt in `copy`, in the
// form its points and new width need); null when nothing applies to it.
const TVorObject* WithDefaults(const TVorObject* record, const WireAndRingSettings& s, const WireDefaults& d,
                               std::vector<uint64_t>& copy)
{
    if (record->Kind() == okRing)
        return RebuiltRing(record, s, d);
    if (record->Kind() != okWire || (!s.ApplyWireWidth && !s.ApplyWireEnd))
        return nullptr;
    const auto* wire = static_cast<const TDpWire*>(record);
    const unsigned n = wire->GetNumPoints();
    std::vector<double> xy(2 * size_t{n});
    wire->GetData(xy.data(), n);
    copy.assign(TDpWire::MaxRecordLength(n) + 1, 0);
    auto* out = reinterpret_cast<TDpWire*>(copy.data());
    out->Assign(xy.data(), n, s.ApplyWireWidth ? d.width : wire->GetWidth(),
                s.ApplyWireEnd ? d.style : wire->GetStyle(), wire->GetLayer());
    out->SetFlags(static_cast<uint8_t>((record->Flags() & ~ofFine) | (out->Flags() & ofFine)));
    return out;
}

// The records of one symbol that take the defaults, each built once, before
// anything changes: their offsets in the list and what they become, back
// to back.
struct TDefaultsBuilt {
    std::vector<uint64_t> offsets;
    std::vector<uint64_t> made;
    // What `made` holds, as built.
    vorrec::TBuilt records;
};

// Builds the records `next` walks to from `first` with the defaults, under
// the caller's watch; stops at the first beyond the range.
template <class TNext>
TDefaultsBuilt BuildDefaults(const TQ5Symbol* symbol, TVorObject* first, TNext next, const WireAndRingSettings& s,
                             const WireDefaults& d, const vorrec::TFitWatch& watch)
{
    TDefaultsBuilt built;
    std::vector<uint64_t> copy;
    built.records = vorrec::Build([&]() -> const TVorObject* {
        for (TVorObject* r = first; r && watch.Fit() != TFieldFit::BeyondRange; r = next(r))
            if (const TVorObject* result = WithDefaults(r, s, d, copy)) {
                ++FieldCheckRecords;
                built.offsets.push_back(symbol->Records().Offset(r));
                built.made.insert(built.made.end(), result->Words(), result->Words() + result->Length());
            }
        return built.made.empty() ? nullptr : reinterpret_cast<const TVorObject*>(built.made.data());
    });
    return built;
}

// Gives the records built for the symbol to its rebuild, each change
// recorded for undo when `undo` says so.
void FeedDefaults(TQ5ListRebuild& rebuild, const TDefaultsBuilt& built, bool undo)
{
    size_t at = 0;
    for (const uint64_t off : built.offsets) {
        const vorrec::TBuilt result = built.records.At(at);
        at += result.Record()->Length();
        rebuild.Change(off, result, undo);
    }
}

} // namespace

bool TQ5Layout::ApplyWireSettings(WireAndRingSettings s)
{
    StopThreads();
    const WireDefaults d{Engine ? Engine->WireThickness : s.WireWidth, Engine ? Engine->WireStyle : s.EndStyle,
                         Engine ? Engine->RingNumSegments : s.NumSegments};
    bool changed = false;
    const auto selected = [](TVorObject* r) { return r->NextSelectedObject(); };
    const auto every = [](TVorObject* r) { return r->NextFullObject(); };

    if (s.SelectionOnly) {
        TQ5Symbol* symbol = GetActiveSymbol();
        if (!symbol || !symbol->HasSelection())
            return true;
        vorrec::TFitWatch watch;
        TDefaultsBuilt built;
        try {
            built = BuildDefaults(symbol, symbol->GetFirstSelectedObject(), selected, s, d, watch);
        } catch (const std::bad_alloc&) {
            return ShowStoreCause(TStored::NoMemory());
        }
        if (!AcceptFit(watch.Fit(), TFitSubject::Value))
            return false;
        symbol->UndoList->NewOperation();
        // Nothing is written before every record was let in: a refusal
        // takes back what was recorded, and the list is as it was.
        const TQ5UndoList::TMark mark = symbol->UndoList->Mark();
        TStored finished = TStored::NoMemory();
        try {
            TQ5ListRebuild rebuild(symbol);
            FeedDefaults(rebuild, built, true);
            finished = rebuild.Finish();
        } catch (const std::bad_alloc&) {
            // Nothing is written before Finish grows the list, its last step.
        }
        if (!finished.Stored()) {
            symbol->UndoList->TakeBack(mark);
            ShowStoreCause(finished);
            return false;
        }
        changed = !built.offsets.empty();
    } else {
        // Every symbol is built, and every record let in, before the first
        // changes.
        vorrec::TFitWatch watch;
        std::vector<TDefaultsBuilt> built;
        std::vector<std::unique_ptr<TQ5ListRebuild>> rebuilds;
        std::vector<TQ5Symbol*> rebuilt;
        try {
            for (TQ5Symbol* symbol = Symbols; symbol && watch.Fit() != TFieldFit::BeyondRange; symbol = symbol->Next)
                built.push_back(BuildDefaults(symbol, symbol->GetObjectList(), every, s, d, watch));
            if (!AcceptFit(watch.Fit(), TFitSubject::Value))
                return false;
            size_t k = 0;
            for (TQ5Symbol* symbol = Symbols; symbol; symbol = symbol->Next, ++k) {
                if (built[k].offsets.empty())
                    continue;
                rebuilds.push_back(std::make_unique<TQ5ListRebuild>(symbol));
                rebuilt.push_back(symbol);
                FeedDefaults(*rebuilds.back(), built[k], false);
                if (const TStored refused = rebuilds.back()->Refusal(); !refused.Stored())
                    return ShowStoreCause(refused);
            }
        } catch (const std::bad_alloc&) {
            return ShowStoreCause(TStored::NoMemory());
        }
        // The room of every list is had before the first is written: a
        // later one short of memory leaves the earlier ones as they were.
        for (const auto& rebuild : rebuilds)
            if (const TStored reserved = rebuild->Reserve(); !reserved.Stored())
                return ShowStoreCause(reserved);
        // Nothing of this pass can be undone. A symbol it wrote keeps no
        // history: its steps would put records back by offsets and copies
        // that no longer match the list.
        for (size_t k = 0; k < rebuilds.size(); ++k)
            if (ShowStoreCause(rebuilds[k]->Finish())) {
                changed = true;
                rebuilt[k]->UndoList.Clear();
                rebuilt[k]->RedoList().Clear();
            }
        // The document says it changed.
        if (changed)
            Changed = true;
    }
    // A new width can reach beyond the old bounds, the selection's too: its
    // summary (status line, selection marks) follows the records.
    if (changed) {
        for (TQ5Symbol* symbol = Symbols; symbol; symbol = symbol->Next)
            symbol->RecordsChanged();
        UpdateBounds();
        for (TQ5Symbol* symbol = Symbols; symbol; symbol = symbol->Next)
            if (symbol->HasSelection())
                symbol->EvaluateSelection();
    }
    if (View)
        Viewer()->SetFullRepaint(true);
    return true;
}
