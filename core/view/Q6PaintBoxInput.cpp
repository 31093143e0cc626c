// Mouse, wheel and key input of the view: what belongs to the view itself
// (scroll bars, guide lines dragged from the rulers, panning, edge panning,
// the wheel zoom, the arrow keys) is handled here; everything else goes to
// the mouse handler with the snapped world points worked out.
#include "core/view/Q6PaintBox.h"

#include "components/ShortPaint.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/objects/VorObject.h"
#include "core/view/EditCursors.h"
#include "core/view/Q5Grid.h"
#include "core/view/Q5LayoutPaint.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/VorInputHandler.h"
#include "foundation/KtMisc.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>

namespace {

// Shared by all views: a held scroll-bar part repeats only after one idle
// timer tick.
int repeatCounter = 0;

// A scale that is not yet set, zero or negative, counts as 1, so the pixel sizes worked out from
// it never shrink to nothing.
double ScaleOf(const TQ6PaintBox* v)
{
    return v->ScaleFactor > 0 ? v->ScaleFactor : 1.0;
}

// Serves both as the ruler width when a pointer position is tested and as the edge zone that
// starts panning in `OnTimer`. The product is cut to whole pixels: a scale of 1.25 gives 35.
int Band(const TQ6PaintBox* v)
{
    return static_cast<int>(28 * ScaleOf(v));
}

// Cut to whole pixels, not rounded: 18 at scale 1, and 22 at scale 1.25, from 22.5.
int BarThickness(const TQ6PaintBox* v)
{
    return static_cast<int>(18 * ScaleOf(v));
}

// For a button other than these three `known` becomes false and the returned `mbLeft` means
// nothing, so callers must test `known` before they use the result.
TMouseButton ButtonOf(Qt::MouseButton b, bool& known)
{
    known = true;
    switch (b) {
    case Qt::LeftButton:
        return mbLeft;
    case Qt::RightButton:
        return mbRight;
    case Qt::MiddleButton:
        return mbMiddle;
    default:
        known = false;
        return mbLeft;
    }
}

} // namespace

void TQ6PaintBox::ShowCoordinateTexts()
{
    // Shows the snapped point, not the raw pointer, so `SnappedMouse` has to be brought up to date
    // before this is called.
    if (!Engine)
        return;
    // Both texts live on the stack and are valid only while the callbacks below run.
    char16_t tx[43], ty[21];
    PrintMicrons(SnappedMouse[0], tx, 43);
    PrintMicrons(SnappedMouse[1], ty, 21);
    if (Engine->OnXPos)
        Engine->OnXPos(this, tx);
    if (Engine->OnYPos)
        Engine->OnYPos(this, ty);
}

void TQ6PaintBox::SnapPointer(const double* raw, double* snapped, bool inRuler, bool guideDrag)
{
    // The raw point is the fallback: without an engine it is also the result.
    snapped[0] = raw[0];
    snapped[1] = raw[1];
    if (!Engine)
        return;
    // `Snap` takes no argument for guide lines but reads this engine switch, so the switch is set
    // for one call and then put back. A press in a ruler turns it on, so that an existing line can
    // be caught; a guide drag turns it off. `inRuler` wins when both are given.
    const bool guides = Engine->SnapGuideLines;
    if (inRuler)
        Engine->SnapGuideLines = true;
    else if (guideDrag)
        Engine->SnapGuideLines = false;
    Snap(raw[0], raw[1], snapped[0], snapped[1]);
    Engine->SnapGuideLines = guides;
    // A node near the pointer overrides the grid and guide result. It is searched from the raw
    // point, so the catching distance is measured from the pointer itself and not from where the
    // grid moved it.
    double nx, ny;
    if (!inRuler && Snap2Node(raw[0], raw[1], nx, ny)) {
        snapped[0] = nx;
        snapped[1] = ny;
    }
}

// ---------------------------------------------------------------- scroll bars

int TQ6PaintBox::ScrollThumb(bool horizontal) const
{
    // Maps the view centre from -kWorld..kWorld to 0..PixelWidth: a centre of 0 on a view 800
    // pixels wide gives 400. The vertical case is turned round because world y grows upwards and
    // pixels grow downwards.
    if (horizontal)
        return static_cast<int>(std::llround((CenterX + kWorld) * PixelWidth / (2 * kWorld)));
    return PixelHeight - static_cast<int>(std::llround((CenterY + kWorld) * PixelHeight / (2 * kWorld)));
}

