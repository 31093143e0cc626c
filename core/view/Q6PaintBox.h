// The view of one layout window: the active symbol of its layout through a
// world window (see TQ6ViewWindow), the renderer that composes the layer
// picture of the drawing threads with the overlay, the guide lines of the
// symbol shown, and the repaint requests of the rest of the editor.
#pragma once

#include "core/document/Q5LayoutViewer.h"
#include "core/view/Q6GuideLines.h"
#include "core/view/Q6ViewWindow.h"
#include "core/view/ShiftState.h"

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QTimer;
class TQ5Layout;
class TQ5Grid;
class TQ5Background;
class TQ5MouseHandler;
class TQ5Symbol;
class TQ6D2DCanvas;
class TQ5LayoutPaint;
class TVorInputHandler;
class TVorObject;

class TQ6PaintBox : public QWidget, public TQ6ViewWindow, public TQ5LayoutViewer {
public:
    using TOnPopupEvent = std::function<void(TQ6PaintBox* sender, int x, int y, int objectType)>;

    explicit TQ6PaintBox(QWidget* parent = nullptr);
    ~TQ6PaintBox() override;

    TQ5Layout* Layout = nullptr;
    TQ5Grid* Grid = nullptr;
    TQ5Background* Background = nullptr;
    TQ5MouseHandler* MouseHandler = nullptr;   // may be null
    TOnPopupEvent OnPopup;
    void SetLayout(TQ5Layout* layout);
    // Sets MouseHandler and the view's own link to it (defined with the
    // handler, above the view).
    void SetMouseHandler(TQ5MouseHandler* handler);
    // Once the window has set its own start values: the view flags become
    // the engine's (the settings, or what the user last chose), without a
    // repaint, and painting may begin.
    void Loaded();

    // Colours of the scroll bars and markers (GDI colour values).
    int32_t ColorChecked = 0, ColorCheckedBorder = 0, ColorHot = 0, ColorHotBorder = 0;
    int32_t SymbolBoundsColor = 0xC0C0C0;
    int32_t SymbolBoundsStyle = 1;
    int32_t RulerColor = 0xC0C0C0;

    // View flags, named as the engine's.
    bool Fill = true;
    bool ShowMeasurements = true;
    bool Black = false;
    bool ShowBorders = true;
    bool ShowNestedBorders = false;
    bool ShowInteriors = true;
    bool ShowGroups = true;
    bool ShowScripts = true;
    bool ShowBitmaps = true;
    bool BitmapsCurrentSymbolOnly = true;
    bool InvertBitmaps = false;
    bool InterpolateBitmaps = false;
    bool ShowSnapNodes = true;
    bool BlackSnapNodes = false;
    bool ShowCoordinates = true;
    bool UseHighDPI = false;
    bool ThickLines = false;
    int BitmapsContrast = 0;   // 0..2
    int BitmapsFading = 1;     // 0..2
    int NumLevels = 30;        // hierarchy levels drawn

    void SetFill(bool value);
    void SetShowMeasurements(bool value);
    void SetBlack(bool value);
    void SetShowBorders(bool value);
    void SetShowNestedBorders(bool value);
    void SetShowInteriors(bool value);
    void SetShowGroups(bool value);
    void SetShowScripts(bool value);
    void SetShowBitmaps(bool value);
    void SetBitmapsCurrentSymbolOnly(bool value);
    void SetInvertBitmaps(bool value);
    void SetInterpolateBitmaps(bool value);
    void SetShowSnapNodes(bool value);
    void SetBlackSnapNodes(bool value);
    void SetLockAspect(bool value);
    void SetShowCoordinates(bool value);
    void SetShowRulers(bool value);
    void SetBitmapsContrast(int level);
    void SetBitmapsFading(int level);
    void SetNumLevels(int levels);
    void SetUseHighDPI(bool value);
    void SetThickLines(bool value);
    void SetScaleFactor(double value);
    void SetSymbolBoundsColor(int32_t value);
    void SetSymbolBoundsStyle(int32_t value);
    void SetRulerColor(int32_t value);

