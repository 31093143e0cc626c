// The entry functions of the modal dialogs and their settings records.
//
// A caller fills a plain settings record, calls the entry function and looks
// at the result: true when the user confirmed with OK, and only then does the
// record hold the dialog's answer (some dialogs write part of it before a
// field that fails). Lengths are nanometres, angles degrees. The caller owns
// the record; the dialog keeps the pointer only while it is shown.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class TQ5Layer;

// ---------------------------------------------------------------- objects

struct RectangleSettings {
    int32_t Mode = 0;      // 0 corner form, 1 centre form
    double X1 = 0.0;
    double Y1 = 0.0;
    double X2 = 0.0;       // centre form: width in, height out
    double Y2 = 0.0;       // centre form: height in, width out
    double Angle = 0.0;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

struct BoxSettings {
    double CenterX = 0.0;
    double CenterY = 0.0;
    double Length = 0.0;
    double Width = 0.0;
    double Angle = 0.0;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

struct TrapezoidSettings {
    double Points[8] = {};   // x1, y1 ... x4, y4
    int32_t CompactType = -1; // standard shape 0..25, -1 for none
    double A = 0.0;
    double B = 0.0;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

struct RPolySettings {
    double CenterX = 0.0;
    double CenterY = 0.0;
    double VertexX = 0.0;
    double VertexY = 0.0;
    int32_t Nodes = 0;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

// `Nodes` is allocated by the caller with new[] and freed by the caller; OK
// may replace it by a larger new[] array when the list has grown.
struct PolygonSettings {
    int32_t Count = 0;
    double* Nodes = nullptr;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

struct WireSettings {
    int32_t Count = 0;
    double* Nodes = nullptr;   // as in PolygonSettings
    double Width = 0.0;
    int32_t EndStyle = 0;      // 0 round, 1 flat, 2 extended
    bool MakeDefault = false;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

struct CircleSettings {
    double CenterX = 0.0;
    double CenterY = 0.0;
    double Radius = 0.0;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

struct RingSettings {
    double CenterX = 0.0;
    double CenterY = 0.0;
    double Radius = 0.0;
    double Width = 0.0;
    int32_t Segments = 0;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

struct ArcSettings {
    double CenterX = 0.0;
    double CenterY = 0.0;
    double BeginX = 0.0;
    double BeginY = 0.0;
    double EndX = 0.0;
    double EndY = 0.0;
    bool Clockwise = false;
    bool ConstantRadius = false;
    int32_t Segments = 0;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

struct ArcWireSettings {
    double CenterX = 0.0;
    double CenterY = 0.0;
    double BeginX = 0.0;
    double BeginY = 0.0;
    double EndX = 0.0;
    double EndY = 0.0;
    double Width = 0.0;
    bool Clockwise = false;
    bool ConstantRadius = false;
    int32_t EndStyle = 0;
    int32_t Segments = 0;      // per 360 degrees
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

struct TextobjSettings {
    std::string Text;          // UTF-8
    double PositionX = 0.0;
    double PositionY = 0.0;
    double ScaleX = 1.0;
    double ScaleY = 1.0;
    char16_t FontName[32] = {};
    double Height = 0.0;
    double Angle = 0.0;
    bool Bold = false;
    bool Italic = false;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
    // Whether the height fits a text record: whole nanometres (the fraction
    // is cut off) from 0 to the largest the record holds (a NaN does not).
    bool HeightHolds() const { return std::trunc(Height) >= 0.0 && std::trunc(Height) <= 2147483647.0; }
    // The height a text record takes, within those bounds.
    int32_t WholeHeight() const
    {
        return static_cast<int32_t>(std::clamp(std::trunc(Height), 0.0, 2147483647.0));
    }
};

struct CommentSettings {
    double PositionX = 0.0;
    double PositionY = 0.0;
    double DateTime = 0.0;     // days since 30 December 1899
    std::string Author;        // UTF-8
    std::string Text;          // UTF-8, lines separated by CR LF
};

// One symbol array: the three points of the record, and the spacings as
// typed (negative: the columns or rows run from the typed position towards
// smaller coordinates). `Symbols` lists the names the array may place;
// `SymbolName` is the chosen one (in and out).
struct ArraySettings {
    double OriginX = 0.0;
    double OriginY = 0.0;
    double ColumnEndX = 0.0;   // out only
    double ColumnEndY = 0.0;   // out only
    double RowEndX = 0.0;      // out only
    double RowEndY = 0.0;      // out only
    double Magnification = 1.0; // negative when mirrored
    double Angle = 0.0;
    double ColumnSpacing = 0.0;
    double RowSpacing = 0.0;
    int32_t Columns = 1;
    int32_t Rows = 1;
    std::vector<std::u16string> Symbols;
    std::u16string SymbolName;
};

struct BitmapSettings {
    char16_t FileName[260] = {};
    int32_t PixelsWide = 0;
    int32_t PixelsHigh = 0;
    double Matrix[6] = {1, 0, 0, 1, 0, 0};   // m11, m12, m21, m22, dx, dy
};

// ---------------------------------------------------------------- formats

struct BmpExportSettings {
    double Xmin = 0.0;
    double Ymin = 0.0;
    double Xmax = 0.0;
    double Ymax = 0.0;
    double Resolution = 0.0;
    bool Invert = false;
};

struct PostscriptSettings {
    double Scale = 1.0;
    bool UseMaskDimensions = false;
    bool Invert = false;
    bool KeepHierarchy = false;
    bool Encapsulated = false;
};

struct GBR_Settings {
    int32_t Integers = 0;
    int32_t Decimals = 0;
    char EndOfBlock = 0;
    char ParamDelimiter = 0;
    bool Inches = false;
};

struct TAP_Settings {
    int32_t Integers = 0;
    int32_t Decimals = 0;
    bool Inches = false;
    // Reading only (an export writes every digit): the zeros the
    // coordinates leave out, kZerosLeading or kZerosTrailing, 0 when not
    // asked; and what the choice shown rests on, a kZerosFrom value.
    static constexpr int32_t kZerosLeading = 1;
    static constexpr int32_t kZerosTrailing = 2;
    static constexpr int32_t kZerosFromGuess = 0;
    static constexpr int32_t kZerosFromNumbers = 1;
    static constexpr int32_t kZerosFromHeader = 2;
    int32_t Zeros = 0;
    int32_t ZerosFrom = kZerosFromGuess;
};

struct EMK_Settings {
    double Unit = 0.0;
    double MinFlash = 0.0;
    double MaxFlash = 0.0;
    bool Metric = true;
};

struct DXF_Settings {
    double Unit = 0.0;
    double DefLineWidth = 0.0;
    double AngleResolution = 0.0;
    bool OnlyDefLine = false;
    bool Import = false;
    bool AutoConnect = false;
    bool AutoXOR = false;
};

struct STL_Settings {
    double Unit = 0.0;
    double Thickness = 0.0;
    bool SelectedOnly = false;
};

// ---------------------------------------------------------------- defaults

struct WireAndRingSettings {
    double WireWidth = 0.0;
    double WireSpacing = 0.0;
    double WireSpacingPercentage = 0.0;
    bool AbsWireSpacing = true;
    int32_t EndStyle = 0;
    int32_t NumSegments = 0;
    // The eight apply flags, consecutive and in this order.
    bool ApplyWireWidth = false;
    bool ApplyWireEnd = false;
    bool ApplyArcWireWidth = false;
    bool ApplyArcWireEnd = false;
    bool ApplyArcWireSegments = false;
    bool ApplyRingWidth = false;
    bool ApplyRingSegments = false;
    bool SelectionOnly = true;
    // The apply section is unfolded.
    bool ApplyShown = false;
    // Asked on OK with what was read (none: every readable value is taken);
    // false keeps the dialog open as the user left it, after its words.
    std::function<bool(const WireAndRingSettings&)> Accept;
};

struct TextSettings {
    char16_t FaceName[32] = {};
    double Height = 0.0;
    double Angle = 0.0;
    bool Bold = false;
    bool Italic = false;
};

// ---------------------------------------------------------------- document

// What the align command calls the reference (the edge or centre that is
// aligned) is HorizontalMode / VerticalMode here, and what it calls the mode
// (between what the spacing is measured) is HorizontalReference /
// VerticalReference.
struct AlignSettings {
    bool Horizontal = false;
    bool Vertical = false;
    int32_t HorizontalMode = 0;      // 0 left, 1 centre, 2 right
    int32_t VerticalMode = 0;        // 0 top, 1 middle, 2 bottom
    double HorizontalSpacing = 0.0;
    double VerticalSpacing = 0.0;
    int32_t HorizontalReference = 0; // 0 left edges, 1 centres, 2 right edges, 3 space in between
    int32_t VerticalReference = 0;   // 0 top edges, 1 centres, 2 bottom edges, 3 space in between
};

struct DuplicateSettings {
    int32_t Rows = 1;
    int32_t Columns = 1;
    int32_t RadialCount = 1;
    int32_t LineCount = 1;
    double RowSpacing = 0.0;
    double ColumnSpacing = 0.0;
    double RowShear = 0.0;
    double ColumnShear = 0.0;
    double StepAngle = 0.0;
    double RadialCenterX = 0.0;
    double RadialCenterY = 0.0;
    double LineDx = 0.0;
    double LineDy = 0.0;
    bool Rotate = false;
    bool FullCircle = false;
    bool SymbolArray = false;
    double Start = 0.0;
    double Step = 0.0;
    int32_t Steps = 0;
    int32_t CurveOrigin = 0;
    std::string CurveX;    // expressions in t
    std::string CurveY;
    std::string CurveAngle;
    int32_t Page = 0;      // 0 Array, 1 Radial, 2 Line, 3 Curve
};

struct TransformSettings {
    double Xmin = 0.0;
    double Ymin = 0.0;
    double Xmax = 0.0;
    double Ymax = 0.0;
    double MoveX = 0.0;
    double MoveY = 0.0;
    double ScaleX = 1.0;
    double ScaleY = 1.0;
    double Angle = 0.0;
    double OriginX = 0.0;
    double OriginY = 0.0;
    double MirrorOrigin = 0.0;
    double Amount = 0.0;
    int32_t MoveOrigin = 0;
    int32_t ScaleOrigin = 0;
    int32_t RotateOrigin = 0;
    bool MoveRelative = false;
    bool KeepAspect = false;
    bool MirrorHorizontal = false;
    bool RoundCorners = false;
    bool LeaveOriginal = false;
    int32_t Page = 0;      // 0 Move, 1 Scale, 2 Rotate, 3 Mirror, 4 Grow/shrink
};

struct ClipSliceSettings {
    double Left = 0.0;
    double Right = 0.0;
    double Top = 0.0;
    double Bottom = 0.0;
    double Position = 0.0;
    bool ClipLeft = false;
    bool ClipRight = false;
    bool ClipTop = false;
    bool ClipBottom = false;
    bool SliceHorizontal = false;
    bool LeaveOriginal = false;
    int32_t Page = 0;      // 0 Clip, 1 Slice
};

// The window, unit and layer of the area calculator; the area (in square
// micrometres) is written by the calculation.
struct AreaCalcSettings {
    double Xmin = 0.0;
    double Ymin = 0.0;
    double Xmax = 0.0;
    double Ymax = 0.0;
    int32_t Units = 0;     // 0 um2, 1 mm2, 2 cm2, 3 m2
    double Area = 0.0;
    int32_t LayerId = 0;
    TQ5Layer* Layers = nullptr;
};

// The cutting line of a cross section; the number of visible layers is
// written by the calculation.
struct CrossSectionSettings {
    double XStart = 0.0;
    double YStart = 0.0;
    double XStop = 0.0;
    double YStop = 0.0;
    int32_t LayersShown = 0;
    TQ5Layer* Layers = nullptr;
};

struct NewSymbolSettings {
    double Xmin = 0.0;
    double Ymin = 0.0;
    double Xmax = 0.0;
    double Ymax = 0.0;
    double OriginX = 0.0;
    double OriginY = 0.0;
    int32_t OriginChoice = 0;   // picker button 1..9, 0 for a typed origin
    std::string Name;           // UTF-8
};

struct PreferencesSettings {
    bool DependsOnDirection = false;
    bool AllNodes = false;
    int32_t ClickMode = 0;          // 0 nodes, 1 nodes and edges, 2 and interior
    bool SplitLargePolygons = false;
    int32_t MaxNodes = 0;
    double PolygonGrid = 0.0;
    int32_t CircleSegments = 0;
    int32_t ArcSegments = 0;
    int32_t RingSegments = 0;
    int32_t WireEndSegments = 0;
    double WireTolerance = 0.0;
    int32_t WireCorners = 0;        // 0 mitered, 1 outside rounded, 2 fully rounded, 3 beveled
    double InsideRadius = 0.0;      // per cent of the wire width
    int32_t BackupInterval = 0;     // minutes, 0 off
    char16_t BackupFolder[261] = {};
    int32_t BooleanLibrary = 0;     // 0 own engine, 1 Clipper2
};

struct GridSettings {
    double HorizontalSpacing = 0.0;
    double VerticalSpacing = 0.0;
    bool Show = false;
    bool Snap = false;
    bool Square = false;
    int32_t Color = 0;
    int32_t Shape = 0;              // 0 dots, 1 small crosses, 2 large crosses
    double PresetHorizontal[10] = {};
    double PresetVertical[10] = {};
    int32_t PresetColor[10] = {};
    int32_t PresetShape[10] = {};
};

struct LayerSettings {
    bool BlackBackground = false;
    TQ5Layer* Layer = nullptr;      // the layer being edited
    TQ5Layer* Layers = nullptr;     // head of the layout's layer list
    // Called on OK just before the dialog writes into the layers, which
    // drawing threads may be reading until then.
    std::function<void()> Applying;
};

// ---------------------------------------------------------------- entries

bool DoRectangleDlg(RectangleSettings* settings);
bool DoBoxDlg(BoxSettings* settings);
bool DoTrapezoidDlg(TrapezoidSettings* settings);
bool DoRPolyDlg(RPolySettings* settings);
bool DoPolygonDlg(PolygonSettings* settings);
bool DoWireDlg(WireSettings* settings);
bool DoCircleDlg(CircleSettings* settings);
bool DoRingDlg(RingSettings* settings);
bool DoArcDlg(ArcSettings* settings);
bool DoArcWireDlg(ArcWireSettings* settings);
bool DoTextDlg(TextobjSettings* settings);
bool DoCommentDlg(CommentSettings* settings);
bool DoBitmapDlg(BitmapSettings* settings);
bool DoArrayDlg(ArraySettings* settings);
bool ShowBmpExportDlg(BmpExportSettings* settings);
bool DoPostscriptDlg(PostscriptSettings* settings);
bool DoGerberDlg(GBR_Settings* settings);
bool DoTapDlg(TAP_Settings* settings);
bool DoEmkOptionsDlg(EMK_Settings* settings);
bool DoDxfOptionsDlg(DXF_Settings* settings);
bool DoStlOptionsDlg(STL_Settings* settings);
bool DoWireSettingsDlg(WireAndRingSettings* settings);
bool DoTextSettingsDlg(TextSettings* settings);
bool DoAlignDlg(AlignSettings* settings);
bool DoDuplicateDlg(DuplicateSettings* settings);
bool DoTransformDlg(TransformSettings* settings);
bool DoClipSliceDlg(ClipSliceSettings* settings);
bool DoNewSymbolDlg(NewSymbolSettings* settings);
bool DoPreferencesDlg(PreferencesSettings* settings);
bool DoGridSetupDlg(GridSettings* settings);
bool DoLayerSettingsDlg(LayerSettings* settings);

// How a dialog answers when nobody can be asked: as its default button
// does, or Cancel for a dialog whose default could run code or needs a
// choice that nobody made (a file, a printer).
enum class TKtUnattendedDialog { DefaultButton, Cancel };

// Shows the dialog modally and gives its result (mrOk when confirmed).
// During an unattended run (KtUnattendedBoxes.h) the dialog is answered at
// once instead: it opens off the screen and its default button is pressed
// once; a dialog that refuses that answer, that has no default button or
// that is shown again after refusing it is cancelled, so no dialog loop can
// go on. Every modal dialog that asks something passes here.
int ExecDialog(QDialog* dialog, TKtUnattendedDialog unattended = TKtUnattendedDialog::DefaultButton);

// Shows a dialog that its caller made and filled itself (the background
// dialog, the script editor); an installed hook answers in its place and is
// handed the dialog as the record. True when the user confirmed with OK.
bool ShowModalDialog(const char* entry, QDialog* dialog,
                     TKtUnattendedDialog unattended = TKtUnattendedDialog::DefaultButton);

// True when the entry shows its dialog (or an installed hook answers in its
// place); false for a name that is no built dialog's entry.
bool DialogAvailable(const char* entry);

// Tests replace the dialogs: while a hook is installed every entry function
// hands its name (e.g. "DoRectangleDlg") and its record to the hook instead
// of showing a dialog, and returns the hook's answer (OK = true).
using TKtDialogHook = std::function<bool(const char* entry, void* settings)>;
// Installs a hook (an empty one restores the dialogs); returns the previous.
TKtDialogHook SetDialogHook(TKtDialogHook hook);
