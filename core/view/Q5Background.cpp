/*
 * Keeps the settings for a mask frame, a wafer circle and symbol bounds, stores them in the
 * settings file and paints them with a QPainter. The setters go through Set, which stores a value,
 * hands it from the engine's background to the active view's, and there rebuilds the affected
 * brush and repaints. Loaded reads saved values for the engine's background, while a different
 * background copies from that one. Paint chooses between mask with wafer and symbol bounds, and
 * the drawing methods turn world coordinates into device ones.
 */
#include "core/view/Q5Background.h"

#include "core/document/Q5Engine.h"
#include "core/document/Q5Symbol.h"
#include "core/view/Q6D2DCanvas.h"
#include "core/view/Q6PaintBox.h"

#include <QPainter>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Loaded and WriteSettings must use the same section and key names, or saved values are no longer
// found.
constexpr const char16_t* kSection = u"Mask";

// Red sits in the lowest byte and blue in the third: 0xFF8000 gives red 0, green 128, blue 255.
// The top byte is ignored.
QColor ToColor(int32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Rounds to whole millimetres: 152400000 gives "152". to_chars writes no terminator, so the string
// is cut at r.ptr.
std::string Millimetres(double nm)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, nm / 1000000.0, std::chars_format::fixed, 0);
    return std::string(buffer, r.ptr);
}

} // namespace

template <typename T>
void TQ5Background::Set(T TQ5Background::*field, T value, Resource resource)
{
    // An unchanged value stops here, which spares a brush rebuild and a repaint.
    if (this->*field == value)
        return;
    this->*field = value;
    if (!Engine || !Engine->GetActiveView())
        return;
    TQ6PaintBox* view = Engine->GetActiveView();
    // The engine's background does not redraw by itself. It passes the value to the view's
    // background, whose own Set reaches the redraw below if that one shares this engine.
    if (this == Engine->Background) {
        if (view->Background && view->Background != this)
            view->Background->Set(field, value, resource);
        return;
    }
    if (this != view->Background)
        return;
    // The view may have no renderer yet; the new value is stored all the same and the repaint is
    // still asked for.
    if (TQ6D2DCanvas* r = view->Renderer.get()) {
        switch (resource) {
        case Resource::Mask: r->CreateMaskBrush(); break;
        case Resource::Wafer: r->CreateWaferBrush(); break;
        case Resource::Bounds: r->CreateSymbolBoundsBrush(); break;
        case Resource::BoundsStyle: r->CreateSymbolBoundsStyle(); break;
        case Resource::None: break;
        }
    }
    view->update();
}

void TQ5Background::SetMinMaxColor(int32_t v) { Set(&TQ5Background::MinMaxColor, v, Resource::Bounds); }
void TQ5Background::SetMaskColor(int32_t v) { Set(&TQ5Background::MaskColor, v, Resource::Mask); }
void TQ5Background::SetWaferColor(int32_t v) { Set(&TQ5Background::WaferColor, v, Resource::Wafer); }
void TQ5Background::SetMinMaxStyle(int32_t v) { Set(&TQ5Background::MinMaxStyle, v, Resource::BoundsStyle); }
void TQ5Background::SetShowMask(bool v) { Set(&TQ5Background::ShowMask, v, Resource::None); }
void TQ5Background::SetShowWafer(bool v) { Set(&TQ5Background::ShowWafer, v, Resource::None); }
void TQ5Background::SetShowDimensions(bool v) { Set(&TQ5Background::ShowDimensions, v, Resource::None); }
void TQ5Background::SetShowParentObjects(bool v) { Set(&TQ5Background::ShowParentObjects, v, Resource::None); }
void TQ5Background::SetMaskWidth(double v) { Set(&TQ5Background::MaskWidth, v, Resource::None); }
void TQ5Background::SetMaskHeight(double v) { Set(&TQ5Background::MaskHeight, v, Resource::None); }
void TQ5Background::SetDimensions(int32_t v) { Set(&TQ5Background::Size, v, Resource::None); }
void TQ5Background::SetWaferSize(int32_t v) { Set(&TQ5Background::Wafer, v, Resource::None); }

void TQ5Background::SetParentTransparency(int32_t v)
{
    // Clamped before Set compares: with 100 stored, a call with 150 becomes 100 and changes
    // nothing.
    Set(&TQ5Background::ParentTransparency, std::clamp(v, 0, 100), Resource::None);
}