    // ---- state
    std::unique_ptr<TQ6D2DCanvas> Renderer;
    // The drawing threads of the layout shown here and their pictures.
    std::unique_ptr<TQ5LayoutPaint> Painting;
    bool FullRepaintRunning = false, PartialRepaintRunning = false, ExAreaPending = false;
    QTimer* ProgressTimer = nullptr;
    bool PaintSuspended = false;
    bool InPaint = false;
    bool InPaintEvent = false;   // the frame is drawn right after composing
    int32_t DrawWidth = 0, DrawHeight = 0;
    double RepaintArea[4] = {0, 0, 0, 0};
    QRect RepaintPixels;
    double ExArea[4] = {0, 0, 0, 0};
    QRect ExPixels;
    double PickTolerance = 0;
    double PressWorld[2] = {}, MouseWorld[2] = {}, ReleaseWorld[2] = {};
    double SnappedPress[2] = {}, SnappedMouse[2] = {}, SnappedRelease[2] = {};
    QPoint MousePixel{-1, -1};
    int32_t SnapKind = 0;
    TQ6GuideLines HGuides, VGuides;
    // Pixel points of comment objects, appended by the drawing threads
    // under CommentLock and read once CommentMarkersReady is set.
    std::vector<QPoint> CommentMarkers;
    std::mutex CommentLock;
    bool CommentMarkersReady = false;

    // ---- window and navigation (nothing without a layout and an active symbol)
    void SetMinMax(double x1, double y1, double x2, double y2);
    void ZoomIn(double x1, double y1, double x2, double y2);
    void ZoomIn(long px1, long py1, long px2, long py2);
    void ZoomIn();
    void ZoomOut();
    void ZoomOut(long px, long py);
    void ZoomAll() override;
    void ZoomSelected();
    void GoLeft() { Step(-1, 0); ReplayMouseMove(); }
    void GoRight() { Step(1, 0); ReplayMouseMove(); }
    void GoUp() { Step(0, 1); ReplayMouseMove(); }
    void GoDown() { Step(0, -1); ReplayMouseMove(); }
    void Pan(QPoint from, QPoint to);
    TQ5Symbol* GetActiveSymbol() const;
    void SetActiveSymbol(TQ5Symbol* symbol) override;
    void StoreGuides() override;
    double GetScaleFactorFromMonitor();
    bool IsActive() const;
    void CopyBitmap(QImage* bitmap, int width, int height);

    // ---- repaint requests
    void SetFullRepaint(bool full) override;
    // Snaps a point in place to the grid, when the view has one.
    void SnapGrid(double& x, double& y) const;
    void RepaintRect(double xmin, double ymin, double xmax, double ymax) override;
    void RepaintRectEx(double xmin, double ymin, double xmax, double ymax);
    void InvalidatePartial();
    // While a command changes records, or a change outside one has not
    // returned to the event loop, the view starts no frame.
    bool FramesHeld() const;
    // Once the command or change ends: the frame it asked for or stopped,
    // else a paint.
    void DrawLater();
    void DrawAfterCommand();
    void DrawNewObject(TVorObject* object) override;

    // ---- overlay drawing (most only while an overlay refresh is under way)
    void DrawSelectionArea(double x1, double y1, double x2, double y2) override;
    void DrawSelectionArea(int x1, int y1, int x2, int y2);
    void DrawSelectionArea(const double* quad);
    void DrawSelectionRectangles(const double* points, int n, int half, bool solid) override;
    void DrawPolygon(const double* points, unsigned n);
    void DrawCircle(double cx, double cy, double r);
    void DrawThinWire(const double*, unsigned) {}
    void DrawTempObject(const TVorObject* object);
    // The outline of a record, into the open refresh.
    void DrawOutline(const TVorObject* object);
    void DrawMeasurement(const double* line);
    // Clears the overlay, draws the measurement, the selection or the mode's
    // rubber band and (with cursorItems) the cursor items, and shows it.
    void RefreshOverlay(bool cursorItems) override;
    // The two halves of a refresh, for a mouse move whose mode draws in
    // between: cleared and open; then the rest drawn and shown.
    bool BeginOverlayRefresh();
    void EndOverlayRefresh(bool cursorItems);

    void ShowStatusInfo(const char16_t* text);

