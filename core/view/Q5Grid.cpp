/*
 * Turns a grid size in nanometres into steps that suit the current zoom, and uses them to round
 * coordinates, to report the status text and to draw the points. Recalc is the centre: it takes a
 * view's scale and origin and fills the step fields that Snap, StatusText and Paint read, so
 * snapping follows the zoom of the last Recalc. Changing a size sets the snap step back to that
 * size until the next Recalc widens it again. One grid belongs to the engine and is tied to the
 * settings file; other grids load by copying it.
 */
#include "core/view/Q5Grid.h"

#include "components/KtDialogEntries.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtMisc.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr const char16_t* kSection = u"Grid";

void InvalidateActiveView()
{
    // Does nothing while there is no engine or no active view, so grids can be set up early. The
    // repaint goes to the active view even when the changed grid belongs to another one.
    if (Engine && Engine->GetActiveView())
        Engine->GetActiveView()->update();
}

template <typename T>
void Change(T& field, T value)
{
    if (field == value)
        return;
    field = value;
    InvalidateActiveView();
}

std::u16string Key(const char16_t* name, int i)
{
    // Appends a single digit, so i must be 0..9: Key(u"SizeX", 3) gives "SizeX3".
    std::u16string k(name);
    k += static_cast<char16_t>(u'0' + i);
    return k;
}

// The snap step: doubled and multiplied by 5 in turn until it covers 2 pixels.
void SnapStep(double size, double scale, double& snap, double& finer)
{
    // With size 1000 and scale 0.00015 the step goes 1000, 2000, 10000, 20000, which is 0.15, 0.3,
    // 1.5 and 3 pixels. snap becomes 20000 and finer 10000, the step before it. If the size
    // already covers 2 pixels, both equal the size.
    double c = size, previous = size;
    bool twice = true;
    // A zero scale or size would keep the product at 0 and the loop would never end.
    if (scale > 0 && c > 0) {
        while (c * scale < 2.0) {
            previous = c;
            c *= twice ? 2 : 5;
            twice = !twice;
        }
    }
    snap = c;
    finer = previous;
}

double DrawStep(double snap, double scale)
{
    // Doubling keeps the drawn points on multiples of the snap step. A snap step of 20000 at scale
    // 0.00015 goes from 3 to 6 to 12 pixels, so every fourth snap position is drawn.
    double d = snap;
    if (scale > 0 && d > 0)
        while (d * scale < 10)
            d *= 2;
    return d;
}

double FineStep(double scale)
{
    // Finds a step of 1, 2 or 5 times a power of ten, starting at 0.001 nm, that spans about 2 to
    // 4 pixels. At scale 0.00005 the loop stops at 10000 (0.5 pixels) and the factor 5 makes it
    // 50000, or 2.5 pixels. At 0.00015 it stops at 10000 (1.5 pixels) and is doubled to 20000.
    double f = 0.001;
    if (scale <= 0)
        return f;
    while (f * scale <= 0.4)
        f *= 10;
    if (f * scale <= 0.8)
        f *= 5;
    if (f * scale <= 2.0)
        f *= 2;
    return f;
}

double Round(double v, double origin, double step)
{
    if (step <= 0)
        return v;
    // Rounds to the nearest step counted from the origin, with halves going up: 270 with origin 20
    // and step 100 is 2.5 steps and becomes 320. Using floor keeps that direction for negative
    // values too.
    return std::floor((v - origin) / step + 0.5) * step + origin;
}

void Append(std::u16string& text, double microns)
{
    char16_t buffer[48];
    PrintMicrons(microns, buffer, 48);
    text += buffer;
}

} // namespace

TQ5Grid::TQ5Grid()
{
    const double sizes[10] = {5000000, 100, 500, 1000, 5000, 10000, 50000, 100000, 500000, 1000000};
    std::copy(sizes, sizes + 10, PresetSizeX);
    std::copy(sizes, sizes + 10, PresetSizeY);
    std::fill(PresetColor, PresetColor + 10, 0xC0C0C0);
    std::fill(PresetShape, PresetShape + 10, 1);
}

