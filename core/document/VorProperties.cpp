/*
 * Lets the user edit the one selected record in a dialog and puts the outcome into the symbol as
 * an undo step. TVorObject::PropertiesDialog passes control to the record's kind. Most kinds go
 * through EditObjectProperties, which checks the selection, has the kind fill its dialog and build
 * a replacement, and swaps that in. Arrays, bitmaps and texts do the same work in bodies of their
 * own. The order is kept throughout: dialog first, then StopThreads, then NewOperation, then the
 * change, so that cancelling leaves the records and the undo list as they were.
 */
#include "core/document/VorProperties.h"

#include "components/KtDialogEntries.h"
#include "components/KtUnattendedBoxes.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/geometry/VorTempMem.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpArray.h"
#include "core/objects/DpBitmap.h"
#include "core/objects/DpBox.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpComment.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpScript.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/DpTrapezoid.h"
#include "core/objects/DpWire.h"
#include "core/objects/KindShared.h"
#include "core/objects/RecordBuilders.h"
#include "core/objects/VorMatrix.h"

#include <QComboBox>
#include <QString>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace {

using vorkinds::Utf8;

// The whole view repaints: an edited record may have moved anywhere.
void RepaintView(TQ5Layout* layout)
{
    // A layout may have no viewer; then there is nothing to repaint.
    if (TQ5LayoutViewer* view = layout->Viewer())
        view->SetFullRepaint(true);
}

// What every dialog does after it changed or replaced a record of `symbol`.
void ShowEdited(TQ5Layout* layout, TQ5Symbol* symbol)
{
    // PropertiesSymbol compares SingleSelected by address, and a replacement may lie at a new one,
    // so the selection is evaluated again before anything else asks for it.
    symbol->EvaluateSelection();
    RepaintView(layout);
}

// Shows a kind's dialog until the record `build` makes of what was typed
// holds, or the dialog is cancelled (null). The kinds note what their
// fields cannot take as they build it; a refusal says so and brings the
// dialog back with what was typed.
template <class Settings, class Builder>
vorrec::TBuilt UntilHeld(bool (*dialog)(Settings*), Settings& s, Builder build)
{
    // `build` reads the same settings the dialog writes, so every round builds from what was typed
    // last.
    while (dialog(&s)) {
        const vorrec::TBuilt built = vorrec::Build(build);
        // A build that gives no record ends the loop without another round, and callers see the
        // same null record as after a cancel.
        if (!built.Record() || EditStaysInRange(built.Record(), built.Fit()))
            return built;
    }
    return {};
}

// The kinds whose own dialog builds the replacement record.
template <class Kind>
void EditWithOwnDialog(TQ5Layout* layout, Kind* record, int kind)
{
    // The template keeps the record's own type, so the call reaches the EditProperties of that
    // kind. The captured pointer is still good there, because the edit runs before anything is
    // replaced.
    EditObjectProperties(layout, record, kind, [record](TQ5Layer* layers) { return record->EditProperties(layers); });
}

} // namespace

TQ5Symbol* PropertiesSymbol(TQ5Layout* layout, const TVorObject* record, int kind)
{
    // The test of Engine also covers the comment and text dialogs, which read Engine->AuthorName
    // and Engine->TextFont without testing again.
    if (!layout || !record || !Engine)
        return nullptr;
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    // Only the selected record itself may be replaced: any other address
    // need not lie in this symbol at all.
    if (!symbol || symbol->NumSelected != 1 || symbol->CExtra().SingleSelected != record || record->Kind() != kind)
        return nullptr;
    return symbol;
}

void EditObjectProperties(TQ5Layout* layout, TVorObject* record, int kind,
                          const std::function<vorrec::TBuilt(TQ5Layer* layers)>& edit)
{
    TQ5Symbol* symbol = PropertiesSymbol(layout, record, kind);
    if (!symbol)
        return;
    // The edit only builds a replacement and leaves the symbol alone. Without a record the
    // function returns before a thread is stopped or an undo step opened.
    const vorrec::TBuilt replacement = edit(layout->Layers);
    if (!replacement.Record())
        return;
    // Replacing a record can move the others in the list, so the layout's threads are stopped
    // before the list is touched.
    layout->StopThreads();
    symbol->UndoList->NewOperation();
    if (const TStored replaced = symbol->ReplaceObjEx(record, replacement); !replaced.Stored()) {
        // The step was opened just above for this one replacement; after a refusal it would stay
        // behind as an undo step that undoes nothing.
        symbol->UndoList->DropEmptyOperation();
        ShowStoreCause(replaced);
        return;
    }
    ShowEdited(layout, symbol);
}

