// Duplicating and transforming the active symbol's selection: the command
// frames around the symbol's selection operations (dialog, settings file,
// progress, one undo step, repaint).

#include "core/document/Q5Layout.h"

#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "components/KtUnattendedBoxes.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5LayoutViewer.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "foundation/KtIniAccess.h"
#include "foundation/KtParser.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char16_t* kDuplicate = u"Duplicate";

const char16_t* IniFile()
{
    return Engine ? Engine->IniFileName() : nullptr;
}

void WriteString(const char16_t* key, const std::string& text)
{
    const std::u16string wide = QString::fromStdString(text).toStdU16String();
    WriteIniFileString(IniFile(), kDuplicate, key, wide.c_str());
}

// The point of the bounds for an origin numbered 1 to 9 row by row from the
// top left; false (and the centre) for any other number.
bool OriginPoint(int origin, double xmin, double ymin, double xmax, double ymax, double* x, double* y)
{
    *x = (xmin + xmax) * 0.5;
    *y = (ymin + ymax) * 0.5;
    if (origin < 1 || origin > 9)
        return false;
    const int column = (origin - 1) % 3, row = (origin - 1) / 3;
    if (column == 0)
        *x = xmin;
    else if (column == 2)
        *x = xmax;
    if (row == 0)
        *y = ymax;
    else if (row == 2)
        *y = ymin;
    return true;
}

