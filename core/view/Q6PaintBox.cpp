/*
 * Runs the drawing view: it keeps the window onto the layout, starts frames and puts the finished
 * picture on the widget. Changes of flags, window or records end in SetFullRepaint or RepaintRect,
 * which stop the painter's threads, set the area and let Painting draw into Renderer's picture;
 * PaintFrame then shows that picture with the overlay composed over it. Requests made while
 * painting is suspended or frames are held are remembered and made good later. Overlay methods
 * share InPaint, which marks a composition under way. A frame that gets no memory leaves a note,
 * and the view queues for another try.
 */
#include "core/view/Q6PaintBox.h"

#include "components/ShortPaint.h"
#include "core/document/FlattenWalk.h"
#include "core/document/Q5CommandScope.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/objects/DpPoly.h"
#include "core/objects/VorObject.h"
#include "core/view/EditCursors.h"
#include "core/view/Q5Background.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/ViewFlags.h"
#include "core/view/VorInputHandler.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

namespace {

// The first text a process draws loads the font database and the font,
// which takes longer than a whole frame of many layouts. The editor's
// windows have drawn their texts before any view exists, so in the editor
// this costs nothing more; where a view is the first thing that draws text,
// it pays it when it is made rather than in its first frame, whose captions
// and labels need the font.
void LoadTheCaptionFont()
{
    // Asked on the main thread only.
    static bool loaded = false;
    if (loaded)
        return;
    // Out of memory, the view is made all the same: its frames say what
    // they cannot draw, and the next view tries again.
    try {
        // The image is never shown; drawing one character into it is enough to bring the font in.
        QImage probe(16, 16, QImage::Format_RGB32);
        QPainter painter(&probe);
        painter.drawText(1, 12, QStringLiteral("0"));
        // Set after the drawing, so that a failed try leaves it false and the next view's
        // constructor repeats it.
        loaded = true;
    } catch (const std::bad_alloc&) {
    }
}

// The views that wait for memory to draw (main thread only).
std::vector<TQ6PaintBox*>& ViewsWaitingForMemory()
{
    // Plain pointers that own nothing: a view has to take itself out before it goes, as the
    // destructor does.
    static std::vector<TQ6PaintBox*> views;
    return views;
}

// How many views went (main thread only): the memory of their windows'
// layouts went with them.
uint64_t& ViewsGone()
{
    // Only ever counted up. A view compares it with the value it kept in goneAtFrame_ to learn
    // whether another went since its frame began.
    static uint64_t gone = 0;
    return gone;
}

} // namespace

TQ6PaintBox::TQ6PaintBox(QWidget* parent) : QWidget(parent)
{
    // Without an engine the view keeps whatever grid its member started with; SnapGrid copes with
    // none.
    if (Engine)
        Grid = Engine->Grid;
    PixelWidth = DrawWidth = width();
    PixelHeight = DrawHeight = height();
    Renderer = std::make_unique<TQ6D2DCanvas>(this);
    // A child of the view, so Qt deletes it along with the widget.
    ProgressTimer = new QTimer(this);
    ProgressTimer->setInterval(250);
    // A frame short of memory says so itself.
    QObject::connect(ProgressTimer, &QTimer::timeout, this, [this] { TickedWhole([this] { OnTimer(); }); });
    // Qt no longer clears the area behind the view, so each way out of PaintFrame has to cover the
    // whole of rect().
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves arrive without a button held too, which the coordinate label and the ruler marks need.
    setMouseTracking(true);
    setAcceptDrops(true);
    LoadTheCaptionFont();
}

TQ6PaintBox::~TQ6PaintBox()
{
    // The painter was made with pointers to this view and its layout, so it goes first, while the
    // view's other members still stand.
    Painting.reset();
    // The layout may have been given to another view since; its back pointer is cleared only if it
    // still names this one. The engine's active view is treated the same way.
    if (Layout && Layout->View == this)
        Layout->View = nullptr;
    if (Engine && Engine->GetActiveView() == this)
        Engine->SetActiveView(nullptr);
    // Counted before the others are woken, so a view whose frame is under way can see in
    // WaitForMemory that memory was given back.
    ++ViewsGone();
    auto& waiting = ViewsWaitingForMemory();
    // This view leaves the list before the loop below, which would otherwise post a call to a view
    // being destroyed. The posted calls have the waiting view as their context, so Qt drops them
    // if that view goes first.
    waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
    // Once this view's window has let its layout go too: the event loop
    // runs again only after the whole window is gone.
    for (TQ6PaintBox* view : waiting)
        QTimer::singleShot(0, view, [view] { TickedWhole([view] { view->MemoryMayBeBack(); }); });
}

// Puts the view on the waiting list, to be woken by the destructor of another view. It may be
// called for every paint of a failed frame, so it must stand repetition.
void TQ6PaintBox::WaitForMemory()
{
    auto& waiting = ViewsWaitingForMemory();
    // Listed once at most; a second entry would have it woken twice.
    if (std::find(waiting.begin(), waiting.end(), this) == waiting.end())
        waiting.push_back(this);
    // A view that went while this frame ran (another window closing as
    // this one is shown) did not find it waiting: the memory it gave back
    // came too late for the frame, which tries once more.
    if (goneAtFrame_ != ViewsGone()) {
        // Taking over the new count limits this to one retry per change. If a frame began at 2 and
        // a view went meanwhile, the count is 3: the view retries once and keeps 3. Should that
        // fail as well with no further view gone, 3 equals 3 and it just waits. Without this line
        // a lasting shortage would retry without end.
        goneAtFrame_ = ViewsGone();
        QTimer::singleShot(0, this, [this] { TickedWhole([this] { MemoryMayBeBack(); }); });
    }
}

// Tries the missed drawing again. A view without a picture asks for a paint, in which PaintFrame
// prepares the picture anew; one whose frame ran short starts the whole frame again.
void TQ6PaintBox::MemoryMayBeBack()
{
    auto& waiting = ViewsWaitingForMemory();
    // Off the list before the retry, since a retry that fails enters the view again through
    // WaitForMemory.
    waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
    if (pictureMissing_)
        update();
    else if (Painting && Painting->ShortOfMemory())
        SetFullRepaint(true);
}

// A missing picture is reported in any case. A frame that merely ran short gives way to the
// drawing note while that one shows.
bool TQ6PaintBox::ShowsMemoryNote() const
{
    return pictureMissing_ || (Painting && Painting->ShortOfMemory() && !ShowsDrawingNote());
}

// Takes the engine's view flags while painting is still suspended, then lifts the suspension. No
// frame is started here: one refused meanwhile is on record in repaintRefused_, and the next
// PaintFrame or RepaintRect draws it in full.
void TQ6PaintBox::Loaded()
{
    if (Engine)
        CopyViewFlags(*Engine, *this);
    PaintSuspended = false;
}

