/*
 * Builds the preferences dialog as six tab pages and moves values between its controls and the
 * caller's PreferencesSettings record. The constructor places the controls at fixed positions and
 * connects the clicks, DlgInit keeps the record's address and shows its values, and OkButtonClick
 * reads the fields back and writes the record. Until OK has read every field it needs, the record
 * stays untouched. The small free functions bring typed numbers into their allowed range. The
 * question about stored scripts travels apart from the record, in the values the script editor
 * remembers.
 */
#include "components/DlgPreferences.h"

#include "components/DlgScriptEditor.h"
#include "components/KtDialogEntries.h"
#include "components/KtDialogs.h"
#include "core/files/SafeFile.h"
#include "foundation/KtMisc.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 330;
constexpr int kPitch = 28;
constexpr int kTop = 14;
constexpr int kEditHeight = 22;
// OK cuts the folder to this many UTF-16 units. DlgInit looks at up to 261 entries, which is this
// length and a closing zero.
constexpr int kFolderLength = 260;

// Top edge of a row on a page: row 3 starts at 14 + 3 * 28 = 98.
int RowY(int row) { return kTop + row * kPitch; }

std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

QLineEdit* Edit(TKtDlgBase* dialog, QWidget* page, const char* name, int x, int row, int width = 70)
{
    return KtFormEdit(dialog, page, name, QRect(x, RowY(row), width, kEditHeight), false);
}

QLabel* Label(QWidget* page, const char* name, const QString& text, int x, int row, int width)
{
    return KtFormLabel(page, name, text, QRect(x, RowY(row), width, kEditHeight));
}

// Qt makes radio buttons with the same parent exclusive among themselves, so the parent passed
// here decides which buttons form one choice.
QRadioButton* Radio(QWidget* parent, const char* name, const QString& caption, const QRect& place)
{
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    return button;
}

// A titled group of radio buttons, one per item, numbered from 0.
QButtonGroup* RadioGroup(QWidget* page, const char* name, const QString& title, const QStringList& items, int top)
{
    auto* box = new QGroupBox(title, page);
    box->setObjectName(QString::fromLatin1(name));
    // The height is 24 for the title and 24 per item. Three items take 96, so the group placed at
    // 8 ends at 104, clear of the next one at 114.
    box->setGeometry(10, top, kWidth - 40, 24 + 24 * static_cast<int>(items.size()));
    auto* group = new QButtonGroup(box);
    group->setObjectName(QString::fromLatin1(name));
    // The index is given as the button's id. DlgInit and OkButtonClick use these ids as the stored
    // values, so the order of the items must not change; without an id, Qt would hand out negative
    // ones.
    for (int i = 0; i < items.size(); ++i)
        group->addButton(Radio(box, "", items[i], QRect(12, 20 + 24 * i, kWidth - 70, 22)), i);
    return group;
}

} // namespace

// An empty result means that no private folder could be had. The path is built the same way on
// each call, because DlgInit recognises the temporary folder by comparing the stored text with it.
std::u16string KtUserTempFolder()
{
    // Backups hold the user's layouts: never the shared temporary folder.
    std::string folder = VorPrivateOrStandInFolder();
    if (folder.empty())
        return {};
    // The slash is added only when it is not there yet, so the path ends in exactly the form that
    // DlgInit compares.
    if (folder.back() != '/')
        folder += '/';
    return QString::fromStdString(folder).toStdU16String();
}

// Raising the parsed value to 1 before the division keeps zero and negative input from giving a
// grid of 0. Typing 5 parses as 5000 and gives 5; typing 0 gives 0.001.
double PreferencesPolygonGrid(double parsed) { return std::max(parsed, 1.0) / 1000.0; }

// Drops the sign and rounds halves up to whole nanometres: a parsed 2500 becomes 2.5 + 0.5 = 3,
// 2400 becomes 2, and -1500 becomes 2. Below 500 the result is 0.
double PreferencesWireTolerance(double parsed) { return std::trunc(std::fabs(parsed) / 1000.0 + 0.5); }

// Smaller counts, zero and negative ones included, are raised without a message: 3 becomes 5,
// while 64 stays.
int PreferencesSegments(int typed) { return std::max(typed, 5); }

// Corrects without a message: 0, 1 and negative counts become 2, and 500 becomes 180.
int PreferencesWireEndSegments(int typed)
{
    if (typed <= 1)
        return 2;
    return std::min(typed, 180);
}