void TQ6PaintBox::ScrollStep(bool horizontal, int part)
{
    // Only the odd codes of held parts scroll. The thumb (3) and the even hover codes end in the
    // default, so callers may pass whatever part is current.
    double f;
    switch (part) {
    case 5: f = -0.1; break;    // start arrow
    case 7: f = 0.1; break;     // end arrow
    case 9: f = -0.9; break;    // track before the thumb
    case 11: f = 0.9; break;    // track behind the thumb
    default: return;
    }
    if (horizontal) {
        // Both limits move by the same amount, which keeps the zoom. With a visible width of 200,
        // part 11 moves by 180 and leaves 20 units of the old view in sight.
        const double d = f * (Xmax - Xmin);
        SetMinMax(Xmin + d, Ymin, Xmax + d, Ymax);
    } else {
        // The start of the vertical bar is its top: larger y.
        const double d = -f * (Ymax - Ymin);
        SetMinMax(Xmin, Ymin + d, Xmax, Ymax + d);
    }
}

void TQ6PaintBox::DrawScrollBarAlone(bool horizontal, int thumb)
{
    if (!Renderer)
        return;
    // Paints the bar into the overlay without a whole mouse move. Without a painter nothing has
    // been begun, so nothing is ended either.
    QPainter* p = Renderer->BeginOverlay(true);
    if (!p)
        return;
    if (horizontal)
        Renderer->DrawHScrollBar(*p, BarThickness(this), thumb, HScrollPart);
    else
        Renderer->DrawVScrollBar(*p, BarThickness(this), thumb, VScrollPart);
    Renderer->EndOverlay();
    Renderer->UpdateOverlay();
}

// Returns the middle of the thumb along the bar and, unless a part is held, stores the part under
// the pointer in `HScrollPart` or `VScrollPart`. Even codes mean hovering; `MouseDown` adds 1 to
// make the held code.
int TQ6PaintBox::EvaluateScrollBar(bool horizontal, int x, int y)
{
    const double s = ScaleOf(this);
    const int t = BarThickness(this);
    const int along = horizontal ? x : y, across = horizontal ? y : x;
    const int length = horizontal ? PixelWidth : PixelHeight, depth = horizontal ? PixelHeight : PixelWidth;
    // Grows as the pointer nears the edge and reaches the full thickness once the pointer is on
    // the bar itself.
    const double u = std::min(t, across - depth + 2 * t);
    const double a = (Renderer ? Renderer->rulerThickness : kRulerBand) * s;
    // The track between the two arrows. With scale 1, a length of 800, a ruler of 28 and the
    // pointer on the bar: start = 14.4 + 28 - 4 = 38.4 and end = 800 - 28 - 14.4 + 4 = 761.6.
    const double start = 0.8 * t + a - 4 * s, end = length - a - 0.8 * u + 4 * s;
    const int half = t / 2;
    int c = ScrollThumb(horizontal);
    // Keeps the whole thumb between the arrows; in the example above its middle stays within
    // 47..752. The end limit is applied last, so it wins on a bar too short for both.
    c = std::max(c, static_cast<int>(start + half));
    c = std::min(c, static_cast<int>(end - half));
    int& part = horizontal ? HScrollPart : VScrollPart;
    // A held part stays as it is wherever the pointer goes, so a thumb drag or a repeating arrow
    // is not lost when the pointer slips off the bar.
    if (part & 1)
        return c;
    // The bar is shown from two thicknesses away, but its parts react only within one. The
    // comparisons are strict, so a pointer exactly on a border between parts hits none.
    if (across <= depth - t)
        part = 0;
    else if (c - half < along && along < c + half)
        part = 2;
    else if (a < along && along < start)
        part = 4;
    else if (start < along && along < c - half)
        part = 8;
    else if (end < along && along < length - a)
        part = 6;
    else if (c + half < along && along < end)
        part = 10;
    else
        part = 0;
    return c;
}

