// An engine with its grid, a layout with layers 0 to 4 (layer 1 current)
// and a 1000 x 1000 pixel view of the world square (0, 0)-(100 um, 100 um),
// 100 nm per pixel, with its mouse handler. Events are fed to the handler
// with the world points the view would have worked out (grid-snapped).
#pragma once

#include "common/BoxTexts.h"
#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpWire.h"
#include "core/objects/VorObject.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modetest {

// Wires engine, grid, layout, view and mouse handler together so that editing can be tested with
// plain function calls. An event helper first writes the world points into the view and then calls
// the handler, whose current mode reads them and changes the symbol. Tests then look at the
// records, undo count, status text, dialogs and message boxes. Derived fixtures run this SetUp
// before choosing an edit mode, and events start with a move, as the handler creates its modes on
// the first one.
class ModeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A snap step of 1000 is 10 pixels, so the snapped point can lie up to 5 pixels from the
        // pointer on each axis.
        grid.GridSizeX = grid.GridSizeY = grid.SnapStepX = grid.SnapStepY = 1000;
        engine.SetGrid(&grid);
        // With object snapping off the grid alone decides the snapped points, whatever figures a
        // test has placed.
        engine.SnapObjects = false;
        engine.AllNodesAuto = false;
        for (int i = 0; i < 5; ++i)
            layout.AddLayer(i, 0, u"");
        // Needs the layers added just before. The figure helpers use layer 1 by default as well.
        layout.CurrentLayer = layout.GetLayer(1);
        view.PaintSuspended = true;
        view.ScaleFactor = 1.0;
        view.ShowRulers = false;
        view.PixelWidth = view.PixelHeight = 1000;
        // Comes after the pixel size and the rulers are set, because the scale follows from them:
        // 100000 over 1000 pixels.
        view.ApplyWindow(0, 0, 100000, 100000);
        view.Grid = &grid;
        view.SetLayout(&layout);
        view.SetMouseHandler(&handler);
        engine.SetActiveView(&view);
        // Keeps the latest text alone, so a test must check it before the next event replaces it.
        engine.OnStatus = [this](void*, const char16_t* text) { status = text; };
        s = layout.GetActiveSymbol();
        // Dialogs are answered with Cancel and recorded.
        oldHook_ = SetDialogHook([this](const char* entry, void*) {
            dialogs.emplace_back(entry);
            return false;
        });
    }
    void TearDown() override
    {
        // The installed hook holds this fixture's address and would outlive it, so the former hook
        // has to be put back.
        SetDialogHook(oldHook_);
        // Members are destroyed in reverse order, the view before the engine, so the engine must
        // let go of the view while it still exists.
        engine.SetActiveView(nullptr);
        view.SetLayout(nullptr);
    }

    // Gives both forms of a point: pixel 303 becomes x 30300 raw and 30000 snapped.
    void SetPoint(double* raw, double* snapped, int x, int y)
    {
        raw[0] = view.DPtoX(x);
        raw[1] = view.DPtoY(y);
        grid.Snap(raw[0], raw[1], snapped[0], snapped[1]);
    }
    // Takes the held buttons from the handler itself, so moves during a drag carry them without
    // the test saying so.
    TShiftState Buttons() const
    {
        return static_cast<TShiftState>((handler.LeftDown ? ssLeft : 0) | (handler.RightDown ? ssRight : 0));
    }
    void Move(int x, int y, TShiftState shift = 0)
    {
        SetPoint(view.MouseWorld, view.SnappedMouse, x, y);
        handler.MouseMove(shift | Buttons(), x, y);
    }
    // Sets the press point but not the hover point. A mode that looks at the hover point needs a
    // Move to the same pixel first, as Click and Drag do.
    void Down(int x, int y, TShiftState shift = 0)
    {
        SetPoint(view.PressWorld, view.SnappedPress, x, y);
        handler.MouseDown(mbLeft, shift | ssLeft, x, y);
    }
    void Up(int x, int y, TShiftState shift = 0)
    {
        SetPoint(view.ReleaseWorld, view.SnappedRelease, x, y);
        // No ssLeft here, unlike in Down: at the release the button is no longer held.
        handler.MouseUp(mbLeft, shift, x, y);
    }
    // The right button helpers pass pixels and leave the view's press and release world points as
    // they were.
    void RightDown(int x, int y, TShiftState shift = 0) { handler.MouseDown(mbRight, shift | ssRight, x, y); }
    void RightUp(int x, int y, TShiftState shift = 0) { handler.MouseUp(mbRight, shift, x, y); }
    // Hover, press, release at one pixel.
    void Click(int x, int y, TShiftState shift = 0)
    {
        Move(x, y, shift);
        Down(x, y, shift);
        Up(x, y, shift);
    }
    void DoubleClick(int x, int y, TShiftState shift = 0)
    {
        // A double click arrives as a full click followed by a second press marked ssDouble, so
        // the first click has its normal effect, such as selecting, before the double click acts.
        Click(x, y, shift);
        Down(x, y, shift | ssDouble);
        Up(x, y, shift);
    }
    // Hover at the start, press, move in `steps` steps, release.
    void Drag(int x0, int y0, int x1, int y1, TShiftState shift = 0, int steps = 2)
    {
        Move(x0, y0, shift);
        Down(x0, y0, shift);
        // Multiplying before dividing keeps the integer steps even and puts the last one exactly
        // on the end: 200 to 600 in two steps gives 400 and 600.
        for (int i = 1; i <= steps; ++i)
            Move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, shift);
        Up(x1, y1, shift);
    }
    int Px(double x) const { return view.XtoDP(x); }
    // World y grows upwards and pixel y downwards, so in the starting window y 70000 is pixel 300.
    int Py(double y) const { return view.YtoDP(y); }
    // The same at the pixels of world points.
    void MoveTo(double x, double y, TShiftState shift = 0) { Move(Px(x), Py(y), shift); }
    void ClickAt(double x, double y, TShiftState shift = 0) { Click(Px(x), Py(y), shift); }
    void DragWorld(double x0, double y0, double x1, double y1, TShiftState shift = 0)
    {
        Drag(Px(x0), Py(y0), Px(x1), Py(y1), shift);
    }

    TVorObject* Rect(double x1, double y1, double x2, double y2, int layer = 1)
    {
        uint64_t w[16] = {};
        reinterpret_cast<TDpRect*>(w)->Assign(x1, y1, x2, y2, layer);
        // The local words are just a template for the record; the returned pointer is the one
        // AddObject reports.
        return s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w)] { return r; })).Record();
    }
    TVorObject* Poly(std::vector<double> xy, int layer = 1)
    {
        // Two values make a point; an odd value at the end would be dropped.
        const unsigned n = static_cast<unsigned>(xy.size() / 2);
        std::vector<uint64_t> w(TDpPoly::RecordLength(n) + 1, 0);
        reinterpret_cast<TDpPoly*>(w.data())->Assign(xy.data(), n, layer);
        return s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w.data())] { return r; })).Record();
    }
    TVorObject* Wire(std::vector<double> xy, double width, int style, int layer = 1)
    {
        const unsigned n = static_cast<unsigned>(xy.size() / 2);
        // Sized by the upper bound for n points, as the record is assigned in place and must not
        // run past the buffer.
        std::vector<uint64_t> w(TDpWire::MaxRecordLength(n) + 1, 0);
        reinterpret_cast<TDpWire*>(w.data())->Assign(xy.data(), n, width, style, layer);
        return s->AddObject(vorrec::Build([r = reinterpret_cast<TVorObject*>(w.data())] { return r; })).Record();
    }
    // Follows the list order, in which an added object comes last. Fetch the records again after
    // an edit or undo instead of keeping older pointers.
    std::vector<TVorObject*> Records() const
    {
        std::vector<TVorObject*> all;
        for (TVorObject* r = s->GetObjectList(); r; r = r->NextObject())
            all.push_back(r);
        return all;
    }
    static std::vector<double> RectData(const TVorObject* r)
    {
        // Two corners as four values. The kind is not checked, so pass rectangles only.
        std::vector<double> v(4);
        reinterpret_cast<const TDpRect*>(r)->GetData(v.data());
        return v;
    }
    // The words of the objects list: equal before and after a no-op.
    std::vector<uint64_t> Words() const
    {
        // A symbol that has stored nothing has no data block; it gives an empty vector, so it can
        // still be compared after an undo.
        return s->Records().Data() ? std::vector<uint64_t>(s->Records().Data(), s->Records().Data() + s->Records().Used())
                               : std::vector<uint64_t>{};
    }
    // Before the first undoable step there is no list, which counts as 0.
    int32_t UndoRecords() const { return s->UndoList.Made() ? s->UndoList.Made()->Count : 0; }

    vortest::BoxTexts boxes;
    TQ5Engine engine;
    TQ5Grid grid;
    TQ5Layout layout;
    TQ6PaintBox view;
    TQ5MouseHandler handler;
    // Borrowed from the layout, and set in SetUp.
    TQ5Symbol* s = nullptr;
    std::u16string status;
    std::vector<std::string> dialogs;

private:
    TKtDialogHook oldHook_;
};

} // namespace modetest