// "%g" in the C locale.
std::string FormatG(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

// The transform record lives for the process; its start values differ from
// the record's member defaults.
TransformSettings& Remembered()
{
    static TransformSettings settings = [] {
        TransformSettings s;
        s.MoveOrigin = 5;
        s.ScaleOrigin = 5;
        s.RotateOrigin = 5;
        s.MoveRelative = true;
        s.KeepAspect = true;
        s.MirrorHorizontal = true;
        s.RoundCorners = true;
        s.LeaveOriginal = false;
        s.Page = 0;
        return s;
    }();
    return settings;
}

// Whether the copies shifted by each of `shifts` lie within the range. The
// copies of a line or a lattice lie between its end or corner copies, and
// the range is convex, so those alone are checked, each once: no more
// checks than copies.
bool ShiftsStayInRange(TQ5Symbol* symbol, std::initializer_list<std::pair<double, double>> shifts)
{
    std::vector<std::pair<double, double>> checked;
    for (const auto& shift : shifts) {
        if ((shift.first == 0 && shift.second == 0) ||
            std::find(checked.begin(), checked.end(), shift) != checked.end())
            continue;
        checked.push_back(shift);
        if (!SelectionStaysInRange(symbol, TVorMatrix(1, 0, 0, 1, shift.first, shift.second)))
            return false;
    }
    return true;
}

// Whether the `copies` copies of a radial pattern lie within the range: copy
// k is the selection turned by k steps about (cx, cy), or, without
// `rotateObjects`, shifted as its centre turns. Each is checked, at less
// than the cost of making it.
bool RadialStaysInRange(TQ5Symbol* symbol, int copies, double cx, double cy, double step, bool rotateObjects)
{
    const TQ5SymbolExtra& e = symbol->CExtra();
    const double refX = (e.SelXmin + e.SelXmax) * 0.5, refY = (e.SelYmin + e.SelYmax) * 0.5;
    for (int k = 1; k <= copies; ++k) {
        TVorMatrix m;
        m.Rotate(cx, cy, k * step);
        if (!rotateObjects) {
            double centre[2] = {refX, refY};
            m.Transform(centre, 1);
            m = TVorMatrix(1, 0, 0, 1, centre[0] - refX, centre[1] - refY);
        }
        if (!SelectionStaysInRange(symbol, m))
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- duplicate

void TQ5Layout::Duplicate()
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol)
        return;
    const char16_t* ini = IniFile();
    DuplicateSettings s;
    s.Rows = int32_t(GetIniFileInteger(ini, kDuplicate, u"Rows", 2, 1, 100000));
    s.Columns = int32_t(GetIniFileInteger(ini, kDuplicate, u"Cols", 1, 1, 100000));
    s.RadialCount = int32_t(GetIniFileInteger(ini, kDuplicate, u"RotNum", 2, 1, 360));
    s.LineCount = int32_t(GetIniFileInteger(ini, kDuplicate, u"LineNum", 2, 1, 100000));
    s.RowSpacing = symbol->CExtra().SelYmax - symbol->CExtra().SelYmin;
    s.ColumnSpacing = symbol->CExtra().SelXmax - symbol->CExtra().SelXmin;
    s.RowShear = 0;
    s.ColumnShear = 0;
    s.StepAngle = GetIniFileDouble(ini, kDuplicate, u"RotAngle", 45.0, -360, 360);
    s.RadialCenterX = 0;
    s.RadialCenterY = 0;
    s.LineDx = GetIniFileMicrons(ini, kDuplicate, u"LineDx", 1000, -1e11, 1e11);
    s.LineDy = GetIniFileMicrons(ini, kDuplicate, u"LineDy", 1000, -1e11, 1e11);
    s.Rotate = true;
    s.FullCircle = false;
    s.SymbolArray = symbol->NumSelected == 1 && symbol->CExtra().SingleSelected && symbol->CExtra().SingleSelected->Kind() == okSymbol;
    s.Start = GetIniFileDouble(ini, kDuplicate, u"Start", 1.0, -1e11, 1e11);
    s.Step = GetIniFileDouble(ini, kDuplicate, u"Step", 1.0, -1e11, 1e11);
    s.Steps = int32_t(GetIniFileInteger(ini, kDuplicate, u"Num", 10, 1, 10000));
    s.CurveOrigin = int32_t(GetIniFileInteger(ini, kDuplicate, u"Origin", 5, 0, 9));
    GetIniFileString(ini, kDuplicate, u"Xexpr", u"t", &s.CurveX);
    GetIniFileString(ini, kDuplicate, u"Yexpr", u"t", &s.CurveY);
    GetIniFileString(ini, kDuplicate, u"Aexpr", u"0", &s.CurveAngle);
    s.Page = 0;
    // A refused pattern shows the dialog again with what was typed.
    const auto take = [&] {
        switch (s.Page) {
        case 0:
            WriteIniFileInteger(ini, kDuplicate, u"Rows", s.Rows);
            WriteIniFileInteger(ini, kDuplicate, u"Cols", s.Columns);
            return Duplicate(s.Rows, s.Columns, s.RowSpacing, s.ColumnSpacing, s.RowShear, s.ColumnShear,
                             s.SymbolArray);
        case 1:
            WriteIniFileInteger(ini, kDuplicate, u"RotNum", s.RadialCount);
            WriteIniFileDouble(ini, kDuplicate, u"RotAngle", s.StepAngle);
            return Duplicate(s.RadialCount, s.RadialCenterX, s.RadialCenterY, s.StepAngle, s.Rotate, s.FullCircle);
        case 2:
            WriteIniFileInteger(ini, kDuplicate, u"LineNum", s.LineCount);
            WriteIniFileMicrons(ini, kDuplicate, u"LineDx", s.LineDx);
            WriteIniFileMicrons(ini, kDuplicate, u"LineDy", s.LineDy);
            return Duplicate(s.LineCount, s.LineDx, s.LineDy);
        case 3:
            WriteIniFileDouble(ini, kDuplicate, u"Start", s.Start);
            WriteIniFileDouble(ini, kDuplicate, u"Step", s.Step);
            WriteIniFileInteger(ini, kDuplicate, u"Num", s.Steps);
            WriteIniFileInteger(ini, kDuplicate, u"Origin", s.CurveOrigin);
            WriteString(u"Xexpr", s.CurveX);
            WriteString(u"Yexpr", s.CurveY);
            WriteString(u"Aexpr", s.CurveAngle);
            return DuplicateCurve(s.Start, s.Step, s.Steps, s.CurveOrigin, s.CurveX, s.CurveY, s.CurveAngle);
        default:
            return true;
        }
    };
    AskUntilTaken([&] { return DoDuplicateDlg(&s); }, take);
}

bool TQ5Layout::Duplicate(int rows, int columns, double rowSpacing, double columnSpacing, double rowShear,
                          double columnShear, bool symbolArray)
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || symbol->NumSelected == 0)
        return true;
    // The last column's shift, the last row's, and both.
    const double across = std::max(columns - 1, 0), down = std::max(rows - 1, 0);
    const double cx = across * columnSpacing, cy = across * columnShear, rx = down * rowShear, ry = down * rowSpacing;
    if (!ShiftsStayInRange(symbol, {{cx, cy}, {rx, ry}, {cx + rx, cy + ry}}))
        return false;
    if (OnProgress)
        OnProgress(this, 0);
    symbol->UndoList->NewOperation();
    symbol->DuplicateSelection(rows, columns, rowSpacing, columnSpacing, rowShear, columnShear, symbolArray);
    if (OnProgress)
        OnProgress(this, 100);
    if (View)
        Viewer()->SetFullRepaint(true);
    return true;
}

