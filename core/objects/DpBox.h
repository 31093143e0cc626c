// Box record (kind 18): a rectangle of a length along its angle and a width
// across it, about its centre; the angle in millidegrees in both forms.
#pragma once

#include "core/objects/VorObject.h"

#include <string>

class TDrawingThread;
class TQ5Layer;
class TQ5Layout;
struct RectangleSettings;

class TDpBox : public TVorObject {
public:
    TDpBox() : TDpBox(0) {}
    explicit TDpBox(int layer) : TVorObject(okBox, 4, static_cast<unsigned short>(layer)) {}

    void Assign(double cx, double cy, double length, double width, double angle, int layer);
    // centre x, centre y, length, width, angle in degrees
    void GetData(double* v) const;
    // Writes the five values in the record's present form.
    void SetData(const double* v);
    // The corners c1..c4: centre -L/2 u + W/2 v, -L/2 u - W/2 v,
    // +L/2 u - W/2 v, +L/2 u + W/2 v (u along the angle, v across it).
    void CalculateNodes(double* xy) const;
    void GetMinMax(double* box) const;
    void GetSelectNode(double* xy) const;
    static constexpr unsigned NumEditNodes() { return 9; }
    void CalcEditNodes(double* xy) const;
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const;
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;

    TVorObject* Move(double dx, double dy) const;
    // A box under uniform scaling and mirrors, else a polygon.
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    // A box under rotations and moves, else a polygon.
    TVorObject* Transform(const TVorMatrix* m) const;
    TVorObject* Polygon() const;
    // Null when a shrink leaves nothing (a side + 2d <= 0).
    TShapes GrowShrink(double d, bool flag) const;
    // The outline mapped by m (null: unchanged) as one polygon of the operand
    // group, to the given engine.
    void SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const;
    void CrossSection(double length, CrossSectionData* data) const;

    void Draw(TDrawingThread* thread) const;
    void Draw(TDrawingThread* thread, const TVorMatrix* m) const;

    void WriteCIFShape() const;
    double Unit(double u) const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const { C_script(s); }
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;

    // Runs the rectangle dialog in its centre form on this record; the new
    // record in `TempMem`, or null on Cancel.
    vorrec::TBuilt EditProperties(TQ5Layer* layers) const;
    // The properties command for this record as the single selected one of
    // the layout's active symbol (nothing otherwise).
    void PropertiesDialog(TQ5Layout* layout);
    // The record a confirmed rectangle dialog describes, with the header of
    // `source`: a box from the centre form, else a rectangle.
    static TVorObject* FromRectangleSettings(const TVorObject* source, const RectangleSettings& s);
};
