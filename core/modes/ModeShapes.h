// Edit modes 3 to 6 and 9 to 11: one shape each, inserted into the active
// symbol on the current layer.
#pragma once

#include "core/modes/VorMode.h"

#include <functional>
#include <vector>

class TVorObject;

// What the insertion modes share: taking up a suspended shape again, the
// idle status text, the right click and the commit as one undo step.
class TModeInsert : public TVorMode {
public:
    TModeInsert(TQ5MouseHandler* handler, TQ6PaintBox* view, int mode, int kind, const char16_t* idle);
    void ModeCursor(double x, double y) override;
    bool Repainted() override;
    void RButtonUp(TShiftState shift, int x, int y) override;
    // The shape suspended by Escape is shown again.
    void ResumeAction();

protected:
    const int ModeIndex;
    const int Kind;
    const char16_t* const IdleText;

    // The symbol the action began on is still the active one.
    bool ActionActive() const;
    // Resumes when Escape suspended this mode's shape (and `holds`).
    bool TryResume(bool holds = true);
    // A press: resumes a suspended shape or begins a new one on the active
    // symbol; true only when a new one began (the caller sets it up).
    bool BeginShape(bool holds = true);
    // A move: false when nothing follows the pointer (no view, a right-button
    // pan, no shape being drawn: then the idle status shows, or the
    // suspended shape resumes, or its symbol is no longer the active one).
    bool Following(bool holds = true);
    // The idle text, or the single selected object's information when it
    // is of the mode's kind.
    void IdleStatus() const;
    // The current layer's id, -1 without one.
    int LayerId() const;
    // Whether there is a current layer for a new shape; when there is none
    // the status line says so.
    bool HasLayer() const;
    // Adds the record `build` makes as one undo step, selected and drawn;
    // one whose fields cannot hold what was drawn is refused, with words.
    TVorObject* Commit(const std::function<const TVorObject*()>& build);
    void Finish();
    // A right release on its own press pixel (not the end of a pan).
    bool RightClick() const;
    void Invalidate() const;
    void ShowInfo(const TVorObject* object) const;
    // The shape's polygon form as a closed outline, and its information.
    void DrawShape(TQ6PaintBox* view, const TVorObject* shape) const;
    void OpenMenu(int x, int y) const;
    // The view's orthogonal snapping of (x, y) about (x0, y0).
    void SnapOrthogonal(double x0, double y0, double& x, double& y) const;
};

// Shapes of two points: a press (or click) places the first, the release
// (or the next click) the second.
class TModeTwoPoint : public TModeInsert {
public:
    using TModeInsert::TModeInsert;
    void Start() override;
    void Change() override;
    void End() override;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;

protected:
    // The second point while it follows the mouse.
    virtual void Follow(double x, double y);
    // Whether the two points make a shape to insert.
    virtual bool Insertable() const = 0;
    // The shape in the temporary-object buffer; null when none.
    virtual TVorObject* Build(int layer) const = 0;
};

class TModeRect : public TModeTwoPoint {
public:
    TModeRect(TQ5MouseHandler* handler, TQ6PaintBox* view);
    TVorObject* TempObject() const;
    void DrawTempObject(TQ6PaintBox* view);

protected:
    bool Insertable() const override;
    TVorObject* Build(int layer) const override;
};

class TModeRPoly : public TModeTwoPoint {
public:
    TModeRPoly(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void RButtonUp(TShiftState shift, int x, int y) override;
    TVorObject* TempObject() const;
    void DrawTempObject(TQ6PaintBox* view);
    int32_t Sides = 6;

protected:
    bool Insertable() const override;
    TVorObject* Build(int layer) const override;
};

class TModeCircle : public TModeTwoPoint {
public:
    TModeCircle(TQ5MouseHandler* handler, TQ6PaintBox* view);
    TVorObject* TempObject() const;
    void DrawTempObject(TQ6PaintBox* view);

protected:
    void Follow(double x, double y) override;
    bool Insertable() const override;
    TVorObject* Build(int layer) const override;
};

class TModeTrap : public TModeInsert {
public:
    TModeTrap(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void Start() override;
    void Change() override;
    void End() override;
    TVorObject* TempObject() const;
    void DrawTempObject(TQ6PaintBox* view);
    double P[8] = {};   // P1 to P4
    int32_t Clicks = 0;
};

class TModePoly : public TModeInsert {
public:
    TModePoly(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void Start() override;
    void Change() override;
    void End() override;
    void RButtonUp(TShiftState shift, int x, int y) override;
    void DrawTempObject(TQ6PaintBox* view);
    // x, y of each point; the last one floats with the mouse.
    std::vector<double> Points;
    unsigned PointCount() const { return static_cast<unsigned>(Points.size() / 2); }
};

// The circular sector and the arc-shaped wire: centre, start and end by
// three clicks.
class TModeArcBase : public TModeInsert {
public:
    using TModeInsert::TModeInsert;
    void Start() override;
    void Change() override;
    void End() override;
    void DrawTempObject(TQ6PaintBox* view);
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    int32_t Clicks = 0;
    bool ShiftHeld = false, CtrlHeld = false;

protected:
    virtual TVorObject* Build(int layer) const = 0;
};

class TModeArc : public TModeArcBase {
public:
    TModeArc(TQ5MouseHandler* handler, TQ6PaintBox* view);
    TVorObject* TempObject() const;

protected:
    TVorObject* Build(int layer) const override;
};

class TModeArcW : public TModeArcBase {
public:
    TModeArcW(TQ5MouseHandler* handler, TQ6PaintBox* view);
    TVorObject* TempObject() const;

protected:
    TVorObject* Build(int layer) const override;
};