bool TQ5Layout::Duplicate(int count, double centreX, double centreY, double stepAngle, bool rotateObjects,
                          bool fullCircle)
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || symbol->NumSelected == 0)
        return true;
    if (count >= 2
        && !RadialStaysInRange(symbol, count - 1, centreX, centreY, fullCircle ? 360.0 / count : stepAngle,
                               rotateObjects))
        return false;
    if (OnProgress)
        OnProgress(this, 0);
    symbol->UndoList->NewOperation();
    symbol->DuplicateSelectionRadial(count, centreX, centreY, stepAngle, rotateObjects, fullCircle);
    if (OnProgress)
        OnProgress(this, 100);
    if (View)
        Viewer()->SetFullRepaint(true);
    return true;
}

bool TQ5Layout::Duplicate(int count, double dx, double dy)
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || symbol->NumSelected == 0)
        return true;
    const double last = std::max(count - 1, 0);
    if (!ShiftsStayInRange(symbol, {{last * dx, last * dy}}))
        return false;
    if (OnProgress)
        OnProgress(this, 0);
    symbol->UndoList->NewOperation();
    symbol->DuplicateSelectionLine(count, dx, dy);
    if (OnProgress)
        OnProgress(this, 100);
    if (View)
        Viewer()->SetFullRepaint(true);
    return true;
}

bool TQ5Layout::DuplicateCurve(double start, double step, int steps, int origin, const std::string& xExpression,
                               const std::string& yExpression, const std::string& angleExpression)
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    // Without a selection there is nothing to copy, and no empty step for
    // undo to spend.
    if (!symbol || symbol->NumSelected == 0)
        return true;
    double ox, oy;
    OriginPoint(origin, symbol->CExtra().SelXmin, symbol->CExtra().SelYmin, symbol->CExtra().SelXmax, symbol->CExtra().SelYmax, &ox, &oy);
    // The place (micrometres) and angle of the copy at t; false when an
    // expression fails there.
    const auto at = [&](double t, double& x, double& y, double& a) {
        return EvaluateExpression(xExpression, t, &x) == 0 && EvaluateExpression(yExpression, t, &y) == 0 &&
               EvaluateExpression(angleExpression, t, &a) == 0;
    };
    // Copy i is the selection turned by angle(t) about the origin point and
    // moved by (x(t), y(t)); all are checked before the first is made. The
    // copies before a step whose expressions fail are made, so the check
    // ends there too.
    for (int i = 0; i < steps; ++i) {
        double x = 0, y = 0, a = 0;
        if (!at(start + i * step, x, y, a))
            break;
        TVorMatrix copy;
        copy.Rotate(ox, oy, a);
        copy.dx += x * 1000;
        copy.dy += y * 1000;
        if (!SelectionStaysInRange(symbol, copy))
            return false;
    }
    double px = 0, py = 0, pa = 0;
    for (int i = 0; i < steps; ++i) {
        const double t = start + i * step;
        if (OnProgress)
            OnProgress(this, int(double(i) * 100 / steps));
        double x = 0, y = 0, a = 0;
        if (!at(t, x, y, a)) {
            ShowQ6Error("Error while evaluation expressions for t=" + FormatG(t));
            break;
        }
        x *= 1000;
        y *= 1000;
        if (i == 0)
            symbol->UndoList->NewOperation();
        // Every copy was checked above, before the first was made.
        if (a - pa != 0)
            symbol->MoveRotateSelection(x - px, y - py, ox + x, oy + y, a - pa, true);
        else
            symbol->MoveSelection(x - px, y - py, true);
        px = x;
        py = y;
        pa = a;
    }
    if (OnProgress)
        OnProgress(this, 100);
    if (View)
        Viewer()->SetFullRepaint(true);
    return true;
}