void TQ6PaintBox::DrawScrollBarItem(QPainter& p)
{
    // Draws what the last `MouseMove` left in `BarShown`, `BarThumb` and the parts: 1 is the
    // horizontal bar, 2 the vertical, 0 neither. It needs a `Renderer`.
    if (BarShown == 1)
        Renderer->DrawHScrollBar(p, BarThickness(this), BarThumb, HScrollPart);
    else if (BarShown == 2)
        Renderer->DrawVScrollBar(p, BarThickness(this), BarThumb, VScrollPart);
}

// ---------------------------------------------------------------- mouse

void TQ6PaintBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (!Renderer || PaintSuspended)
        return;
    // Kept for `MouseUp`, which tells a right click from a pan by comparing the release with this
    // pixel.
    DownPixel = QPoint(x, y);
    const int b = Band(this);
    bool toHandler = true;
    if (button == mbRight) {
        RightHeld = true;
        if (Engine)
            Engine->SetSingleZoomIn(false);
        // Puts the pan's starting point at the press, so the first `Pan` covers only movement made
        // since then.
        if (!LeftHeld)
            DownPixel = MousePixel = PrevPixel = QPoint(x, y);
    } else if (button == mbLeft) {
        LeftHeld = true;
        CheckMinMax();
        PressWorld[0] = DPtoX(x);
        PressWorld[1] = DPtoY(y);
        // The left ruler is tested first, so a press in the corner where the rulers meet counts as
        // the left one and gives a horizontal guide line.
        const bool leftRuler = ShowRulers && x < b, topRuler = ShowRulers && y < b;
        SnapPointer(PressWorld, SnappedPress, leftRuler || topRuler);
        toHandler = false;
        if (leftRuler) {
            HGuides.Dragging = true;
            // Remembers whether the press met an existing line. If no move follows, `MouseUp`
            // takes that line away; a move clears the flag.
            GuideExisted = HGuides.AddGuideLineAt(SnappedPress[1], true);
            // `MouseUp` looks for the line at `SnappedMouse`, which would still hold an older
            // point if the button were released without a move.
            SnappedMouse[1] = SnappedPress[1];
            update();
        } else if (topRuler) {
            VGuides.Dragging = true;
            GuideExisted = VGuides.AddGuideLineAt(SnappedPress[0], true);
            SnappedMouse[0] = SnappedPress[0];
            update();
        } else if (HScrollPart >= 1 || VScrollPart >= 1) {
            const bool horizontal = HScrollPart >= 1;
            int& part = horizontal ? HScrollPart : VScrollPart;
            // Turns the hover code into the held one, for example 4 into 5. An odd code makes
            // `MouseMove` keep this bar and lets `OnTimer` repeat the step.
            if (!(part & 1))
                part += 1;
            const int thumb = ScrollThumb(horizontal);
            ScrollStep(horizontal, part);
            DrawScrollBarAlone(horizontal, thumb);
        } else {
            toHandler = true;
        }
    }
    if (toHandler && Input()) {
        Input()->MouseDown(button, shift, x, y);
        // The handler decides whether its press began something that is held, and edge panning
        // follows that. Guide and scroll-bar presses skip this and keep `LeftHeld` true, which
        // their branches in `MouseMove` rely on.
        LeftHeld = Input()->LeftDown;
    }
    // A double click starts no drag, so the moves that follow must not be taken for one.
    if (shift & ssDouble)
        LeftHeld = false;
}

