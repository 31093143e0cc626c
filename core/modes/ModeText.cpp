#include "core/modes/ModeText.h"

TModeText::TModeText(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}

TModeScript::TModeScript(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}

TModeComment::TModeComment(TQ5MouseHandler* handler, TQ6PaintBox* view) : TVorMode(handler, view) {}
