// The one walk that flattens a layout for the manufacturing writers
// (PostScript, Gerber, drill, STL, bitmap) and counts what a command that
// expands every placement (the cross section) would meet: it goes down through instances
// and arrays and hands every record that lies on a layer to a visitor, with
// the matrix that places it in the coordinates the walk started in.
//
// Instances and array elements show the variant their parameters select,
// as in the view. The member records of groups, texts and scripts are
// records like any other (group contents, glyphs and script-made shapes are
// layer geometry); a group, text or script record itself is not handed on.
// The walk goes as deep as a loaded layout may reach (a chain of
// TQ5Layout::kMaxHierarchyDepth symbols, the one it starts in among them);
// a deeper placement (a symbol that places itself, or a chain made deeper
// by editing) stops the whole walk (DepthLimitReached), so that no output
// is silently cut short.
//
// A picture, whose output has a resolution and an extent, gives them to
// the walk (an exact output, which writes every shape however small, gives
// none): then a placement wholly
// outside the extent is passed over, one smaller than the resolution is
// one mark instead of its contents, an array whose elements lie closer than
// the resolution is one area, and only the array elements that can reach
// the extent are visited. So a small file of nested arrays costs what its
// output can show, not the billions of shapes it expands to. Arrays that
// overlap need a budget besides (SetBudget). A placement or array of what
// hands nothing on (an empty symbol, a missing one, none of the fed layer)
// is passed over whole, however many elements it has.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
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
    // The shapes an exact output (a plot, not a picture) may hold.
    static constexpr uint64_t kMaxShapes = uint64_t{1} << 22;
    // The placements a walk may enter per shape of its budget: far more
    // than a layout's cells wrap around their shapes.
    static constexpr uint64_t kPlacementsPerItem = 16;
    // The placements entered that a budget of `items` allows.
    static uint64_t PlacementBudget(uint64_t items);
    // The shapes a picture of `pixels` draws one by one: a few a pixel.
    static uint64_t PictureBudget(double pixels);

    TFlattenWalk(TQ5Layout* layout, TFlattenVisitor& visitor);

    // The output's resolution (layout units; 0 for an output that writes
    // every shape however small) and, unless null, its extent (xmin, ymin,
    // xmax, ymax) in the walk's coordinates.
    void LimitTo(double resolution, const double* extent);
    // At most `items` shapes and marks handed on, and at most
    // kPlacementsPerItem times as many placements entered (so that
    // placements which hand on little, deep chains under large arrays,
    // cost their time too): past either a picture (`coarsen`) is finished
    // with every further placement and array as one mark, so that
    // overlapping arrays nested many levels deep end too; any other output
    // stops there (OverBudget).
    // With `everyLook` a placement or array the visitor passes over
    // (EnterSymbol or EnterArray false: under ink, met before) costs its
    // placement too: a picture that has little left to add still pays for
    // looking, so that a pile whose copies never meet ends as well.
    void SetBudget(uint64_t items, bool coarsen, bool everyLook = false);
    bool OverBudget() const { return overBudget_; }
    // The shapes and marks counted against the budget so far.
    uint64_t Handed() const { return handed_; }
    // The placements (instances and array elements) entered so far, and
    // with `everyLook` also those looked at and passed over.
    uint64_t Placed() const { return placed_; }
    // Past the budget of a picture: every placement and array is a mark.
    bool Coarse() const { return coarse_; }
    // Only records on `layer` are handed on and count against the budget;
    // placements with nothing on it are passed over. Negative: every layer.
    void FeedLayer(int layer);
    // The shapes and marks that WalkObjects would hand on (to a visitor
    // that takes everything, no budget, no coarsening), counted through the
    // hierarchy: each symbol's data set once per turn and magnification it
    // is placed with, times the instances and array elements that place it.
    // No array element is visited. Saturates just above `limit`. Exact
    // without an extent; with one, an upper bound (elements of an array
    // that can reach the extent may still lie outside it). A hierarchy
    // deeper than the walk goes saturates it and sets DepthLimitReached.
    uint64_t Count(const TVorObject* first, const TVorMatrix* matrix, bool selectedOnly, uint64_t limit);
    // The placements the walk would enter, as the last Count found them
    // (saturated as it).
    uint64_t CountedPlacements() const { return countedPlacements_; }
    // Whether Count finds no more than `budget` shapes and marks, and no
    // more placements than PlacementBudget(budget).
    bool CountFits(const TVorObject* first, bool selectedOnly, uint64_t budget);
    // The symbol data sets entered so far: by the walk (one per instance or
    // element expanded) or by Count (one per set and placing turn counted).
    uint64_t SetsEntered() const { return entered_; }

    // Whether a record on that layer lies in the symbol or below it.
    bool HasLayer(const TQ5Symbol* symbol, int layer);
    // The layer of the first record in the symbol or below it, -1 for none.
    int FirstLayer(const TQ5Symbol* symbol);
    // Whether the walk of the data set from `first` hands anything on.
    bool HandsAnything(const TVorObject* first) { return Hands(first); }
    // A record the walk hands on as a shape.
    bool IsShape(const TVorObject* o) const;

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
    // True once the walk (which then stopped) or a count met a placement
    // deeper than the walk goes.
    bool DepthLimitReached() const { return depthLimit_; }
    // Why an exact output stopped (OverBudget or DepthLimitReached): the
    // refusal naming the limit that was met; empty when none was.
    std::string Refusal(const std::string& what = "layer") const;

