// Comment record (kind 38): position, date and time (days since 30 December
// 1899), then the author and the text, each UTF-16 and NUL-terminated.
// A comment is a note pinned to a point: no layer, no shape, and no file
// but CIF keeps it.
#pragma once

#include "core/objects/VorObject.h"

#include <string>

class TQ5Layout;

class TDpComment : public TVorObject {
public:
    TDpComment() : TVorObject(okComment, 4, 0) {}
    explicit TDpComment(int) : TDpComment() {}

    static uint32_t RecordLength(unsigned authorLen, unsigned textLen)
    {
        return 4 + ((authorLen + textLen + 2) * 2 + 7) / 8;
    }
    void Assign(double x, double y, double when, const char16_t* author, const char16_t* text);
    double X() const { return Dbl(8); }
    double Y() const { return Dbl(16); }
    double DateTime() const { return Dbl(24); }
    void SetDateTime(double when) { SetDbl(24, when); }
    std::u16string Author() const;
    std::u16string Text() const;
    std::u16string Comment() const { return Text(); }

    // x, y, x, y
    void GetMinMax(double* box) const;
    void GetSelectNode(double* xy) const;
    // Within the tolerance of the point.
    bool OutlineAt(double x, double y, double tol) const;
    // The point lies in the rectangle (edges included), whole or not.
    bool InRange(double x1, double y1, double x2, double y2, bool whole) const;

    // ---- copies in `TempMem`; the texts stay
    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;

    void WriteCIFShape() const;
    double Unit(double u) const;

    // "Comment by <author>, <date>, "<first 40 characters>..."".
    void PrintInfo(std::string* s) const;
    // "<author>, <date>".
    void ObjectInfo(std::string* s) const;
    // The comment dialog for the single selected comment of the active
    // symbol; OK replaces it, stamped with the time the dialog opened, as
    // one undo step, and the author becomes the engine's author.
    void PropertiesDialog(TQ5Layout* layout);

private:
    // Reads a NUL-terminated text from code unit `first`, within the record.
    std::u16string TextAt(size_t first, size_t* end) const;
    TVorObject* Copy(double x, double y) const;
};