void TQ5Background::Loaded()
{
    if (!Engine)
        return;
    if (Engine->Background != this) {
        // Copying goes through the setters, so differing values can rebuild brushes and repaint;
        // the direct assignments below do neither.
        CopyFrom(Engine->Background);
        return;
    }
    const TQ5Engine& e = *Engine;
    MinMaxColor = static_cast<int32_t>(e.GetIniFileInteger(kSection, u"MinMaxColor", MinMaxColor));
    MaskColor = static_cast<int32_t>(e.GetIniFileInteger(kSection, u"MaskColor", MaskColor));
    WaferColor = static_cast<int32_t>(e.GetIniFileInteger(kSection, u"WaferColor", WaferColor));
    MinMaxStyle = static_cast<int32_t>(e.GetIniFileInteger(kSection, u"MinMaxStyle", MinMaxStyle));
    ShowMask = e.GetIniFileBool(kSection, u"ShowMask", ShowMask);
    ShowWafer = e.GetIniFileBool(kSection, u"ShowWafer", ShowWafer);
    ShowDimensions = e.GetIniFileBool(kSection, u"ShowDimensions", ShowDimensions);
    ShowParentObjects = e.GetIniFileBool(kSection, u"ShowParentObjects", ShowParentObjects);
    ShowWarning = e.GetIniFileBool(kSection, u"ShowWarning", ShowWarning);
    // The limits are in nanometres, 1 mm to 2000 mm.
    MaskWidth = e.GetIniFileMicrons(kSection, u"MaskWidth", MaskWidth, 1000000, 2000000000);
    MaskHeight = e.GetIniFileMicrons(kSection, u"MaskHeight", MaskHeight, 1000000, 2000000000);
    // The limits for Size and Wafer are the index ranges of the tables in MaskSize and
    // WaferRadius. Those methods check the index again, because the setters do not clamp it.
    Size = static_cast<int32_t>(e.GetIniFileInteger(kSection, u"Size", Size, 0, 6));
    Wafer = static_cast<int32_t>(e.GetIniFileInteger(kSection, u"Wafer", Wafer, 0, 8));
    ParentTransparency =
        static_cast<int32_t>(e.GetIniFileInteger(kSection, u"ParentTransparency", ParentTransparency, 0, 100));
}

void TQ5Background::WriteSettings() const
{
    if (!Engine)
        return;
    const TQ5Engine& e = *Engine;
    e.WriteIniFileInteger(kSection, u"MinMaxColor", MinMaxColor);
    e.WriteIniFileInteger(kSection, u"MaskColor", MaskColor);
    e.WriteIniFileInteger(kSection, u"WaferColor", WaferColor);
    e.WriteIniFileInteger(kSection, u"MinMaxStyle", MinMaxStyle);
    e.WriteIniFileBool(kSection, u"ShowMask", ShowMask);
    e.WriteIniFileBool(kSection, u"ShowWafer", ShowWafer);
    e.WriteIniFileBool(kSection, u"ShowWarning", ShowWarning);
    e.WriteIniFileBool(kSection, u"ShowDimensions", ShowDimensions);
    e.WriteIniFileBool(kSection, u"ShowParentObjects", ShowParentObjects);
    e.WriteIniFileMicrons(kSection, u"MaskWidth", MaskWidth);
    e.WriteIniFileMicrons(kSection, u"MaskHeight", MaskHeight);
    e.WriteIniFileInteger(kSection, u"Size", Size);
    e.WriteIniFileInteger(kSection, u"Wafer", Wafer);
    e.WriteIniFileInteger(kSection, u"ParentTransparency", ParentTransparency);
}

void TQ5Background::CopyFrom(const TQ5Background* other)
{
    if (!other || other == this)
        return;
    SetMinMaxColor(other->MinMaxColor);
    SetMaskColor(other->MaskColor);
    SetWaferColor(other->WaferColor);
    SetMinMaxStyle(other->MinMaxStyle);
    SetShowMask(other->ShowMask);
    SetShowWafer(other->ShowWafer);
    SetShowDimensions(other->ShowDimensions);
    SetShowParentObjects(other->ShowParentObjects);
    // Assigned directly, as no drawing method here reads it and so no repaint is needed.
    ShowWarning = other->ShowWarning;
    SetMaskWidth(other->MaskWidth);
    SetMaskHeight(other->MaskHeight);
    SetDimensions(other->Size);
    SetWaferSize(other->Wafer);
    SetParentTransparency(other->ParentTransparency);
}

