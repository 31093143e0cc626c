// The one walk that flattens a layout for the manufacturing writers
// (PostScript, Gerber, drill, STL, bitmap): it goes down through instances
// and arrays and hands every record that lies on a layer to a visitor, with
// the matrix that places it in the coordinates the walk started in.
//
// Instances and array elements show the variant their parameters select,
// as in the view. The member records of groups, texts and scripts are
// records like any other (group contents, glyphs and script-made shapes are
// layer geometry); a group, text or script record itself is not handed on.
// A symbol that places itself stops after kMaxDepth levels.
//
// A writer whose output has a resolution and an extent (a picture, a plot,
// a file of whole units) gives them to the walk: then a placement wholly
// outside the extent is passed over, one smaller than the resolution is
// one mark instead of its contents, an array whose elements lie closer than
// the resolution is one area, and only the array elements that can reach
// the extent are visited. So a small file of nested arrays costs what its
// output can show, not the billions of shapes it expands to. Arrays that
// overlap need a budget besides (SetBudget).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class TQ5Layout;
class TQ5Symbol;
class TVorMatrix;
class TVorObject;
class TDpParameter;

class TFlattenVisitor {
public:
    virtual ~TFlattenVisitor() = default;
    // A record on a layer (the walk does not look at which layer). `matrix`
    // is null where nothing moves it. False stops the whole walk.
    virtual bool Shape(const TVorObject* object, const TVorMatrix* matrix) = 0;
    // An instance or array element about to be expanded under `matrix`
    // (never null). False leaves it unexpanded: the visitor has written it
    // its own way (a call of a procedure, for instance).
    virtual bool EnterSymbol(TQ5Symbol* symbol, const TVorMatrix* matrix, const TDpParameter* parameters)
    {
        (void)symbol;
        (void)matrix;
        (void)parameters;
        return true;
    }
    // An array record about to be expanded under `matrix` (null where
    // nothing moves it). False leaves it unexpanded: the visitor has
    // written it its own way.
    virtual bool EnterArray(const TVorObject* array, const TVorMatrix* matrix)
    {
        (void)array;
        (void)matrix;
        return true;
    }
    // A placement (or the area of an array's close elements) too small for
    // the output: its convex outline of n points in the walk's coordinates.
    // `symbol` tells the layers below it (TFlattenWalk::HasLayer). False
    // stops the whole walk.
    virtual bool Mark(const TQ5Symbol* symbol, const double* xy, int n)
    {
        (void)symbol;
        (void)xy;
        (void)n;
        return true;
    }
};

class TFlattenWalk {
public:
    static constexpr int kMaxDepth = 1000;
    // The shapes an exact output (a plot, not a picture) may hold.
    static constexpr uint64_t kMaxShapes = uint64_t{1} << 22;

    TFlattenWalk(TQ5Layout* layout, TFlattenVisitor& visitor);

    // The output's resolution (layout units, > 0) and, unless null, its
    // extent (xmin, ymin, xmax, ymax) in the walk's coordinates.
    void LimitTo(double resolution, const double* extent);
    // At most `items` shapes and marks handed on: past them a picture
    // (`coarsen`) is finished with every further placement and array as
    // one mark, so that overlapping arrays nested many levels deep end too;
    // any other output stops there (OverBudget).
    void SetBudget(uint64_t items, bool coarsen);
    bool OverBudget() const { return overBudget_; }
    // Past the budget of a picture: every placement and array is a mark.
    bool Coarse() const { return coarse_; }
    // Whether a record on that layer lies in the symbol or below it.
    bool HasLayer(const TQ5Symbol* symbol, int layer);
    // The layer of the first record in the symbol or below it, -1 for none.
    int FirstLayer(const TQ5Symbol* symbol);

    // Every record from `first` to the end of its list. With `selectedOnly`
    // only the selected records of this list (and everything below them).
    // False when the visitor stopped the walk.
    bool WalkObjects(const TVorObject* first, const TVorMatrix* matrix, bool selectedOnly = false);
    // One record: instances and arrays expanded, others handed on.
    bool WalkObject(const TVorObject* object, const TVorMatrix* matrix);
    // The records of the symbol with this index (the variant `parameters`
    // selects) under `matrix` (never null).
    bool WalkSymbol(int index, const TVorMatrix* matrix, const TDpParameter* parameters);
    // The layout's main symbol (the first of its list), as it stands.
    bool WalkMainSymbol(bool selectedOnly = false);

    bool Stopped() const { return stopped_; }
    // True once a self-placing symbol hit kMaxDepth.
    bool DepthLimitReached() const { return depthLimit_; }

private:
    bool WalkArray(const TVorObject* array, const TVorMatrix* matrix);
    bool Outside(const double* box) const;
    // Counts one more shape or mark against the budget; false when the
    // walk stops for it.
    bool Spend();
    // The area of all elements of an array as one mark (nothing when it
    // lies outside the extent).
    void MarkArea(const TQ5Symbol* symbol, const double* v, int columns, int rows, const double* element,
                  const TVorMatrix* matrix);
    // Narrows the columns and rows of an array to those whose elements can
    // reach the extent; false when none is to be walked (none reaches it,
    // or the elements were handed on as one area).
    bool ElementRange(const TQ5Symbol* symbol, const TDpParameter* parameters, const double* v, int columns,
                      int rows, double a, double b, double c, double d, const TVorMatrix* matrix, int& col0,
                      int& col1, int& row0, int& row1);
    // The layers of the symbol and below it in their order of first use.
    const std::vector<int>& Layers(const TQ5Symbol* symbol, int depth);

    TQ5Layout* layout_;
    TFlattenVisitor& visitor_;
    int depth_ = 0;
    bool stopped_ = false;
    bool depthLimit_ = false;
    double resolution_ = 0;
    bool bounded_ = false;
    double extent_[4] = {};
    std::unordered_map<const TQ5Symbol*, std::vector<int>> layers_;
    std::vector<double> hull_;
    uint64_t budget_ = UINT64_MAX;
    uint64_t handed_ = 0;
    bool coarsen_ = false;
    bool coarse_ = false;
    bool overBudget_ = false;
};

// Whether the walk of the records from `first` (the selected ones only with
// `selectedOnly`), stopped at `resolution`, meets more than `budget` shapes
// and marks: a pass that writes nothing, so that an exact output too large
// to write is refused before it fills the disk.
bool ExceedsBudget(TQ5Layout* layout, const TVorObject* first, double resolution, uint64_t budget,
                   bool selectedOnly = false);
// The refusal of such an output: "The layer expands to more than N shapes
// ..." (or "The layout ..." for `what` "layout", where a whole layout goes
// into the file).
std::string TooManyShapes(uint64_t budget, const std::string& what = "layer");

// The outline of a record that has one (rectangles, boxes, polygons, wires,
// circles, arcs, rings, trapezoids) as closed x,y pairs (the first point
// repeated at the end) placed by `matrix` (null: as it stands). False, with
// `xy` empty, when the record has no outline of three points or more.
bool FlattenedOutline(const TVorObject* object, const TVorMatrix* matrix, std::vector<double>& xy);