TQ5Grid::~TQ5Grid()
{
    // Other grids hold copies, so destroying one must not overwrite the section. The engine has to
    // exist and still point to this grid at this moment for the settings to be written.
    if (Engine && Engine->Grid == this)
        WriteSettings();
}

void TQ5Grid::SetGridSizeX(double value)
{
    if (GridSizeX == value)
        return;
    // The snap step restarts at the plain size; the next Recalc widens it if the zoom requires
    // that.
    GridSizeX = SnapStepX = value;
    InvalidateActiveView();
}

void TQ5Grid::SetGridSizeY(double value)
{
    if (GridSizeY == value)
        return;
    GridSizeY = SnapStepY = value;
    InvalidateActiveView();
}

void TQ5Grid::SetSnap(bool value) { Change(SnapToGrid, value); }
void TQ5Grid::SetSquareGrid(bool value) { Change(SquareGrid, value); }
void TQ5Grid::SetShowGrid(bool value) { Change(ShowGrid, value); }
void TQ5Grid::SetColor(int32_t value) { Change(Color, value); }
void TQ5Grid::SetShape(int32_t value) { Change(Shape, value); }

void TQ5Grid::Loaded()
{
    if (!Engine)
        return;
    if (Engine->Grid != this) {
        CopyFrom(Engine->Grid);
        return;
    }
    // ShowGrid is neither read here nor written by WriteSettings, so visibility is not part of the
    // section.
    const TQ5Engine& e = *Engine;
    GridSizeX = e.GetIniFileMicrons(kSection, u"SizeX", GridSizeX, 1, 1e9);
    GridSizeY = e.GetIniFileMicrons(kSection, u"SizeY", GridSizeY, 1, 1e9);
    SnapToGrid = e.GetIniFileBool(kSection, u"Snap", true);
    SquareGrid = e.GetIniFileBool(kSection, u"SquareGrid", true);
    Color = static_cast<int32_t>(e.GetIniFileInteger(kSection, u"Color", Color, 0, 0xFFFFFF));
    Shape = static_cast<int32_t>(e.GetIniFileInteger(kSection, u"Shape", Shape, 0, 2));
    for (int i = 0; i < 10; ++i) {
        PresetSizeX[i] = e.GetIniFileMicrons(kSection, Key(u"SizeX", i).c_str(), PresetSizeX[i], 1, 1e9);
        PresetSizeY[i] = e.GetIniFileMicrons(kSection, Key(u"SizeY", i).c_str(), PresetSizeY[i], 1, 1e9);
        PresetColor[i] = static_cast<int32_t>(
            e.GetIniFileInteger(kSection, Key(u"Color", i).c_str(), PresetColor[i], 0, 0xFFFFFF));
        PresetShape[i] =
            static_cast<int32_t>(e.GetIniFileInteger(kSection, Key(u"Shape", i).c_str(), PresetShape[i], 0, 2));
    }
    SnapStepX = GridSizeX;
    SnapStepY = GridSizeY;
    // For a square grid X wins: a differing SizeY from the file is replaced.
    if (SquareGrid)
        GridSizeY = SnapStepY = GridSizeX;
}