    // ---- the rest of what the layout and the engine ask of their view
    void Invalidate() override { update(); }
    void SetPaintSuspended(bool suspended) override { PaintSuspended = suspended; }
    // The note "Drawing..." stands in the view: a full repaint takes long
    // and its threads are drawing.
    bool ShowsDrawingNote() const;
    // A change stopped the frame: the picture it left is shown without the
    // note while the change holds frames (a paint meanwhile shows the last
    // composed picture).
    void DropDrawingNote();
    // The last frame that ended drew parts of the layout simplified, for
    // want of time: the view says so until a frame is drawn whole.
    void SetFrameSimplified(bool simplified);
    bool ShowsSimplifiedNote() const { return frameSimplified_ && !ShowsDrawingNote(); }
    // The view says that memory ran out, in the words of kNoMemoryToDraw:
    // it has no memory for its own picture (it shows the words alone), or
    // its last frame could not have what it wanted (they stand over what
    // it drew). It tries again at its next repaint, and when another view
    // goes, which gives back the memory of its layout.
    bool ShowsMemoryNote() const;
    TQ5Layout* ShownLayout() const override { return Layout; }
    void GetWorldWindow(double& xmin, double& ymin, double& xmax, double& ymax) const override
    {
        GetMinMax(xmin, ymin, xmax, ymax);
    }
    double PixelSize() const override { return GetXpixelSize(); }
    bool BlackBackground() const override { return Black; }
    bool ShownMaskSize(double& width, double& height) const override;
    bool BackgroundMaskSize(double& width, double& height) const override;
    double GetPickTolerance() const override { return PickTolerance; }
    void SetPickTolerance(double tolerance) override { PickTolerance = tolerance; }
    void EscapeMode() override;

    // ---- snapping (Q6PaintBoxSnap.cpp). Tolerances are pixels of the view
    // turned into nanometres, so snapping feels the same at every zoom.
    // Grid, then guide lines; sets SnapKind (1 grid, 2 vertical line, 4
    // horizontal line). Without an engine the outputs stay untouched.
    void Snap(double x, double y, double& ox, double& oy);
    void SnapX(double x, double& ox) const;
    void SnapY(double y, double& oy) const;
    // Only the guide lines; the incoming output widens the search range.
    bool SnapXGuide(double x, double& ox) const;
    bool SnapYGuide(double y, double& oy) const;
    // With SnapOrtho, (x, y) onto the horizontal, vertical or diagonal
    // through (x0, y0).
    void SnapOrthogonal(double x0, double y0, double& x, double& y) const;
    // A snap node of an object within 15 pixels (SnapKind 8).
    bool Snap2Node(double x, double y, double& ox, double& oy);
    // Aligns the selection moved by (dx, dy) with the snap nodes of the
    // other objects: the offset, the angle (radians) and the node reached.
    bool Snap2Object(double& dx, double& dy, double& angle, double& sx, double& sy) const;

    // ---- input (Q6PaintBoxInput.cpp). The handlers take pixels of the view
    // and work out the world points the editing modes read.
    bool LeftHeld = false, RightHeld = false;
    QPoint DownPixel, PrevPixel, UpPixel;
    TShiftState MouseShiftState = 0;
    // Hovered part of a scroll bar, pressed when odd: 2 thumb, 4 start
    // arrow, 6 end arrow, 8 track before and 10 track behind the thumb.
    int32_t HScrollPart = 0, VScrollPart = 0;
    bool GuideExisted = false;     // the press in a ruler hit a guide line
    bool KeyMoveStarted = false;   // an arrow-key move has its undo step
    // The bar drawn with the cursor items (0 none, 1 horizontal, 2
    // vertical) and its thumb centre.
    int BarShown = 0, BarThumb = 0;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    void MouseMove(TShiftState shift, int x, int y);
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    // The pointer left the view: the cursor items and bars go.
    void MouseExit();
    // One wheel step at p (pixels); queued notches are dropped.
    void MouseWheelDown(QPoint& p, TShiftState shift);
    void MouseWheelUp(QPoint& p, TShiftState shift);
    // Windows key numbers: 17 Ctrl, 36 Home, 37 to 40 the arrows. One
    // press-and-release of an arrow key is one undo step.
    bool PBKeyDown(unsigned long key);
    bool PBKeyUp(unsigned long key);
    void PBKeyDownStartAction(TQ5Symbol* s);
    // The ProgressTimer's tick: scroll repeat, progressive display, edge pan.
    void OnTimer();
    // The last mouse move again, after the window moved under the pointer.
    void ReplayMouseMove();
    // The snapped pointer position to the engine's OnXPos and OnYPos.
    void ShowCoordinateTexts();

