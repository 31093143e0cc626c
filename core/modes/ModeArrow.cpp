/*
 * Turns presses, drags and releases of the mouse into selecting, moving, rotating and scaling
 * objects of the active symbol. While no button is down, ModeCursor picks a cursor from where the
 * mouse lies against the selection box, and that cursor then serves as the gesture's state: Start,
 * Change, CalcEditRect and End read it back to know what is being done. Start records the box and
 * the grabbed edges, Change turns the mouse position into an offset, an angle or a scale and draws
 * a preview, and End commits those same values as one undo step. CalcEditRect also writes the
 * scale and origin members, so drawing the preview prepares what the release applies.
 */
#include "core/modes/ModeArrow.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/view/EditCursors.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

// Multiplied by the size of a pixel in world units, so the grab zones keep their width on screen
// at any zoom.
constexpr double kGrabPixels = 5;

std::u16string Microns(double value)
{
    char16_t text[44];
    PrintMicrons(value, text, 44);
    return text;
}

std::u16string Plain(double value)
{
    char16_t text[44];
    PrintDouble(value, text, 44);
    return text;
}

double Degrees(double radians)
{
    return radians * 180 / std::numbers::pi;
}

} // namespace

TModeArrow::TModeArrow(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}

// Without a view the answer is crDefault, which none of the gesture branches here matches.
int TModeArrow::Cursor() const
{
    return View ? View->CursorNumber : crDefault;
}

void TModeArrow::SetCursor(int number) const
{
    if (View)
        View->SetCursorNumber(number);
}

// ---------------------------------------------------------------- hovering

void TModeArrow::ModeCursor(double x, double y)
{
    // The cursor must not change while the left button is down: the running drag reads it to tell
    // a move from a rotation or a scaling.
    if (LeftHeld() || !View || !View->Layout)
        return;
    const TQ5Symbol* s = GetActiveSymbol();
    const double tx = kGrabPixels * PixelWidth(), ty = kGrabPixels * PixelHeight();
    // The tests for no symbol and an empty selection come first, so the extents are compared only
    // when something is selected. The box is widened by the grab zone, which lets an edge be
    // caught from just outside.
    if (!s || s->NumSelected == 0 || x < s->CExtra().SelXmin - tx || x > s->CExtra().SelXmax + tx || y < s->CExtra().SelYmin - ty ||
        y > s->CExtra().SelYmax + ty) {
        SetCursor(crArrow);
        return;
    }
    bool left = std::fabs(x - s->CExtra().SelXmin) < tx, right = std::fabs(x - s->CExtra().SelXmax) < tx;
    bool bottom = std::fabs(y - s->CExtra().SelYmin) < ty, top = std::fabs(y - s->CExtra().SelYmax) < ty;
    // A box thinner than the grab zones cannot be grabbed at that axis.
    if (left && right)
        left = right = false;
    if (bottom && top)
        bottom = top = false;
    const bool vertical = left || right, horizontal = bottom || top;
    // Inside the box and away from its edges the whole selection is taken for a move.
    if (!vertical && !horizontal) {
        SetCursor(crSizeAll);
        return;
    }
    // Along the middle of an edge, Ctrl or a single okRect object stretches one axis. Otherwise
    // the edge stands for a corner and the selection scales in proportion.
    const bool stretch = Ctrl() || (s->NumSelected == 1 && s->CExtra().SingleKind == okRect);
    if (vertical && !horizontal) {
        if (stretch) {
            SetCursor(ecSizeWE);
            return;
        }
        // The nearer end of the grabbed edge gives the corner: with the box from 0 to 100 in y and
        // the mouse at 30, the distances are 30 and 70, so it is the bottom one. A tie also goes
        // to the bottom.
        bottom = std::fabs(y - s->CExtra().SelYmin) <= std::fabs(y - s->CExtra().SelYmax);
        top = !bottom;
    } else if (horizontal && !vertical) {
        if (stretch) {
            SetCursor(ecSizeNS);
            return;
        }
        left = std::fabs(x - s->CExtra().SelXmin) <= std::fabs(x - s->CExtra().SelXmax);
        right = !left;
    }
    // With Ctrl down an edge has already returned as a stretch, so rotation starts from a real
    // corner.
    if (Ctrl())
        SetCursor(ecRotate);
    else
        SetCursor((bottom && left) || (top && right) ? ecSizeNESW : ecSizeNWSE);
}