void TQ6PaintBox::MouseMove(TShiftState shift, int x, int y)
{
    // The pixels and shift state are noted before the early return, so `ReplayMouseMove` has the
    // latest position even if this move could not be handled.
    PrevPixel = MousePixel;
    MousePixel = QPoint(x, y);
    MouseShiftState = shift;
    if (!Renderer || !Renderer->HasDeviceContext() || PaintSuspended || !IsActive())
        return;
    CheckMinMax();
    MouseWorld[0] = DPtoX(x);
    MouseWorld[1] = DPtoY(y);
    // A guide line being dragged must not catch its own move.
    SnapPointer(MouseWorld, SnappedMouse, false, HGuides.Dragging || VGuides.Dragging);
    ShowCoordinateTexts();

    const int b = Band(this), t = BarThickness(this);
    // The modes draw their rubber bands into the open refresh.
    const bool refreshing = BeginOverlayRefresh();
    bool toHandler = true;
    if (LeftHeld && HGuides.Dragging) {
        // Outside the ruler the line waits at the window's upper edge.
        HGuides.MoveGuideLine(x >= 0 && x <= b ? SnappedMouse[1] : Ymax);
        // Once moved, the line is no longer a mere click on an existing one, so the release must
        // not remove it for that reason.
        GuideExisted = false;
        toHandler = false;
    } else if (LeftHeld && VGuides.Dragging) {
        // Away from the top ruler the line waits at the right edge of the view, where `MouseUp`
        // finds and removes it.
        VGuides.MoveGuideLine(y >= 0 && y <= b ? SnappedMouse[0] : Xmax);
        GuideExisted = false;
        toHandler = false;
    } else if (LeftHeld && HScrollPart == 3) {
        // The reverse of `ScrollThumb`: on a view 800 pixels wide, x = 600 puts the centre at half
        // of kWorld. The width is carried over, so dragging the thumb does not zoom.
        const double c = (2 * kWorld / PixelWidth) * (x - PixelWidth / 2.0), w = Xmax - Xmin;
        SetMinMax(c - w / 2, Ymin, c + w / 2, Ymax);
        toHandler = false;
    } else if (LeftHeld && VScrollPart == 3) {
        // As above but turned round: the top pixel stands for +kWorld.
        const double c = (2 * kWorld / PixelHeight) * (PixelHeight / 2.0 - y), h = Ymax - Ymin;
        SetMinMax(Xmin, c - h / 2, Xmax, c + h / 2);
        toHandler = false;
    } else if (LeftHeld) {
        // Edge panning while dragging; an active timer keeps its beat.
        if (!ProgressTimer->isActive())
            ProgressTimer->start();
    } else if (RightHeld) {
        // A move that stays on the same pixel pans nothing and goes on to the handler.
        if (MousePixel != PrevPixel) {
            Pan(PrevPixel, MousePixel);
            toHandler = false;
        }
    } else if ((ShowRulers && (x < b || y < b)) || x > PixelWidth - t || y > PixelHeight - t) {
        // Over the rulers and bars the handler is not told of the move, so it cannot set a tool
        // cursor there.
        SetCursorNumber(crArrow);
        toHandler = false;
    }
    if (toHandler && Input())
        Input()->MouseMove(shift, x, y);

    // The bars show only near their edge.
    const int dx = PixelWidth - x, dy = PixelHeight - y;
    const bool noButton = !LeftHeld && !RightHeld;
    BarShown = 0;
    // A held bar stays whatever the distance. Otherwise the pointer must be within two thicknesses
    // of the edge with no button down, and the nearer edge wins; at equal distance it is the
    // vertical bar.
    if ((HScrollPart & 1) || (!(VScrollPart & 1) && dy < dx && dy < 2 * t && noButton)) {
        // Clearing the other part keeps at most one bar active, which `MouseDown` and `OnTimer`
        // count on when they test the horizontal one first.
        VScrollPart = 0;
        BarThumb = EvaluateScrollBar(true, x, y);
        BarShown = 1;
    } else if ((VScrollPart & 1) || (dx < 2 * t && noButton)) {
        HScrollPart = 0;
        BarThumb = EvaluateScrollBar(false, x, y);
        BarShown = 2;
    } else {
        HScrollPart = VScrollPart = 0;
    }
    // Closes the refresh only if it was opened by this call, and only after the bar state is set,
    // so the new state is there when it ends.
    if (refreshing)
        EndOverlayRefresh(true);
}

