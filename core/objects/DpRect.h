// Rectangle record (kind 17): corners sorted, compact or fine.
#pragma once

#include "core/objects/VorObject.h"

#include <string>

class TDrawingThread;
class TQ5Layer;
class TQ5Layout;

class TDpRect : public TVorObject {
public:
    TDpRect() : TDpRect(0) {}
    explicit TDpRect(int layer) : TVorObject(okRect, 3, static_cast<unsigned short>(layer)) {}

    void Assign(double x1, double y1, double x2, double y2, int layer);
    // xmin, ymin, xmax, ymax
    void GetData(double* v) const;
    // Writes the corners, sorted, in the record's present form.
    void SetData(double x1, double y1, double x2, double y2);
    void GetMinMax(double* box) const { GetData(box); }
    void CalculateNodes(double* box) const { GetData(box); }
    // (xmin, ymin), (xmax, ymin), (xmax, ymax), (xmin, ymax)
    void GetOutline(double* xy) const;
    void GetSelectNode(double* xy) const;
    static constexpr unsigned NumEditNodes() { return 9; }
    void CalcEditNodes(double* xy) const;
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const;
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;

    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    // Always a box, also for multiples of 90 degrees.
    TVorObject* Rotate(double x0, double y0, double angle) const;
    // A rectangle while the image stays axis-parallel, else a polygon.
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
    void WriteOASISShape() const;
    double Unit(double u) const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const { C_script(s); }
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;

    // Runs the rectangle dialog on this record; the new record (a rectangle,
    // or a box from the centre form) in `TempMem`, or null on Cancel.
    vorrec::TBuilt EditProperties(TQ5Layer* layers) const;
    // The properties command for this record as the single selected one of
    // the layout's active symbol (nothing otherwise).
    void PropertiesDialog(TQ5Layout* layout);
};