void TQ5Grid::WriteSettings() const
{
    if (!Engine || !Engine->IniFileName())
        return;
    const TQ5Engine& e = *Engine;
    e.WriteIniFileMicrons(kSection, u"SizeX", GridSizeX);
    e.WriteIniFileMicrons(kSection, u"SizeY", GridSizeY);
    e.WriteIniFileBool(kSection, u"Snap", SnapToGrid);
    e.WriteIniFileBool(kSection, u"SquareGrid", SquareGrid);
    e.WriteIniFileInteger(kSection, u"Color", Color);
    e.WriteIniFileInteger(kSection, u"Shape", Shape);
    for (int i = 0; i < 10; ++i) {
        e.WriteIniFileMicrons(kSection, Key(u"SizeX", i).c_str(), PresetSizeX[i]);
        e.WriteIniFileMicrons(kSection, Key(u"SizeY", i).c_str(), PresetSizeY[i]);
        e.WriteIniFileInteger(kSection, Key(u"Color", i).c_str(), PresetColor[i]);
        e.WriteIniFileInteger(kSection, Key(u"Shape", i).c_str(), PresetShape[i]);
    }
}

void TQ5Grid::CopyFrom(const TQ5Grid* other)
{
    if (!other || other == this)
        return;
    // The steps are taken over as they are, without a repaint. Scale, origin and pixel distances
    // are left out because Recalc derives them from a view.
    SnapStepX = other->SnapStepX;
    FinerStepX = other->FinerStepX;
    DrawStepX = other->DrawStepX;
    FineStepX = other->FineStepX;
    SnapStepY = other->SnapStepY;
    FinerStepY = other->FinerStepY;
    DrawStepY = other->DrawStepY;
    FineStepY = other->FineStepY;
    // SetGridSizeX is not used here because it would reset the snap step copied above to the plain
    // size.
    if (GridSizeX != other->GridSizeX) {
        GridSizeX = other->GridSizeX;
        InvalidateActiveView();
    }
    if (GridSizeY != other->GridSizeY) {
        GridSizeY = other->GridSizeY;
        InvalidateActiveView();
    }
    SetSnap(other->SnapToGrid);
    SetSquareGrid(other->SquareGrid);
    SetShowGrid(other->ShowGrid);
    SetColor(other->Color);
    SetShape(other->Shape);
    std::copy(other->PresetSizeX, other->PresetSizeX + 10, PresetSizeX);
    std::copy(other->PresetSizeY, other->PresetSizeY + 10, PresetSizeY);
    std::copy(other->PresetColor, other->PresetColor + 10, PresetColor);
    std::copy(other->PresetShape, other->PresetShape + 10, PresetShape);
}

void TQ5Grid::Recalc(const TQ6ViewWindow* view)
{
    if (!view)
        return;
    const double xs = view->XScale, ys = view->YScale;
    // Equality is enforced here and not in the setters, so a separate Y size set on a square grid
    // lasts until the next Recalc.
    if (SquareGrid)
        GridSizeY = GridSizeX;
    ViewScaleX = xs;
    ViewScaleY = ys;
    FineStepX = FineStep(xs);
    FineStepY = FineStep(ys);
    SnapStep(GridSizeX, xs, SnapStepX, FinerStepX);
    DrawStepX = DrawStep(SnapStepX, xs);
    DrawPixelsX = DrawStepX * xs;
    // With equal sizes Y takes over the steps of X, even if the two scales differ, so the grid
    // stays square in nanometres. The pixel distance below still uses the Y scale.
    if (GridSizeY != GridSizeX) {
        SnapStep(GridSizeY, ys, SnapStepY, FinerStepY);
        DrawStepY = DrawStep(SnapStepY, ys);
    } else {
        SnapStepY = SnapStepX;
        FinerStepY = FinerStepX;
        DrawStepY = DrawStepX;
    }
    DrawPixelsY = DrawStepY * ys;
    // Must follow the step calculation, since the text quotes the snap steps.
    ShowStatus();
    // The origin stays at zero unless the view is a paint box with an active symbol, whose grid
    // offset then shifts snapping and drawing.
    OriginX = OriginY = 0;
    if (const auto* box = dynamic_cast<const TQ6PaintBox*>(view))
        if (const TQ5Symbol* s = box->GetActiveSymbol()) {
            OriginX = s->CExtra().GridOffsetX;
            OriginY = s->CExtra().GridOffsetY;
        }
}

