#include "core/modes/ModeShapes.h"

#include "components/KtDialogs.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"
#include "core/document/SelectionRange.h"
#include "core/geometry/VorTempMem.h"
#include "core/modes/Q5MouseHandler.h"
#include "core/objects/DpArc.h"
#include "core/objects/DpCircle.h"
#include "core/objects/DpPoly.h"
#include "core/objects/DpRPoly.h"
#include "core/objects/DpRect.h"
#include "core/objects/DpRing.h"
#include "core/objects/DpTrapezoid.h"
#include "core/view/EditCursors.h"
#include "core/view/Q6PaintBox.h"
#include "foundation/KtGeometry.h"
#include "foundation/KtLayer.h"

#include <QString>

#include <cmath>
#include <string>

namespace {

// Room for any shape of fixed size in the temporary-object buffer.
constexpr uint32_t kShapeWords = 24;

const char16_t* const kNoLayer = u"No layer to draw on: add a layer first.";

template <class Record> Record* TempShape()
{
    return reinterpret_cast<Record*>(TempMem3.Pt_obj(kShapeWords));
}

} // namespace

// ---------------------------------------------------------------- shared

TModeInsert::TModeInsert(TQ5MouseHandler* handler, TQ6PaintBox* view, int mode, int kind, const char16_t* idle)
    : TVorMode(handler, view), ModeIndex(mode), Kind(kind), IdleText(idle)
{
}

void TModeInsert::ModeCursor(double, double)
{
    if (View)
        View->SetCursorNumber(ecCross);
}

bool TModeInsert::Repainted()
{
    return ActionActive() && LeftHeld();
}

bool TModeInsert::ActionActive() const
{
    return ActionSymbol && ActionSymbol == GetActiveSymbol();
}

void TModeInsert::ResumeAction()
{
    Handler->ResumeMode = -1;
    if (ActionActive()) {
        Handler->TempActive = true;
        ActionSymbol->RemoveSelectionForDrawing(View);
    }
}

bool TModeInsert::TryResume(bool holds)
{
    if (!Handler || Handler->TempActive || Handler->ResumeMode != ModeIndex || !holds)
        return false;
    ResumeAction();
    return true;
}

bool TModeInsert::BeginShape(bool holds)
{
    if (!Handler || !View)
        return false;
    TryResume(holds);
    if (Handler->TempActive)
        return false;
    ActionSymbol = GetActiveSymbol();
    if (!ActionSymbol)
        return false;
    Handler->TempActive = true;
    return true;
}

bool TModeInsert::Following(bool holds)
{
    if (!Handler || !View || RightHeld())
        return false;
    if (!Handler->TempActive) {
        if (!TryResume(holds))
            IdleStatus();
        return false;
    }
    return ActionActive();
}

void TModeInsert::ShowInfo(const TVorObject* object) const
{
    std::string text;
    object->PrintInfo(&text, true);
    if (View)
        View->ShowStatusInfo(QString::fromStdString(text).toStdU16String().c_str());
}

void TModeInsert::IdleStatus() const
{
    const TQ5Symbol* s = GetActiveSymbol();
    if (s && s->NumSelected == 1 && s->CExtra().SingleSelected && s->CExtra().SingleSelected->Kind() == Kind)
        ShowInfo(s->CExtra().SingleSelected);
    else if (LayerId() < 0 && View && View->Layout)
        ShowStatus(kNoLayer);
    else
        ShowStatus(IdleText);
}

int TModeInsert::LayerId() const
{
    const TQ5Layout* layout = View ? View->Layout : nullptr;
    return layout && layout->CurrentLayer ? layout->CurrentLayer->Id : -1;
}

bool TModeInsert::HasLayer() const
{
    if (LayerId() >= 0)
        return true;
    ShowStatus(kNoLayer);
    return false;
}

TVorObject* TModeInsert::Commit(const std::function<const TVorObject*()>& build)
{
    const vorrec::TBuilt built = vorrec::Build(build);
    if (!built.Record() || !AcceptFit(built.Fit(), TFitSubject::Value))
        return nullptr;
    ActionSymbol->UndoList->NewOperation();
    const TStored answer = ActionSymbol->AddObject(built);
    TVorObject* added = answer.Record();
    if (!added) {
        ActionSymbol->UndoList->DropEmptyOperation();
        ShowStoreCause(answer);
    }
    ActionSymbol->SelectAndDrawNewObject(added, View);
    return added;
}

void TModeInsert::Finish()
{
    Handler->TempActive = false;
    Handler->ResumeMode = -1;
}

bool TModeInsert::RightClick() const
{
    return Handler && Handler->UpPoint == Handler->PressPoint;
}

void TModeInsert::Invalidate() const
{
    if (View)
        View->update();
}

