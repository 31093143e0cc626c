// What the document needs of the windows that show it. The layout, its
// symbols and the engine tell the view of a layout window, its paint
// scheduling and the symbol panel about every change through these, so that
// the document knows no window class: the view classes implement them.
#pragma once

#include <atomic>
#include <cstdint>

class TQ5Layout;
class TQ5Symbol;
class TQ6ObjectPanel;
class TQ6PaintBox;
class TVorObject;

// The view of one layout window.
class TQ5LayoutViewer {
public:
    virtual ~TQ5LayoutViewer() = default;

    // ---- repaint requests
    virtual void SetFullRepaint(bool full) = 0;
    virtual void RepaintRect(double xmin, double ymin, double xmax, double ymax) = 0;
    // Shows the view again from the pictures it holds.
    virtual void Invalidate() = 0;
    virtual void RefreshOverlay(bool cursorItems) = 0;
    // Set while a file loads into the layout: nothing is drawn meanwhile.
    virtual void SetPaintSuspended(bool suspended) = 0;

    // ---- drawn over the picture
    virtual void DrawNewObject(TVorObject* object) = 0;
    virtual void DrawSelectionRectangles(const double* points, int n, int half, bool solid) = 0;
    virtual void DrawSelectionArea(double x1, double y1, double x2, double y2) = 0;

    // ---- the symbol shown, its window and guide lines
    virtual TQ5Layout* ShownLayout() const = 0;
    virtual void SetActiveSymbol(TQ5Symbol* symbol) = 0;
    virtual void ZoomAll() = 0;
    virtual void StoreGuides() = 0;
    virtual void GetWorldWindow(double& xmin, double& ymin, double& xmax, double& ymax) const = 0;
    // Nanometres per pixel across.
    virtual double PixelSize() const = 0;
    virtual bool BlackBackground() const = 0;
    // The size of the mask the view's background shows; false when it shows none.
    virtual bool ShownMaskSize(double& width, double& height) const = 0;
    // The size of the mask picture of the view's background, shown or not;
    // false when there is none.
    virtual bool BackgroundMaskSize(double& width, double& height) const = 0;
    // The reach of the last pick, which the next pick at the same place widens.
    virtual double GetPickTolerance() const = 0;
    virtual void SetPickTolerance(double tolerance) = 0;

    // ---- editing
    // The current editing mode drops the operation it has under way.
    virtual void EscapeMode() = 0;
};

// A layout names its view by class (`TQ5Layout::View`) and reaches it
// through this; the view's own unit defines it. Null for null.
TQ5LayoutViewer* ViewerOf(TQ6PaintBox* view);

// The object list that shows a layout's active symbol
// (`TQ5Layout::ObjectView`); its own unit defines ObjectsViewerOf. Null for
// null.
class TQ5ObjectsViewer {
public:
    virtual ~TQ5ObjectsViewer() = default;
    // The selection of the listed symbol changed: the rows' marks follow.
    virtual void SelectionChanged() = 0;
};

TQ5ObjectsViewer* ObjectsViewerOf(TQ6ObjectPanel* panel);

// The paint scheduling of the view that shows a layout (`TQ5Layout::Painter`).
class TQ5LayoutPainter {
public:
    virtual ~TQ5LayoutPainter() = default;
    virtual void PreparePaint() = 0;
    virtual void Paint() = 0;
    virtual void IntermediateUpdate() = 0;
    // Stops the frame being drawn and keeps what it drew: the user asked
    // for no more of it.
    virtual void StopFrame() = 0;
    // A symbol's records changed (see TQ5Symbol::RecordsChanged).
    virtual void RecordsChanged(const TQ5Symbol* symbol) = 0;
    // A frame is under way: threads draw, or are yet to be started for it.
    virtual bool Running() const = 0;

    // The drawing threads read records without locks. Every change of a
    // record stops them first (TQ5Symbol::RecordsChanged): these counts
    // tell it, without a call, whether there is anything to stop. A thread
    // of a frame counts in `FrameThreads` from before it starts until the
    // painter lets it go (the frame goes on from it until then), and in
    // `ReadingThreads` until it has read its last record.
    std::atomic<int> FrameThreads{0};
    std::atomic<int> ReadingThreads{0};
    // Changes that met a frame under way and stopped it.
    uint64_t ChangesWhileDrawing = 0;
};

// The symbol panel, which keeps its expanded and selected rows across the
// changes of the hierarchy. One exists at most; null while there is none
// (tests, automation, a tool without a main window), and callers then skip it.
class TQ5SymbolsViewer {
public:
    virtual ~TQ5SymbolsViewer() = default;
    // Bracket a change of a symbol's contents; `created` is a symbol the
    // change made, or null.
    virtual void BeforeSubtreeChange(TQ5Symbol* symbol) = 0;
    virtual void AfterSubtreeChange(TQ5Symbol* symbol, TQ5Symbol* created) = 0;
    // A symbol opened from an instance of the active symbol, and closed again.
    virtual void OpenSymbol(TQ5Symbol* symbol) = 0;
    virtual void CloseSymbol() = 0;
    // Repaints, so that the marks of edited symbols follow the undo lists.
    virtual void Invalidate() = 0;
};

extern TQ5SymbolsViewer* SymbolsViewer;