bool TQ5Grid::Snap(double x, double y, double& ox, double& oy) const
{
    // Coordinates are rounded even with snapping off, to the fine step of a few pixels. The result
    // tells which mode applied, not whether the point moved.
    const double sx = SnapToGrid ? SnapStepX : FineStepX;
    const double sy = SnapToGrid ? SnapStepY : FineStepY;
    ox = Round(x, OriginX, sx);
    oy = Round(y, OriginY, sy);
    return SnapToGrid;
}

bool TQ5Grid::Snap(double& x, double& y) const
{
    // Passing the same variables as input and output works because the inputs are taken by value.
    return Snap(x, y, x, y);
}

void TQ5Grid::SnapX(double x, double& ox) const
{
    ox = Round(x, OriginX, SnapToGrid ? SnapStepX : FineStepX);
}

void TQ5Grid::SnapY(double y, double& oy) const
{
    oy = Round(y, OriginY, SnapToGrid ? SnapStepY : FineStepY);
}

void TQ5Grid::Select(int index)
{
    if (index < 0 || index > 9)
        return;
    // Set outside the comparison because Recalc may have widened the snap step while the size
    // stayed the same: choosing a preset of 1000 again brings a snap step of 20000 back to 1000.
    SnapStepX = PresetSizeX[index];
    if (GridSizeX != PresetSizeX[index]) {
        GridSizeX = PresetSizeX[index];
        InvalidateActiveView();
    }
    SnapStepY = PresetSizeY[index];
    if (GridSizeY != PresetSizeY[index]) {
        GridSizeY = PresetSizeY[index];
        InvalidateActiveView();
    }
    SetColor(PresetColor[index]);
    SetShape(PresetShape[index]);
}

// These four change the values without a repaint; Increase and Decrease request one after both
// axes are done.
void TQ5Grid::IncreaseX() { GridSizeX = SnapStepX = IncreaseValue(GridSizeX); }
void TQ5Grid::IncreaseY() { GridSizeY = SnapStepY = IncreaseValue(GridSizeY); }
void TQ5Grid::DecreaseX() { GridSizeX = SnapStepX = DecreaseValue(GridSizeX); }
void TQ5Grid::DecreaseY() { GridSizeY = SnapStepY = DecreaseValue(GridSizeY); }

void TQ5Grid::Increase()
{
    IncreaseX();
    IncreaseY();
    InvalidateActiveView();
}

void TQ5Grid::Decrease()
{
    DecreaseX();
    DecreaseY();
    InvalidateActiveView();
}

bool TQ5Grid::ShowGridDialog()
{
    GridSettings s;
    s.HorizontalSpacing = GridSizeX;
    s.VerticalSpacing = GridSizeY;
    s.Show = ShowGrid;
    s.Snap = SnapToGrid;
    s.Square = SquareGrid;
    s.Color = Color;
    s.Shape = Shape;
    std::copy(PresetSizeX, PresetSizeX + 10, s.PresetHorizontal);
    std::copy(PresetSizeY, PresetSizeY + 10, s.PresetVertical);
    std::copy(PresetColor, PresetColor + 10, s.PresetColor);
    std::copy(PresetShape, PresetShape + 10, s.PresetShape);
    if (!DoGridSetupDlg(&s))
        return false;
    // The setters compare before acting, so unchanged answers cause no repaint. Presets are copied
    // without one, as they affect the picture only once selected.
    SetGridSizeX(s.HorizontalSpacing);
    SetGridSizeY(s.VerticalSpacing);
    SetShowGrid(s.Show);
    SetSnap(s.Snap);
    SetSquareGrid(s.Square);
    SetColor(s.Color);
    SetShape(s.Shape);
    std::copy(s.PresetHorizontal, s.PresetHorizontal + 10, PresetSizeX);
    std::copy(s.PresetVertical, s.PresetVertical + 10, PresetSizeY);
    std::copy(s.PresetColor, s.PresetColor + 10, PresetColor);
    std::copy(s.PresetShape, s.PresetShape + 10, PresetShape);
    return true;
}

