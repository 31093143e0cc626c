/*
 * Gives modal dialogs entry functions that take a settings record and return whether the user
 * confirmed. Each entry passes its name and record to RunDialog or RunEntryLoop, which offer them
 * to the hook first and build the dialog under the main form only when there is none. The hook is
 * the one piece of changeable shared state, and DialogAvailable and ShowModalDialog consult it
 * too. Hook and kBuilt both work by entry name, so a new entry needs its name in its own call and
 * in kBuilt.
 */
#include "components/KtDialogEntries.h"

#include "components/DlgAlign.h"
#include "components/DlgArc.h"
#include "components/DlgArray.h"
#include "components/DlgBitmap.h"
#include "components/DlgCircle.h"
#include "components/DlgClipSlice.h"
#include "components/DlgComment.h"
#include "components/DlgDuplicate.h"
#include "components/DlgExchangeOptions.h"
#include "components/DlgGridSetup.h"
#include "components/DlgLayerSettings.h"
#include "components/DlgNewSymbol.h"
#include "components/DlgPolygon.h"
#include "components/DlgPreferences.h"
#include "components/DlgRPoly.h"
#include "components/DlgRectangle.h"
#include "components/DlgText.h"
#include "components/DlgTextSettings.h"
#include "components/DlgTransform.h"
#include "components/DlgTrapezoid.h"
#include "components/DlgWire.h"
#include "components/DlgWireSettings.h"
#include "components/KtDialogs.h"

#include <string_view>
#include <utility>

namespace {

TKtDialogHook& Hook()
{
    // Created on first use, so code that runs during static initialisation can already set it.
    static TKtDialogHook hook;
    return hook;
}

// Runs a dialog built on the dialog base: the hook answers in its place when
// one is installed; otherwise the dialog is created with the main form as
// owner, initialised from the record and shown modally.
template <class Dialog, class Settings>
bool RunDialog(const char* entry, Settings* settings)
{
    // The record reaches the hook as void*, so the hook has to cast it back to the type that
    // belongs to the entry name.
    if (Hook())
        return Hook()(entry, settings);
    // Lives on the stack although it has an owner, so it is destroyed on return, while the
    // caller's record still exists.
    Dialog dialog(KtMainForm());
    dialog.DlgInit(settings);
    // The unattended argument is left at DefaultButton; a dialog that needs Cancel there can go
    // through ShowModalDialog, which passes the choice on.
    return ExecDialog(&dialog) == mrOk;
}

// Runs a dialog whose entry fills the form, shows it until every field
// reads, and writes the record itself (the dialog's Execute).
template <class Dialog, class Settings>
bool RunEntryLoop(const char* entry, Settings* settings)
{
    if (Hook())
        return Hook()(entry, settings);
    return Dialog::Execute(KtMainForm(), settings);
}

// The entries whose dialog is built.
constexpr std::string_view kBuilt[] = {"DoRectangleDlg", "DoBoxDlg",     "DoTrapezoidDlg",
                                       "DoRPolyDlg",     "DoPolygonDlg", "DoWireDlg",
                                       "DoTextDlg",      "DoCommentDlg",
                                       "DoCircleDlg",    "DoRingDlg",    "DoArcDlg",
                                       "DoArcWireDlg",   "DoBitmapDlg",
                                       "DoArrayDlg",
                                       "DoNewSymbolDlg", "DoLayerSettingsDlg",
                                       "DoAlignDlg",     "DoDuplicateDlg", "DoTransformDlg",
                                       "DoClipSliceDlg",
                                       "DoPreferencesDlg", "DoGridSetupDlg",
                                       "DoWireSettingsDlg", "DoTextSettingsDlg",
                                       "ShowBackgroundDialog", "ShowScriptEditor",
                                       "DoDxfOptionsDlg", "DoEmkOptionsDlg", "DoPostscriptDlg",
                                       "DoGerberDlg", "DoTapDlg", "DoStlOptionsDlg", "ShowBmpExportDlg",
                                       "ShowVorantAbout"};

} // namespace

bool DialogAvailable(const char* entry)
{
    // With a hook, even a name missing from kBuilt counts as available.
    if (Hook())
        return true;
    // Compares characters, not pointers, and needs an exact match including case. entry must not
    // be null here, since a string_view is built from it.
    for (std::string_view built : kBuilt)
        if (built == entry)
            return true;
    return false;
}

bool ShowModalDialog(const char* entry, QDialog* dialog, TKtUnattendedDialog unattended)
{
    // The hook receives a QDialog* turned into void*, so it must cast back to QDialog* first and
    // only then to a derived class.
    if (Hook())
        return Hook()(entry, dialog);
    return ExecDialog(dialog, unattended) == mrOk;
}

TKtDialogHook SetDialogHook(TKtDialogHook hook)
{
    // Handing back the old hook lets a caller reinstall it afterwards, so hooks can be nested.
    return std::exchange(Hook(), std::move(hook));
}