void TModeInsert::OpenMenu(int x, int y) const
{
    if (View)
        View->ShowPopup(x, y, -4);
}

void TModeInsert::SnapOrthogonal(double x0, double y0, double& x, double& y) const
{
    if (View)
        View->SnapOrthogonal(x0, y0, x, y);
}

void TModeInsert::DrawShape(TQ6PaintBox* view, const TVorObject* shape) const
{
    if (!view || !shape)
        return;
    view->DrawOutline(shape);
    ShowInfo(shape);
}

// ---------------------------------------------------------------- two points

void TModeTwoPoint::Start()
{
    if (!BeginShape()) {
        // The click that places the second point keeps its constraint.
        if (Handler && View && Handler->TempActive)
            Follow(View->SnappedPress[0], View->SnappedPress[1]);
        return;
    }
    X1 = X2 = View->SnappedPress[0];
    Y1 = Y2 = View->SnappedPress[1];
    ActionSymbol->RemoveSelectionForDrawing(View);
}

void TModeTwoPoint::Follow(double x, double y)
{
    X2 = x;
    Y2 = y;
}

void TModeTwoPoint::Change()
{
    if (Following())
        Follow(View->SnappedMouse[0], View->SnappedMouse[1]);
}

void TModeTwoPoint::End()
{
    if (!Handler || !Handler->TempActive)
        return;
    // A click on the first point: the next click places the second.
    if (X2 == X1 && Y2 == Y1)
        return;
    if (ActionActive()) {
        const int layer = LayerId();
        if (Insertable() && HasLayer())
            Commit([&] { return Build(layer); });
    }
    Finish();
}

// A right click drops the shape being drawn, or opens the menu when
// there is none.
void TModeInsert::RButtonUp(TShiftState shift, int x, int y)
{
    TVorMode::RButtonUp(shift, x, y);
    if (!RightClick())
        return;
    if (Handler->TempActive) {
        Handler->TempActive = false;
        Invalidate();
    } else {
        OpenMenu(x, y);
    }
}

// ---------------------------------------------------------------- rectangle

