// Edit modes 12, 13 and 16: a text, a script and a comment placed at a
// point through their dialogs.
#pragma once

#include "core/modes/ModeShapes.h"

// The three modes draw no rubber band: a press remembers the symbol and
// the release places the object at the snapped release point.
class TModePlace : public TModeInsert {
public:
    using TModeInsert::TModeInsert;
    void RButtonUp(TShiftState shift, int x, int y) override;
    void Start() override;
    void Change() override;
    bool Repainted() override { return false; }

protected:
    // The release may place an object: the action's symbol is the active
    // one and the layout has a current layer.
    bool MayPlace() const;
};

class TModeText : public TModePlace {
public:
    TModeText(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void End() override;
};

// Its release (editor and run) comes with the script runs; until then the
// engine does not let this mode be chosen.
class TModeScript : public TModePlace {
public:
    TModeScript(TQ5MouseHandler* handler, TQ6PaintBox* view);
    // The script editor opens on the released point; OK runs the script
    // and places what it makes there.
    void End() override;
};

class TModeComment : public TModePlace {
public:
    TModeComment(TQ5MouseHandler* handler, TQ6PaintBox* view);
    void End() override;
};