void TQ5Layout::DeleteDuplicates()
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || symbol->NumSelected <= 1)
        return;
    if (OnProgress)
        OnProgress(this, 0);
    symbol->UndoList->NewOperation();
    symbol->DeleteDuplicates(false);
    if (OnProgress)
        OnProgress(this, 100);
}

// ---------------------------------------------------------------- transform

void TQ5Layout::Transform(int page)
{
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || !symbol->HasSelection())
        return;
    TransformSettings& s = Remembered();
    s.Xmin = symbol->CExtra().SelXmin;
    s.Ymin = symbol->CExtra().SelYmin;
    s.Xmax = symbol->CExtra().SelXmax;
    s.Ymax = symbol->CExtra().SelYmax;
    if (page >= 0)
        s.Page = page;
    // A refused transform shows the dialog again with what was typed.
    while (DoTransformDlg(&s))
        if (Transform(s))
            return;
}

bool TQ5Layout::Transform(const TransformSettings& s)
{
    StopThreads();
    TQ5Symbol* symbol = GetActiveSymbol();
    if (!symbol || !symbol->HasSelection())
        return true;
    double dx = s.MoveX, dy = s.MoveY, rx, ry;
    if (!s.MoveRelative && OriginPoint(s.MoveOrigin, symbol->CExtra().SelXmin, symbol->CExtra().SelYmin,
                                       symbol->CExtra().SelXmax, symbol->CExtra().SelYmax, &rx, &ry)) {
        dx -= rx;
        dy -= ry;
    }
    // Each edit refuses what the records cannot hold before it changes
    // anything; the step it opened then stays empty.
    symbol->UndoList->NewOperation();
    bool done = true;
    switch (s.Page) {
    case 0: done = symbol->MoveSelection(dx, dy, s.LeaveOriginal); break;
    case 1: done = symbol->SizeSelection(s.OriginX, s.OriginY, s.ScaleX, s.ScaleY, s.LeaveOriginal); break;
    case 2: done = symbol->RotateSelection(s.OriginX, s.OriginY, s.Angle, s.LeaveOriginal); break;
    case 3:
        if (s.MirrorHorizontal)
            done = symbol->SizeSelection(s.MirrorOrigin, 0, -1, 1, s.LeaveOriginal);
        else
            done = symbol->SizeSelection(0, s.MirrorOrigin, 1, -1, s.LeaveOriginal);
        break;
    case 4: done = symbol->GrowShrinkSelection(s.Amount, s.LeaveOriginal, s.RoundCorners); break;
    default: break;
    }
    if (done && View)
        Viewer()->SetFullRepaint(true);
    return done;
}

namespace {

// The frame of the direct transformations: one undo step, the operation
// (which refuses what the records cannot hold), a whole-view repaint when
// it changed the selection.
template <typename Op>
void Direct(TQ5Layout* layout, Op op)
{
    layout->StopThreads();
    TQ5Symbol* symbol = layout->GetActiveSymbol();
    if (!symbol || !symbol->HasSelection())
        return;
    symbol->UndoList->NewOperation();
    if (op(symbol) && layout->View)
        layout->Viewer()->SetFullRepaint(true);
}

} // namespace

void TQ5Layout::Move(double dx, double dy)
{
    Direct(this, [&](TQ5Symbol* s) { return s->MoveSelection(dx, dy, false); });
}

void TQ5Layout::Scale(double centreX, double centreY, double sx, double sy)
{
    Direct(this, [&](TQ5Symbol* s) { return s->SizeSelection(centreX, centreY, sx, sy, false); });
}

void TQ5Layout::Rotate(double centreX, double centreY, double angle)
{
    Direct(this, [&](TQ5Symbol* s) { return s->RotateSelection(centreX, centreY, angle, false); });
}

void TQ5Layout::GrowShrink(double amount, bool round)
{
    Direct(this, [&](TQ5Symbol* s) { return s->GrowShrinkSelection(amount, false, round); });
}

void TQ5Layout::MirrorH()
{
    Direct(this, [](TQ5Symbol* s) {
        return s->SizeSelection((s->CExtra().SelXmin + s->CExtra().SelXmax) * 0.5, 0, -1, 1, false);
    });
}

void TQ5Layout::MirrorV()
{
    Direct(this, [](TQ5Symbol* s) {
        return s->SizeSelection(0, (s->CExtra().SelYmin + s->CExtra().SelYmax) * 0.5, 1, -1, false);
    });
}