// Ties the view to another layout, or to none when given null. The back pointers of both layouts
// are kept in step, and the old painter is gone before the layout changes.
void TQ6PaintBox::SetLayout(TQ5Layout* layout)
{
    // The old painter's threads must not go on drawing while its layout is exchanged.
    if (Painting)
        Painting->StopThreads();
    // Made first: a view that gets no memory for its painter stays as it
    // was, and the caller hears of it.
    std::unique_ptr<TQ5LayoutPaint> painting = layout ? std::make_unique<TQ5LayoutPaint>(this, layout) : nullptr;
    Painting.reset();
    if (Layout && Layout != layout && Layout->View == this)
        Layout->View = nullptr;
    Layout = layout;
    // Forgets the shown symbol, so that SetActiveSymbol loads guide lines and window afresh and
    // does not look for a symbol of the old layout in the new one.
    shownSymbol_ = nullptr;
    Painting = std::move(painting);
    if (layout)
        layout->View = this;
}

// The conversion to the base class needs the complete type. Code that knows the view by a forward
// declaration alone can get its viewer here; null stays null.
TQ5LayoutViewer* ViewerOf(TQ6PaintBox* view)
{
    return view;
}

// Answers for a mask that is switched on, whereas BackgroundMaskSize ignores the switch. With no
// background, or the mask off, width and height are left as they were.
bool TQ6PaintBox::ShownMaskSize(double& width, double& height) const
{
    return Background && Background->ShowMask && Background->MaskSize(width, height);
}

bool TQ6PaintBox::BackgroundMaskSize(double& width, double& height) const
{
    return Background && Background->MaskSize(width, height);
}

TVorInputHandler* TQ6PaintBox::Input() const
{
    return MouseHandler ? InputOf(MouseHandler) : nullptr;
}

void TQ6PaintBox::EscapeMode()
{
    if (Input())
        Input()->Escape();
}

// The common path of the simple setters. An equal value costs nothing. SetFullRepaint may refuse
// or defer the frame; the update after it still brings a paint event, where PaintFrame can catch
// up.
template <typename T>
void TQ6PaintBox::Change(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    SetFullRepaint(true);
    update();
}

// These settings change the picture itself, so each goes through Change and its full frame. The
// setters written out further down need less than that, or need it only under a condition.
void TQ6PaintBox::SetFill(bool value) { Change(Fill, value); }
void TQ6PaintBox::SetShowMeasurements(bool value) { Change(ShowMeasurements, value); }
void TQ6PaintBox::SetBlack(bool value) { Change(Black, value); }
void TQ6PaintBox::SetShowBorders(bool value) { Change(ShowBorders, value); }
void TQ6PaintBox::SetShowInteriors(bool value) { Change(ShowInteriors, value); }
void TQ6PaintBox::SetShowGroups(bool value) { Change(ShowGroups, value); }
void TQ6PaintBox::SetShowScripts(bool value) { Change(ShowScripts, value); }
void TQ6PaintBox::SetShowBitmaps(bool value) { Change(ShowBitmaps, value); }
void TQ6PaintBox::SetBitmapsCurrentSymbolOnly(bool value) { Change(BitmapsCurrentSymbolOnly, value); }
void TQ6PaintBox::SetInvertBitmaps(bool value) { Change(InvertBitmaps, value); }
void TQ6PaintBox::SetInterpolateBitmaps(bool value) { Change(InterpolateBitmaps, value); }
void TQ6PaintBox::SetShowSnapNodes(bool value) { Change(ShowSnapNodes, value); }
void TQ6PaintBox::SetBlackSnapNodes(bool value) { Change(BlackSnapNodes, value); }
void TQ6PaintBox::SetLockAspect(bool value) { Change(LockAspect, value); }
void TQ6PaintBox::SetBitmapsContrast(int level) { Change(BitmapsContrast, level); }
void TQ6PaintBox::SetBitmapsFading(int level) { Change(BitmapsFading, level); }
void TQ6PaintBox::SetNumLevels(int levels) { Change(NumLevels, levels); }
void TQ6PaintBox::SetUseHighDPI(bool value) { Change(UseHighDPI, value); }

// Nested borders matter only while borders are shown. With ShowBorders off the value is just kept,
// and the frame that SetShowBorders starts later picks it up.
void TQ6PaintBox::SetShowNestedBorders(bool value)
{
    if (ShowNestedBorders == value)
        return;
    ShowNestedBorders = value;
    if (ShowBorders)
        SetFullRepaint(true);
}

// The picture is redrawn only in high resolution mode; otherwise the value waits until
// SetUseHighDPI starts a frame.
void TQ6PaintBox::SetThickLines(bool value)
{
    if (ThickLines == value)
        return;
    ThickLines = value;
    if (UseHighDPI)
        SetFullRepaint(true);
}

// Asks for no repaint: DrawCursorItems reads the flag the next time the overlay is composed.
void TQ6PaintBox::SetShowCoordinates(bool value)
{
    ShowCoordinates = value;
}

// Rulers need no new frame of the layout. The paint event asked for here recomposes the overlay,
// where DrawCursorItems reads the flag.
void TQ6PaintBox::SetShowRulers(bool value)
{
    if (ShowRulers == value)
        return;
    ShowRulers = value;
    update();
}

// PaintFrame derives the picture's size from this value at the next paint. A value of 0 is
// replaced there by GetScaleFactorFromMonitor.
void TQ6PaintBox::SetScaleFactor(double value)
{
    if (ScaleFactor == value)
        return;
    ScaleFactor = value;
    update();
}

void TQ6PaintBox::SetSymbolBoundsColor(int32_t value)
{
    if (SymbolBoundsColor == value)
        return;
    SymbolBoundsColor = value;
    update();
}

void TQ6PaintBox::SetSymbolBoundsStyle(int32_t value)
{
    if (SymbolBoundsStyle == value)
        return;
    SymbolBoundsStyle = value;
    update();
}

void TQ6PaintBox::SetRulerColor(int32_t value)
{
    if (RulerColor == value)
        return;
    RulerColor = value;
    // The brush is remade before the paint is asked for, so that paint already has the new colour.
    if (Renderer)
        Renderer->CreateRulerBGBrush(value);
    update();
}

// ---------------------------------------------------------------- window

TQ5Symbol* TQ6PaintBox::GetActiveSymbol() const
{
    return Layout ? Layout->GetActiveSymbol() : nullptr;
}

// Returns the address of the symbol's own pointer to its zoom levels, so the zoom methods work on
// the symbol's list and not on a copy of its head. Null without an active symbol, in which case
// they do nothing.
TVorZoomLevel** TQ6PaintBox::History() const
{
    TQ5Symbol* s = GetActiveSymbol();
    return s ? &s->Extra().ZoomHistory : nullptr;
}

