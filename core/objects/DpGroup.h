// Group record (kind 34): origin in thousandths, the number of member records
// at any depth and the number of grouped (top-level) objects. The members
// follow the record, each marked `ofMember`.
#pragma once

#include "core/objects/VorObject.h"

#include <functional>
#include <string>

class TBoolEngine;
class TDrawingThread;
class TVorMatrix;

// What groups and texts or scripts share: the records behind them.
namespace vormembers {
// Widens box (xmin, ymin, xmax, ymax) by the bounds of at most `count`
// records behind `owner`; `smart` skips records without bounds and takes
// each member's own smart bounds.
void WidenByMembers(const TVorObject* owner, unsigned count, double* box, bool smart);
// The members that hit tests look at: at most `count` records behind
// `owner` that need no layer or whose layer the active layout edits; none
// when `owner` is a member itself or no layout is active. Stops at the
// first record for which `f` answers true, and answers true then.
bool AnyMember(const TVorObject* owner, unsigned count, const std::function<bool(const TVorObject*)>& f);
// The box's edges within tol of (x, y), the outline hit of a shown frame.
bool NearFrame(const double* box, double x, double y, double tol);
// A corner of the box within the rectangle, edges included.
bool CornerInRange(const double* box, double x1, double y1, double x2, double y2);
// Sends `count` top-level members behind `owner` to the boolean engine.
void SendMembers(const TVorObject* owner, unsigned count, const TVorMatrix* m, TBoolEngine* engine, int operand,
                 bool shared);
// The box outline in the thread's current pen.
void DrawFrame(TDrawingThread* thread, const double* box);
} // namespace vormembers

class TDpGroup : public TVorObject {
public:
    TDpGroup() : TVorObject(okGroup, 4, 0) {}
    explicit TDpGroup(int) : TDpGroup() {}

    void Assign(const double* origin, unsigned members, unsigned objects);
    double OriginX() const { return vorrec::FromThousandths(I64(8)); }
    double OriginY() const { return vorrec::FromThousandths(I64(16)); }
    unsigned NumMembers() const { return U32(24); }
    unsigned NumGrouped() const { return U32(28); }
    // Members taken out from behind the record: `records` fewer at any
    // depth, `grouped` of them its own objects.
    void LoseMembers(unsigned records, unsigned grouped);
    // Both counts at once, for a reader that knows what it holds.
    void SetCounts(unsigned records, unsigned grouped);

    void GetSelectNode(double* xy) const;
    void GetMinMax(double* box) const;
    void GetOutline(double* xy) const;
    bool InteriorAt(double x, double y) const;
    bool OutlineAt(double x, double y, double tol) const;
    bool InRange(double x1, double y1, double x2, double y2, bool inside) const;

    // ---- copies in `TempMem`: only the origin changes
    TVorObject* Move(double dx, double dy) const;
    TVorObject* Size(double x0, double y0, double fx, double fy) const;
    TVorObject* Rotate(double x0, double y0, double angle) const;
    TVorObject* Transform(const TVorMatrix* m) const;

    void Draw(TDrawingThread* thread) const;
    void WriteCIFShape() const;
    double Unit(double u) const;

    void C_script(std::string* s) const;
    void Matlab_script(std::string* s) const;
    void Lua_script(std::string* s) const;
    void PrintInfo(std::string* s) const;
    void ObjectInfo(std::string* s) const;
    void SendToBooleanEngine(const TVorMatrix* m, TBoolEngine* engine, int operand, bool shared) const;

private:
    TVorObject* CopyAt(double x, double y) const;
};
