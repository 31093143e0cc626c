// Symbol array record (kind 101): the referenced symbol, spacing signs,
// column and row counts, origin, column end, row end, magnification and
// angle. Its parameter records follow it.
//
// However large the grid, an array stays this one record: whatever works
// element by element (cuts, boolean input, flattened output) walks the
// elements through one temporary instance record whose translation alone
// changes. Like an instance, an array looks its symbol up by index in the
// layout that holds it; without that symbol it is its origin and draws,
// cuts and feeds nothing.
#pragma once

#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"

#include <functional>
#include <string>

class TDpParameter;
class TDrawingThread;
class TDpSymbol;
class TQ5Layout;
class TQ5Symbol;
struct ArraySettings;

class TDpArray : public TVorObject {
public:
    static constexpr uint32_t kLength = 11;

    TDpArray() : TVorObject(okArray, kLength, 0) {}
    explicit TDpArray(int) : TDpArray() {}

    // Columns and rows are at least 1.
    void Assign(int symbolIndex, int columns, int rows, double x0, double y0, double x1, double y1, double x2,
                double y2, double magnification, double angle);
    int GetIndex() const { return I32(8); }
    void SetIndex(int index) { SetI32(8, index); }
    // Bit 0: the column spacing shows as negative in the dialog; bit 1: the
    // row spacing. No file keeps them.
    int SpacingSigns() const { return I32(12); }
    void SetSpacingSigns(int signs) { SetI32(12, signs); }
    int Columns() const { return I32(16); }
    int Rows() const { return I32(20); }
    // x0, y0, x1, y1, x2, y2, magnification, angle
    void GetData(double* v) const;
    double Magnification() const { return Dbl(72); }
    double Angle() const { return Dbl(80); }
    unsigned NumParams() const { return NumObjects(); }
    // The first parameter record behind the array, or null.
    const TDpParameter* GetParameters() const;
    // Resets the header and copies count parameter records (12 words each)
    // behind the array; the caller provides the room.
    void SetParameters(const TVorObject* first, unsigned count);

    // Column step x, y and row step x, y.
    void GetSpacing(double& cx, double& cy, double& rx, double& ry) const;
    // Scale (|m|, m) about the origin, then the rotation; no translation.
    TVorMatrix ElementMatrix() const;
    // Placement point of element (column i, row j).
    void ElementPosition(int i, int j, double& x, double& y) const;
    // Calls `each` for every element (columns outer, rows inner) with one
    // temporary instance record carrying the array's parameters; nothing
    // when the magnification is 0. Ends early once the boolean job feeding
    // on this thread stops (TFeedStopScope).
    void ForEachElement(const std::function<void(const TDpSymbol*)>& each) const;

    // The referenced symbol in that layout, or null.
    const TQ5Symbol* Symbol(const TQ5Layout* layout) const;

    // ---- geometry
    // Bounds of the referenced symbol (of the variant the parameters
    // select); zeros without it.
    void GetSymbolMinMax(const TQ5Layout* layout, double* box) const;
    // Bounds of one element placed at (0, 0).
    void GetElementMinMax(const TQ5Layout* layout, double* box) const;
    void GetMinMax(const TQ5Layout* layout, double* box) const;
    // The same three boxes for the referenced symbol as given (null: none).
    void SymbolBox(const TQ5Symbol* symbol, double* box) const;
    void ElementBox(const TQ5Symbol* symbol, double* box) const;
    void Bounds(const TQ5Symbol* symbol, double* box) const;
    void GetSelectNode(double* xy) const;
    static unsigned NumEditNodes() { return 3; }
    // Origin, column end, row end.
    void CalcEditNodes(double* xy) const;
    TVorObject* CalcEditedObject(const unsigned* nodes, unsigned n, double dx, double dy) const;
    bool InRange(const TQ5Layout* layout, double x1, double y1, double x2, double y2, bool inside) const;

    // Copies of the 11 words in `TempMem`, without the parameter records.
    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;

    // The bounds as a rectangle and the label "Array of <name>" at their
    // lower left corner; with a matrix the placed outline only. `symbol` is
    // the referenced symbol as the drawing thread found it (null: nothing).
    void Draw(TDrawingThread* thread, const TQ5Symbol* symbol) const;
    void Draw(TDrawingThread* thread, const TQ5Symbol* symbol, const TVorMatrix* m) const;

    // ---- element by element
    void CrossSection(const TQ5Layout* layout, int layer, double length, const TVorMatrix* m,
                      CrossSectionData* data) const;
    void SendToBooleanEngine(const TQ5Layout* layout, const TVorMatrix* m, int group) const;
    void SendToBooleanEngine(const TQ5Layout* layout, const TVorMatrix* m, TBoolEngine* engine, int group) const;
    void SendToBooleanEngine(const TQ5Layout* layout, int layer, const TVorMatrix* m, int group) const;

    // ---- output through the running writers, whose layout holds the symbol
    // The extension comment and one call of the grid symbol that
    // `ExpandCIF` defined for this array.
    void WriteCIFShape() const;
    // Every element's objects under m.
    void WriteCIFShape(const TVorMatrix* m) const;
    // Defines the array's grid symbol (number *n) and row symbol (*n + 1);
    // *n advances by 2. Nothing when the array writes no call.
    void ExpandCIF(int32_t* n) const;
    // False when the CIF writer leaves the array out (magnification 0, or
    // an empty symbol that the writer removes).
    bool WritesCIFCall() const;
    void WriteGDSShape() const;
    void WriteOASISShape() const;
    // The array's elements flattened under m.
    void WriteOASISShape(const TVorMatrix* m) const;
    void WriteDXFShape() const;
    double Unit(double u) const;

    // ---- texts
    void C_script(const TQ5Layout* layout, std::string* s) const;
    void Matlab_script(const TQ5Layout* layout, std::string* s) const;
    void Lua_script(const TQ5Layout* layout, std::string* s) const;
    void PrintInfo(const TQ5Layout* layout, std::string* s) const;
    void ObjectInfo(const TQ5Layout* layout, std::string* s) const;

    // The array dialog for this record as the single selected one of the
    // layout's active symbol; OK replaces it as one undo step.
    void PropertiesDialog(TQ5Layout* layout);
    // The dialog's record for this array.
    void GetSettings(ArraySettings* settings) const;
};

// The placement of an array element before its translation: scaled by |m|
// in x and m in y about the origin (a negative magnification mirrors), then
// rotated by the angle in degrees.
TVorMatrix ArrayElementBase(double magnification, double angle);

// The box of the box {xmin, ymin, xmax, ymax} placed by the matrix: the
// extremes of its four mapped corners. False for an empty box or a result
// that is not finite.
bool PlacedBox(const double* bounds, const TVorMatrix* matrix, double* box);

// Narrows the rows i0..i1 and columns j0..j1 of an array of rows x columns
// elements (v: origin, column end and row end, in the array's frame) to
// those whose element box e (in the array's frame, at the origin) can meet
// the window {xmin, ymin, xmax, ymax} once placed by the matrix. False,
// with the ranges untouched, where the array or the matrix is degenerate
// and nothing can be left out.
bool NarrowArrayRange(const double* v, int rows, int columns, const double* e, const TVorMatrix* matrix,
                      const double* window, int& i0, int& i1, int& j0, int& j1);