// The record type is deduced from s, but nothing checks the literal against the function name: a
// mistyped one compiles and reaches the hook under the wrong name.
bool DoRectangleDlg(RectangleSettings* s) { return RunDialog<TDlgRectangle>("DoRectangleDlg", s); }
bool DoBoxDlg(BoxSettings* s) { return RunDialog<TDlgBox>("DoBoxDlg", s); }
bool DoTrapezoidDlg(TrapezoidSettings* s) { return RunDialog<TDlgTrapezoid>("DoTrapezoidDlg", s); }
bool DoRPolyDlg(RPolySettings* s) { return RunDialog<TDlgRPoly>("DoRPolyDlg", s); }
// After OK, read Count and Nodes from the record again; a pointer copied before the call may no
// longer be the record's array.
bool DoPolygonDlg(PolygonSettings* s) { return RunDialog<TDlgPolygon>("DoPolygonDlg", s); }
bool DoWireDlg(WireSettings* s) { return RunDialog<TDlgWire>("DoWireDlg", s); }
bool DoCircleDlg(CircleSettings* s) { return RunDialog<TDlgCircle>("DoCircleDlg", s); }
bool DoRingDlg(RingSettings* s) { return RunDialog<TDlgRing>("DoRingDlg", s); }
bool DoArcDlg(ArcSettings* s) { return RunDialog<TDlgArc>("DoArcDlg", s); }
bool DoArcWireDlg(ArcWireSettings* s) { return RunDialog<TDlgArcWire>("DoArcWireDlg", s); }
bool DoTextDlg(TextobjSettings* s) { return RunDialog<TDlgText>("DoTextDlg", s); }
bool DoCommentDlg(CommentSettings* s) { return RunDialog<TDlgComment>("DoCommentDlg", s); }
bool DoBitmapDlg(BitmapSettings* s) { return RunDialog<TDlgBitmap>("DoBitmapDlg", s); }
bool DoArrayDlg(ArraySettings* s) { return RunDialog<TDlgArray>("DoArrayDlg", s); }
bool ShowBmpExportDlg(BmpExportSettings* s) { return RunDialog<TKtDlgBmpExport>("ShowBmpExportDlg", s); }
// The class name need not follow the entry name, as here; a hook sees only the entry name.
bool DoPostscriptDlg(PostscriptSettings* s) { return RunDialog<TDlgEpsOptions>("DoPostscriptDlg", s); }
bool DoGerberDlg(GBR_Settings* s) { return RunDialog<TDlgGbrOptions>("DoGerberDlg", s); }
bool DoTapDlg(TAP_Settings* s) { return RunDialog<TDlgTapOptions>("DoTapDlg", s); }
bool DoEmkOptionsDlg(EMK_Settings* s) { return RunDialog<TDlgEmkOptions>("DoEmkOptionsDlg", s); }
bool DoDxfOptionsDlg(DXF_Settings* s) { return RunDialog<TDlgDxfImport>("DoDxfOptionsDlg", s); }
bool DoStlOptionsDlg(STL_Settings* s) { return RunDialog<TDlgStlExport>("DoStlOptionsDlg", s); }
// With a hook installed, nothing here calls the record's Accept; a hook that wants that check has
// to call it.
bool DoWireSettingsDlg(WireAndRingSettings* s) { return RunEntryLoop<TDlgWireSettings>("DoWireSettingsDlg", s); }
// Takes TextSettings, while DoTextDlg takes TextobjSettings; a hook that casts by name must keep
// the two apart.
bool DoTextSettingsDlg(TextSettings* s) { return RunEntryLoop<TDlgTextSettings>("DoTextSettingsDlg", s); }
bool DoAlignDlg(AlignSettings* s) { return RunDialog<TDlgAlign>("DoAlignDlg", s); }
bool DoDuplicateDlg(DuplicateSettings* s) { return RunDialog<TDlgDuplicate>("DoDuplicateDlg", s); }
bool DoTransformDlg(TransformSettings* s) { return RunDialog<TDlgTransform>("DoTransformDlg", s); }
bool DoClipSliceDlg(ClipSliceSettings* s) { return RunDialog<TDlgClipSlice>("DoClipSliceDlg", s); }
bool DoNewSymbolDlg(NewSymbolSettings* s) { return RunDialog<TDlgNewSymbol>("DoNewSymbolDlg", s); }
bool DoPreferencesDlg(PreferencesSettings* s) { return RunDialog<TDlgPreferences>("DoPreferencesDlg", s); }
bool DoGridSetupDlg(GridSettings* s) { return RunDialog<TDlgGridSetup>("DoGridSetupDlg", s); }
// A hook that writes into the layers itself has to call Applying first, since drawing threads may
// be reading them.
bool DoLayerSettingsDlg(LayerSettings* s) { return RunDialog<TDlgLayerSettings>("DoLayerSettingsDlg", s); }