// Called once the window has moved or changed scale. It brings the pointer's world position up to
// date first and then starts a full frame, since the old picture shows another part of the world.
void TQ6PaintBox::WindowChanged()
{
    // The pointer stays where it is while the world moves under it: the
    // point it shows (the coordinate label, the status line's x and y, the
    // ruler marks) follows the new window at once.
    if (XScale > 0 && YScale > 0) {
        MouseWorld[0] = DPtoX(MousePixel.x());
        MouseWorld[1] = DPtoY(MousePixel.y());
        // The last argument tells whether a guide line is being dragged just now.
        SnapPointer(MouseWorld, SnappedMouse, false, HGuides.Dragging || VGuides.Dragging);
        const int x = MousePixel.x(), y = MousePixel.y();
        // The texts are reported only by the active view and only with the pointer strictly inside
        // it, so a background view does not overwrite them.
        if (IsActive() && x > 0 && x < PixelWidth && y > 0 && y < PixelHeight)
            ShowCoordinateTexts();
    }
    SetFullRepaint(true);
}

void TQ6PaintBox::SetMinMax(double x1, double y1, double x2, double y2)
{
    // Exactly the same window costs no frame; the comparison has no tolerance.
    if (x1 == Xmin && y1 == Ymin && x2 == Xmax && y2 == Ymax)
        return;
    ApplyWindow(x1, y1, x2, y2);
}

void TQ6PaintBox::ZoomIn(double x1, double y1, double x2, double y2)
{
    if (TVorZoomLevel** h = History())
        ZoomInWindow(x1, y1, x2, y2, *h);
}

void TQ6PaintBox::ZoomIn(long px1, long py1, long px2, long py2)
{
    if (TVorZoomLevel** h = History())
        ZoomInAtPixels(static_cast<int>(px1), static_cast<int>(py1), static_cast<int>(px2), static_cast<int>(py2),
                       *h);
}

// Zooms in on the middle of the view by passing a pixel rectangle without extent.
void TQ6PaintBox::ZoomIn()
{
    // The long values pick the overload for pixels. Plain ints would convert equally well to long
    // and to double, and the call would be ambiguous.
    ZoomIn(long{PixelWidth / 2}, long{PixelHeight / 2}, long{PixelWidth / 2}, long{PixelHeight / 2});
}

void TQ6PaintBox::ZoomOut()
{
    if (TVorZoomLevel** h = History())
        ZoomOutWindow(*h);
}

void TQ6PaintBox::ZoomOut(long px, long py)
{
    if (TVorZoomLevel** h = History())
        ZoomOutAtPixel(static_cast<int>(px), static_cast<int>(py), *h);
}

// Shows the whole active symbol with a margin and starts its zoom history anew. An empty or
// missing symbol leaves the window alone.
void TQ6PaintBox::ZoomAll()
{
    TQ5Symbol* s = GetActiveSymbol();
    if (!s || s->IsEmpty())
        return;
    s->DeleteZoomLevels();
    // Computed afresh whatever the mark says: a placed symbol's variants
    // may have changed without a change of these records.
    s->BoundsValid = 0;
    // A copy, because it is widened below and the symbol's own bounds must stay exact.
    std::array<double, 4> bounds = s->Bounds();
    // Records on one line (a row of labels, a layout read only up to its
    // first row) have no extent across it: they are shown as far across as
    // along, and a single point a micrometre wide, not refused as a zoom
    // beyond the last level.
    const double along = std::max({bounds[2] - bounds[0], bounds[3] - bounds[1], 0.0});
    // Take records from x 0 to 5000, all at y 200, with 5000 above kMinZoomExtent. Then span is
    // 5000 and y becomes -2300 to 2700. The margin of 100 makes the window -100 to 5100 by -2400
    // to 2800. A single point has along 0 and gets a span of 1000.
    const double span = along > kMinZoomExtent ? along : 1000;
    for (int axis = 0; axis < 2; ++axis)
        if (bounds[axis + 2] - bounds[axis] < kMinZoomExtent) {
            const double centre = (bounds[axis] + bounds[axis + 2]) / 2;
            bounds[axis] = centre - span / 2;
            bounds[axis + 2] = centre + span / 2;
        }
    // A fiftieth of the extent to spare on each side, as for a symbol shown
    // the first time: an edge exactly on the window's bottom or right side
    // would fall on the pixel just past the view and not show.
    const double mx = (bounds[2] - bounds[0]) / 50, my = (bounds[3] - bounds[1]) / 50;
    // The window members take the target before ZoomIn runs, so the zoom starts from the new
    // window and not from the one left behind.
    Xmin = bounds[0] - mx;
    Ymin = bounds[1] - my;
    Xmax = bounds[2] + mx;
    Ymax = bounds[3] + my;
    ZoomIn(Xmin, Ymin, Xmax, Ymax);
}

// Like ZoomAll, but for the selection's stored box, which is taken as it is, without a margin or a
// least extent. HasSelection is asked first because that box describes the selection.
void TQ6PaintBox::ZoomSelected()
{
    TQ5Symbol* s = GetActiveSymbol();
    if (!s || !s->HasSelection())
        return;
    s->DeleteZoomLevels();
    Xmin = s->CExtra().SelXmin;
    Ymin = s->CExtra().SelYmin;
    Xmax = s->CExtra().SelXmax;
    Ymax = s->CExtra().SelYmax;
    ZoomIn(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax, s->CExtra().SelYmax);
}

void TQ6PaintBox::Pan(QPoint from, QPoint to)
{
    // A full frame under way was drawn for the old position; it is stopped and the overlay cleared
    // before the pixels move.
    if (FullRepaintRunning && Painting) {
        Painting->StopThreadsAndUpdate();
        if (Renderer)
            Renderer->ClearOverlay();
    }
    SetCursorNumber(crSizeAll);
    PanPixels({from.x(), from.y()}, {to.x(), to.y()});
}

void TQ6PaintBox::StoreGuides()
{
    StoreGuidesIn(GetActiveSymbol());
}

// Copies the view's guide lines into a symbol, which owns its arrays and has the old ones released
// here.
void TQ6PaintBox::StoreGuidesIn(TQ5Symbol* s)
{
    if (!s)
        return;
    auto store = [](const TQ6GuideLines& from, double*& items, uint32_t& count) {
        delete[] items;
        // Pointer and count are cleared before the new array is asked for. If that allocation
        // throws, the symbol is left with no guide lines rather than with a pointer to freed
        // memory.
        items = nullptr;
        count = 0;
        int n = 0;
        const double* v = from.GuideLines(n);
        if (n <= 0)
            return;
        items = new double[static_cast<size_t>(n)];
        std::copy(v, v + n, items);
        count = static_cast<uint32_t>(n);
    };
    // A symbol that never had guide lines gets none stored.
    int nv = 0, nh = 0;
    // Called for the counts alone; the returned pointers are not used.
    VGuides.GuideLines(nv);
    HGuides.GuideLines(nh);
    // A symbol that already has its extra data goes on even with no lines in the view, so that
    // guide lines removed there vanish from the symbol too.
    if (!s->MadeExtra() && nv <= 0 && nh <= 0)
        return;
    TQ5SymbolExtra& e = s->Extra();
    store(VGuides, e.VGuides, e.NumVGuides);
    store(HGuides, e.HGuides, e.NumHGuides);
}