void TQ6PaintBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    // Releasing whichever button ends a held scroll-bar part, and with it the repeating in
    // `OnTimer`.
    HScrollPart = VScrollPart = 0;
    const int b = Band(this);
    if (button == mbLeft) {
        LeftHeld = false;
        ReleaseWorld[0] = DPtoX(x);
        ReleaseWorld[1] = DPtoY(y);
        SnapPointer(ReleaseWorld, SnappedRelease, false);
        if (HGuides.Dragging) {
            // Dragged out of the view, or a click on a line: it goes.
            if (y < b || y > PixelHeight || GuideExisted)
                HGuides.RemoveGuideLineAt(SnappedMouse[1]);
            // The release is off the ruler sideways, so the line is the one `MouseMove` parked at
            // the upper edge.
            if (x < 0 || x > b)
                HGuides.RemoveGuideLineAt(Ymax);
            // Runs after the removals: a line dropped exactly on another must leave just one, and
            // the list is stored only once it is final.
            HGuides.RemoveDuplicateGuideLines();
            HGuides.Dragging = GuideExisted = false;
            // The handler does not see this release, so its button state is cleared by hand.
            if (Input())
                Input()->LeftDown = false;
            StoreGuides();
            update();
        } else if (VGuides.Dragging) {
            if (x < b || x > PixelWidth || GuideExisted)
                VGuides.RemoveGuideLineAt(SnappedMouse[0]);
            // The counterpart for vertical lines, which `MouseMove` parks at `Xmax`.
            if (y < 0 || y > b)
                VGuides.RemoveGuideLineAt(Xmax);
            VGuides.RemoveDuplicateGuideLines();
            VGuides.Dragging = GuideExisted = false;
            if (Input())
                Input()->LeftDown = false;
            StoreGuides();
            update();
        } else if (Input()) {
            Input()->MouseUp(button, shift, x, y);
        }
    } else if (button == mbRight) {
        // While the left button is held, a right release belongs to the running action and is
        // neither a click nor the end of a pan.
        if (LeftHeld) {
            if (Input())
                Input()->MouseUp(button, shift, x, y);
        } else {
            UpPixel = QPoint(x, y);
            // A press and release on the same pixel over a ruler opens its popup. The corner
            // counts as the left ruler here too.
            if (UpPixel == DownPixel && ShowRulers && (x < b || y < b)) {
                ShowPopup(x, y, x < b ? -6 : -7);
                if (Input())
                    Input()->RightDown = false;
                SetCursorNumber(crDefault);
            } else if (UpPixel == DownPixel) {
                // The cursor is reset before the handler runs, so one that the handler sets stays.
                SetCursorNumber(crDefault);
                if (Input())
                    Input()->MouseUp(button, shift, x, y);
            } else {
                // The end of a pan with the right button.
                SetFullRepaint(true);
                if (Input())
                    Input()->RightDown = false;
                SetCursorNumber(crDefault);
            }
        }
        RightHeld = false;
    } else if (Input()) {
        Input()->MouseUp(button, shift, x, y);
    }
}

void TQ6PaintBox::MouseExit()
{
    // Later frames (after a zoom from the toolbar, an undo) draw no label
    // or ruler marks at the place the pointer left.
    if (!LeftHeld && !RightHeld)
        MousePixel = QPoint(-1, -1);
    // The position above is already forgotten by now, even when there is nothing to draw on.
    if (!Renderer || !Renderer->HasDeviceContext() || !IsActive())
        return;
    HScrollPart = VScrollPart = 0;
    BarShown = 0;
    RefreshOverlay(false);
}

// A press, a move or a release short of memory changes nothing more and
// reaches no further than here; the view is painted anew.
void TQ6PaintBox::mousePressEvent(QMouseEvent* event)
{
    bool known;
    const TMouseButton button = ButtonOf(event->button(), known);
    if (known)
        HandledWhole(this, [&] {
            const QPoint p = event->position().toPoint();
            // The tools take a press where the last move left the pointer; a
            // press can come first (a window opened under a resting pointer),
            // so the move to its point is given first.
            if (p != MousePixel)
                MouseMove(ShiftStateOf(event->modifiers(), event->buttons() & ~event->button()), p.x(), p.y());
            // Here the pressed button counts among those held; for the move above it was masked
            // out, since that move comes before the press.
            MouseDown(button, ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
        });
    event->accept();
}

void TQ6PaintBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    bool known;
    const TMouseButton button = ButtonOf(event->button(), known);
    if (known)
        HandledWhole(this, [&] {
            const QPoint p = event->position().toPoint();
            // The extra argument marks the double click, on which `MouseDown` clears `LeftHeld` at
            // its end.
            MouseDown(button, ShiftStateOf(event->modifiers(), event->buttons(), true), p.x(), p.y());
        });
    event->accept();
}