// The checks set here are only starting values for a dialog shown without a record; DlgInit
// replaces them from the settings.
TDlgPreferences::TDlgPreferences(QWidget* owner)
    : TKtDlgBase(owner)
{
    setWindowTitle(QStringLiteral("Preferences..."));
    SetHelpContext(kHelpContext);
    SetClientSize(kWidth, kHeight);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setGeometry(8, 8, kWidth - 16, kHeight - kBottomPanelHeight - 8);

    // The pages are made without a parent because addTab hands them to the tab widget, which then
    // deletes them.
    auto* selecting = new QWidget;
    PageControl->addTab(selecting, QStringLiteral("Selecting objects"));
    RGSelRectangle = RadioGroup(selecting, "RGSelRectangle", QStringLiteral("Using selection rectangle"),
                                {QStringLiteral("All nodes must be inside rectangle"),
                                 QStringLiteral("At least one node must be inside rectangle"),
                                 QStringLiteral("Depends on direction of rectangle")},
                                8);
    RGClickOn = RadioGroup(selecting, "RGClickOn", QStringLiteral("By clicking on..."),
                           {QStringLiteral("Nodes"), QStringLiteral("Nodes and edges"),
                            QStringLiteral("Nodes, edges and interior")},
                           114);

    auto* polygons = new QWidget;
    PageControl->addTab(polygons, QStringLiteral("Polygon operations"));
    SplitPolygons = new QCheckBox(QStringLiteral("Automatically split large polygons"), polygons);
    SplitPolygons->setObjectName(QStringLiteral("SplitPolygons"));
    SplitPolygons->setGeometry(12, RowY(0), 300, kEditHeight);
    Lab2 = Label(polygons, "Lab2", QStringLiteral("Maximum number of nodes:"), 32, 1, 230);
    MaxNodes = Edit(this, polygons, "MaxNodes", 270, 1, 90);
    Label(polygons, "Label1", QStringLiteral("Snap coordinates to grid of (nm):"), 12, 2, 250);
    PolygonGrid = Edit(this, polygons, "PolygonGrid", 270, 2, 90);
    Label(polygons, "Label2", QStringLiteral("Library:"), 12, 3, 80);
    // The two library buttons form a group of their own on this page.
    auto* library = new QWidget(polygons);
    library->setGeometry(100, RowY(3), 260, kEditHeight);
    RBBoolean = Radio(library, "RBBoolean", QStringLiteral("Boolean"), QRect(0, 0, 100, kEditHeight));
    RBClipper = Radio(library, "RBClipper", QStringLiteral("Clipper2"), QRect(110, 0, 100, kEditHeight));
    RBBoolean->setChecked(true);

    auto* circles = new QWidget;
    PageControl->addTab(circles, QStringLiteral("Circles, rings, arcs"));
    Label(circles, "Label3", QStringLiteral("Number of segments for:"), 12, 0, 300);
    Label(circles, "Label4", QStringLiteral("Converting circles to polygons:"), 32, 1, 230);
    CircleSegments = Edit(this, circles, "CircleSegments", 270, 1);
    Label(circles, "Label5", QStringLiteral("New circular arc objects"), 32, 2, 230);
    ArcSegments = Edit(this, circles, "ArcSegments", 270, 2);
    Label(circles, "Label6", QStringLiteral("New rings and arc-wires:"), 32, 3, 230);
    RingSegments = Edit(this, circles, "RingSegments", 270, 3);

    auto* wires = new QWidget;
    PageControl->addTab(wires, QStringLiteral("Wires"));
    Label(wires, "Label7", QStringLiteral("Tolerance for connecting wires together (nm):"), 12, 0, 320);
    WireTol = Edit(this, wires, "WireTol", 340, 0);
    Label(wires, "Label8", QStringLiteral("Number of segments for round wire ends:"), 12, 1, 320);
    WireEndSegments = Edit(this, wires, "WireEndSegments", 340, 1);
    Label(wires, "Label9", QStringLiteral("Corners when converting to polygon:"), 12, 2, 320);
    // The four corner buttons share this widget as their parent, which keeps them one exclusive
    // choice even if other radio buttons are added to the page.
    auto* corners = new QWidget(wires);
    corners->setGeometry(12, RowY(3) - 4, kWidth - 50, kEditHeight);
    RBMitered = Radio(corners, "RBMitered", QStringLiteral("Mitered"), QRect(0, 0, 90, kEditHeight));
    RBOutside = Radio(corners, "RBOutside", QStringLiteral("Outside rounded"), QRect(92, 0, 130, kEditHeight));
    RBInside = Radio(corners, "RBInside", QStringLiteral("Fully rounded"), QRect(224, 0, 110, kEditHeight));
    RBBeveled = Radio(corners, "RBBeveled", QStringLiteral("Beveled"), QRect(336, 0, 80, kEditHeight));
    // Stays selected when DlgInit meets a stored corner style outside 0 to 3.
    RBOutside->setChecked(true);
    auto* radius = Label(wires, "Label10",
                         QStringLiteral("Inside radius for fully rounded corners, percentage of wire width:"), 12, 4,
                         320);
    // The text does not fit one row, so it wraps and gets a taller box that starts 6 above its row
    // and is 36 high, roughly centred on the edit beside it.
    radius->setWordWrap(true);
    radius->setGeometry(12, RowY(4) - 6, 320, 36);
    InsideRadius = Edit(this, wires, "InsideRadius", 340, 4);
    Label(wires, "Label11", QStringLiteral("%"), 414, 4, 20);
    auto* note = Label(wires, "Label12",
                       QStringLiteral("Note: do not rely on wire styles for mask production. The selected style is "
                                      "only used for rendering to the screen and conversion into polygons."),
                       12, 6, kWidth - 50);
    note->setWordWrap(true);
    // Without this the label would not paint its Window colour, and the white set below would not
    // show.
    note->setAutoFillBackground(true);
    // Both colours are set together: with only the background white, a dark style's light text
    // would be unreadable on it.
    QPalette white = note->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    note->setPalette(white);
    note->setGeometry(12, RowY(5) + 6, kWidth - 50, 48);

    auto* backups = new QWidget;
    PageControl->addTab(backups, QStringLiteral("Backups"));
    CheckBoxBackup = new QCheckBox(QStringLiteral("Auto-backup every"), backups);
    CheckBoxBackup->setObjectName(QStringLiteral("CheckBoxBackup"));
    CheckBoxBackup->setGeometry(12, RowY(0), 150, kEditHeight);
    BackupInterval = Edit(this, backups, "BackupInterval", 170, 0, 60);
    Label(backups, "Label13", QStringLiteral("minutes"), 236, 0, 80);
    Label(backups, "Label14", QStringLiteral("Back-up to:"), 12, 1, 200);
    RB_TempFolder = Radio(backups, "RB_TempFolder", QStringLiteral("Users Temporary folder"),
                          QRect(32, RowY(2), 250, kEditHeight));
    RBSpecificFolder =
        Radio(backups, "RBSpecificFolder", QStringLiteral("Specific folder"), QRect(32, RowY(3), 250, kEditHeight));
    RB_TempFolder->setChecked(true);
    FolderEdit = Edit(this, backups, "FolderEdit", 52, 4, kWidth - 130);
    FolderButton = new QToolButton(backups);
    FolderButton->setObjectName(QStringLiteral("FolderButton"));
    FolderButton->setText(QStringLiteral("..."));
    // The button stands 2 to the right of the folder edit: 52 + 390 + 2 = 444.
    FolderButton->setGeometry(52 + kWidth - 130 + 2, RowY(4), 26, kEditHeight);
    Label(backups, "Label15", QStringLiteral("Temporary back-up files are removed automatically and will only"), 12,
          6, kWidth - 50);
    Label(backups, "Label16", QStringLiteral("remain after an abnormal program termination."), 12, 7, kWidth - 50);

    auto* scripts = new QWidget;
    PageControl->addTab(scripts, QStringLiteral("Scripts"));
    AskStoredScripts =
        new QCheckBox(QStringLiteral("Ask before running the scripts stored in a layout file"), scripts);
    AskStoredScripts->setObjectName(QStringLiteral("AskStoredScripts"));
    AskStoredScripts->setGeometry(12, RowY(0), kWidth - 50, kEditHeight);
    AskStoredScripts->setChecked(true);
    auto* why = Label(scripts, "Label17",
                      QStringLiteral("A script runs with your rights: it can start programs and change files."), 12,
                      1, kWidth - 50);
    why->setWordWrap(true);

    // The tabs in the platform's font may need more room than the design
    // width: the dialog grows until every tab shows, with no scroll arrows.
    PageControl->tabBar()->ensurePolished();
    // The size hint is taken after the tab bar has been polished, so that it reflects the style
    // and font really used. The 24 is spare room beside the tabs.
    const int tabs = PageControl->tabBar()->sizeHint().width() + 24;
    // The design width is 504. If the tabs need 624, the dialog becomes 640 wide and the tab
    // widget 624, which keeps the margin of 8 on both sides.
    if (tabs > PageControl->width()) {
        SetClientSize(tabs + 16, kHeight);
        PageControl->resize(tabs, PageControl->height());
    }
    PageControl->setUsesScrollButtons(false);

    // These slots hang on clicked, which Qt emits for the user's clicks but not for setChecked.
    // DlgInit therefore has to bring the enabled states up to date itself.
    connect(SplitPolygons, &QCheckBox::clicked, this, &TDlgPreferences::SplitPolygonsClick);
    connect(RB_TempFolder, &QRadioButton::clicked, this, &TDlgPreferences::RB_TempFolderClick);
    connect(RBSpecificFolder, &QRadioButton::clicked, this, &TDlgPreferences::RBSpecificFolderClick);
    connect(FolderButton, &QToolButton::clicked, this, &TDlgPreferences::FolderButtonClick);
    connect(OkButton, &QPushButton::clicked, this, &TDlgPreferences::OkButtonClick);
}

