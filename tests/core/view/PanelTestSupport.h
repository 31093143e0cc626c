// An engine with its grid and a layout shown in a view that is the active
// one, as the side panels find it; placements are added as records.
#pragma once

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpSymbol.h"
#include "core/objects/VorMatrix.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q6PaintBox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>
#include "common/TestSupport.h"

namespace paneltest {

class LayoutInView : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid.GridSizeX = grid.GridSizeY = grid.SnapStepX = grid.SnapStepY = 1000;
        engine.SetGrid(&grid);
        engine.SnapObjects = false;
        for (int i = 0; i < 3; ++i)
            layout.AddLayer(i, 0, u"");
        layout.CurrentLayer = layout.GetLayer(0);
        view.PaintSuspended = true;
        view.ScaleFactor = 1.0;
        view.ShowRulers = false;
        view.PixelWidth = view.PixelHeight = 1000;
        view.ApplyWindow(0, 0, 100000, 100000);
        view.Grid = &grid;
        view.SetLayout(&layout);
        engine.SetActiveView(&view);
        main = layout.Symbols;
    }
    void TearDown() override
    {
        engine.SetActiveView(nullptr);
        view.SetLayout(nullptr);
    }

    // One placement of the symbol in `parent`, not recorded for undo.
    void Place(TQ5Symbol* parent, TQ5Symbol* child, int times = 1)
    {
        const bool recording = parent->UndoList.IsRecording();
        parent->UndoList.SetRecording(false);
        std::vector<uint64_t> w(TDpSymbol::kLength + 1, 0);
        const TVorMatrix m;
        reinterpret_cast<TDpSymbol*>(w.data())->Assign(child->Index, &m);
        for (int i = 0; i < times; ++i)
            vortest::Stored(parent->AddObject(vorrec::Build([r = reinterpret_cast<const TVorObject*>(w.data())] { return r; })).Record());
        EXPECT_TRUE(parent->UpdateSubsymbolList().Stored());
        parent->UndoList.SetRecording(recording);
    }

    TQ5Grid grid;
    TQ5Engine engine;
    TQ5Layout layout;
    TQ6PaintBox view;
    TQ5Symbol* main = nullptr;
};

} // namespace paneltest