// ---------------------------------------------------------------- gesture

void TModeArrow::Start()
{
    // Kept so that Change and End can tell whether the active symbol is still the one that was
    // pressed; if it is not, they leave the drag alone.
    ActionSymbol = GetActiveSymbol();
    if (!ActionSymbol || !View)
        return;
    LeaveOriginal = ClickedSelection = ShiftHeld = CtrlHeld = false;
    TQ5Symbol* s = ActionSymbol;
    if (s->NumSelected == 0)
        return;
    // With the area flag cleared, Change draws a selection rectangle and End goes the selecting
    // way. ClickedSelection stays false and nothing is deselected, so the release works on top of
    // the present selection.
    if (Shift()) {
        // The release adds or removes objects.
        if (TQ5SymbolExtra* e = s->MadeExtra())
            e->SelectionAreaShown = 0;
        return;
    }
    // The box at the press, as xmin, ymin, xmax, ymax. The drag is computed from it afresh at each
    // mouse move, so rounding does not add up, and End repaints it as the place left behind.
    Bounds[0] = s->CExtra().SelXmin;
    Bounds[1] = s->CExtra().SelYmin;
    Bounds[2] = s->CExtra().SelXmax;
    Bounds[3] = s->CExtra().SelYmax;
    if (s->CExtra().SelectionAreaShown) {
        const int cursor = Cursor();
        // The arrow means the press fell outside the grab box: the ready selection is given up and
        // the press goes on below as a selecting one.
        if (cursor == crArrow) {
            if (TQ5SymbolExtra* e = s->MadeExtra())
                e->SelectionAreaShown = 0;
        } else {
            if (cursor == crSizeAll) {
                EdgeTop = EdgeBottom = EdgeLeft = EdgeRight = true;
            } else {
                // The edges come from the press point by the same zones as in ModeCursor. A
                // proportional drag begun in the middle of an edge sets one flag only;
                // CalcEditRect finds the corner that belongs to it.
                const double px = View->PressWorld[0], py = View->PressWorld[1];
                const double tx = kGrabPixels * PixelWidth(), ty = kGrabPixels * PixelHeight();
                EdgeTop = std::fabs(py - Bounds[3]) < ty;
                EdgeBottom = std::fabs(py - Bounds[1]) < ty;
                EdgeLeft = std::fabs(px - Bounds[0]) < tx;
                EdgeRight = std::fabs(px - Bounds[2]) < tx;
                // In a box 6 wide with zones of 5, a press in the middle is 3 from both sides and
                // would hold both; neither counts then.
                if (EdgeTop && EdgeBottom)
                    EdgeTop = EdgeBottom = false;
                if (EdgeLeft && EdgeRight)
                    EdgeLeft = EdgeRight = false;
            }
            // Cleared so that a release without any Change before it finds no leftover offset or
            // angle to commit.
            Dx = Dy = Angle = 0;
            return;
        }
    }
    // A press on the one selected object keeps it, so that a click can step on to the next object
    // beneath it. Any other press drops the selection here, before the release picks anew.
    if (s->NumSelected == 1 && s->CExtra().SingleSelected) {
        double xmin, ymin, xmax, ymax;
        s->CExtra().SingleSelected->GetObjectBounds(xmin, ymin, xmax, ymax);
        const double t = View->PickTolerance, px = View->PressWorld[0], py = View->PressWorld[1];
        ClickedSelection = px >= xmin - t && px <= xmax + t && py >= ymin - t && py <= ymax + t;
    }
    if (!ClickedSelection)
        s->DeSelectAll();
}