// The pointer is kept, not a copy, so the record must stay alive until the dialog has closed. With
// null the controls keep the constructor's values and OK merely closes the dialog.
void TDlgPreferences::DlgInit(PreferencesSettings* settings)
{
    settings_ = settings;
    if (!settings)
        return;
    // Two flags become one of three ids, and DependsOnDirection wins: with both flags set the
    // result is 2. AllNodes alone gives 0, neither gives 1.
    const int rectangle = settings->DependsOnDirection ? 2 : settings->AllNodes ? 0 : 1;
    RGSelRectangle->button(rectangle)->setChecked(true);
    // The group returns null for an id it does not have, so a stored mode outside 0 to 2 must not
    // be dereferenced.
    if (QAbstractButton* click = RGClickOn->button(settings->ClickMode))
        click->setChecked(true);
    SplitPolygons->setChecked(settings->SplitLargePolygons);
    PrintNumber(settings->MaxNodes, MaxNodes);
    // Stored nanometres times 1000 is the scale in which OK gets the typed text back before
    // dividing by 1000 again: a 5 nm grid is passed as 5000. The tolerance below works the same
    // way.
    PrintMicrons(settings->PolygonGrid * 1000.0, PolygonGrid);
    PrintMicrons(settings->WireTolerance * 1000.0, WireTol);
    (settings->BooleanLibrary == 0 ? RBBoolean : RBClipper)->setChecked(true);
    PrintNumber(settings->CircleSegments, CircleSegments);
    PrintNumber(settings->ArcSegments, ArcSegments);
    PrintNumber(settings->RingSegments, RingSegments);
    PrintNumber(settings->WireEndSegments, WireEndSegments);
    PrintDouble(settings->InsideRadius, InsideRadius);
    // The order must match the numbers that OkButtonClick assigns to WireCorners.
    QRadioButton* const corners[] = {RBMitered, RBOutside, RBInside, RBBeveled};
    if (settings->WireCorners >= 0 && settings->WireCorners <= 3)
        corners[settings->WireCorners]->setChecked(true);
    // There is no separate flag for the backup: an interval of 0 means it is off.
    CheckBoxBackup->setChecked(settings->BackupInterval > 0);
    PrintNumber(settings->BackupInterval, BackupInterval);
    // The search for the closing zero stops after 261 entries, so a completely filled buffer is
    // not read past its end.
    const std::u16string folder(settings->BackupFolder,
                                std::find(settings->BackupFolder, settings->BackupFolder + 261, u'\0'));
    FolderEdit->setText(QString::fromStdU16String(folder));
    // Which of the two buttons applies is not stored but found from the path. The comparison is
    // exact, so the same folder written without the trailing slash counts as a specific one.
    const bool temporary = folder == KtUserTempFolder();
    // Qt ignores unchecking the selected button of an exclusive set; it is cleared by checking the
    // other one. Making both calls leaves the right button selected in either case.
    RB_TempFolder->setChecked(temporary);
    RBSpecificFolder->setChecked(!temporary);
    FolderEdit->setEnabled(!temporary);
    FolderButton->setEnabled(!temporary);
    // Kept with the script editor's values, in its section of the settings.
    AskStoredScripts->setChecked(ScriptEditorRemembered().AskBeforeStoredScripts);
    // Sets the enabled state of the node limit, which the setChecked call above did not trigger.
    SplitPolygonsClick();
}

