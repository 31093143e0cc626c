// Edit modes 12, 13 and 16: a text, a script and a comment placed at a
// point through their dialogs.
#pragma once

#include "core/modes/VorMode.h"

class TModeText : public TVorMode {
public:
    TModeText(TQ5MouseHandler* handler, TQ6PaintBox* view);
};

class TModeScript : public TVorMode {
public:
    TModeScript(TQ5MouseHandler* handler, TQ6PaintBox* view);
};

class TModeComment : public TVorMode {
public:
    TModeComment(TQ5MouseHandler* handler, TQ6PaintBox* view);
};