// Makes a symbol the shown one: the guide lines go back to the symbol left, then those of the new
// one and its window are loaded. Null leaves the view with no shown symbol.
void TQ6PaintBox::SetActiveSymbol(TQ5Symbol* s)
{
    if (!Layout || !Painting)
        return;
    // Stopped before the active symbol changes under the running frame.
    Painting->StopThreads();
    if (s != Layout->ActiveSymbol)
        Layout->SetActiveSymbol(s);
    // The same symbol again keeps the guide lines and window the view has now. The test is on what
    // the view shows, not on the layout's active symbol, which may have been set elsewhere
    // already.
    if (s == shownSymbol_)
        return;
    // A symbol deleted since it was shown keeps no guide lines.
    for (TQ5Symbol* t = Layout->Symbols; t && shownSymbol_; t = t->Next)
        if (t == shownSymbol_) {
            // Reached only once the pointer was found among the layout's symbols; until then it is
            // compared but not followed. It must come before the new lines are loaded, since those
            // overwrite HGuides and VGuides.
            StoreGuidesIn(shownSymbol_);
            break;
        }
    shownSymbol_ = s;
    if (!s)
        return;
    HGuides.SetGuideLines(s->CExtra().HGuides, static_cast<int>(s->CExtra().NumHGuides));
    VGuides.SetGuideLines(s->CExtra().VGuides, static_cast<int>(s->CExtra().NumVGuides));
    const bool empty = s->IsEmpty();
    // An empty symbol has no records to take bounds from, so its own stored rectangle is used.
    const std::array<double, 4> bounds = empty ? std::array<double, 4>{s->Xmin, s->Ymin, s->Xmax, s->Ymax} : s->Bounds();
    ShowSymbolWindow(s->CExtra().ZoomHistory, empty, bounds[0], bounds[1], bounds[2], bounds[3]);
    if (Engine && Engine->OnStatus)
        Engine->OnStatus(this, u"");
}

double TQ6PaintBox::GetScaleFactorFromMonitor()
{
    // Qt scales the view's logical pixels to the monitor already.
    ScaleFactor = 1.0;
    return ScaleFactor;
}

// Both must hold: the application is in front, and the engine counts this view as its active one.
bool TQ6PaintBox::IsActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive && Engine && Engine->GetActiveView() == this;
}

void TQ6PaintBox::CopyBitmap(QImage* bitmap, int w, int h)
{
    if (Renderer)
        Renderer->GetBitmap(bitmap, w, h);
}

// ---------------------------------------------------------------- repaints

