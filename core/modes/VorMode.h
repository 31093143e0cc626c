// The base of the editing modes: one object per mode, owned by the view's
// mouse handler, turning presses, moves and releases into rubber bands,
// status texts and, at the end of a gesture, one edit of the active symbol.
#pragma once

#include "core/view/ShiftState.h"

#include <cstdint>
#include <string>

class TQ5MouseHandler;
class TQ6PaintBox;
class TQ5Symbol;

class TVorMode {
public:
    TVorMode() = default;
    TVorMode(TQ5MouseHandler* handler, TQ6PaintBox* view) : Handler(handler), View(view) {}
    virtual ~TVorMode() = default;
    TVorMode(const TVorMode&) = delete;
    TVorMode& operator=(const TVorMode&) = delete;

    TQ5MouseHandler* Handler = nullptr;
    TQ6PaintBox* View = nullptr;
    // The symbol that was active when the current action began; nothing is
    // drawn or committed once another symbol is active.
    TQ5Symbol* ActionSymbol = nullptr;

    // True: the action under way is taken up again later (the handler's
    // TempActive).
    virtual bool Suspend();
    // Hovering with no button held; (x, y) the view's MouseWorld.
    virtual void ModeCursor(double x, double y);
    virtual void RButtonDown(TShiftState shift, int x, int y);
    virtual void RButtonUp(TShiftState shift, int x, int y);
    virtual void DoubleClick();
    virtual void Start();    // left press
    virtual void Change();   // every mouse move
    virtual void End();      // left release
    // Whether the mode redrew its temporary object after a repaint.
    virtual bool Repainted();

    // The view's layout's active symbol; null without view or layout.
    TQ5Symbol* GetActiveSymbol() const;
    // Shift and Ctrl of the last mouse move (not of the press).
    bool Shift() const;
    bool Ctrl() const;
    void DrawTemporaryRectXY(int, int) {}

protected:
    // The handler's status text, and the engine's selection information
    // (empty when there is none).
    void ShowStatus(const char16_t* text) const;
    void ShowStatus(const std::u16string& text) const { ShowStatus(text.c_str()); }
    void ShowSelectionInfo() const;
    bool LeftHeld() const;
    bool RightHeld() const;
    // The world sizes of one pixel of the view (0 without a view).
    double PixelWidth() const;
    double PixelHeight() const;
    // The filter word of the symbol's selection searches: the current
    // layer, kept to with SingleLayer, and instances passed over with
    // LockSymbols.
    int32_t SelectionFilter() const;
};
