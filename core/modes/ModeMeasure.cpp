/*
 * Draws a temporary line by two points, either to measure or to place a cross-section;
 * crossSection_ tells the two modes apart. The ends lie in the symbol's Measurement as x1, y1, x2,
 * y2, and Handler->TempActive says that the second end follows the mouse. Start places or picks up
 * an end, Change moves the second one, and End finishes a drag. After a mere click the line stays
 * active until the next Start finishes it.
 */
#include "core/modes/ModeMeasure.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/geometry/VorTempMem.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/DpMeasurement.h"
#include "core/view/EditCursors.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtMisc.h"

#include <cmath>
#include <numbers>
#include <string>

namespace {

constexpr double kEndPixels = 3;

std::u16string Microns(double value)
{
    char16_t text[44];
    PrintMicrons(value, text, 44);
    return text;
}

} // namespace

TModeMeasureLine::TModeMeasureLine(TQ5MouseHandler* handler, TQ6PaintBox* view, bool crossSection)
    : TVorMode(handler, view), crossSection_(crossSection)
{
}

TModeMeasure::TModeMeasure(TQ5MouseHandler* handler, TQ6PaintBox* view) : TModeMeasureLine(handler, view, false) {}

TModeCross::TModeCross(TQ5MouseHandler* handler, TQ6PaintBox* view) : TModeMeasureLine(handler, view, true) {}

bool TModeMeasureLine::CloseTo(int end, double x, double y, double pixels) const
{
    // A hidden line is not taken up again.
    if (!ActionSymbol || !ActionSymbol->MeasurementShown)
        return false;
    // End 0 reads elements 0 and 1, end 1 reads elements 2 and 3.
    const double* m = ActionSymbol->Extra().Measurement + 2 * end;
    return std::fabs(x - m[0]) < pixels * PixelWidth() && std::fabs(y - m[1]) < pixels * PixelHeight();
}

bool TModeMeasureLine::CloseToNode1(double x, double y) const
{
    return CloseTo(0, x, y, kEndPixels);
}

bool TModeMeasureLine::CloseToNode2(double x, double y) const
{
    return CloseTo(1, x, y, kEndPixels);
}

// Clears just the flag and the active state. The coordinates stay, and InsertMeasurement reads
// them after this call.
void TModeMeasureLine::HideMeasurement()
{
    ActionSymbol = GetActiveSymbol();
    if (!ActionSymbol)
        return;
    ActionSymbol->MeasurementShown = 0;
    if (Handler)
        Handler->TempActive = false;
    if (View)
        View->update();
}

// Turns the temporary line into an object of the symbol, as one undo step that is dropped again if
// the symbol does not take the object.
void TModeMeasureLine::InsertMeasurement()
{
    TQ5Symbol* s = GetActiveSymbol();
    if (!s || !s->MeasurementShown)
        return;
    HideMeasurement();
    const double* m = s->Extra().Measurement;
    auto* record = static_cast<TDpMeasurement*>(TempMem3.Pt_obj(16));
    if (!record)
        return;
    const vorrec::TBuilt built = vorrec::Build([&] {
        record->Assign(m[0], m[1], m[2], m[3]);
        return record;
    });
    s->UndoList->NewOperation();
    const TStored answer = s->AddObject(built);
    TVorObject* added = answer.Record();
    if (!added) {
        s->UndoList->DropEmptyOperation();
        ShowStoreCause(answer);
    }
    s->SelectAndDrawNewObject(added, View);
}

void TModeMeasureLine::ResumeAction()
{
    if (!Handler)
        return;
    // Cleared first, so that Change resumes once. The line becomes active again if its symbol is
    // still the active one.
    Handler->ResumeMode = -1;
    if (ActionSymbol && ActionSymbol == GetActiveSymbol())
        Handler->TempActive = true;
}

void TModeMeasureLine::ModeCursor(double x, double y)
{
    if (!View || !Handler)
        return;
    if (Handler->TempActive) {
        View->SetCursorNumber(ecCross);
        return;
    }
    // CloseTo looks at ActionSymbol, so it has to follow the active symbol while the mouse hovers.
    ActionSymbol = GetActiveSymbol();
    const double pixels = crossSection_ ? 2 : kEndPixels;
    const bool near = CloseTo(0, x, y, pixels) || CloseTo(1, x, y, pixels);
    View->SetCursorNumber(near ? ecCross : crArrow);
}

void TModeMeasureLine::Finish()
{
    Handler->TempActive = false;
    if (crossSection_) {
        // The dialog is modal: the release that ends the gesture never
        // reaches the handler.
        Handler->LeftDown = false;
        if (ActionSymbol && ActionSymbol == GetActiveSymbol() && View && View->Layout)
            View->Layout->ViewCrossSection();
    }
}

