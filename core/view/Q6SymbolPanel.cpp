#include "core/view/Q6SymbolPanel.h"

TQ6SymbolPanel* CurrentSymbolPanel = nullptr;

TQ6SymbolPanel::TQ6SymbolPanel(QWidget* owner)
    : QWidget(owner)
{
    CurrentSymbolPanel = this;
}

TQ6SymbolPanel::~TQ6SymbolPanel()
{
    if (CurrentSymbolPanel == this)
        CurrentSymbolPanel = nullptr;
}

void TQ6SymbolPanel::Update()
{
    update();
}

void TQ6SymbolPanel::BeforeSubtreeChange(TQ5Symbol*)
{
    // No rows are held yet, so no occurrence lies above a selected row.
    recordedSubtreeSizes_.clear();
}

void TQ6SymbolPanel::AfterSubtreeChange(TQ5Symbol*, TQ5Symbol*)
{
    Update();
}