void TQ5Grid::StatusText(char16_t* text, int length) const
{
    std::u16string t = u"grid: ";
    if (!SnapToGrid) {
        t += u"-";
    } else {
        Append(t, GridSizeX);
        // The bracketed value appears only when the zoom has made the snap step differ from the
        // size. The Y part is left out when both sizes are equal.
        if (SnapStepX != GridSizeX) {
            t += u" (";
            Append(t, SnapStepX);
            t += u")";
        }
        if (GridSizeY != GridSizeX) {
            t += u", ";
            Append(t, GridSizeY);
            if (SnapStepY != GridSizeY) {
                t += u" (";
                Append(t, SnapStepY);
                t += u")";
            }
        }
    }
    if (length <= 0)
        return;
    // length counts the terminating zero, so a length of 5 cuts "grid: -" to "grid".
    const size_t n = std::min(t.size(), static_cast<size_t>(length - 1));
    std::copy(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n), text);
    text[n] = 0;
}

void TQ5Grid::ShowStatus() const
{
    // Recalc also runs for views in the background; only the grid of the active view may report,
    // or they would replace its text.
    if (!Engine || !Engine->OnGrid || !Engine->GetActiveView() || Engine->GetActiveView()->Grid != this)
        return;
    char16_t text[129];
    StatusText(text, 129);
    Engine->OnGrid(const_cast<TQ5Grid*>(this), text);
}

void TQ5Grid::Paint(QPainter* painter, const TQ6ViewWindow* view)
{
    if (!view || !painter)
        return;
    // The steps must fit the view being painted, which may have another zoom than the last one.
    // This changes the grid's fields, so later snapping uses them as well.
    Recalc(view);
    // A draw step of zero would never advance the loops below.
    if (DrawPixelsX <= 0 || DrawPixelsY <= 0)
        return;
    // Red sits in the lowest byte: 0x0000FF gives pure red.
    const QColor colour(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
    // Starts at the first multiple of the draw step inside the view: an Xmin of 130 with step 100
    // starts at 200.
    const double x0 = std::ceil(view->Xmin / DrawStepX) * DrawStepX;
    const double y0 = std::ceil(view->Ymin / DrawStepY) * DrawStepY;
    double px0 = view->XtoDP(x0), py0 = view->YtoDP(y0);
    // Only the remainder within one step matters: an origin of 250 with step 100 shifts the points
    // by 50, cut to whole pixels. Y is subtracted because device rows count downwards.
    if (OriginX != 0 || OriginY != 0) {
        px0 += static_cast<int>(std::fmod(OriginX, DrawStepX) * ViewScaleX);
        py0 -= static_cast<int>(std::fmod(OriginY, DrawStepY) * ViewScaleY);
    }
    // half is the arm length in pixels on each side of the centre; an unknown shape gives -1 and
    // draws nothing.
    const int half = Shape == gsDot ? 0 : Shape == gsSmallCross ? 1 : Shape == gsCross ? 2 : -1;
    if (half < 0)
        return;
    // Layout and pixel positions advance side by side: the first decides when to stop, the second
    // where to draw. Pixels are kept as doubles and cut only for drawing, so rounding errors do
    // not add up.
    for (double x = x0, px = px0; x <= view->Xmax; x += DrawStepX, px += DrawPixelsX)
        for (double y = y0, py = py0; y <= view->Ymax; y += DrawStepY, py -= DrawPixelsY) {
            const int ix = static_cast<int>(px), iy = static_cast<int>(py);
            painter->fillRect(ix - half, iy, 2 * half + 1, 1, colour);
            painter->fillRect(ix, iy - half, 1, 2 * half + 1, colour);
        }
}