void TQ6PaintBox::mouseMoveEvent(QMouseEvent* event)
{
    HandledWhole(this, [&] {
        const QPoint p = event->position().toPoint();
        MouseMove(ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
    });
    event->accept();
}

void TQ6PaintBox::mouseReleaseEvent(QMouseEvent* event)
{
    bool known;
    const TMouseButton button = ButtonOf(event->button(), known);
    if (known)
        HandledWhole(this, [&] {
            const QPoint p = event->position().toPoint();
            MouseUp(button, ShiftStateOf(event->modifiers(), event->buttons()), p.x(), p.y());
        });
    event->accept();
}

void TQ6PaintBox::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    HandledWhole(this, [&] { MouseExit(); });
}

void TQ6PaintBox::ReplayMouseMove()
{
    // A pointer outside the view has no point to follow.
    if (MousePixel.x() < 0 && !LeftHeld && !RightHeld)
        return;
    // The position repeats, so `PrevPixel` equals `MousePixel` and a held right button does not
    // pan again; only the world point under the pointer is worked out anew.
    MouseMove(MouseShiftState, MousePixel.x(), MousePixel.y());
}

// ---------------------------------------------------------------- wheel

void TQ6PaintBox::WheelStep(QPoint p, bool up)
{
    if (!IsActive())
        return;
    // A full repaint still running works for the old view, so its threads are stopped before the
    // zoom changes the limits.
    if (FullRepaintRunning && Painting) {
        Painting->StopThreadsAndUpdate();
        if (Renderer)
            Renderer->ClearOverlay();
    }
    if (up)
        ZoomIn(long{p.x()}, long{p.y()}, long{p.x()}, long{p.y()});
    else
        ZoomOut(long{p.x()}, long{p.y()});
    // A burst of notches is one step: what queued meanwhile is dropped.
    QCoreApplication::removePostedEvents(this, QEvent::Wheel);
}

void TQ6PaintBox::MouseWheelDown(QPoint& p, TShiftState)
{
    WheelStep(p, false);
}

void TQ6PaintBox::MouseWheelUp(QPoint& p, TShiftState)
{
    WheelStep(p, true);
}

// ---------------------------------------------------------------- keys

void TQ6PaintBox::PBKeyDownStartAction(TQ5Symbol* s)
{
    // The flag makes all repeats of a held arrow key one undo operation; `PBKeyUp` clears it. The
    // selection's box is repainted here, before the first move, because afterwards its old place
    // is no longer known.
    KeyMoveStarted = true;
    RepaintRectEx(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax, s->CExtra().SelYmax);
    s->UndoList->NewOperation();
}