void TModeArrow::Change()
{
    TQ5Symbol* s = GetActiveSymbol();
    // Reached also while merely hovering: with no drag of this symbol going on, only the
    // selection's description is shown.
    if (!s || s != ActionSymbol || !LeftHeld() || !View) {
        ShowSelectionInfo();
        return;
    }
    if (!s->CExtra().SelectionAreaShown) {
        Handler->DrawSelectionRectangle();
        ShowStatus(u"Selecting...");
        return;
    }
    ShiftHeld = Shift();
    CtrlHeld = Ctrl();
    Dx = View->MouseWorld[0] - View->PressWorld[0];
    Dy = View->MouseWorld[1] - View->PressWorld[1];
    const int cursor = Cursor();
    if (cursor == crSizeAll) {
        Angle = 0;
        double sx = 0, sy = 0;
        // A snap to an object wins over guides and grid. Its point becomes the centre that the
        // angle is applied about when drawing and at the release.
        if (View->Snap2Object(Dx, Dy, Angle, sx, sy)) {
            OriginX = sx;
            OriginY = sy;
        } else {
            bool fixedX = false, fixedY = false;
            double g = Bounds[0] + Dx;
            // The left edge is tried on the guides first, then the right one. With the box from 0
            // to 100, an offset of 48 and a guide at 150 that takes the right edge, g becomes 150
            // and Dx becomes 50.
            if (View->SnapXGuide(Bounds[0] + Dx, g)) {
                Dx = g - Bounds[0];
                fixedX = true;
            } else if (g = Bounds[2] + Dx; View->SnapXGuide(Bounds[2] + Dx, g)) {
                Dx = g - Bounds[2];
                fixedX = true;
            }
            g = Bounds[1] + Dy;
            if (View->SnapYGuide(Bounds[1] + Dy, g)) {
                Dy = g - Bounds[1];
                fixedY = true;
            } else if (g = Bounds[3] + Dy; View->SnapYGuide(Bounds[3] + Dy, g)) {
                Dy = g - Bounds[3];
                fixedY = true;
            }
            // The grid works on copies, because an axis already held by a guide must keep its
            // offset.
            double dx = Dx, dy = Dy;
            if (ShiftHeld) {
                // The lower-left corner goes onto the grid.
                double cx = Bounds[0] + Dx, cy = Bounds[1] + Dy;
                View->Snap(Bounds[0] + Dx, Bounds[1] + Dy, cx, cy);
                dx = cx - Bounds[0];
                dy = cy - Bounds[1];
            } else {
                // Without Shift the offset is snapped, not the position, so objects off the grid
                // stay off it by the same amount. With a grid of 100 and rounding to the nearest,
                // a corner at 30 dragged by 90 lands on 130; with Shift it lands on 100.
                View->SnapGrid(dx, dy);
            }
            if (!fixedX)
                Dx = dx;
            if (!fixedY)
                Dy = dy;
        }
    } else if (cursor == ecRotate) {
        Angle = CalcRotAngle();
    }
    // For the scaling cursors Angle is still zero from Start, so this call goes through
    // CalcEditRect and sets the scale and origin that End will use.
    DrawTemporaryRectMSR();
    ShowDragStatus();
}

void TModeArrow::ShowDragStatus()
{
    const int cursor = Cursor();
    std::u16string text;
    if (IsMove() || cursor == crSizeAll) {
        // Ctrl keeps the larger component only, x on a tie, as in CalcEditRect and End. Copies are
        // used because Ctrl may be let go again during the drag.
        double dx = Dx, dy = Dy;
        if (CtrlHeld) {
            if (std::fabs(Dx) < std::fabs(Dy))
                dx = 0;
            else
                dy = 0;
        }
        text = u"Move, dx: " + Microns(dx) + u" dy: " + Microns(dy);
        if (Angle != 0)
            text += u" angle: " + Microns(Degrees(Angle) * 1000);
    } else if (cursor == ecRotate) {
        text = u"Rotate, origin: (" + Microns(OriginX) + u", " + Microns(OriginY) + u") angle: " +
               Plain(static_cast<double>(std::llround(Degrees(Angle)))) + u" degrees";
    } else {
        double x1, y1, x2, y2;
        CalcEditRect(x1, y1, x2, y2);
        // Rounds to two decimals: 1.256 gives 126 after the rounding and shows as 1.26.
        auto factor = [](double f) { return Plain(static_cast<double>(std::llround(f * 100)) / 100); };
        text = u"Scale, (" + Microns(x1) + u", " + Microns(y1) + u"),(" + Microns(x2) + u", " + Microns(y2) +
               u"), width: " + Microns(x2 - x1) + u", height: " + Microns(y2 - y1) + u", x-scale: " +
               factor(ScaleX) + u", y-scale: " + factor(ScaleY);
    }
    if (LeaveOriginal)
        text += u", Leave original";
    ShowStatus(text);
}

