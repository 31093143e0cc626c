// Snap node record (kind 26), always doubles: a short form of position and
// angle, and a long form that adds a tag value and a name of 63 characters.
// A node is a connection point with a direction (degrees, counter-clockwise
// from the x axis); it has no area. Every copy keeps the long form's tag
// and name.
//
// The name takes the words from the sixth on up to its terminating NUL; a
// node made by `Assign` pads it to 64 code units (length 21), so that it
// can be renamed in place. A label (a text of a stream file that is not
// lettering) is a long-form node of the label tag whose name takes only the
// words its text needs: a file's labels are many, and most of the padding
// would be zeros. A label whose text is magnified or mirrored has one word
// more behind the name: the magnification, negative for a mirrored text, so
// that a file's labels are written back as they were read.
//
// A label whose text many labels of a file repeat refers to it in the
// shared label texts instead (length 3): its position as two int32 (whole
// nanometres, at most 1e9 in magnitude), the text's number in the word
// after, no direction and magnification 1. A copy that leaves those bounds
// becomes a label holding its own text.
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
    // Records of at least this length hold the name padded to `kNameUnits`
    // and can be renamed in place; a shorter long-form record holds only the
    // words its name needs.
    static constexpr uint32_t kPaddedLength = 21;
    // The length of a label whose text is shared.
    static constexpr uint32_t kSharedLength = 3;

    TDpSnapNode() : TDpSnapNode(0) {}
    explicit TDpSnapNode(int layer) : TVorObject(okSnapNode, 4, static_cast<unsigned short>(layer)) {}

    void Assign(double x, double y, double angle, int layer);
    void Assign(double x, double y, double angle, int64_t tag, const char16_t* name, int layer);
    double X() const { return IsShared() ? I32(8) : Dbl(8); }
    double Y() const { return IsShared() ? I32(12) : Dbl(16); }
    double Angle() const { return IsShared() ? 0.0 : Dbl(24); }
    bool IsShared() const { return Length() == kSharedLength; }
    bool IsLong() const { return Length() > 4 || IsShared(); }
    int64_t Tag() const { return IsShared() ? kLabelTag : IsLong() ? I64(32) : 0; }
    // Empty for the short form.
    std::u16string Name() const;
    bool IsLabel() const { return IsLong() && Tag() == kLabelTag; }
    // A label of the label tag in `LabelLength` words: the name cut to 63
    // characters, the extra word only when the magnification is not 1.
    void AssignLabel(double x, double y, double angle, const char16_t* name, double magnification, int layer);
    static uint32_t LabelLength(const char16_t* name, double magnification);
    // A label at (x, y) of the shared text `text` (a number of
    // `TLabelTexts`), without direction or magnification; false (nothing
    // written) when the position does not fit the shared form or text is 0.
    bool AssignShared(double x, double y, uint32_t text, int layer);
    // Whole nanometres within the shared form's bounds.
    static bool FitsShared(double x, double y);
    // The shared text's number; 0 for the other forms.
    uint32_t TextNumber() const { return IsShared() ? U32(16) : 0; }
    // The label's text magnification, negative when mirrored; 1 without
    // the extra word.
    double Magnification() const;
    // Same position, direction, tag, name and magnification, whatever room
    // either record leaves for its name.
    bool SameNode(const TDpSnapNode* other) const;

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
    // Code units the record leaves for the name and its NUL.
    unsigned NameUnits() const;
    TVorObject* Copy(double x, double y, double angle) const;
    // The marker at that pixel, its needle in `direction` (radians,
    // counter-clockwise), with a label's string.
    void DrawMarker(TDrawingThread* thread, int x, int y, double direction) const;
};