// Returns true when the key is used up. The codes are the Windows virtual keys: 17 is Ctrl, 36
// Home, and 37 to 40 left, up, right and down.
bool TQ6PaintBox::PBKeyDown(unsigned long key)
{
    if (!Engine || !Layout || !Grid)
        return false;
    TQ5Symbol* s = Layout->GetActiveSymbol();
    if (!s)
        return false;
    const bool idle = !Input() || !Input()->LeftDown;
    if (key == 17) {
        if (Engine->GetEditMode() == emZoom && idle)
            SetCursorNumber(ecHand);
        return true;
    }
    if (key == 36) {
        ZoomAll();
        return true;
    }
    if (key < 37 || key > 40)
        return false;
    const bool back = key == 37 || key == 38;
    // Ctrl with an arrow steps the selection through the objects. The key is used up even if there
    // is not exactly one object selected, so it never scrolls or moves by accident.
    if (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) {
        TVorObject* selected = s->NumSelected == 1 ? s->GetFirstSelectedObject() : nullptr;
        if (selected) {
            // Parameters at the head of the list are passed over, so stepping round does not land
            // on them.
            TVorObject* first = s->GetObjectList();
            while (first && first->Kind() == okParameter)
                first = first->NextFullObject();
            TVorObject* next = nullptr;
            if (back) {
                // The one before, or the last when the first is selected.
                TVorObject* previous = nullptr;
                // With A, B, C in the list, B selected stops with A as previous. With A selected
                // there is no previous yet, so the loop runs on to the end and yields C.
                for (TVorObject* r = first; r; r = r->NextFullObject()) {
                    if (r == selected && previous)
                        break;
                    previous = r;
                }
                next = previous;
            } else {
                next = selected->NextFullObject();
                if (!next)
                    next = first;
            }
            // A lone object is its own neighbour, and its selection is left alone.
            if (next && next != selected) {
                selected->Deselect();
                next->Select();
                s->EvaluateSelection();
                update();
            }
        }
        return true;
    }
    // One grid step per key press; up is positive because world y grows upwards.
    const double dx = key == 37 ? -Grid->GridSizeX : key == 39 ? Grid->GridSizeX : 0;
    const double dy = key == 38 ? Grid->GridSizeY : key == 40 ? -Grid->GridSizeY : 0;
    const int mode = Engine->GetEditMode();
    const bool nodes = Input() && Input()->CanMoveNodes();
    // The same arrows move the selection, move the selected nodes or scroll the view. Scrolling is
    // what remains when nothing can be moved, also while the left button is down.
    if (idle && mode == emArrow && s->HasSelection()) {
        if (!KeyMoveStarted)
            PBKeyDownStartAction(s);
        s->MoveSelection(dx, dy, false);
    } else if (idle && mode == emNodes && s->CExtra().NumSelectedNodes > 0 && nodes) {
        if (!KeyMoveStarted)
            PBKeyDownStartAction(s);
        Input()->MoveNodes(dx, dy);
    } else {
        switch (key) {
        case 37: GoLeft(); break;
        case 38: GoUp(); break;
        case 39: GoRight(); break;
        default: GoDown(); break;
        }
        return true;
    }
    update();
    // The converted text is a temporary that lasts until the end of this statement, so the pointer
    // holds good only during the call.
    ShowStatusInfo(QString::fromStdString(Engine->InfoText).toStdU16String().c_str());
    return true;
}

bool TQ6PaintBox::PBKeyUp(unsigned long key)
{
    if (!Engine || !Layout)
        return false;
    TQ5Symbol* s = Layout->GetActiveSymbol();
    if (!s)
        return false;
    // Repaints the place the selection has reached; its starting place was dealt with when the key
    // move began.
    if (key >= 37 && key <= 40 && KeyMoveStarted)
        RepaintRect(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax, s->CExtra().SelYmax);
    KeyMoveStarted = false;
    // Claims the same keys that `PBKeyDown` handles.
    return key == 17 || key == 36 || (key >= 37 && key <= 40);
}

// ---------------------------------------------------------------- timer

void TQ6PaintBox::OnTimer()
{
    if (PaintSuspended || !Renderer)
        return;
    if (HScrollPart >= 1 || VScrollPart >= 1) {
        // The press has already scrolled once. Counting from zero, the first tick only raises the
        // counter and the second makes the first repeat.
        if (repeatCounter <= 0) {
            ++repeatCounter;
            return;
        }
        const bool horizontal = HScrollPart >= 1;
        const int thumb = ScrollThumb(horizontal);
        ScrollStep(horizontal, horizontal ? HScrollPart : VScrollPart);
        DrawScrollBarAlone(horizontal, thumb);
        return;
    }
    repeatCounter = 0;
    // Showing the progress of a running repaint comes before edge panning, which would change the
    // view under it.
    if ((FullRepaintRunning || PartialRepaintRunning) && Layout && Painting && Painting->Running()) {
        longFrame_ = longFrame_ || FullRepaintRunning;
        Painting->IntermediateUpdate();
        return;
    }
    if (LeftHeld) {
        const int b = Band(this);
        // One direction per tick, with x tested first: in a corner the view pans sideways only. At
        // scale 1 the zone is 28 pixels wide. Away from all edges the timer stops, and the next
        // drag move starts it again.
        if (MousePixel.x() < b)
            GoLeft();
        else if (MousePixel.x() > PixelWidth - b)
            GoRight();
        else if (MousePixel.y() < b)
            GoUp();
        else if (MousePixel.y() > PixelHeight - b)
            GoDown();
        else
            ProgressTimer->stop();
        return;
    }
    // Nothing is held and nothing is being painted, so the timer rests until it is started again.
    ProgressTimer->stop();
}
