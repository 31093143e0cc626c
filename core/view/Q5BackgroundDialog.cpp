/*
 * Runs the background dialog on copies: the settings go into the dialog's fields, and after OK
 * they come back in a temporary TQ5Background that ApplyDialogValues takes over. Cancelling
 * returns before anything is read back, so the background stays as it was.
 */
#include "core/view/Q5Background.h"

#include "components/DlgBackground.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"

bool TQ5Background::ShowBackgroundDialog()
{
    TDlgBackground dialog(KtMainForm());
    dialog.MaskColor = MaskColor;
    dialog.ShowMask = ShowMask;
    dialog.WarnMask = ShowWarning;
    dialog.MaskWidth = MaskWidth;
    dialog.MaskHeight = MaskHeight;
    dialog.MaskSizeIndex = Size;
    dialog.WaferColor = WaferColor;
    dialog.ShowWafer = ShowWafer;
    dialog.WaferSizeIndex = Wafer;
    dialog.ShowBounds = ShowDimensions;
    dialog.BoundsColor = MinMaxColor;
    dialog.BoundsLineStyle = MinMaxStyle;
    dialog.ShowParent = ShowParentObjects;
    dialog.Transparency = ParentTransparency;
    if (!ShowModalDialog("ShowBackgroundDialog", &dialog))
        return false;
    // The answers are collected in a copy, so this object still holds the old values when
    // ApplyDialogValues runs. Assigning them here directly would leave its setters no difference
    // to act on.
    TQ5Background values = *this;
    values.MaskColor = dialog.MaskColor;
    values.ShowMask = dialog.ShowMask;
    values.ShowWarning = dialog.WarnMask;
    values.MaskWidth = dialog.MaskWidth;
    values.MaskHeight = dialog.MaskHeight;
    values.Size = dialog.MaskSizeIndex;
    values.WaferColor = dialog.WaferColor;
    values.ShowWafer = dialog.ShowWafer;
    values.Wafer = dialog.WaferSizeIndex;
    values.ShowDimensions = dialog.ShowBounds;
    values.MinMaxColor = dialog.BoundsColor;
    values.MinMaxStyle = dialog.BoundsLineStyle;
    values.ShowParentObjects = dialog.ShowParent;
    values.ParentTransparency = dialog.Transparency;
    ApplyDialogValues(values);
    return true;
}