void TDpRect::PropertiesDialog(TQ5Layout* layout)
{
    // The kind passed here is checked against the record's own in PropertiesSymbol. The record may
    // have been replaced when the call returns, so nothing that uses `this` may follow it.
    EditWithOwnDialog(layout, this, okRect);
}

void TDpBox::PropertiesDialog(TQ5Layout* layout)
{
    EditWithOwnDialog(layout, this, okBox);
}

void TDpPoly::PropertiesDialog(TQ5Layout* layout)
{
    EditWithOwnDialog(layout, this, okPoly);
}

void TDpRPoly::PropertiesDialog(TQ5Layout* layout)
{
    EditWithOwnDialog(layout, this, okRPoly);
}

void TDpWire::PropertiesDialog(TQ5Layout* layout)
{
    EditWithOwnDialog(layout, this, okWire);
}

void TDpTrapezoid::PropertiesDialog(TQ5Layout* layout)
{
    EditWithOwnDialog(layout, this, okTrapezoid);
}

// ---------------------------------------------------------------- dialogs of the kinds

bool HasPropertiesDialog(int kind)
{
    // These are the same kinds that TVorObject::PropertiesDialog hands on; a kind added to one
    // switch has to be added to the other, or a dialog is offered that never opens.
    switch (kind) {
    case okRect: case okBox: case okRPoly: case okPoly: case okSymbol: case okArray: case okWire:
    case okTrapezoid: case okBitmap: case okCircle: case okArc: case okComment: case okRing: case okScript:
        return true;
    default:
        return false;
    }
}

// The kind stored in the record chooses the class to cast to. Each class named here must declare a
// PropertiesDialog of its own: without one, the call would find this method again and recurse
// without end.
void TVorObject::PropertiesDialog(TQ5Layout* layout)
{
    switch (Kind()) {
    case okRect: static_cast<TDpRect*>(this)->PropertiesDialog(layout); break;
    case okBox: static_cast<TDpBox*>(this)->PropertiesDialog(layout); break;
    case okRPoly: static_cast<TDpRPoly*>(this)->PropertiesDialog(layout); break;
    case okPoly: static_cast<TDpPoly*>(this)->PropertiesDialog(layout); break;
    case okSymbol: static_cast<TDpSymbol*>(this)->PropertiesDialog(layout); break;
    case okArray: static_cast<TDpArray*>(this)->PropertiesDialog(layout); break;
    case okWire: static_cast<TDpWire*>(this)->PropertiesDialog(layout); break;
    case okTrapezoid: static_cast<TDpTrapezoid*>(this)->PropertiesDialog(layout); break;
    case okBitmap: static_cast<TDpBitmap*>(this)->PropertiesDialog(layout); break;
    case okCircle: static_cast<TDpCircle*>(this)->PropertiesDialog(layout); break;
    case okArc: static_cast<TDpArc*>(this)->PropertiesDialog(layout); break;
    case okComment: static_cast<TDpComment*>(this)->PropertiesDialog(layout); break;
    case okRing: static_cast<TDpRing*>(this)->PropertiesDialog(layout); break;
    case okScript: static_cast<TDpScript*>(this)->PropertiesDialog(layout); break;
    default: break;
    }
}

vorrec::TBuilt TDpRect::EditProperties(TQ5Layer* layers) const
{
    double v[4];
    GetData(v);
    RectangleSettings s;
    // Rectangles and boxes share one dialog and one builder, TDpBox::FromRectangleSettings. A
    // rectangle enters with Mode 0 and no angle, a box with Mode 1 and its fifth value as the
    // angle.
    s.Mode = 0;
    s.X1 = v[0];
    s.Y1 = v[1];
    s.X2 = v[2];
    s.Y2 = v[3];
    s.Angle = 0;
    s.LayerId = GetLayer();
    s.Layers = layers;
    return UntilHeld(DoRectangleDlg, s, [&] { return TDpBox::FromRectangleSettings(this, s); });
}