    // ---- symbols dragged in from a symbol tree (Q6PaintBoxDrop.cpp)
    // The symbol a drag from `source` carries: the selected item of this
    // layout's own symbol tree or of the library tree; null for any other.
    TQ5Symbol* DraggedSymbol(const QObject* source) const;
    // A drag from `source` over the pixel: whether this view takes it. The
    // view becomes the engine's active view when the engine has none and
    // its layout window is the current one; with still none, the status
    // line says so and the drag is refused.
    bool DragOver(const QObject* source, QPoint pixel);
    // Places an instance of the symbol (copied into this layout first when
    // it comes from another) at the snapped point of the pixel. The
    // instance, or null when the drop was refused.
    TVorObject* DropSymbol(TQ5Symbol* symbol, QPoint pixel);

    // ---- cursor and context menu of the editing modes (Q6PaintBoxCursor.cpp)
    // The number of the cursor shown (TEditCursor): the arrow mode reads it
    // back to decide what a press does.
    int CursorNumber = 0;
    void SetCursorNumber(int number);
    // OnPopup (this view, x, y, objectType) when it is assigned.
    void ShowPopup(int x, int y, int objectType);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void WindowChanged() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    template <typename T>
    void Change(T& field, T value);
    TVorZoomLevel** History() const;
    void DrawCursorItems(QPainter& p);
    // paintEvent's work, which a shortage may cut short.
    void PaintFrame();
    // The whole view cleared, with the words that memory to draw it is
    // missing.
    void PaintMemoryNote(QPainter& painter);
    // Where the coordinate label of a text of that size goes: beside the
    // pointer, wholly inside the view.
    QRectF CoordinateLabelRect(const QSizeF& text) const;
    QRect PixelRect(const double* area) const;
    void StoreGuidesIn(TQ5Symbol* symbol);
    // Input helpers (Q6PaintBoxInput.cpp).
    void SnapPointer(const double* raw, double* snapped, bool inRuler, bool guideDrag = false);
    int ScrollThumb(bool horizontal) const;
    void ScrollStep(bool horizontal, int part);
    void DrawScrollBarAlone(bool horizontal, int thumb);
    int EvaluateScrollBar(bool horizontal, int x, int y);
    void DrawScrollBarItem(QPainter& p);
    void WheelStep(QPoint p, bool up);

    // The symbol whose guide lines and window the view shows; the layout's
    // active symbol may change before the view is told.
    TQ5Symbol* shownSymbol_ = nullptr;
    // A repaint was asked for while painting was suspended: the first paint
    // after the suspension draws the whole view, so that what changed
    // meanwhile (a script run's objects) is never left out of the picture.
    bool repaintRefused_ = false;
    // Asked for while a command ran (see TQ5CommandScope).
    bool deferredFull_ = false, deferredPartial_ = false;
    double deferredArea_[4] = {};
    // A full repaint outlasted a tick of the progress timer: the view says
    // that it is drawing until the frame is done.
    bool longFrame_ = false;
    bool frameSimplified_ = false;
    // Where the last overlay refresh drew "Drawing...", or empty.
    QRect drawingNote_;
    // A note in the view's upper left corner, below the rulers; gives the
    // pixels it covers.
    QRect DrawNote(QPainter& p, const QString& text, const QColor& back, const QColor& ink);
    // The view's picture could not be made at its last paint.
    bool pictureMissing_ = false;
    // How many views had gone when this view's last frame began.
    uint64_t goneAtFrame_ = 0;
    // The view waits for memory to come back: another view that goes asks
    // it to draw again.
    void WaitForMemory();
    void MemoryMayBeBack();
    // MouseHandler as the view sees it: events and the gesture's state go
    // through it, so the view needs no mode.
    // The mouse handler the events go to, whichever way it was set.
    TVorInputHandler* Input() const;
};

// What the view says while it shows a frame that the walk simplified.
inline constexpr const char16_t* kSimplifiedNote = u"Drawing simplified: zoom in to see every shape";
