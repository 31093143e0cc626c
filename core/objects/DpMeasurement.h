// Measurement record (kind 32): two end points, no layer. The view draws it
// as a dimension line with end ticks and its length; it is no mask shape.
#pragma once

#include "core/objects/VorObject.h"

#include <string>

class QFont;
class QPainter;
class TDrawingThread;
struct LOGFONTW;

class TDpMeasurement : public TVorObject {
public:
    TDpMeasurement() : TVorObject(okMeasurement, 3, 0) {}
    explicit TDpMeasurement(int) : TDpMeasurement() {}

    void Assign(double x1, double y1, double x2, double y2);
    // x1, y1, x2, y2
    void GetData(double* v) const;

    // x1, y1, x2, y2 of the box of both ends.
    void GetMinMax(double* box) const;
    // End 1.
    void GetSelectNode(double* xy) const;
    static unsigned NumEditNodes() { return 2; }
    // End 1, end 2.
    void CalcEditNodes(double* xy) const;
    // End 2 moves when the first handle is 1, end 1 otherwise.
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned n, double dx, double dy) const;
    // Near the segment, within the tolerance.
    bool OutlineAt(double x, double y, double tol) const;
    // Whole: the box of both ends lies in the rectangle; otherwise either
    // end does (edges included).
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;

    // ---- copies in `TempMem`
    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;

    // The dimension line in the thread's pen, clipped to the window, with a
    // tick at each end the window does not cut off and the length as text
    // inverted onto the picture.
    void Draw(TDrawingThread* thread) const;
    void Draw(TDrawingThread* thread, const TVorMatrix* m) const;
    // The text of the line (x1, y1)-(x2, y2) in device units, read along the
    // line and never upside down, XORed onto the picture below the line's
    // middle; beside it, along the tick (tx, ty), when the line is short.
    static void DrawMeasurementText(QPainter* dc, int x1, int y1, int x2, int y2, const char16_t* text, int tx,
                                    int ty);
    // The font of the text for the direction (dx, dy) (y upwards): 16 units
    // high, normal weight, "Arial"; filled into `font` when given. The result
    // is the font to draw with (Arial's metric twin where Arial is missing);
    // its direction stays in the record's escapement.
    static QFont GetMeasFont(LOGFONTW* font, double dx, double dy);

    void WriteCIFShape() const;
    double Unit(double u) const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const;
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;

private:
    void DrawEnds(TDrawingThread* thread, const double* v) const;
    TVorObject* Copy(const double* v) const;
    // "(x1,y1)->(x2,y2)" with the arrow given.
    std::string Ends(const char* arrow) const;
};
