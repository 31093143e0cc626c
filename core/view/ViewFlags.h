// The view flags that follow the active layout window: a new view takes
// them from the engine, and the engine takes them back from whichever view
// becomes active. One list for both directions, so that neither forgets a
// flag; the engine's `ShowLayerIndices` is not among them.
#pragma once

// The flags on their own, to keep them aside for a while.
struct TViewFlags {
    bool Fill = true;
    bool ShowMeasurements = true;
    bool Black = false;
    bool ShowInteriors = true;
    bool ShowBorders = true;
    bool ShowNestedBorders = false;
    bool ShowGroups = true;
    bool ShowScripts = true;
    bool ShowBitmaps = true;
    bool BitmapsCurrentSymbolOnly = true;
    bool InvertBitmaps = false;
    bool InterpolateBitmaps = false;
    int BitmapsContrast = 0;
    int BitmapsFading = 1;
    bool ShowSnapNodes = true;
    bool BlackSnapNodes = false;
    bool LockAspect = true;
    int NumLevels = 30;
    bool ShowRulers = true;
    bool ShowCoordinates = true;
};

template <typename From, typename To>
void CopyViewFlags(const From& from, To& to)
{
    to.Fill = from.Fill;
    to.ShowMeasurements = from.ShowMeasurements;
    to.Black = from.Black;
    to.ShowInteriors = from.ShowInteriors;
    to.ShowBorders = from.ShowBorders;
    to.ShowNestedBorders = from.ShowNestedBorders;
    to.ShowGroups = from.ShowGroups;
    to.ShowScripts = from.ShowScripts;
    to.ShowBitmaps = from.ShowBitmaps;
    to.BitmapsCurrentSymbolOnly = from.BitmapsCurrentSymbolOnly;
    to.InvertBitmaps = from.InvertBitmaps;
    to.InterpolateBitmaps = from.InterpolateBitmaps;
    to.BitmapsContrast = from.BitmapsContrast;
    to.BitmapsFading = from.BitmapsFading;
    to.ShowSnapNodes = from.ShowSnapNodes;
    to.BlackSnapNodes = from.BlackSnapNodes;
    to.LockAspect = from.LockAspect;
    to.NumLevels = from.NumLevels;
    to.ShowRulers = from.ShowRulers;
    to.ShowCoordinates = from.ShowCoordinates;
}