TModeRect::TModeRect(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModeTwoPoint(handler, view, emRect, okRect, u"Insert rectangle...")
{
}

bool TModeRect::Insertable() const
{
    return X1 != X2 && Y1 != Y2;
}

TVorObject* TModeRect::Build(int layer) const
{
    auto* r = TempShape<TDpRect>();
    if (!r)
        return nullptr;
    r->Assign(X1, Y1, X2, Y2, layer);
    return r;
}

TVorObject* TModeRect::TempObject() const
{
    return ActionActive() ? Build(std::max(LayerId(), 0)) : nullptr;
}

void TModeRect::DrawTempObject(TQ6PaintBox* view)
{
    DrawShape(view, TempObject());
}

// ---------------------------------------------------------------- regular polygon

TModeRPoly::TModeRPoly(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModeTwoPoint(handler, view, emRegularPoly, okRPoly, u"Insert regular polygon...")
{
}

bool TModeRPoly::Insertable() const
{
    return X1 != X2 || Y1 != Y2;
}

TVorObject* TModeRPoly::Build(int layer) const
{
    auto* r = TempShape<TDpRPoly>();
    return r && r->Assign(X1, Y1, X2, Y2, Sides, layer) ? r : nullptr;
}

TVorObject* TModeRPoly::TempObject() const
{
    return ActionActive() ? Build(std::max(LayerId(), 0)) : nullptr;
}

void TModeRPoly::DrawTempObject(TQ6PaintBox* view)
{
    DrawShape(view, TempObject());
}

void TModeRPoly::RButtonUp(TShiftState shift, int x, int y)
{
    TVorMode::RButtonUp(shift, x, y);
    if (!RightClick())
        return;
    if (!Handler->TempActive) {
        OpenMenu(x, y);
        return;
    }
    Sides = (shift & ssShift) ? std::max(3, Sides - 1) : Sides + 1;
    Invalidate();
}

// ---------------------------------------------------------------- circle

TModeCircle::TModeCircle(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModeTwoPoint(handler, view, emCircle, okCircle, u"Insert circle...")
{
}

void TModeCircle::Follow(double x, double y)
{
    SnapOrthogonal(X1, Y1, x, y);
    X2 = x;
    Y2 = y;
}

bool TModeCircle::Insertable() const
{
    return X1 != X2 || Y1 != Y2;
}

TVorObject* TModeCircle::Build(int layer) const
{
    auto* c = TempShape<TDpCircle>();
    if (!c)
        return nullptr;
    c->Assign(X1, Y1, std::hypot(X2 - X1, Y2 - Y1), layer);
    return c;
}

TVorObject* TModeCircle::TempObject() const
{
    return ActionActive() ? Build(std::max(LayerId(), 0)) : nullptr;
}

void TModeCircle::DrawTempObject(TQ6PaintBox* view)
{
    TVorObject* c = TempObject();
    if (!view || !c)
        return;
    view->DrawCircle(X1, Y1, std::hypot(X2 - X1, Y2 - Y1));
    ShowInfo(c);
}

// ---------------------------------------------------------------- trapezoid

TModeTrap::TModeTrap(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModeInsert(handler, view, emTrapezoid, okTrapezoid, u"Insert trapezoid...")
{
}

void TModeTrap::Start()
{
    if (!BeginShape())
        return;
    Clicks = 0;
    for (int k = 0; k < 4; ++k) {
        P[2 * k] = View->SnappedPress[0];
        P[2 * k + 1] = View->SnappedPress[1];
    }
    ActionSymbol->RemoveSelectionForDrawing(View);
}

void TModeTrap::Change()
{
    if (!Following())
        return;
    const double x = View->SnappedMouse[0], y = View->SnappedMouse[1];
    switch (Clicks) {
    case 0:
        for (int k = 0; k < 4; ++k) {
            P[2 * k] = x;
            P[2 * k + 1] = y;
        }
        break;
    case 1:
        // The base runs along an axis.
        if (std::fabs(x - P[0]) > std::fabs(y - P[1])) {
            P[2] = x;
            P[3] = P[1];
        } else {
            P[2] = P[0];
            P[3] = y;
        }
        break;
    case 2:
        P[4] = x;
        P[5] = y;
        break;
    default:
        // The top runs parallel to the base through P3.
        if (P[0] != P[2]) {
            P[6] = x;
            P[7] = P[5];
        } else {
            P[6] = P[4];
            P[7] = y;
        }
        break;
    }
}

void TModeTrap::End()
{
    if (!Handler || !Handler->TempActive)
        return;
    if (!ActionActive()) {
        Finish();
        return;
    }
    if (Clicks < 3) {
        ++Clicks;
        return;
    }
    const int layer = LayerId();
    if (HasLayer()) {
        auto* t = TempShape<TDpTrapezoid>();
        if (t)
            Commit([&] {
                t->Assign(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], layer);
                return t;
            });
    }
    Finish();
}

TVorObject* TModeTrap::TempObject() const
{
    if (!ActionActive())
        return nullptr;
    auto* t = TempShape<TDpTrapezoid>();
    if (t)
        t->Assign(P[0], P[1], P[2], P[3], P[4], P[5], P[6], P[7], std::max(LayerId(), 0));
    return t;
}

void TModeTrap::DrawTempObject(TQ6PaintBox* view)
{
    DrawShape(view, TempObject());
}

// ---------------------------------------------------------------- polygon

TModePoly::TModePoly(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModeInsert(handler, view, emPoly, okPoly, u"Insert polygon...")
{
}

void TModePoly::Start()
{
    if (!BeginShape(PointCount() >= 1))
        return;
    Points = {View->SnappedPress[0], View->SnappedPress[1]};
    ActionSymbol->RemoveSelectionForDrawing(View);
}

void TModePoly::Change()
{
    if (!Following(PointCount() >= 1) || Points.empty())
        return;
    double x = View->SnappedMouse[0], y = View->SnappedMouse[1];
    const size_t n = PointCount();
    if (n >= 2) {
        const double px = Points[2 * n - 4], py = Points[2 * n - 3];
        SnapOrthogonal(px, py, x, y);
        if (Ctrl()) {
            // Axis-parallel, and onto the first point's line when near it,
            // so that the last segment can close the outline square.
            if (std::fabs(x - px) >= std::fabs(y - py)) {
                y = py;
                if (std::fabs(x - Points[0]) < 10 * PixelWidth())
                    x = Points[0];
            } else {
                x = px;
                if (std::fabs(y - Points[1]) < 10 * PixelHeight())
                    y = Points[1];
            }
        }
    }
    Points[2 * n - 2] = x;
    Points[2 * n - 1] = y;
}

void TModePoly::End()
{
    if (!Handler || !Handler->TempActive || Points.size() < 2)
        return;
    const double x = Points[Points.size() - 2], y = Points.back();
    Points.push_back(x);
    Points.push_back(y);
}

void TModePoly::RButtonUp(TShiftState shift, int x, int y)
{
    TVorMode::RButtonUp(shift, x, y);
    if (!RightClick())
        return;
    if (!Handler->TempActive) {
        OpenMenu(x, y);
        return;
    }
    Handler->TempActive = false;
    if (ActionActive()) {
        if (Points.size() >= 2)
            Points.resize(Points.size() - 2);
        const int layer = LayerId();
        const unsigned n = PointCount();
        if (n >= 3 && HasLayer()) {
            auto* p = reinterpret_cast<TDpPoly*>(TempMem3.Pt_obj(TDpPoly::RecordLength(n)));
            if (p && Commit([&] {
                    p->Assign(Points.data(), n, layer);
                    return p;
                })) {
                if (SelfIntersectingPolygon(Points.data(), n))
                    ShowQ6Message(u"The polygon is self-intersecting!\nThis may give unpredictable results when "
                                  u"producing a photomask.\n\nApply the \"merge\" command to eliminate "
                                  u"self-intersections.",
                                  3, 0);
            }
        } else {
            Invalidate();
        }
    }
    Finish();
}

void TModePoly::DrawTempObject(TQ6PaintBox* view)
{
    if (!view || !ActionActive() || Points.empty())
        return;
    const unsigned n = PointCount();
    auto* p = reinterpret_cast<TDpPoly*>(TempMem3.Pt_obj(TDpPoly::RecordLength(n)));
    if (!p)
        return;
    p->Assign(Points.data(), n, std::max(LayerId(), 0));
    DrawShape(view, p);
}

// ---------------------------------------------------------------- sector and arc-shaped wire

void TModeArcBase::Start()
{
    if (!BeginShape())
        return;
    Clicks = 0;
    X0 = X1 = X2 = View->SnappedPress[0];
    Y0 = Y1 = Y2 = View->SnappedPress[1];
    ActionSymbol->RemoveSelectionForDrawing(View);
}

void TModeArcBase::Change()
{
    if (!Following())
        return;
    double x = View->SnappedMouse[0], y = View->SnappedMouse[1];
    if (Clicks == 0) {
        X0 = X1 = X2 = x;
        Y0 = Y1 = Y2 = y;
        return;
    }
    SnapOrthogonal(X0, Y0, x, y);
    if (Clicks == 1) {
        X1 = X2 = x;
        Y1 = Y2 = y;
    } else {
        X2 = x;
        Y2 = y;
        ShiftHeld = Shift();
        CtrlHeld = Ctrl();
    }
}

void TModeArcBase::End()
{
    if (!Handler || !Handler->TempActive)
        return;
    if (!ActionActive()) {
        Finish();
        return;
    }
    if (Clicks < 2) {
        ++Clicks;
        return;
    }
    const int layer = LayerId();
    if (HasLayer())
        Commit([&] { return Build(layer); });
    Finish();
}

void TModeArcBase::DrawTempObject(TQ6PaintBox* view)
{
    if (ActionActive())
        DrawShape(view, Build(std::max(LayerId(), 0)));
}

TModeArc::TModeArc(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModeArcBase(handler, view, emArc, okArc, u"Insert circular sector...")
{
}

TVorObject* TModeArc::Build(int layer) const
{
    auto* a = TempShape<TDpArc>();
    const int nodes = Engine ? Engine->ArcNumSegments : 72;
    return a && a->Assign(X0, Y0, X1, Y1, X2, Y2, nodes, ShiftHeld, !CtrlHeld, layer) ? a : nullptr;
}

TVorObject* TModeArc::TempObject() const
{
    return ActionActive() ? Build(std::max(LayerId(), 0)) : nullptr;
}

TModeArcW::TModeArcW(TQ5MouseHandler* handler, TQ6PaintBox* view)
    : TModeArcBase(handler, view, emArcWire, okRing, u"Insert arc-shaped wire...")
{
}

TVorObject* TModeArcW::Build(int layer) const
{
    auto* r = TempShape<TDpRing>();
    if (!r)
        return nullptr;
    const double width = Engine ? Engine->WireThickness : 100000.0;
    const int style = Engine ? Engine->WireStyle : 0;
    const int nodes = Engine ? Engine->RingNumSegments : 72;
    const bool sameRay =
        std::atan2(Y1 - Y0, X1 - X0) == std::atan2(Y2 - Y0, X2 - X0);
    if ((X1 == X2 && Y1 == Y2) || (sameRay && !CtrlHeld)) {
        const double radius = std::hypot(X1 - X0, Y1 - Y0);
        return r->Assign(X0, Y0, X0, Y0 + radius, width, nodes + 1, layer) ? r : nullptr;
    }
    const unsigned flags = (ShiftHeld ? 1u : 0u) | (CtrlHeld || sameRay ? 2u : 0u);
    return r->Assign(X0, Y0, X1, Y1, X2, Y2, width, static_cast<unsigned>(style), flags, nodes, layer) ? r : nullptr;
}

TVorObject* TModeArcW::TempObject() const
{
    return ActionActive() ? Build(std::max(LayerId(), 0)) : nullptr;
}