// The angle at the box's centre between the grabbed corner and that corner shifted by the drag.
// For a box from 0 to 20 on both axes held at its top right, a drag of (-20, 0) turns (10, 10)
// into (-10, 10): 135 less 45 degrees, a quarter turn counter-clockwise.
double TModeArrow::CalcRotAngle()
{
    OriginX = (Bounds[0] + Bounds[2]) / 2;
    OriginY = (Bounds[1] + Bounds[3]) / 2;
    const double cx = EdgeLeft ? Bounds[0] : Bounds[2], cy = EdgeTop ? Bounds[3] : Bounds[1];
    const double ux = cx - OriginX, uy = cy - OriginY;
    const double vx = ux + Dx, vy = uy + Dy;
    // A corner on the centre, before or after the drag, has no direction to measure.
    if ((ux == 0 && uy == 0) || (vx == 0 && vy == 0))
        return 0;
    // The difference of two directions can exceed half a turn: from 170 to -170 degrees it is
    // -340, which the correction brings to 20.
    double a = std::atan2(vy, vx) - std::atan2(uy, ux);
    if (a > std::numbers::pi)
        a -= 2 * std::numbers::pi;
    else if (a < -std::numbers::pi)
        a += 2 * std::numbers::pi;
    return a;
}

// Gives the box as the drag would leave it, and as a side effect sets ScaleX, ScaleY, OriginX and
// OriginY. Must run after the offsets and modifier flags are up to date.
void TModeArrow::CalcEditRect(double& x1, double& y1, double& x2, double& y2)
{
    // A line-thin box scales as if it were a nanometre wide; Bounds itself
    // keeps its size, which tells the release that it cannot be scaled.
    const double xmin = Bounds[0], ymin = Bounds[1];
    const double xmax = Bounds[2] == xmin ? xmin + 1 : Bounds[2];
    const double ymax = Bounds[3] == ymin ? ymin + 1 : Bounds[3];
    const double mx = (xmin + xmax) / 2, my = (ymin + ymax) / 2;
    x1 = xmin;
    y1 = ymin;
    x2 = xmax;
    y2 = ymax;
    // Until the drag changes the box nothing is scaled.
    ScaleX = ScaleY = 1;
    OriginX = mx;
    OriginY = my;
    if ((Dx == 0 && Dy == 0) || !View)
        return;
    const int cursor = Cursor();
    if (cursor == crSizeAll) {
        const bool alongX = std::fabs(Dx) >= std::fabs(Dy);
        const double dx = CtrlHeld && !alongX ? 0 : Dx, dy = CtrlHeld && alongX ? 0 : Dy;
        x1 += dx;
        x2 += dx;
        y1 += dy;
        y2 += dy;
        return;
    }
    const bool shift = ShiftHeld;
    if (cursor == ecSizeWE) {
        if (EdgeLeft) {
            // With Shift the opposite edge mirrors the dragged one about the centre: left from 0
            // to -10 in a box of 100 puts the right at 110, a scale of 1.2 about 50.
            View->SnapX(xmin + Dx, x1);
            if (shift)
                x2 = xmax + xmin - x1;
        } else if (EdgeRight) {
            View->SnapX(xmax + Dx, x2);
            if (shift)
                x1 = xmin + xmax - x2;
        }
    } else if (cursor == ecSizeNS) {
        if (EdgeBottom) {
            View->SnapY(ymin + Dy, y1);
            if (shift)
                y2 = ymax + ymin - y1;
        } else if (EdgeTop) {
            View->SnapY(ymax + Dy, y2);
            if (shift)
                y1 = ymin + ymax - y2;
        }
    } else if ((cursor == ecSizeNESW || cursor == ecSizeNWSE) && CtrlHeld) {
        // A free corner: both coordinates follow the mouse.
        const bool nesw = cursor == ecSizeNESW;
        // One flag is enough, since the grab may have been on an edge; the cursor tells which
        // diagonal is meant and the flag which end of it.
        const bool lowLeft = nesw ? (EdgeLeft || EdgeBottom) : false;
        const bool topLeft = nesw ? false : (EdgeLeft || EdgeTop);
        if (nesw && lowLeft) {
            View->SnapX(xmin + Dx, x1);
            View->SnapY(ymin + Dy, y1);
        } else if (nesw) {
            View->SnapX(xmax + Dx, x2);
            View->SnapY(ymax + Dy, y2);
        } else if (topLeft) {
            View->SnapX(xmin + Dx, x1);
            View->SnapY(ymax + Dy, y2);
        } else {
            View->SnapX(xmax + Dx, x2);
            View->SnapY(ymin + Dy, y1);
        }
    } else if (cursor == ecSizeNESW || cursor == ecSizeNWSE) {
        // A proportional corner: the drag projected onto the diagonal.
        const bool nesw = cursor == ecSizeNESW;
        bool leftCorner;
        // An edge grab set a single flag, so a top or bottom edge needs the cursor to name the
        // side: top with the NW-SE cursor is the left corner. The side found is then stored, and
        // later calls take the first branches.
        if (EdgeLeft)
            leftCorner = true;
        else if (EdgeRight)
            leftCorner = false;
        else if (EdgeTop)
            leftCorner = !nesw;
        else if (EdgeBottom)
            leftCorner = nesw;
        else
            return;
        (leftCorner ? EdgeLeft : EdgeRight) = true;
        // The corner and whether it is the box's top corner.
        const bool topCorner = nesw ? !leftCorner : leftCorner;
        const double cx = leftCorner ? xmin : xmax, cy = topCorner ? ymax : ymin;
        const double slope = (ymax - ymin) / (xmax - xmin);
        const double ddx = cx - mx, ddy = cy - my;
        // Length of the drag along the line from the centre to the corner, split below into c
        // across and e up. For a box of 100 by 50 held at its top right, a drag of (10, 5) gives f
        // = 125, slope 0.5, c = 10 and e = 5.
        const double proj = (Dx * ddx + Dy * ddy) / std::hypot(ddx, ddy);
        const double f = proj * proj;
        if (Dx == 0 || Dy == 0 || f == 0)
            return;
        double c = std::sqrt(f / (slope * slope + 1)), e = std::sqrt(f * slope * slope / (slope * slope + 1));
        // Squaring lost the sign, so the direction is read from the drag: on the NE-SW diagonal Dx
        // + Dy below zero is down and left, on the other one Dx above Dy is down and right.
        if (nesw) {
            if (-Dy > Dx) {
                c = -c;
                e = -e;
            }
        } else if (Dx > Dy) {
            e = -e;
        } else {
            c = -c;
        }
        const double rx = cx + c, ry = cy + e;
        double sx = rx, sy = ry;
        View->Snap(rx, ry, sx, sy);
        // The diagonal through the corner rises with the NE-SW cursor.
        const double rise = nesw ? slope : -slope;
        const bool horizontalGrabbed = topCorner ? EdgeTop : EdgeBottom;
        double nx, ny;
        // One snapped coordinate is kept and the other follows the diagonal, as taking both would
        // spoil the proportions. With the corner at (100, 50), a raw point of (108, 54) and a
        // snapped one of (110, 50), y moved further, so x = 110 is kept and y becomes 55.
        if (std::fabs(sy - ry) > std::fabs(sx - rx) || !horizontalGrabbed) {
            nx = sx;
            ny = cy + rise * (sx - cx);
        } else {
            ny = sy;
            // The slope cannot be zero here, as a box without height was given a height of one
            // above.
            nx = cx + (sy - cy) / rise;
        }
        if (leftCorner)
            x1 = nx;
        else
            x2 = nx;
        if (topCorner)
            y2 = ny;
        else
            y1 = ny;
        if (shift) {
            if (leftCorner)
                x2 = xmin + xmax - x1;
            else
                x1 = xmin + xmax - x2;
            if (topCorner)
                y1 = ymin + ymax - y2;
            else
                y2 = ymin + ymax - y1;
        }
        // Both factors come from the width, so that rounding cannot make them differ.
        ScaleX = ScaleY = (x2 - x1) / (xmax - xmin);
    }
    if (!(cursor == ecSizeNESW || cursor == ecSizeNWSE) || CtrlHeld) {
        ScaleX = (x2 - x1) / (xmax - xmin);
        ScaleY = (y2 - y1) / (ymax - ymin);
    }
    // Scaling must leave the edge that did not move in place, or the centre when both moved.
    // Dragging the right edge from 100 to 150 with the left at 0 gives origin 0 and scale 1.5. The
    // exact comparison holds because x1 and x2 start as copies.
    OriginX = x1 == xmin ? xmin : (x2 == xmax ? xmax : mx);
    OriginY = y1 == ymin ? ymin : (y2 == ymax ? ymax : my);
}