vorrec::TBuilt TDpBox::EditProperties(TQ5Layer* layers) const
{
    double v[5];
    GetData(v);
    RectangleSettings s;
    s.Mode = 1;
    s.X1 = v[0];
    s.Y1 = v[1];
    s.X2 = v[2];
    s.Y2 = v[3];
    s.Angle = v[4];
    s.LayerId = GetLayer();
    s.Layers = layers;
    return UntilHeld(DoRectangleDlg, s, [&] { return FromRectangleSettings(this, s); });
}

vorrec::TBuilt TDpPoly::EditProperties(TQ5Layer* layers) const
{
    const unsigned n = GetNumPoints();
    PolygonSettings settings;
    settings.Count = static_cast<int32_t>(n);
    // Room for one point more than the record has: 4 points give 2 * 5 = 10 doubles. The array
    // belongs to this function, which frees it after the last round of the dialog.
    settings.Nodes = new double[2 * (size_t{n} + 1)];
    GetData(settings.Nodes, n);
    settings.LayerId = GetLayer();
    settings.Layers = layers;
    // The return type is spelled out because the lambda returns both nullptr and a TDpPoly*, from
    // which no single type could be deduced.
    const vorrec::TBuilt result = UntilHeld(DoPolygonDlg, settings, [&]() -> TVorObject* {
        // A negative count would turn into a huge one in the casts below; the null record ends the
        // edit without a change.
        if (settings.Count < 0)
            return nullptr;
        // The length follows settings.Count as the dialog left it, not the old `n`, since the
        // number of points may have been edited.
        auto* r = static_cast<TDpPoly*>(TempMem.Pt_obj(RecordLength(static_cast<unsigned>(settings.Count)), this));
        if (r) {
            r->Assign(settings.Nodes, static_cast<unsigned>(settings.Count), settings.LayerId);
            // Index Length() is one past the record's own words. The arc and comment builds clear
            // that word too, and the array build starts from a zeroed buffer with one word to
            // spare.
            r->Words()[r->Length()] = 0;
        }
        return r;
    });
    // Frees whatever Nodes points to by now, so a dialog that exchanges the array must leave one
    // made with new[] double.
    delete[] settings.Nodes;
    return result;
}

vorrec::TBuilt TDpRPoly::EditProperties(TQ5Layer* layers) const
{
    double v[4];
    GetData(v);
    RPolySettings s;
    s.CenterX = v[0];
    s.CenterY = v[1];
    s.VertexX = v[2];
    s.VertexY = v[3];
    s.Nodes = GetNumNodes();
    s.LayerId = GetLayer();
    s.Layers = layers;
    // The command makes no polygon of fewer than three corners.
    return UntilHeld(DoRPolyDlg, s, [&] {
        return BuildRPoly(this, s.CenterX, s.CenterY, s.VertexX, s.VertexY, std::max(s.Nodes, 3), s.LayerId);
    });
}

vorrec::TBuilt TDpWire::EditProperties(TQ5Layer* layers) const
{
    const unsigned n = GetNumPoints();
    WireSettings settings;
    settings.Count = static_cast<int32_t>(n);
    // Sized and owned as in TDpPoly::EditProperties: one spare point, freed below on every return
    // path.
    settings.Nodes = new double[2 * (size_t{n} + 1)];
    GetData(settings.Nodes, n);
    settings.Width = GetWidth();
    settings.EndStyle = GetStyle();
    settings.MakeDefault = false;
    settings.LayerId = GetLayer();
    settings.Layers = layers;
    const vorrec::TBuilt result = UntilHeld(DoWireDlg, settings, [&]() -> TVorObject* {
        if (settings.Count < 0)
            return nullptr;
        return BuildWire(this, settings.Nodes, static_cast<unsigned>(settings.Count), settings.Width,
                         settings.EndStyle, settings.LayerId);
    });
    // The width and end style become the defaults only with a wire that held; a cancelled dialog
    // leaves them alone even when MakeDefault was ticked. This happens before EditObjectProperties
    // stores the wire.
    if (result.Record() && settings.MakeDefault && Engine) {
        Engine->WireThickness = settings.Width;
        Engine->WireStyle = settings.EndStyle;
    }
    delete[] settings.Nodes;
    return result;
}