void TQ5Background::ApplyDialogValues(const TQ5Background& v)
{
    SetMaskColor(v.MaskColor);
    SetShowMask(v.ShowMask);
    ShowWarning = v.ShowWarning;
    SetMaskWidth(v.MaskWidth);
    SetMaskHeight(v.MaskHeight);
    SetDimensions(v.Size);
    SetWaferColor(v.WaferColor);
    SetShowWafer(v.ShowWafer);
    SetWaferSize(v.Wafer);
    SetShowDimensions(v.ShowDimensions);
    SetMinMaxColor(v.MinMaxColor);
    SetMinMaxStyle(v.MinMaxStyle);
    SetShowParentObjects(v.ShowParentObjects);
    SetParentTransparency(v.ParentTransparency);
    // Saved last, so that the file gets the values as the setters left them, such as a
    // transparency clamped to 100.
    WriteSettings();
}

// Gives the size in nanometres. Size 0 takes the custom width and height, 1 to 6 a square from the
// table: 4 gives 152.4e6, which is 6 inches. For any other Size it returns false and leaves both
// arguments untouched.
bool TQ5Background::MaskSize(double& width, double& height) const
{
    static constexpr double kInches[7] = {0, 76.2e6, 101.6e6, 127e6, 152.4e6, 177.8e6, 228.6e6};
    if (Size < 0 || Size > 6)
        return false;
    if (Size == 0) {
        width = MaskWidth;
        height = MaskHeight;
    } else {
        width = height = kInches[Size];
    }
    return true;
}

std::string TQ5Background::MaskLabel() const
{
    // The entries must stay in step with the table in MaskSize, since both are indexed by Size.
    static const char* const kLabels[7] = {"",           "3 inch mask", "4 inch mask", "5 inch mask",
                                           "6 inch mask", "7 inch mask", "9 inch mask"};
    if (Size < 0 || Size > 6)
        return {};
    if (Size == 0)
        return "Mask size: " + Millimetres(MaskWidth) + "mm x " + Millimetres(MaskHeight) + "mm";
    return kLabels[Size];
}

// The table holds radii, not diameters, in nanometres: index 7 is 150e6, a 300 mm wafer. An index
// outside it falls back to 50.8e6, a 4 inch wafer.
double TQ5Background::WaferRadius() const
{
    static constexpr double kRadius[9] = {12.7e6, 25.4e6, 38.1e6, 50e6, 62.5e6, 75e6, 100e6, 150e6, 225e6};
    return Wafer >= 0 && Wafer <= 8 ? kRadius[Wafer] : 50.8e6;
}

void TQ5Background::Paint(QPainter* painter, TQ6PaintBox* view)
{
    if (!view || !painter)
        return;
    // The drawing methods change pen, brush and font; save and restore keep that from the caller.
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    const TQ5Symbol* s = view->GetActiveSymbol();
    // A symbol with Index -1 gets mask and wafer, the wafer on top; another symbol gets only its
    // bounds.
    if (s && s->Index == -1) {
        if (ShowMask)
            DrawMask(painter, view);
        if (ShowWafer)
            DrawWafer(painter, view);
    } else if (s && ShowDimensions) {
        DrawSymbolBounds(painter, s, view);
    }
    painter->restore();
}