private:
    // The saturating sum of what Count has counted so far.
    struct TTally;
    // What a count found: shapes and marks, placements entered.
    struct TTotal {
        uint64_t items = 0;
        uint64_t placements = 0;
    };

    bool WalkArray(const TVorObject* array, const TVorMatrix* matrix);
    // A placement outside the extent is passed over, one smaller than the
    // resolution (or any, past the budget of a picture) is a mark: true
    // when it was dealt with so. Kept out of WalkSymbol's frame, which
    // every level of the hierarchy holds on the stack.
    [[gnu::noinline]] bool PassedOver(TQ5Symbol* symbol, const TDpParameter* parameters, const TVorMatrix* matrix);
    // Whether the walk of the data set from `first` may hand anything on.
    bool Hands(const TVorObject* first, int depth = 0);
    bool HandsRecord(const TVorObject* o, int depth);
    // A placement of `bounds` under `matrix` smaller than the resolution.
    // The turn and magnification decide, not the shift, so that a count
    // that places no element decides as the walk does.
    bool Small(const double* bounds, const TVorMatrix* matrix) const;
    // Whether the elements of an array (its data `v`) lie so close under
    // `matrix` that they are one area; as Small, the shift plays no part.
    bool OneArea(const double* v, int columns, int rows, const TVorMatrix* matrix) const;
    TTotal CountObject(const TVorObject* o, const TVorMatrix* matrix, int depth, TTally& tally);
    TTotal CountSymbol(int index, const TVorMatrix* matrix, const TDpParameter* parameters, int depth,
                       TTally& tally);
    TTotal CountArray(const TVorObject* array, const TVorMatrix* matrix, int depth, TTally& tally);
    bool Outside(const double* box) const;
    // Counts one more shape or mark against the budget; false when the
    // walk stops for it.
    bool Spend();
    // The same for a placement about to be entered.
    bool SpendPlacement();
    // A budget ran out: the rest is coarse when the walk coarsens, else the
    // walk stops (false).
    bool Overrun();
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
    int layer_ = -1;
    uint64_t entered_ = 0;
    // Per data set (its first record): whether it hands anything on (true
    // while it is worked out, so that a loop is never passed over wrongly).
    std::unordered_map<const TVorObject*, bool> hands_;
    // Per data set and placing turn: what Count found below it.
    struct TPlacedSet {
        const TVorObject* first;
        double m11, m12, m21, m22;
        bool operator==(const TPlacedSet&) const = default;
    };
    struct THashPlacedSet {
        size_t operator()(const TPlacedSet& k) const;
    };
    struct TCounted {
        TTotal total;
        // The levels below the set that the count looked at.
        int height;
    };
    std::unordered_map<TPlacedSet, TCounted, THashPlacedSet> counted_;
    std::vector<double> hull_;
    uint64_t budget_ = UINT64_MAX;
    uint64_t handed_ = 0;
    uint64_t placed_ = 0;
    uint64_t countedPlacements_ = 0;
    bool coarsen_ = false;
    bool everyLook_ = false;
    bool coarse_ = false;
    bool overBudget_ = false;
};

// Calls `f` with the first record of every data set of the symbol (a
// placement of a parameterised symbol may select any of them).
void ForEachDataSet(const TQ5Symbol* symbol, const std::function<void(const TVorObject* first)>& f);

// Whether the walk of the records from `first` (the selected ones only with
// `selectedOnly`, those on `layer` unless it is negative), stopped at
// `resolution`, meets more than `budget` shapes and marks or enters more
// placements than PlacementBudget(budget), or goes deeper than the walk
// goes: counted
// through the hierarchy (Count), so that an exact output too large to
// write is refused at once, before it fills the disk. The writer's own
// walk keeps the same budget (SetBudget), which ends it where a count
// misjudged. `why`, unless null, receives the refusal (TFlattenWalk::Refusal)
// naming `what` was counted.
bool ExceedsBudget(TQ5Layout* layout, const TVorObject* first, double resolution, uint64_t budget,
                   bool selectedOnly = false, int layer = -1, std::string* why = nullptr,
                   const std::string& what = "layer");
// The refusal of such an output: "The layer expands to more than N shapes
// ..." (or "The layout ..." for `what` "layout", where a whole layout goes
// into the file).
std::string TooManyShapes(uint64_t budget, const std::string& what = "layer");
// The same refusal naming what was counted past the budget ("symbol
// placements", "shapes and symbol placements").
std::string TooManyToWrite(uint64_t budget, const std::string& what, const std::string& counted);
// "The symbol hierarchy is deeper than N levels. Nothing was written."
std::string TooDeepToWrite();
// What a picture past its budget says: "The layer (`what`) expands to more
// than N shapes; every symbol and array smaller than a pixel is drawn as
// one filled area."
std::string DrawnAsAreas(uint64_t budget, const std::string& what);
// The same where the hierarchy was too deep to count: "The symbol
// hierarchy is deeper than N levels; every symbol ..."
std::string TooDeepDrawnAsAreas();

// The outline of a record that has one (rectangles, boxes, polygons, wires,
// circles, arcs, rings, trapezoids) as closed x,y pairs (the first point
// repeated at the end) placed by `matrix` (null: as it stands). False, with
// `xy` empty, when the record has no outline of three points or more;
// std::bad_alloc when memory for it is missing.
bool FlattenedOutline(const TVorObject* object, const TVorMatrix* matrix, std::vector<double>& xy);