vorrec::TBuilt TDpTrapezoid::EditProperties(TQ5Layer* layers) const
{
    TrapezoidSettings s;
    GetData(s.Points);
    s.CompactType = GetCompactType();
    GetAB(s.A, s.B);
    s.LayerId = GetLayer();
    s.Layers = layers;
    // Only the points and the layer go into the new record. CompactType, A and B are handed to the
    // dialog, and a change to them counts only as far as the dialog carries it into Points.
    return UntilHeld(DoTrapezoidDlg, s, [&] { return BuildTrapezoid(this, s.Points, s.LayerId); });
}

vorrec::TBuilt TDpArc::EditProperties(TQ5Layer* layers) const
{
    double v[6];
    GetData(v);
    ArcSettings s;
    s.CenterX = v[0];
    s.CenterY = v[1];
    s.BeginX = v[2];
    s.BeginY = v[3];
    s.EndX = v[4];
    s.EndY = v[5];
    s.Clockwise = IsClockwise();
    s.ConstantRadius = IsConstantRadius();
    s.Segments = GetNumNodes();
    s.LayerId = GetLayer();
    s.Layers = layers;
    // As for the polygon, the null return beside a TDpArc* makes the explicit return type
    // necessary.
    return UntilHeld(DoArcDlg, s, [&]() -> TVorObject* {
        auto* a = static_cast<TDpArc*>(TempMem.Pt_obj(7, this));
        if (!a)
            return nullptr;
        // The whole count, kept within the record's limits.
        a->Assign(s.CenterX, s.CenterY, s.BeginX, s.BeginY, s.EndX, s.EndY, std::max(s.Segments, kMinNodes),
                  s.Clockwise, s.ConstantRadius, s.LayerId);
        a->Words()[a->Length()] = 0;
        return a;
    });
}

void TDpArc::PropertiesDialog(TQ5Layout* layout)
{
    EditWithOwnDialog(layout, this, okArc);
}

vorrec::TBuilt TDpCircle::EditProperties(TQ5Layer* layers) const
{
    double v[3];
    GetData(v);
    CircleSettings s;
    s.CenterX = v[0];
    s.CenterY = v[1];
    s.Radius = v[2];
    s.LayerId = GetLayer();
    s.Layers = layers;
    return UntilHeld(DoCircleDlg, s, [&] { return BuildCircle(this, s.CenterX, s.CenterY, s.Radius, s.LayerId); });
}

void TDpCircle::PropertiesDialog(TQ5Layout* layout)
{
    EditWithOwnDialog(layout, this, okCircle);
}

