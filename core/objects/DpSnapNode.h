// Snap node record (kind 26), always doubles: a short form of position and
// angle (length 4), and a long form that adds a tag value and a name of 64
// code units, the last always 0 (length 21). A node is a connection point
// with a direction (degrees, counter-clockwise from the x axis); it has no
// area. Every copy keeps the long form's tag and name.
//
// A label (a text of a stream file that is not lettering) is a long-form
// node of the label tag. A label whose text is magnified or mirrored has one
// word more (length 22): the magnification, negative for a mirrored text,
// so that a file's labels are written back as they were read.
#pragma once

#include "core/objects/VorObject.h"

#include <string>

class TDrawingThread;

class TDpSnapNode : public TVorObject {
public:
    static constexpr unsigned kNameUnits = 64;
    // The tag of a node that stands for a label of a stream file (a text
    // that is not lettering): its name is the label's string.
    static constexpr int64_t kLabelTag = 256;
    // Characters a name holds.
    static constexpr unsigned kMaxName = kNameUnits - 1;
    static constexpr uint32_t kShortLength = 4;
    static constexpr uint32_t kLongLength = 21;
    // A label with its magnification word.
    static constexpr uint32_t kMagnifiedLength = kLongLength + 1;

    TDpSnapNode() : TDpSnapNode(0) {}
    explicit TDpSnapNode(int layer) : TVorObject(okSnapNode, kShortLength, static_cast<unsigned short>(layer)) {}

    void Assign(double x, double y, double angle, int layer);
    void Assign(double x, double y, double angle, int64_t tag, const char16_t* name, int layer);
    double X() const { return Dbl(8); }
    double Y() const { return Dbl(16); }
    double Angle() const { return Dbl(24); }
    bool IsLong() const { return Length() >= kLongLength; }
    int64_t Tag() const { return IsLong() ? I64(32) : 0; }
    // Empty for the short form.
    std::u16string Name() const;
    bool IsLabel() const { return IsLong() && Tag() == kLabelTag; }
    // A label of the label tag, the name cut to 63 characters; the extra
    // word only when the magnification is not 1 (room for
    // `kMagnifiedLength` words).
    void AssignLabel(double x, double y, double angle, const char16_t* name, double magnification, int layer);
    // The label's text magnification, negative when mirrored; 1 without
    // the extra word.
    double Magnification() const { return Length() >= kMagnifiedLength ? Dbl(168) : 1.0; }

    // x, y, direction
    void GetData(double* v) const;
    // x, y, x, y
    void GetMinMax(double* box) const;
    // The position truncated toward zero to whole nanometres.
    void GetSelectNode(double* xy) const;
    // Strictly within the tolerance in x and in y.
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;

    // ---- copies in `TempMem`
    TVorObject* Move(double dx, double dy) const;
    // A negative factor mirrors the direction too.
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    // The angle is added as it is, not brought into a range.
    TVorObject* Rotate(double x0, double y0, double angle) const;
    // The direction turns with the matrix and is mirrored by its reflection.
    TVorObject* Transform(const TVorMatrix* m) const;

    // The marker: a circle of 4 pixels and an 8-pixel needle in the
    // direction, in the thread's current pen; a label's string beside it.
    void Draw(TDrawingThread* thread) const;
    void Draw(TDrawingThread* thread, const TVorMatrix* m) const;

    void WriteCIFShape() const;
    // A label as the element it came from: CIF "94", GDS-II TEXT, OASIS TEXT.
    void WriteCIFLabel() const;
    void WriteGDSShape() const;
    void WriteOASISShape() const;
    double Unit(double u) const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const { C_script(s); }
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;

private:
    TVorObject* Copy(double x, double y, double angle) const;
    // The marker at that pixel, its needle in `direction` (radians,
    // counter-clockwise), with a label's string.
    void DrawMarker(TDrawingThread* thread, int x, int y, double direction) const;
};