// The limit is greyed out together with its caption when splitting is off, and OK then does not
// read its text.
void TDlgPreferences::SplitPolygonsClick()
{
    MaxNodes->setEnabled(SplitPolygons->isChecked());
    Lab2->setEnabled(SplitPolygons->isChecked());
}

// Works from the button's present state, not from the fact of the click, so RB_TempFolderClick can
// call it to disable the same two controls.
void TDlgPreferences::RBSpecificFolderClick()
{
    FolderEdit->setEnabled(RBSpecificFolder->isChecked());
    FolderButton->setEnabled(RBSpecificFolder->isChecked());
}

// The path has to be put into the edit because OK stores only the edit's text and does not look at
// the two radio buttons. A specific folder typed before is overwritten by this.
void TDlgPreferences::RB_TempFolderClick()
{
    RBSpecificFolderClick();
    if (RB_TempFolder->isChecked())
        FolderEdit->setText(QString::fromStdU16String(KtUserTempFolder()));
}

void TDlgPreferences::FolderButtonClick()
{
    // The chooser opens at the folder now in the edit and returns an empty string when it is
    // cancelled, in which case the edit keeps its text.
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"),
                                                             FolderEdit->text(), QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty())
        FolderEdit->setText(folder);
}

// Works in two stages: first all fields are read into locals, then the record is written. A
// failure in the first stage returns with the dialog still open and the record unchanged.
void TDlgPreferences::OkButtonClick()
{
    if (!settings_) {
        done(mrOk);
        return;
    }
    double grid = 0, tolerance = 0, radius = 0;
    int maxNodes = 0, circle = 0, arc = 0, ring = 0, wireEnd = 0, interval = 0;
    const bool split = SplitPolygons->isChecked();
    // The readers return true on failure, so the chain stops at the first field that does not read
    // and the later ones are not tried. The node limit is read only when splitting is on, so that
    // text in the greyed field cannot block OK. The backup interval must read even when its box is
    // off.
    if (GetCoordinate(Text(PolygonGrid), &grid) || GetCoordinate(Text(WireTol), &tolerance) ||
        (split && GetNumber(Text(MaxNodes), &maxNodes)) || GetNumber(Text(CircleSegments), &circle) ||
        GetNumber(Text(ArcSegments), &arc) || GetNumber(Text(RingSegments), &ring) ||
        GetNumber(Text(WireEndSegments), &wireEnd) || GetNumber(Text(BackupInterval), &interval) ||
        GetDouble(Text(InsideRadius), &radius))
        return;

    PreferencesSettings& s = *settings_;
    // The reverse of the mapping in DlgInit: 0 sets AllNodes alone, 2 sets DependsOnDirection
    // alone, and 1 clears both.
    const int rectangle = RGSelRectangle->checkedId();
    s.AllNodes = rectangle == 0;
    s.DependsOnDirection = rectangle == 2;
    s.ClickMode = RGClickOn->checkedId();
    s.SplitLargePolygons = split;
    // With splitting off the earlier limit stays in the record and is shown again next time.
    if (split)
        s.MaxNodes = maxNodes;
    s.PolygonGrid = PreferencesPolygonGrid(grid);
    if (RBBoolean->isChecked())
        s.BooleanLibrary = 0;
    else if (RBClipper->isChecked())
        s.BooleanLibrary = 1;
    s.CircleSegments = PreferencesSegments(circle);
    s.ArcSegments = PreferencesSegments(arc);
    s.RingSegments = PreferencesSegments(ring);
    s.WireTolerance = PreferencesWireTolerance(tolerance);
    s.WireEndSegments = PreferencesWireEndSegments(wireEnd);
    s.InsideRadius = radius;
    // Beveled is the remaining case, 3, and is not tested by itself.
    s.WireCorners = RBMitered->isChecked() ? 0 : RBOutside->isChecked() ? 1 : RBInside->isChecked() ? 2 : 3;
    // Switching the backup off stores 0, so the typed number of minutes is not kept.
    s.BackupInterval = CheckBoxBackup->isChecked() ? interval : 0;
    // The copy below has no bound of its own; this cut is what limits it.
    const std::u16string folder = FolderEdit->text().left(kFolderLength).toStdU16String();
    // Clearing the whole array first leaves zeros behind the new path. Otherwise the tail of a
    // longer earlier path would remain after it.
    std::fill(std::begin(s.BackupFolder), std::end(s.BackupFolder), u'\0');
    std::copy(folder.begin(), folder.end(), s.BackupFolder);
    // Written only after the fields have passed, so a cancelled dialog or a rejected entry leaves
    // the script editor's value alone.
    ScriptEditorRemembered().AskBeforeStoredScripts = AskStoredScripts->isChecked();
    done(mrOk);
}
