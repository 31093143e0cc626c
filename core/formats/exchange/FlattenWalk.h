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
#pragma once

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
};

class TFlattenWalk {
public:
    static constexpr int kMaxDepth = 1000;

    TFlattenWalk(TQ5Layout* layout, TFlattenVisitor& visitor);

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

    TQ5Layout* layout_;
    TFlattenVisitor& visitor_;
    int depth_ = 0;
    bool stopped_ = false;
    bool depthLimit_ = false;
};

// The outline of a record that has one (rectangles, boxes, polygons, wires,
// circles, arcs, rings, trapezoids) as closed x,y pairs (the first point
// repeated at the end) placed by `matrix` (null: as it stands). False, with
// `xy` empty, when the record has no outline of three points or more.
bool FlattenedOutline(const TVorObject* object, const TVorMatrix* matrix, std::vector<double>& xy);
