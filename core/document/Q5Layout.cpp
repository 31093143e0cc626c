#include "core/document/Q5Layout.h"

#include "core/document/Q5Symbol.h"
#include "core/document/Q5UndoList.h"

TQ5Layout::TQ5Layout()
{
    Symbols = new TQ5Symbol(this, -1, "MainSymbol");
    Symbols->UndoList->SetRecording(true);
}

TQ5Layout::~TQ5Layout()
{
    while (Symbols) {
        TQ5Symbol* next = Symbols->Next;
        delete Symbols;
        Symbols = next;
    }
}

TQ5Symbol* TQ5Layout::FindSymbol(int32_t index) const
{
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        if (s->Index == index)
            return s;
    return nullptr;
}

TQ5Symbol* TQ5Layout::FindSymbol(const std::string& name) const
{
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        if (s->Name == name)
            return s;
    return nullptr;
}

TQ5Symbol* TQ5Layout::AddSymbol(int32_t index, const std::string& name)
{
    TQ5Symbol* last = nullptr;
    for (TQ5Symbol* s = Symbols; s; s = s->Next) {
        if (s->Index == index || s->Name == name)
            return nullptr;
        last = s;
    }
    auto* symbol = new TQ5Symbol(this, index, name);
    if (last)
        last->Next = symbol;
    else
        Symbols = symbol;
    return symbol;
}

bool TQ5Layout::GetHasChanged() const
{
    if (Changed)
        return true;
    for (TQ5Symbol* s = Symbols; s; s = s->Next)
        if (s->UndoList->GetCanUndo())
            return true;
    return false;
}