void TModeArrow::DrawTemporaryRectMSR()
{
    if (!View)
        return;
    // CalcEditRect overwrites the origin, so it is kept out of the way when there is an angle: the
    // centre set by the object snap or by CalcRotAngle has to last until the release.
    if (Angle == 0) {
        double x1, y1, x2, y2;
        CalcEditRect(x1, y1, x2, y2);
        View->DrawSelectionArea(x1, y1, x2, y2);
        return;
    }
    if (Bounds[0] == Bounds[2] && Bounds[1] == Bounds[3])
        return;
    // A rotation turns in place, its offset having served only to find the angle. A move that
    // snapped to an object is shifted first and then turned.
    const bool moved = Cursor() != ecRotate;
    const double dx = moved ? Dx : 0, dy = moved ? Dy : 0;
    double q[8] = {Bounds[0] + dx, Bounds[1] + dy, Bounds[2] + dx, Bounds[1] + dy,
                   Bounds[2] + dx, Bounds[3] + dy, Bounds[0] + dx, Bounds[3] + dy};
    for (int i = 0; i < 4; ++i)
        RotatePoint(q[2 * i], q[2 * i + 1], OriginX, OriginY, Degrees(Angle));
    View->DrawSelectionArea(q);
}

void TModeArrow::End()
{
    TQ5Symbol* s = GetActiveSymbol();
    if (!s || s != ActionSymbol || !View || !Handler)
        return;
    // Compared by the handler's points, not in world units: a release on the very point of the
    // press is a click.
    const bool click = Handler->UpPoint == Handler->PressPoint;
    const double px = View->PressWorld[0], py = View->PressWorld[1];
    const double rx = View->ReleaseWorld[0], ry = View->ReleaseWorld[1];
    const int32_t filter = SelectionFilter();
    // Start decided this by leaving the area flag set or clearing it. When the engine's automatic
    // setting is on, a drag to the right turns AllNodes on and one to the left turns it off.
    if (!s->CExtra().SelectionAreaShown) {
        // A selection gesture.
        if (Engine && Engine->AllNodesAuto)
            Engine->AllNodes = rx > px;
        SetCursor(crHourGlass);
        if (click) {
            if (ClickedSelection)
                s->SelectNextObjectAt(px, py, filter);
            else
                s->ToggleObjectAt(px, py, filter);
        } else {
            // A rectangle begun on the selected object replaces that selection; one begun with
            // Shift keeps it, as ClickedSelection is false then.
            if (ClickedSelection)
                s->DeSelectAll();
            s->SelectObjectsInRange(std::min(px, rx), std::min(py, ry), std::max(px, rx), std::max(py, ry), filter);
        }
        s->EvaluateSelection();
        // Marks the selection as ready, so that the next press on its box starts an edit. It has
        // to be set from the new count, after the selecting is done.
        s->Extra().SelectionAreaShown = s->NumSelected > 0;
        // Puts a cursor that fits the new selection box in place of the hourglass.
        ModeCursor(rx, ry);
        View->update();
        return;
    }
    if (click) {
        // A click on the ready selection: the next object under the point.
        if (s->NumSelected == 0)
            return;
        SetCursor(crHourGlass);
        if (TQ5SymbolExtra* e = s->MadeExtra())
            e->SelectionAreaShown = 0;
        s->SelectNextObjectAt(px, py, filter);
        s->DrawSelection(View);
        s->EvaluateSelection();
        s->Extra().SelectionAreaShown = s->NumSelected > 0;
        ModeCursor(rx, ry);
        return;
    }
    const int cursor = Cursor();
    if (IsMove()) {
        if (Dx == 0 && Dy == 0 && !LeaveOriginal)
            return;
        if (CtrlHeld) {
            if (std::fabs(Dx) < std::fabs(Dy))
                Dx = 0;
            else
                Dy = 0;
        }
        // Each edit refuses what the records cannot hold before it changes
        // anything; the step it opened then stays empty.
        s->UndoList->NewOperation();
        // In a move the angle differs from zero only after a snap to an object.
        const bool done = Angle != 0
                              ? s->MoveRotateSelection(Dx, Dy, OriginX, OriginY, Degrees(Angle), LeaveOriginal)
                              : s->MoveSelection(Dx, Dy, LeaveOriginal);
        if (!done)
            return;
    } else if (cursor == ecRotate) {
        // The committed angle is whole degrees: one that rounds to none is
        // no rotation.
        const double degrees = static_cast<double>(std::llround(Degrees(Angle)));
        if (degrees == 0 && !LeaveOriginal)
            return;
        s->UndoList->NewOperation();
        if (!s->RotateSelection(OriginX, OriginY, degrees, LeaveOriginal))
            return;
    } else {
        if (Bounds[0] == Bounds[2] || Bounds[1] == Bounds[3])
            return;
        // A drag that ends where the edges were scales by one.
        if ((Dx == 0 && Dy == 0) || (ScaleX == 1 && ScaleY == 1)) {
            if (!LeaveOriginal)
                return;
        }
        s->UndoList->NewOperation();
        // Uses the scale and origin left by the last preview, so the result matches the rectangle
        // that was drawn.
        if (!s->SizeSelection(OriginX, OriginY, ScaleX, ScaleY, LeaveOriginal))
            return;
    }
    // First the place the selection had at the press, then the extents it has now.
    View->RepaintRectEx(Bounds[0], Bounds[1], Bounds[2], Bounds[3]);
    View->RepaintRect(s->CExtra().SelXmin, s->CExtra().SelYmin, s->CExtra().SelXmax, s->CExtra().SelYmax);
}

