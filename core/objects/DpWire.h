// Wire record (kind 22): a path of n points with a width and an end style
// (0 round, 1 flat, 2 extended); the stored box is the points' box grown by
// half the width.
//
// Only the centre line is stored. The filled shape, the outline, is computed
// from the record and the engine's settings "WireCorners", "WireInsideRadius"
// and "WireEndNumSegments" wherever it is needed (drawing, conversion to a
// polygon, the polygon forms of the writers). A wire whose segments are too
// short for a clean outline (it would fold over itself) is instead treated
// as its pieces: end circles, segment rectangles, joint fans and triangles,
// which overlap but together cover the wire.
#pragma once

#include "core/objects/VorObject.h"

#include <functional>
#include <string>
#include <vector>

class TDrawingThread;
class TQ5Layer;
class TQ5Layout;

enum WireEndStyle { weRound = 0, weFlat = 1, weExtended = 2 };
enum WireCornerStyle { wcMitered = 0, wcOutsideRounded = 1, wcFullyRounded = 2, wcBeveled = 3 };

class TDpWire : public TVorObject {
public:
    TDpWire() : TDpWire(0) {}
    explicit TDpWire(int layer) : TVorObject(okWire, 4, static_cast<unsigned short>(layer)) {}

    // Room a record of n points may take (the fine form).
    static uint32_t MaxRecordLength(unsigned n) { return 2 * n + 6; }
    // The fine form keeps the width in 60 unsigned bits of thousandths
    // (about 1.15e15 nm) beside the end style.
    static constexpr int kFineWidthBits = 60;
    // Whether a width fits the record: that of the compact form, or a
    // width from 0 to the fine form's largest.
    static bool HoldsWidth(double width);
    // The fine form's width field (also a ring's), noted when the width
    // does not fit it (see vorrec::TFitWatch).
    static uint64_t FineWidth(double width);
    // The width takes part in the choice of the form: a width that is not a
    // whole number makes the record fine rather than rounding it.
    void Assign(const double* points, unsigned n, double width, int style, int layer);
    // Rewrites the n points the length word announces; the box follows them
    // and the stored width.
    void SetData(const double* xy);
    // A compact record keeps whole nanometres; callers that need a finer
    // or a wider width build the record anew with `Assign`. False (nothing
    // written) for a width the record's form cannot hold.
    bool SetWidth(double width);
    void SetStyle(unsigned style);
    // The length word for n points in the record's present form.
    void SetNumPoints(unsigned n);
    void SetMinMax(double xmin, double ymin, double xmax, double ymax);

    unsigned GetNumPoints() const;
    unsigned GetData(double* xy, unsigned max) const;
    unsigned GetDataReversed(double* xy, unsigned max) const;
    double GetWidth() const;
    int GetStyle() const;
    // xmin, ymin, xmax, ymax as stored
    void GetBox(double* box) const;
    void GetMinMax(double* box) const { GetBox(box); }
    void EndNodes(double& x1, double& y1, double& x2, double& y2) const;
    void GetSelectNode(double* xy) const;
    unsigned NumEditNodes() const { return GetNumPoints(); }
    void CalcEditNodes(double* xy) const { GetData(xy, GetNumPoints()); }
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned count, double dx, double dy) const;

    // ---- hit tests (caps and corner shapes are not considered)
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool all) const;
    unsigned NumNodesInRange(double x1, double y1, double x2, double y2) const;

    // ---- new records in `TempMem`
    TVorObject* Move(double dx, double dy) const;
    // Unequal factors make a polygon; equal ones (signs aside) scale the
    // points and multiply the width by the factor's size.
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;
    TVorObject* Polygon() const;
    // The width grows by 2d; null when nothing remains (width + 2d <= 0).
    TShapes GrowShrink(double d, bool flag) const;
    void CrossSection(double length, CrossSectionData* data) const;
    // Moves (x, y) on by d along the direction from (ox, oy) to it.
    static void ExtendWireSegment(double& x, double& y, double ox, double oy, double d);

    // ---- outline
    // The outline as an open ring; returns its point count. Without an
    // output array it only counts; with one it writes at most `capacity`
    // points and returns how many it wrote. Unless `direct`, a wire with
    // short segments takes the boolean road. `endSegments` above 0 replaces
    // the "WireEndNumSegments" setting.
    unsigned CalculateNodes(double* xy, unsigned capacity, bool direct, int endSegments) const;
    // True when the direct outline would fold over itself.
    bool ContainsShortSegments() const;
    // The outline as the union of the pieces, computed by the boolean front
    // end (the first polygon of the union).
    unsigned CalculateNodesBoolean(double* xy, unsigned capacity) const;
    // The pieces, mapped by m (null: none), each handed to `piece` as its
    // point list; at most 24 chords per half circle, k of them when k >= 1.
    using PieceSink = std::function<void(const double* xy, unsigned n)>;
    void Pieces(const TVorMatrix* m, int k, const PieceSink& piece) const;
    // What the boolean operations take of the wire, mapped by m: the outline
    // as one open ring, or the pieces when the outline would fold.
    void BooleanFeed(const TVorMatrix* m, const PieceSink& polygon) const;

    // ---- drawing
    void Draw(TDrawingThread* thread) const;
    void Draw(TDrawingThread* thread, const TVorMatrix* m) const;
    // Draws the pieces one by one (m may be null).
    void DrawOldStyle(TDrawingThread* thread, const TVorMatrix* m, int k) const;
    // Chords per half circle for a wire whose half width covers that many
    // pixels: finer as the wire grows on the screen.
    static int DrawingEndSegments(double halfWidthPixels);

    // ---- writers
    void WriteCIFShape() const;
    void WriteGDSShape() const;
    void WriteOASISShape() const;
    void WriteDXFShape() const;
    double Unit(double u) const;

    // ---- texts
    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const;
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s, bool extra) const;
    void ObjectInfo(std::string* s) const;

    // Runs the wire dialog on this record; the new record in `TempMem`, or
    // null on Cancel. The dialog's request to make width and end style the
    // defaults goes to the engine.
    vorrec::TBuilt EditProperties(TQ5Layer* layers) const;
    // The properties command for this record as the single selected one of
    // the layout's active symbol (nothing otherwise).
    void PropertiesDialog(TQ5Layout* layout);
};