vorrec::TBuilt TDpRing::EditProperties(TQ5Layer* layers) const
{
    double v[6];
    GetData(v);
    // One record kind holds two shapes, each with its own dialog: an arc wire with separate begin
    // and end points, and a full ring given by centre and radius.
    if (IsArcWire()) {
        ArcWireSettings s;
        s.CenterX = v[0];
        s.CenterY = v[1];
        s.BeginX = v[2];
        s.BeginY = v[3];
        s.EndX = v[4];
        s.EndY = v[5];
        s.Width = GetWidth();
        s.Clockwise = GetCW();
        // The record keeps the opposite of what the dialog shows; the flags built below turn it
        // round again.
        s.ConstantRadius = !GetCtrl();
        s.EndStyle = GetStyle();
        s.Segments = GetNumNodes();
        s.LayerId = GetLayer();
        s.Layers = layers;
        return UntilHeld(DoArcWireDlg, s, [&] {
            const double out[6] = {s.CenterX, s.CenterY, s.BeginX, s.BeginY, s.EndX, s.EndY};
            // Bit 1 stands for clockwise, bit 2 for a radius that is not constant. A clockwise arc
            // wire with constant radius gives 1, without it 3.
            const unsigned flags = (s.Clockwise ? 1u : 0u) | (s.ConstantRadius ? 0u : 2u);
            // The segment count is raised to at least 1 before the cast, as a negative one would
            // become a huge unsigned number.
            return BuildRing(this, out, s.Width, static_cast<unsigned>(s.EndStyle), flags,
                             static_cast<unsigned>(std::max(s.Segments, 1)), s.LayerId, true);
        });
    }
    RingSettings s;
    s.CenterX = v[0];
    s.CenterY = v[1];
    // The radius is the distance from the centre to the begin point: centre (0, 0) and begin (3,
    // 4) give 5.
    s.Radius = std::hypot(v[2] - v[0], v[3] - v[1]);
    s.Width = GetWidth();
    // The record counts nodes, the dialog segments: 65 nodes are shown as 64 segments, and the
    // build adds the one again.
    s.Segments = GetNumNodes() - 1;
    s.LayerId = GetLayer();
    s.Layers = layers;
    return UntilHeld(DoRingDlg, s, [&] {
        // Begin and end are the same point, to the right of the centre: centre (10, 0) with radius
        // 5 puts both at (15, 0). The direction the old begin point had is not kept.
        const double out[6] = {s.CenterX, s.CenterY, s.CenterX + s.Radius, s.CenterY, s.CenterX + s.Radius,
                               s.CenterY};
        // The sum is made in 64 bits, so the largest int32_t plus one does not overflow, and it is
        // clamped before the cast to unsigned.
        const int64_t nodes = std::clamp<int64_t>(int64_t{s.Segments} + 1, kMinNodes, kMaxNodes);
        return BuildRing(this, out, s.Width, 0, 0, static_cast<unsigned>(nodes), s.LayerId);
    });
}

void TDpRing::PropertiesDialog(TQ5Layout* layout)
{
    EditWithOwnDialog(layout, this, okRing);
}

void TDpComment::PropertiesDialog(TQ5Layout* layout)
{
    EditObjectProperties(layout, this, okComment, [this](TQ5Layer*) {
        // One record for the process: what the dialog showed last stays.
        static CommentSettings settings;
        settings.PositionX = X();
        settings.PositionY = Y();
        // The dialog starts with the engine's author name, not with one read from the record.
        settings.Author = Engine->AuthorName;
        settings.Text = Utf8(Text());
        const vorrec::TBuilt made = UntilHeld(DoCommentDlg, settings, [&]() -> TVorObject* {
            // Both texts are converted before the record is allocated, because its length counts
            // UTF-16 units. The UTF-8 size can differ: a micro sign takes two bytes but one unit.
            const std::u16string author = QString::fromStdString(settings.Author).toStdU16String();
            const std::u16string text = QString::fromStdString(settings.Text).toStdU16String();
            auto* r = static_cast<TDpComment*>(TempMem.Pt_obj(
                RecordLength(static_cast<unsigned>(author.size()), static_cast<unsigned>(text.size()))));
            if (!r)
                return nullptr;
            r->Assign(settings.PositionX, settings.PositionY, settings.DateTime, author.c_str(), text.c_str());
            // The edited comment stays selected (and a member where it was one).
            r->SetFlags(Flags());
            r->Words()[r->Length()] = 0;
            return r;
        });
        if (made.Record())
            Engine->AuthorName = settings.Author;
        return made;
    });
}