QRect TQ6PaintBox::PixelRect(const double* a) const
{
    // World y grows upwards and pixel y downwards, so the box's upper edge a[3] gives the top.
    // Five pixels are added around, within the view: pixels 100 to 200 across become 95 to 205,
    // while a left edge at 2 becomes 0.
    const int left = std::max(XtoDP(a[0]) - 5, 0), top = std::max(YtoDP(a[3]) - 5, 0);
    const int right = std::min(XtoDP(a[2]) + 5, PixelWidth), bottom = std::min(YtoDP(a[1]) + 5, PixelHeight);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

void TQ6PaintBox::SnapGrid(double& x, double& y) const
{
    if (Grid)
        Grid->Snap(x, y);
}

// Starts a frame of the whole view, or with false merely marks the running one as over. A request
// it cannot serve while painting is suspended or held leaves a flag behind, so it is not lost.
void TQ6PaintBox::SetFullRepaint(bool full)
{
    if (PaintSuspended && full)
        repaintRefused_ = true;
    if (!Renderer || !Layout || !Painting || PaintSuspended)
        return;
    if (!full) {
        FullRepaintRunning = false;
        return;
    }
    // One flag is enough however many requests arrive, as a single full frame covers them all.
    if (FramesHeld()) {
        deferredFull_ = true;
        DrawLater();
        return;
    }
    repaintRefused_ = false;
    longFrame_ = false;
    Painting->StopThreads();
    FullRepaintRunning = true;
    // The full frame covers pending partial areas as well, so they are dropped.
    PartialRepaintRunning = ExAreaPending = false;
    RepaintArea[0] = Xmin;
    RepaintArea[1] = Ymin;
    RepaintArea[2] = Xmax;
    RepaintArea[3] = Ymax;
    RepaintPixels = QRect(0, 0, PixelWidth, PixelHeight);
    // Kept for WaitForMemory, which can then tell whether a view went while this frame ran.
    goneAtFrame_ = ViewsGone();
    if (!Renderer->HasDeviceContext())
        Renderer->PrepareDrawing(DrawWidth, DrawHeight, ScaleFactor > 0 ? ScaleFactor : 1);
    // Without its picture the view says so at its paint, and no frame
    // starts.
    if (!Renderer->HasDeviceContext()) {
        FullRepaintRunning = false;
        pictureMissing_ = true;
        WaitForMemory();
        update();
        return;
    }
    // A full repaint shows its progress.
    Renderer->ReleasePicture();
    // The painter is prepared only after the area, the picture and the targets are in place, and
    // it paints last. RepaintRect keeps the same order.
    Renderer->InitializeGDITargets();
    Painting->PreparePaint();
    Painting->Paint();
    // Starting a running timer restarts it, so the first tick comes 250 milliseconds after this
    // frame's start, whatever the frame before did.
    ProgressTimer->start();
}

// Redraws one world rectangle, given with its smaller corner first. Areas that were asked for but
// not finished are joined into one enclosing rectangle, so no part of them is lost.
void TQ6PaintBox::RepaintRect(double xmin, double ymin, double xmax, double ymax)
{
    if (PaintSuspended)
        repaintRefused_ = true;
    if (!Renderer || PaintSuspended || !Layout || !Painting)
        return;
    // Stopping a full frame to draw a part would leave the rest undrawn, and a refused request may
    // have concerned any part of the view. Both call for a full frame.
    if (FullRepaintRunning || repaintRefused_) {
        SetFullRepaint(true);
        return;
    }
    if (FramesHeld()) {
        if (deferredPartial_) {
            // Held areas grow to their common box: x 0 to 10 and then 20 to 30 wait as 0 to 30.
            deferredArea_[0] = std::min(deferredArea_[0], xmin);
            deferredArea_[1] = std::min(deferredArea_[1], ymin);
            deferredArea_[2] = std::max(deferredArea_[2], xmax);
            deferredArea_[3] = std::max(deferredArea_[3], ymax);
        } else {
            deferredArea_[0] = xmin;
            deferredArea_[1] = ymin;
            deferredArea_[2] = xmax;
            deferredArea_[3] = ymax;
        }
        deferredPartial_ = true;
        DrawLater();
        return;
    }
    Painting->StopThreads();
    // The partial frame just stopped may not have finished its area, so the new frame takes that
    // area along.
    if (PartialRepaintRunning) {
        RepaintArea[0] = std::min(RepaintArea[0], xmin);
        RepaintArea[1] = std::min(RepaintArea[1], ymin);
        RepaintArea[2] = std::max(RepaintArea[2], xmax);
        RepaintArea[3] = std::max(RepaintArea[3], ymax);
    } else {
        RepaintArea[0] = xmin;
        RepaintArea[1] = ymin;
        RepaintArea[2] = xmax;
        RepaintArea[3] = ymax;
    }
    RepaintPixels = PixelRect(RepaintArea);
    PartialRepaintRunning = true;
    // A picture already held from an unfinished partial frame is kept and not replaced by the half
    // drawn one.
    if (!Renderer->PictureHeld())
        Renderer->HoldPicture();
    Renderer->InitializeGDITargets();
    Painting->PreparePaint();
    Painting->Paint();
}

// Frames wait while a command holds them or while the painter itself is held.
bool TQ6PaintBox::FramesHeld() const
{
    return TQ5CommandScope::Holding() || (Painting && Painting->Held());
}

// Draws what was deferred as soon as that is allowed: after the command if one holds, at once if
// nothing does. With only the painter held nothing is scheduled here, and the deferred flags stay
// set.
void TQ6PaintBox::DrawLater()
{
    if (TQ5CommandScope::Holding())
        TQ5CommandScope::AfterCommand(this, [this] { DrawAfterCommand(); });
    else if (!FramesHeld())
        DrawAfterCommand();
}

void TQ6PaintBox::DrawAfterCommand()
{
    // Both flags are cleared before any drawing. Should frames still be held, the calls below set
    // them again, and clearing afterwards would lose that request.
    const bool full = std::exchange(deferredFull_, false), partial = std::exchange(deferredPartial_, false);
    const bool stopped = Painting && Painting->FrameStopped();
    // A stopped frame that was not a partial one was a full one and is repeated as such. A stopped
    // partial frame needs only its old area, which RepaintRect also joins to a deferred one.
    if (full || (stopped && !PartialRepaintRunning))
        SetFullRepaint(true);
    else if (partial)
        RepaintRect(deferredArea_[0], deferredArea_[1], deferredArea_[2], deferredArea_[3]);
    else if (stopped)
        RepaintRect(RepaintArea[0], RepaintArea[1], RepaintArea[2], RepaintArea[3]);
    else
        update();
}

// Notes a second area beside RepaintArea without drawing it; InvalidatePartial later passes it to
// Qt. A newer area replaces the older one, they are not joined.
void TQ6PaintBox::RepaintRectEx(double xmin, double ymin, double xmax, double ymax)
{
    if (PaintSuspended) {
        repaintRefused_ = true;
        return;
    }
    if (FullRepaintRunning) {
        SetFullRepaint(true);
        return;
    }
    ExArea[0] = xmin;
    ExArea[1] = ymin;
    ExArea[2] = xmax;
    ExArea[3] = ymax;
    ExPixels = PixelRect(ExArea);
    ExAreaPending = true;
}

// Asks Qt to paint the changed pixels only. The two rectangles go in separately, which spares the
// space between them.
void TQ6PaintBox::InvalidatePartial()
{
    if (PaintSuspended)
        return;
    if (ExAreaPending)
        update(ExPixels);
    update(RepaintPixels);
}

// The object passed is not looked at. The area comes from the active symbol's selection box, so
// that box must already cover the new object.
void TQ6PaintBox::DrawNewObject(TVorObject*)
{
    if (TQ5Symbol* s = GetActiveSymbol())
        RepaintRect(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax, s->CExtra().SelYmax);
}

// ---------------------------------------------------------------- overlay

namespace {

// A factor of 0 means none has been set yet; 1 is used, since 0 would shrink pens and marks to
// nothing.
double Scale(const TQ6PaintBox* v)
{
    return v->ScaleFactor > 0 ? v->ScaleFactor : 1.0;
}

} // namespace

// Takes two opposite world corners in any order and sorts them. The larger y goes to the top, and
// the frame lies half a pixel outside the area.
void TQ6PaintBox::DrawSelectionArea(double x1, double y1, double x2, double y2)
{
    if (!InPaint || !Renderer)
        return;
    if (QPainter* p = Renderer->BeginOverlay(false)) {
        p->setPen(Renderer->GuidePen(Scale(this)));
        p->setBrush(Qt::NoBrush);
        p->drawRect(QRectF(QPointF(XtoDP(std::min(x1, x2)) - 0.5, YtoDP(std::max(y1, y2)) - 0.5),
                           QPointF(XtoDP(std::max(x1, x2)) + 0.5, YtoDP(std::min(y1, y2)) + 0.5)));
    }
}

void TQ6PaintBox::DrawSelectionArea(int x1, int y1, int x2, int y2)
{
    if (!InPaint || !Renderer)
        return;
    if (QPainter* p = Renderer->BeginOverlay(false)) {
        p->setPen(Renderer->GuidePen(Scale(this)));
        p->setBrush(Qt::NoBrush);
        // The corners are used as given: the half pixels widen the frame if the first corner is
        // the lower left one. From 10, 40 to 20, 30 gives x 9.5 to 20.5 and y 29.5 to 40.5.
        p->drawRect(QRectF(QPointF(x1 - 0.5, y1 + 0.5), QPointF(x2 + 0.5, y2 - 0.5)));
    }
}

void TQ6PaintBox::DrawSelectionArea(const double* q)
{
    if (!InPaint || !Renderer)
        return;
    if (QPainter* p = Renderer->BeginOverlay(false)) {
        p->setPen(Renderer->GuidePen(Scale(this)));
        for (int i = 0; i < 4; ++i) {
            // Wraps from corner 3 back to corner 0, which closes the outline.
            const int j = (i + 1) % 4;
            p->drawLine(QPointF(XtoDP(q[2 * i]), YtoDP(q[2 * i + 1])), QPointF(XtoDP(q[2 * j]), YtoDP(q[2 * j + 1])));
        }
    }
}

// Marks n world points, stored as x and y pairs, with squares. Unlike the selection areas it also
// works outside a composition, and then has to show the overlay itself.
void TQ6PaintBox::DrawSelectionRectangles(const double* points, int n, int half, bool solid)
{
    if (!Renderer)
        return;
    const bool own = !InPaint;
    QPainter* p = Renderer->BeginOverlay(false);
    if (!p)
        return;
    const double s = Scale(this);
    p->setPen(QPen(Renderer->labelColor, solid ? 3 * s : s));
    p->setBrush(Qt::NoBrush);
    for (int i = 0; i < n; ++i) {
        const QPointF c(XtoDP(points[2 * i]) + 0.5, YtoDP(points[2 * i + 1]) + 0.5);
        // The parameter half is half the side before scaling: 3 at a scale of 1 gives a square of
        // 6 by 6 pixels around the point.
        p->drawRect(QRectF(c.x() - half * s, c.y() - half * s, 2 * half * s, 2 * half * s));
    }
    if (own)
        Renderer->UpdateOverlay();
}

void TQ6PaintBox::DrawPolygon(const double* points, unsigned n)
{
    if (!InPaint || !Renderer || n < 2)
        return;
    if (QPainter* p = Renderer->BeginOverlay(false)) {
        p->setPen(Renderer->GuidePen(Scale(this)));
        QPolygonF line;
        for (unsigned i = 0; i < n; ++i)
            line.append(QPointF(XtoDP(points[2 * i]) + 0.5, YtoDP(points[2 * i + 1]) + 0.5));
        // The line stays open, so a closed outline has to repeat its first point at the end.
        p->drawPolyline(line);
    }
}

void TQ6PaintBox::DrawCircle(double cx, double cy, double r)
{
    if (!InPaint || !Renderer)
        return;
    if (QPainter* p = Renderer->BeginOverlay(false)) {
        p->setPen(Renderer->GuidePen(Scale(this)));
        p->setBrush(Qt::NoBrush);
        // Each radius uses its own axis scale, so the circle becomes an ellipse where the two
        // scales differ.
        p->drawEllipse(QPointF(XtoDP(cx) + 0.5, YtoDP(cy) + 0.5), std::round(r * XScale), std::round(r * YScale));
    }
}

void TQ6PaintBox::DrawOutline(const TVorObject* object)
{
    if (!InPaint || !Renderer)
        return;
    std::vector<double> xy;
    try {
        if (!FlattenedOutline(object, nullptr, xy))
            return;
    } catch (const std::bad_alloc&) {
        // A rubber band short of memory is left undrawn: the next move
        // draws it again.
        return;
    }
    DrawPolygon(xy.data(), static_cast<unsigned>(xy.size() / 2));
}

void TQ6PaintBox::DrawTempObject(const TVorObject* object)
{
    if (!object || !Renderer)
        return;
    const bool own = !InPaint;
    if (own) {
        Renderer->BeginOverlay(true);
        // DrawPolygon, which DrawOutline ends in, refuses to draw unless a composition is marked
        // as under way.
        InPaint = true;
    }
    DrawOutline(object);
    if (own) {
        InPaint = false;
        Renderer->UpdateOverlay();
    }
}

// Draws a measured line with its length, given as x1, y1, x2, y2 in world units. Inside a
// composition it only adds to the overlay; on its own it begins and shows one.
void TQ6PaintBox::DrawMeasurement(const double* line)
{
    if (!Renderer)
        return;
    const bool own = !InPaint;
    QPainter* p = Renderer->BeginOverlay(own);
    if (!p)
        return;
    double x1 = line[0], y1 = line[1], x2 = line[2], y2 = line[3];
    if (LineClip(x1, y1, x2, y2, Xmin, Ymin, Xmax, Ymax)) {
        // LineClip moves an end that lies outside the window. An end that did not move is really
        // in view, and only such an end gets its bar and arrowhead.
        const bool startClipped = x1 != line[0] || y1 != line[1];
        const bool endClipped = x2 != line[2] || y2 != line[3];
        // Measured on the unclipped line, so the label gives the full length however little of it
        // is in view.
        const double L = std::hypot(line[2] - line[0], line[3] - line[1]);
        const double s = Scale(this);
        // The pair a, b is a pixel step of about 7 across the line. A level line from 0, 0 to 100,
        // 0 gives a = 0 and b = -7: the end bar runs 7 pixels up and down, and the arrowhead at
        // the start opens to X1 + 7.
        const double a = L > 0 ? std::round(7 * (line[1] - line[3]) / L) * s : 0;
        const double b = L > 0 ? std::round(7 * (line[0] - line[2]) / L) * s : 0;
        const double X1 = XtoDP(x1), Y1 = YtoDP(y1), X2 = XtoDP(x2), Y2 = YtoDP(y2);
        p->setPen(QPen(Renderer->guideColor, s));
        char16_t text[31];
        PrintMicrons(L, text, 31);
        const QString label = QString::fromUtf16(text);
        // The text runs from the left end to the right one, so it is not turned upside down when
        // the line was drawn leftwards.
        const bool firstLeft = X1 <= X2;
        const QPointF left = firstLeft ? QPointF(X1, Y1) : QPointF(X2, Y2);
        const QPointF right = firstLeft ? QPointF(X2, Y2) : QPointF(X1, Y1);
        const double angle = std::atan2(right.y() - left.y(), right.x() - left.x()) * 180 / M_PI;
        const double d = std::hypot(X2 - X1, Y2 - Y1);
        const QFontMetricsF metrics(p->font());
        const double tw = metrics.horizontalAdvance(label);
        p->save();
        p->translate(left);
        p->rotate(angle);
        // If the text fits between the arrowheads it stays close to the line, otherwise it is
        // lifted clear of them. At scale 1 a line of 100 pixels leaves 86, enough for a text of
        // 60; a line of 70 leaves 56, and the text is lifted.
        const double across = d - 14 * s > tw ? 0 : (firstLeft ? metrics.height() / 2 : 7 * s);
        p->drawText(QPointF((d - tw) / 2, -across - 2), label);
        p->restore();
        const double len2 = (X2 - X1) * (X2 - X1) + (Y2 - Y1) * (Y2 - Y1);
        // Arrowheads are drawn only where the visible line is longer than both together: with a =
        // 0 and b = -7 the limit is 196, the square of 14 pixels.
        const bool arrows = len2 > 4 * (a * a + b * b);
        if (!startClipped) {
            p->drawLine(QPointF(X1 + a, Y1 + b), QPointF(X1 - a, Y1 - b));
            if (arrows) {
                const QPointF u(X1 - a - b, Y1 - b + a), v(X1 + a - b, Y1 + b + a);
                p->drawLine(QPointF(X1, Y1), u);
                p->drawLine(QPointF(X1, Y1), v);
                p->drawLine(u, v);
            }
        }
        p->drawLine(QPointF(X1, Y1), QPointF(X2, Y2));
        if (!endClipped) {
            p->drawLine(QPointF(X2 + a, Y2 + b), QPointF(X2 - a, Y2 - b));
            if (arrows) {
                const QPointF u(X2 - a + b, Y2 - b - a), v(X2 + a + b, Y2 + b - a);
                p->drawLine(QPointF(X2, Y2), u);
                p->drawLine(QPointF(X2, Y2), v);
                p->drawLine(u, v);
            }
        }
    }
    if (own)
        Renderer->UpdateOverlay();
}

// Places the label beside the pointer. At scale 1, with the pointer at 100, 100 and a text of 60
// by 12, the box is 64 by 14 at 118, 107. In a view 150 wide it would end at 182, so it moves left
// to 18.
QRectF TQ6PaintBox::CoordinateLabelRect(const QSizeF& text) const
{
    const double s = Scale(this);
    const double x = MousePixel.x(), y = MousePixel.y();
    const double w = text.width() + 4 * s, h = text.height() + 2 * s;
    // Below right of the pointer; on the other side where the view ends
    // there, and never across its edges.
    double left = x + 18 * s, top = y + 7 * s;
    if (left + w > PixelWidth)
        left = x - 18 * s - w;
    if (top + h > PixelHeight)
        top = y - 7 * s - h;
    // The inner maximum keeps the upper limit from falling below 0 in a view smaller than the
    // label, which std::clamp does not allow.
    left = std::clamp(left, 0.0, std::max(0.0, PixelWidth - w));
    top = std::clamp(top, 0.0, std::max(0.0, PixelHeight - h));
    return QRectF(left, top, w, h);
}

// Draws what follows the pointer: the coordinate label, the snap cross and the ruler marks. With
// the pointer outside the view or on its first row or column nothing is drawn.
void TQ6PaintBox::DrawCursorItems(QPainter& p)
{
    const int x = MousePixel.x(), y = MousePixel.y();
    if (!(x > 0 && x < PixelWidth && y > 0 && y < PixelHeight))
        return;
    const double s = Scale(this);
    // No label in the last 18 scaled pixels at the right and bottom edges. The engine's x and y
    // texts are sent from inside this branch, so they pause there as well.
    if (y < PixelHeight - static_cast<int>(18 * s) && x < PixelWidth - static_cast<int>(18 * s) && ShowCoordinates) {
        char16_t tx[43], ty[21];
        PrintMicrons(SnappedMouse[0], tx, 43);
        PrintMicrons(SnappedMouse[1], ty, 21);
        if (Engine && Engine->OnXPos)
            Engine->OnXPos(this, tx);
        if (Engine && Engine->OnYPos)
            Engine->OnYPos(this, ty);
        const QString text = QString::fromUtf16(tx) + QStringLiteral(", ") + QString::fromUtf16(ty);
        const QFontMetricsF m(p.font());
        const QRectF box = CoordinateLabelRect(QSizeF(m.horizontalAdvance(text), m.height()));
        p.setPen(Qt::NoPen);
        p.setBrush(Renderer->labelBackColor);
        p.drawRoundedRect(box, 2 * s, 2 * s);
        p.setPen(Renderer->labelColor);
        p.drawText(box.topLeft() + QPointF(2 * s, s + m.ascent()), text);
    }
    const int b = static_cast<int>(28 * s);
    p.setPen(QPen(Renderer->guideColor, 1.5 * s));
    if (x >= b && y >= b && SnapKind) {
        const double fx = Renderer->XtoDP(SnappedMouse[0]), fy = Renderer->YtoDP(SnappedMouse[1]);
        // The cross is left out when the snapped point lies 20 scaled pixels or more from the
        // pointer on either axis.
        if (std::fabs(fx - x) < 20 * s && std::fabs(fy - y) < 20 * s) {
            double hx, hy;
            // Bit 8 gives equal arms of 8. Otherwise bit 4 lengthens the level arm to 15, bit 2
            // the upright one, and bit 1 gives the remaining arm 3. A SnapKind of 5 thus draws 15
            // across and 3 up and down.
            if (SnapKind & 8) {
                hx = hy = 8 * s;
            } else {
                const double h0 = (SnapKind & 1) ? 3 * s : 0;
                hx = (SnapKind & 4) ? 15 * s : h0;
                hy = (SnapKind & 2) ? 15 * s : h0;
            }
            p.drawLine(QPointF(fx - hx, fy), QPointF(fx + hx, fy));
            p.drawLine(QPointF(fx, fy - hy), QPointF(fx, fy + hy));
        }
    }
    if (ShowRulers) {
        // With the pointer over the top ruler the mark shows the snapped x, elsewhere the
        // pointer's own. The left ruler does the same with y.
        const double xm = Renderer->XtoDP(y < b ? SnappedMouse[0] : MouseWorld[0]);
        const double ym = Renderer->YtoDP(x < b ? SnappedMouse[1] : MouseWorld[1]);
        p.drawLine(QPointF(xm, 0), QPointF(xm, 32 * s));
        p.drawLine(QPointF(0, ym), QPointF(32 * s, ym));
    }
}

void TQ6PaintBox::RefreshOverlay(bool cursorItems)
{
    if (BeginOverlayRefresh())
        EndOverlayRefresh(cursorItems);
}

// First half of a composition. After a true result a caller may draw items of its own before
// EndOverlayRefresh; that call has to follow, because InPaint stays set until then.
bool TQ6PaintBox::BeginOverlayRefresh()
{
    if (!Renderer || !Renderer->BeginOverlay(true))
        return false;
    InPaint = true;
    return true;
}

// Adds the standing items and shows the overlay. Later items cover earlier ones: measurement,
// rubber band or selection, pointer items, and the note on top.
void TQ6PaintBox::EndOverlayRefresh(bool cursorItems)
{
    TQ5Symbol* s = GetActiveSymbol();
    if (s && s->MeasurementShown)
        DrawMeasurement(s->Extra().Measurement);
    // An object being drawn takes the place of the selection; the two are not shown together.
    if (Input() && Input()->TempActive) {
        Input()->DrawTempObject();
    } else if (s) {
        s->DrawSelection(this);
        if (s->CExtra().SelectionAreaShown && !(Engine && Engine->GetEditMode() == 1))
            DrawSelectionArea(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax, s->CExtra().SelYmax);
    }
    if (cursorItems)
        if (QPainter* q = Renderer->BeginOverlay(false)) {
            DrawCursorItems(*q);
            DrawScrollBarItem(*q);
        }
    // Remembered for the drawing note alone, because DropDrawingNote erases exactly this
    // rectangle. The other notes stay until the overlay is composed again.
    drawingNote_ = QRect();
    const bool memory = ShowsMemoryNote();
    if (memory)
        WaitForMemory();
    // One note at a time: drawing comes before the memory note, and that before the simplified
    // one.
    if (ShowsDrawingNote() || memory || ShowsSimplifiedNote())
        if (QPainter* q = Renderer->BeginOverlay(false)) {
            const QString text = ShowsDrawingNote() ? QStringLiteral("Drawing...")
                                 : memory           ? QString::fromUtf8(kNoMemoryToDraw)
                                                    : QString::fromUtf16(kSimplifiedNote);
            const QRect box = DrawNote(*q, text, Renderer->labelBackColor, Renderer->labelColor);
            if (ShowsDrawingNote())
                drawingNote_ = box;
        }
    InPaint = false;
    Renderer->EndOverlay();
    Renderer->UpdateOverlay();
}

void TQ6PaintBox::SetFrameSimplified(bool simplified)
{
    if (frameSimplified_ == simplified)
        return;
    frameSimplified_ = simplified;
    update();
}

// Shown only for a full frame that has been marked as long and whose painter is still running, so
// quick frames do not flash a note.
bool TQ6PaintBox::ShowsDrawingNote() const
{
    return FullRepaintRunning && longFrame_ && Painting && Painting->Running();
}

void TQ6PaintBox::DropDrawingNote()
{
    if (!Renderer || drawingNote_.isEmpty())
        return;
    if (QPainter* p = Renderer->BeginOverlay(false)) {
        // In this mode the transparent fill replaces the pixels. Painted over them in the usual
        // mode it would change nothing, and the note would stay.
        p->setCompositionMode(QPainter::CompositionMode_Source);
        p->fillRect(drawingNote_, Qt::transparent);
    }
    drawingNote_ = QRect();
    Renderer->EndOverlay();
    Renderer->UpdateOverlay();
}

// Draws a text in a rounded box and returns the pixels it covers, for a later erasure.
QRect TQ6PaintBox::DrawNote(QPainter& p, const QString& text, const QColor& back, const QColor& ink)
{
    const double s = Scale(this);
    const QFontMetricsF m(p.font());
    // Below the rulers, where neither the pointer's label nor a scroll bar
    // goes; a long note is wrapped to the view's width.
    const double inset = RulerBand() + 6 * s;
    // In a very narrow view the width left could turn negative; a small positive one is kept for
    // the wrapping.
    const double room = std::max(PixelWidth - 2 * inset - 8 * s, 8 * s);
    // The great height leaves the text free to grow downwards, so only the width makes it wrap.
    const QSizeF extent = m.boundingRect(QRectF(0, 0, room, 1e6), Qt::TextWordWrap, text).size();
    const QRectF box(QPointF(inset, inset), QSizeF(extent.width() + 8 * s, extent.height() + 4 * s));
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(box, 2 * s, 2 * s);
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
    // Rounded outwards and widened by a pixel on each side, so that erasing it also takes the soft
    // edges.
    return box.toAlignedRect().adjusted(-1, -1, 1, 1);
}

void TQ6PaintBox::ShowStatusInfo(const char16_t* text)
{
    if (Engine && Engine->OnStatus)
        Engine->OnStatus(this, text);
}

void TQ6PaintBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The new size counts at once for pointer and pixel tests. The picture itself is fitted by
    // PaintFrame, in the paint asked for below.
    PixelWidth = width();
    PixelHeight = height();
    update();
}