void TQ5Background::DrawMask(QPainter* painter, TQ6PaintBox* view)
{
    double w, h;
    // A side of 1000 nm or less is not drawn.
    if (!MaskSize(w, h) || w <= 1000 || h <= 1000)
        return;
    const double hx = w / 2, hy = h / 2;
    // With the view wholly inside the mask, neither its edge nor the hatching outside it would
    // show.
    if (-hx <= view->Xmin && view->Xmax <= hx && -hy <= view->Ymin && view->Ymax <= hy)
        return;
    // Sides beyond the view are cut to just outside it, which keeps the device coordinates near
    // the picture however far in the view is zoomed.
    double mL = std::max(-hx, view->Xmin - 10), mB = std::max(-hy, view->Ymin - 10);
    double mR = std::min(hx, view->Xmax + 10), mT = std::min(hy, view->Ymax + 10);
    double wL = view->Xmin - 10, wB = view->Ymin - 10, wR = view->Xmax + 10, wT = view->Ymax + 10;
    view->MPtoDP(mL, mB);
    view->MPtoDP(mR, mT);
    view->MPtoDP(wL, wB);
    view->MPtoDP(wR, wT);
    const QColor colour = ToColor(MaskColor);
    const QBrush hatch(colour, Qt::DiagCrossPattern);
    // The right and bottom strips start a pixel further out; below, the left and top sides of the
    // line move out by one too, once the strips are filled.
    mR += 1;
    mB += 1;
    auto fill = [&](double l, double t, double r, double b) {
        painter->fillRect(QRectF(QPointF(l, t), QPointF(r, b)), hatch);
    };
    // Four strips surround the mask: left and right over the full height, bottom and top over the
    // full width, so they overlap at the corners.
    fill(wL, wT, mL, wB);
    fill(mR, wT, wR, wB);
    fill(wL, mB, wR, wB);
    fill(wL, wT, wR, mT);
    mL -= 1;
    mT -= 1;
    painter->setPen(QPen(colour, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(QPolygonF({{mL, mB}, {mR, mB}, {mR, mT}, {mL, mT}, {mL, mB}}));
    // The label sits in the mask's top left corner, so it is drawn only when neither the left nor
    // the top side is cut off by the view.
    if (-hx > view->Xmin && hy < view->Ymax) {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(12);
        painter->setFont(font);
        painter->drawText(QPointF(mL + 2, mT + 14), QString::fromStdString(MaskLabel()));
    }
}

// Draws the circle as 360 chords of one degree. A chord is drawn only when both its ends lie
// strictly inside the view.
void TQ5Background::DrawWafer(QPainter* painter, TQ6PaintBox* view)
{
    const double r = WaferRadius();
    painter->setPen(QPen(ToColor(WaferColor), 1));
    auto inside = [view](double x, double y) {
        return view->Xmin < x && x < view->Xmax && view->Ymin < y && y < view->Ymax;
    };
    // True while `last` holds the previous point in device coordinates. A point outside clears it,
    // so the next point inside starts a new run instead of joining across the gap.
    bool down = false;
    QPointF last;
    // Angle 0 is taken before the loop to give the first chord its start; step 360 comes back to
    // it and closes the circle.
    if (inside(r, 0)) {
        double x = r, y = 0;
        view->MPtoDP(x, y);
        last = QPointF(x, y);
        down = true;
    }
    for (int i = 1; i <= 360; ++i) {
        double x = r * std::cos(i * M_PI / 180), y = r * std::sin(i * M_PI / 180);
        if (!inside(x, y)) {
            down = false;
            continue;
        }
        view->MPtoDP(x, y);
        const QPointF p(x, y);
        if (down)
            painter->drawLine(last, p);
        last = p;
        down = true;
    }
}

// Draws lines across the whole view at the symbol's four limits, not a closed rectangle.
void TQ5Background::DrawSymbolBounds(QPainter* painter, const TQ5Symbol* symbol, TQ6PaintBox* view)
{
    const int xa = view->XtoDP(symbol->Xmin), xb = view->XtoDP(symbol->Xmax);
    const int ya = view->YtoDP(symbol->Ymin), yb = view->YtoDP(symbol->Ymax);
    // A style outside 0 to 4 is drawn as style 2.
    const int style = MinMaxStyle >= 0 && MinMaxStyle <= 4 ? MinMaxStyle : 2;
    painter->setPen(QPen(ToColor(MinMaxColor), 1, TQ6D2DCanvas::DashStyle(style)));
    const int w = view->PixelWidth, h = view->PixelHeight;
    // Limits on or beyond the view's border are skipped: in a view 800 wide, -5 and 300 give one
    // line, at 300. Neither loop depends on which limit is the smaller in device coordinates.
    for (int x : {xa, xb})
        if (x > 0 && x < w)
            painter->drawLine(x, 0, x, h);
    for (int y : {ya, yb})
        if (y > 0 && y < h)
            painter->drawLine(0, y, w, y);
}