void TModeMeasureLine::Start()
{
    if (!View || !Handler)
        return;
    if (Handler->TempActive) {
        // The second click of click, move, click.
        Finish();
        return;
    }
    ActionSymbol = GetActiveSymbol();
    TQ5Symbol* s = ActionSymbol;
    if (!s)
        return;
    Handler->TempActive = true;
    const double x = View->SnappedPress[0], y = View->SnappedPress[1];
    double* m = s->Extra().Measurement;
    // The second end is tested first, so it wins when both ends are within reach, as on a very
    // short line.
    if (CloseToNode2(x, y)) {
        m[2] = x;
        m[3] = y;
    } else if (CloseToNode1(x, y)) {
        // The far end becomes the fixed start, because Change moves the second end. Pressing (0,
        // 0) of a line to (50, 0) turns it into (50, 0) to (0, 0). The old second end must be
        // copied before it is overwritten.
        m[0] = m[2];
        m[1] = m[3];
        m[2] = x;
        m[3] = y;
    } else {
        m[0] = m[2] = x;
        m[1] = m[3] = y;
    }
    // Set after the tests above, which treat a hidden line as out of reach.
    s->MeasurementShown = 1;
}

// While the line is active, moves its second end and shows the lengths; otherwise resumes an
// interrupted line or shows a hint.
void TModeMeasureLine::Change()
{
    if (!View || !Handler || Handler->RightDown)
        return;
    TQ5Symbol* s = GetActiveSymbol();
    if (!Handler->TempActive) {
        const int mode = crossSection_ ? emCrossSection : emMeasure;
        if (Handler->ResumeMode == mode)
            ResumeAction();
        else if (!s || !s->MeasurementShown)
            ShowStatus(crossSection_ ? u"New cross-section..." : u"New measurement...");
        return;
    }
    if (!s || s != ActionSymbol)
        return;
    double* m = s->Extra().Measurement;
    double x2 = View->SnappedMouse[0], y2 = View->SnappedMouse[1];
    View->SnapOrthogonal(m[0], m[1], x2, y2);
    if (!crossSection_ && Ctrl()) {
        // Axis-parallel; too short to see, it collapses onto its start.
        const double dx = x2 - m[0], dy = y2 - m[1];
        // The longer direction wins. From (0, 0) with the mouse at (30, 12), y2 becomes 0 and the
        // line is 30 long; with a pixel width of 4 it is shorter than 40 and collapses to a point.
        if (std::fabs(dx) >= std::fabs(dy)) {
            y2 = m[1];
            if (std::fabs(dx) < 10 * PixelWidth())
                x2 = m[0];
        } else {
            x2 = m[0];
            if (std::fabs(dy) < 10 * PixelHeight())
                y2 = m[1];
        }
    }
    m[2] = x2;
    m[3] = y2;
    const double dx = m[2] - m[0], dy = m[3] - m[1];
    std::u16string text = u"(" + Microns(m[0]) + u"," + Microns(m[1]) + u")->(" + Microns(m[2]) + u"," +
                          Microns(m[3]) + u") dx: " + Microns(std::fabs(dx)) + u" dy: " + Microns(std::fabs(dy));
    // A line parallel to an axis has its length in dx or dy already. The angle keeps the signs,
    // unlike the dx and dy shown, and goes to PrintMicrons times 1000: 45 degrees as 45000.
    if (dx != 0 && dy != 0)
        text += u" length: " + Microns(std::hypot(dx, dy)) + u" angle: " +
                Microns(std::atan2(dy, dx) * 180 / std::numbers::pi * 1000);
    ShowStatus(text);
}

void TModeMeasureLine::End()
{
    if (!View || !Handler || !Handler->TempActive)
        return;
    // A click: the line follows the mouse until the next click.
    if (View->SnappedPress[0] == View->SnappedMouse[0] && View->SnappedPress[1] == View->SnappedMouse[1])
        return;
    TQ5Symbol* s = GetActiveSymbol();
    if (!s || s != ActionSymbol)
        return;
    // A line that has collapsed to a point is not finished and goes on following the mouse.
    const double* m = s->Extra().Measurement;
    if (m[0] != m[2] || m[1] != m[3])
        Finish();
}

// A right click without movement cancels an active line, and opens the popup menu for a finished
// one that is still shown.
void TModeMeasureLine::RButtonUp(TShiftState shift, int x, int y)
{
    TVorMode::RButtonUp(shift, x, y);
    if (!Handler || !View || Handler->LeftDown || !(Handler->UpPoint == Handler->PressPoint) || !ActionSymbol)
        return;
    if (Handler->TempActive)
        HideMeasurement();
    else if (ActionSymbol->MeasurementShown)
        View->ShowPopup(x, y, -5);
}
