// Edit mode 1: edits the nodes of the one selected object: selects them by
// click and rubber band, drags them, inserts polygon and wire nodes by a
// double click on a segment. The node list itself belongs to the symbol.
#pragma once

#include "core/modes/VorMode.h"

#include <cstdint>

class TVorObject;

class TModeEdit : public TVorMode {
public:
    TModeEdit(TQ5MouseHandler* handler, TQ6PaintBox* view);

    bool LeaveOriginal = false;
    bool Dragging = false;
    int32_t GrabbedNode = -1;
    double Dx = 0, Dy = 0;
    // The moved copy of the edited object, in TempMem3.
    TVorObject* EditedTemp = nullptr;

    void ModeCursor(double x, double y) override;
    void RButtonUp(TShiftState shift, int x, int y) override;
    void DoubleClick() override;
    void Start() override;
    void Change() override;
    void End() override;
    bool Repainted() override;

    // The node at a world point: within 5 pixels, else within 10, else (for
    // polygons and wires) the nearer end of a segment within 5; -1 for none.
    int FindNode(double x, double y);
    bool IsSelectedNode(unsigned i);
    void SelectNode(unsigned i);
    void DeSelectNode(unsigned i);
    // Moves the selected nodes of the edited object as one change (the
    // caller opens the undo step); also the view's arrow keys.
    void MoveNodes(double dx, double dy);
    // Shift the symbol's nodes to the dragged place for drawing, and back.
    void UpdateNodes();
    void RestoreNodes();
    // Inserts a polygon or wire node at a double-clicked segment; false when
    // there is none there.
    bool DoubleClick(TQ5Symbol* symbol);
    void DrawTempObject(TQ6PaintBox* view);

private:
    // The active symbol when it is the one the action began in.
    TQ5Symbol* Acting() const;
};