void TDpArray::PropertiesDialog(TQ5Layout* layout)
{
    // The symbol is needed before the dialog opens, to list what may be placed in it, so the
    // selection is checked here and not through EditObjectProperties.
    TQ5Symbol* active = PropertiesSymbol(layout, this, okArray);
    if (!active)
        return;
    ArraySettings settings;
    GetSettings(&settings);
    {
        // The symbols that may be placed here without making a loop.
        QComboBox names;
        layout->FillComboBoxPossibleChilds(&names, Symbol(layout), active);
        for (int i = 0; i < names.count(); ++i)
            settings.Symbols.push_back(names.itemText(i).toStdU16String());
        // The entry the combo box has chosen after filling becomes the name the dialog starts
        // with.
        settings.SymbolName = names.currentText().toStdU16String();
    }
    // A refused value, or an array whose box would pass the range, shows
    // the dialog again with what was typed.
    uint64_t words[kLength + 1] = {};
    // The record is built in a local buffer that lasts to the end of the function: it gets its
    // flags and is stored only long after the dialog has closed.
    auto* r = reinterpret_cast<TDpArray*>(words);
    const TQ5Symbol* chosen = nullptr;
    vorrec::TBuilt built;
    const auto take = [&] {
        if (!TypedStaysInRange({settings.OriginX, settings.OriginY, settings.ColumnEndX, settings.ColumnEndY,
                                settings.RowEndX, settings.RowEndY, settings.Magnification, settings.Angle}))
            return false;
        // A name that finds no symbol leaves `chosen` null. The array then keeps the symbol it
        // places now, and where that is not found either, its old index.
        chosen = layout->FindSymbol(settings.SymbolName.c_str());
        const TQ5Symbol* placed = chosen ? chosen : Symbol(layout);
        built = vorrec::Build([&] {
            r->Assign(placed ? placed->Index : GetIndex(), settings.Columns, settings.Rows, settings.OriginX,
                      settings.OriginY, settings.ColumnEndX, settings.ColumnEndY, settings.RowEndX,
                      settings.RowEndY, settings.Magnification, settings.Angle);
            // Assign gets the end points but not the spacings, so their signs are passed
            // separately: 1 for a negative column spacing, 2 for a negative row spacing, 3 for
            // both.
            r->SetSpacingSigns((settings.ColumnSpacing < 0 ? 1 : 0) | (settings.RowSpacing < 0 ? 2 : 0));
            return r;
        });
        return PlacementStaysInRange(r, placed, built.Fit());
    };
    if (!AskUntilTaken([&] { return DoArrayDlg(&settings); }, take))
        return;

    if (chosen && chosen->Index != GetIndex() && !ShowStoreCause(layout->AdmitPlacements(active, {chosen})))
        return;
    // The gate has been asked before this point, and only for a change to another symbol, so its
    // refusal returns with nothing to undo.
    layout->StopThreads();
    active->UndoList->NewOperation();
    // Taken before the parameters are deleted, so that a roll back to it brings them back.
    const TQ5UndoList::TMark mark = active->UndoList->Mark();
    // An offset, because the deletions can move the records; `this` is not used once they have
    // begun. The parameters follow the array, and each deletion brings the next one up behind it:
    // with three of them, NextObject() is deleted three times.
    const uint64_t at = active->Records().Offset(this);
    // The parameters chose a variant of the old symbol.
    if (chosen && chosen->Index != GetIndex())
        for (unsigned k = NumParams(); k > 0; --k)
            active->DeleteObj(active->Records().Object(at)->NextObject());
    // The flags are read from the record in the list, by its offset, so that the replacement
    // carries on with the same ones.
    r->SetFlags(active->Records().Object(at)->Flags());
    // Refused only by the gate or the memory: the parameters taken out
    // come back, and the step goes.
    if (const TStored replaced = active->ReplaceObjEx(active->Records().Object(at), built); !replaced.Stored()) {
        // The roll back comes first: only when the deletions are undone is the operation empty and
        // can be dropped.
        active->UndoList->RollBack(mark);
        active->UndoList->DropEmptyOperation();
        ShowStoreCause(replaced);
    }
    // Also reached after a refusal, since deleting the parameters and rolling back has touched the
    // records in between.
    ShowEdited(layout, active);
}

void TDpBitmap::PropertiesDialog(TQ5Layout* layout)
{
    TQ5Symbol* active = PropertiesSymbol(layout, this, okBitmap);
    if (!active)
        return;
    BitmapSettings settings;
    const std::u16string file = FileName();
    // At most 259 characters of the name are taken over; a longer one is cut.
    std::copy_n(file.c_str(), std::min<size_t>(file.size(), 259), settings.FileName);
    settings.PixelsWide = PixelsWide();
    settings.PixelsHigh = PixelsHigh();
    const TVorMatrix m = GetMatrix();
    m.GetData(settings.Matrix[0], settings.Matrix[1], settings.Matrix[2], settings.Matrix[3], settings.Matrix[4],
              settings.Matrix[5]);
    // The pixel points placed by the typed matrix; a refused matrix shows
    // the dialog again with what was typed.
    double q[6];
    do {
        if (!DoBitmapDlg(&settings))
            return;
        const TVorMatrix edited(settings.Matrix[0], settings.Matrix[1], settings.Matrix[2], settings.Matrix[3],
                                settings.Matrix[4], settings.Matrix[5]);
        // Every round starts again from the pixel points, so a refused matrix leaves no trace in
        // the next try. The six values are three x, y pairs, widened to double for the transform.
        float p[6];
        GetPixelPoints(p);
        std::copy(std::begin(p), std::end(p), std::begin(q));
        edited.Transform(q, 3);
    } while (!TypedStaysInRange(q, std::size(q)));
    layout->StopThreads();
    active->UndoList->NewOperation();
    // The bitmap is changed in place and not replaced, so the undo list is given the record before
    // its points are overwritten.
    active->UndoList->ObjectChanged(active->Records().Offset(this), this);
    SetLayoutPoints(q);
    // The typed matrix itself is not stored; only the three points it gave are, so this update has
    // to come after they are set.
    UpdateMatrixAndOutline();
    ShowEdited(layout, active);
}