void TModeArrow::RButtonUp(TShiftState shift, int x, int y)
{
    TVorMode::RButtonUp(shift, x, y);
    if (!Handler || !View)
        return;
    // A right click during a left drag switches LeaveOriginal, which End passes on to the edit,
    // and opens no menu.
    if (LeftHeld()) {
        if (ActionSymbol && ActionSymbol->NumSelected > 0) {
            LeaveOriginal = !LeaveOriginal;
            ShowStatus(LeaveOriginal ? u"Leave original" : u"");
        }
        return;
    }
    if (!(Handler->UpPoint == Handler->PressPoint))
        return;
    const TQ5Symbol* s = GetActiveSymbol();
    // What the menu is for: -2 without a selection under the cursor, -1 for a selection with no
    // single object, otherwise the kind of that object.
    int kind = -2;
    if (s && s->NumSelected > 0 && Cursor() != crArrow)
        kind = s->NumSelected == 1 && s->CExtra().SingleSelected ? s->CExtra().SingleSelected->Kind() : -1;
    View->ShowPopup(x, y, kind);
}

void TModeArrow::DoubleClick()
{
    ActionSymbol = GetActiveSymbol();
    TQ5Symbol* s = ActionSymbol;
    if (!s || !View || !View->Layout)
        return;
    TQ5Layout* layout = View->Layout;
    if (s->NumSelected == 1 && s->CExtra().SingleSelected && s->CExtra().SingleSelected->Kind() == okSymbol) {
        const TQ5Symbol* child = layout->FindSymbol(s->CExtra().SingleSelected->SymbolIndex());
        if (!child)
            return;
        // A parametrised symbol's instance is edited through its values.
        const TVorObject* first = child->GetObjectList();
        // Opens the symbol unless its first object is a parameter with a length; such an instance
        // falls through to the properties below.
        if (!first || !first->Length() || first->Kind() != okParameter) {
            layout->OpenSymbol();
            return;
        }
    }
    if (s->NumSelected == 1 && s->CExtra().SingleSelected && s->CExtra().SingleSelected->Kind() == okMeasurement) {
        layout->ViewCrossSection();
        return;
    }
    if (layout->PropertiesAvailable())
        layout->Properties();
}

// True while the left button is held on the symbol that the gesture began in.
bool TModeArrow::Repainted()
{
    return ActionSymbol && ActionSymbol == GetActiveSymbol() && LeftHeld();
}