void TQ6PaintBox::paintEvent(QPaintEvent*)
{
    try {
        PaintFrame();
        return;
    } catch (const std::bad_alloc&) {
    }
    // Nothing may reach Qt's loop: the view says so, and draws its frame
    // again once memory may be back.
    try {
        // Makes the next PaintFrame that gets its picture draw a full frame.
        pictureMissing_ = true;
        WaitForMemory();
        // PaintFrame's own painter has been destroyed by the time its exception is caught, so a
        // new one can be opened on the same widget.
        QPainter painter(this);
        PaintMemoryNote(painter);
    } catch (const std::bad_alloc&) {
    }
}

// Works without the renderer's picture or colours: both come from Black, and the painter is the
// window's own.
void TQ6PaintBox::PaintMemoryNote(QPainter& painter)
{
    const QColor back = Black ? QColor(Qt::black) : QColor(Qt::white);
    const QColor ink = Black ? QColor(Qt::white) : QColor(Qt::black);
    painter.fillRect(rect(), back);
    DrawNote(painter, QString::fromUtf8(kNoMemoryToDraw), back, ink);
}

// Brings picture and overlay up to date and copies them to the widget. A frame started here may
// still be running when the picture is shown; what it has drawn by then appears.
void TQ6PaintBox::PaintFrame()
{
    QPainter painter(this);
    InPaintEvent = true;
    // Resets the flag on each early return and also when an allocation throws.
    const auto done = qScopeGuard([this] { InPaintEvent = false; });
    if (!Renderer) {
        painter.fillRect(rect(), Black ? Qt::black : Qt::white);
        return;
    }
    if (PaintSuspended || FramesHeld()) {
        // Nothing is drawn while a load or a script fills the layout, or
        // while a command changes it (a progress call or a dialog paints
        // meanwhile), but the view still covers its area: with its own last
        // frame, or with the background before it has one, never with what
        // another window left there.
        if (!PaintSuspended)
            DrawLater();
        if (Renderer->HasDeviceContext())
            painter.drawImage(rect(), Renderer->Frame());
        else
            painter.fillRect(rect(), Black ? Qt::black : Qt::white);
        return;
    }
    if (ScaleFactor == 0)
        GetScaleFactorFromMonitor();
    const double s = ScaleFactor;
    PixelWidth = width();
    PixelHeight = height();
    if (!UseHighDPI && s != 1) {
        // Without high resolution a smaller picture is drawn and stretched to the view at the end:
        // 1500 pixels at a factor of 1.5 are drawn as 1000.
        DrawWidth = static_cast<int>(PixelWidth / s);
        DrawHeight = static_cast<int>(PixelHeight / s);
    } else {
        DrawWidth = PixelWidth;
        DrawHeight = PixelHeight;
    }
    ExAreaPending = false;
    const bool fresh = Renderer->PrepareDrawing(DrawWidth, DrawHeight, s);
    if (!Renderer->HasDeviceContext()) {
        // No memory for the view's picture: the view says so, on what the
        // window itself gives it to paint on.
        pictureMissing_ = true;
        WaitForMemory();
        PaintMemoryNote(painter);
        return;
    }
    // The picture is back: the frame it missed is drawn now.
    const bool missed = std::exchange(pictureMissing_, false);
    // A new picture, a missed frame or a refused request each mean that the picture does not show
    // the layout as it is, so recomposing the overlay would not do.
    if (fresh || missed || repaintRefused_) {
        // Checked before the frame starts, because SetFullRepaint copies the window into its
        // repaint area.
        CheckMinMax();
        SetFullRepaint(true);
    } else {
        CheckMinMax();
        // During a drag every move draws the overlay with what the mode
        // shows (a rubber band, say); the frame that move composed stands.
        if (!LeftHeld)
            RefreshOverlay(true);
    }
    painter.drawImage(rect(), Renderer->Frame());
}
