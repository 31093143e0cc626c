// Polygon record (kind 21): bounding box and n points, always doubles, 5 + 2n
// words. `ofFine` only reports that some coordinate is not a whole number or
// exceeds 1e9 in magnitude; nothing is rounded.
#pragma once

#include "core/objects/VorObject.h"

#include <string>

class TDrawingThread;
class TQ5Layer;
class TQ5Layout;

class TDpPoly : public TVorObject {
public:
    TDpPoly() : TDpPoly(0) {}
    explicit TDpPoly(int layer) : TVorObject(okPoly, 5, static_cast<unsigned short>(layer)) {}

    static uint32_t RecordLength(unsigned n) { return 5 + 2 * n; }
    void Assign(const double* points, unsigned n, int layer);
    void Assign(const int32_t* points, unsigned n, int layer);
    unsigned GetNumPoints() const { return Length() >= 5 ? (Length() - 5) / 2 : 0; }
    void SetNumPoints(unsigned n) { SetLength(RecordLength(n)); }
    // Copies the points over the stored ones; the box stays as it was.
    void SetData(const double* xy);
    void SetMinMax(double xmin, double ymin, double xmax, double ymax);
    // Copies at most max points; returns how many.
    unsigned GetData(double* xy, unsigned max) const;
    const double* Points() const { return reinterpret_cast<const double*>(Bytes() + 40); }

    void GetMinMax(double* box) const;
    void GetSelectNode(double* xy) const;
    unsigned NumEditNodes() const { return GetNumPoints(); }
    void CalcEditNodes(double* xy) const { GetData(xy, GetNumPoints()); }
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const;
    unsigned NumNodesInRange(double x1, double y1, double x2, double y2) const;
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;

    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;
    TVorObject* Polygon() const;
    // Grows or shrinks through the shared boolean front end; polygon records
    // in `TempMem`, null when nothing remains.
    TShapes GrowShrink(double d, bool flag) const;
    // The grow or shrink of another kind's polygon form (null: the form
    // could not be built).
    static TShapes GrowShrinkPolygon(const TVorObject* polygon, double d, bool round);
    // The outline mapped by m (null: unchanged) as one polygon of the operand
    // group, to the given engine.
    void SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand) const;
    void CrossSection(double length, CrossSectionData* data) const;

    void Draw(TDrawingThread* thread) const;
    void Draw(TDrawingThread* thread, const TVorMatrix* m) const;

    void WriteCIFShape() const;
    void WriteGDSShape() const;
    void WriteOASISShape() const;
    void WriteDXFShape() const;
    double Unit(double u) const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const;
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s, bool extra) const;
    void ObjectInfo(std::string* s) const;

    // Runs the polygon dialog on this record; the new record in `TempMem`,
    // or null on Cancel.
    vorrec::TBuilt EditProperties(TQ5Layer* layers) const;
    // The properties command for this record as the single selected one of
    // the layout's active symbol (nothing otherwise).
    void PropertiesDialog(TQ5Layout* layout);

    // ---- shared with the kinds that become or write polygons
    // A polygon of n points in `TempMem` with the header (layer, flags) of
    // `source`; null when the buffer cannot grow. `source` may lie in
    // `TempMem`; the points must not.
    static TVorObject* Build(const TVorObject* source, const double* xy, unsigned n);
    // The same for a kind's outline (Polygon), whose null means "no
    // outline": a buffer that cannot grow throws std::bad_alloc instead, so
    // that no reader of the outline takes a shortage for a shape without one.
    static TVorObject* BuildOutline(const TVorObject* source, const double* xy, unsigned n);
    // The CIF polygon command of n points through the current CIF writer.
    static void WriteCIFPoints(const double* xy, unsigned n);
    // The unit rule of polygons over n points.
    static double UnitOfPoints(double u, const double* xy, unsigned n);
    // Removes from `data` what the polygon of n points covers of y = 0,
    // 0 <= x <= length (non-zero rule).
    static void CrossSectionOfPoints(const double* xy, unsigned n, double length, CrossSectionData* data);
};