void TDpScript::PropertiesDialog(TQ5Layout* layout)
{
    // Only plain texts are edited below; the other script kinds have a dialog of their own and
    // leave before the selection is checked here.
    if (GetScriptKind() != skText) {
        ScriptPropertiesDialog(layout);
        return;
    }
    TQ5Symbol* symbol = PropertiesSymbol(layout, this, okScript);
    if (!symbol)
        return;
    TextobjSettings s;
    s.Text = Utf8(Text());
    double sx, sy, angle, tx, ty;
    GetMatrix().Decompose(sx, sy, angle, tx, ty);
    s.ScaleX = sx;
    s.ScaleY = sy;
    // Decompose gives radians and the dialog shows degrees: pi / 2 becomes 90.
    s.Angle = angle * 180.0 / std::numbers::pi;
    s.PositionX = tx;
    s.PositionY = ty;
    s.Height = TextHeight();
    const LOGFONTW font = GetFont();
    std::copy(std::begin(font.lfFaceName), std::end(font.lfFaceName), s.FontName);
    // The face name has 32 characters; the last is forced to zero so that the copy ends even when
    // the name fills the field.
    s.FontName[31] = 0;
    // Any weight above the normal 400 counts as bold. Only 400 or 700 is written back, so a text
    // of weight 600 comes out with 700.
    s.Bold = font.lfWeight >= 401;
    s.Italic = font.lfItalic == 1;
    s.Layers = layout->Layers;
    s.LayerId = GetLayer();
    // A refused value shows the dialog again with what was typed.
    do {
        if (!DoTextDlg(&s))
            return;
    } while (!TextStaysInRange(s));

    layout->StopThreads();
    // The deletion below takes the whole selection, which PropertiesSymbol has found to be this
    // one record. Deleting and adding share the step, so one undo brings the old text back.
    symbol->UndoList->NewOperation();
    // The text goes with its glyph polygons; `this` is gone afterwards.
    symbol->DeleteSelection(false);
    // Scaling and rotation work about the origin and the position is added last, so it is neither
    // scaled nor turned: with ScaleX 2 and PositionX 10, dx is 10 and not 20.
    TVorMatrix m;
    m.Scale(0, 0, s.ScaleX, s.ScaleY);
    m.Rotate(0, 0, s.Angle);
    m.dx += s.PositionX;
    m.dy += s.PositionY;
    // Starts from the engine's text font; only the face name, weight and italic come from the
    // dialog, and the remaining fields are not taken from the old text.
    LOGFONTW f = Engine->TextFont;
    std::copy(std::begin(s.FontName), std::end(s.FontName), f.lfFaceName);
    f.lfFaceName[31] = 0;
    f.lfWeight = s.Bold ? 700 : 400;
    f.lfItalic = s.Italic ? 1 : 0;
    const std::u16string text = QString::fromStdString(s.Text).toStdU16String();
    // A text that could not be stored has said why.
    TVorObject* made = symbol->AddText(text.c_str(), s.WholeHeight(), &f, &m, 0, s.LayerId).Record();
    // Without a new record there is nothing to select, but the deleted text still has to vanish
    // from the view.
    if (made)
        symbol->SelectAndDrawNewObject(made, layout->View);
    else
        RepaintView(layout);
}
