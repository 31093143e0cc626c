// The preferences dialog: selection rules, polygon operations, segment
// counts, wire joining and the automatic backup.
#pragma once

#include "components/KtDlgBase.h"

#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabWidget;
class QToolButton;
struct PreferencesSettings;

// The user's own temporary folder for backups: the per-user private folder
// with a trailing "/", or, when none can be had, a 0700 folder of the user's
// under the temporary folder; empty when neither can be had.
std::u16string KtUserTempFolder();

// What OK stores of the typed values. `parsed` is the text read as a length,
// i.e. the typed nanometres times 1000.
double PreferencesPolygonGrid(double parsed);      // nm, at least 0.001
double PreferencesWireTolerance(double parsed);    // whole nm, never negative
int PreferencesSegments(int typed);                // circles, arcs, rings: at least 5
int PreferencesWireEndSegments(int typed);         // 2..180

class TDlgPreferences : public TKtDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 2480;

    explicit TDlgPreferences(QWidget* owner);

    void DlgInit(PreferencesSettings* settings);

    QTabWidget* PageControl = nullptr;
    QButtonGroup* RGSelRectangle = nullptr;
    QButtonGroup* RGClickOn = nullptr;
    QCheckBox* SplitPolygons = nullptr;
    QLabel* Lab2 = nullptr;
    QLineEdit* MaxNodes = nullptr;
    QLineEdit* PolygonGrid = nullptr;
    QRadioButton* RBBoolean = nullptr;
    QRadioButton* RBClipper = nullptr;
    QLineEdit* CircleSegments = nullptr;
    QLineEdit* ArcSegments = nullptr;
    QLineEdit* RingSegments = nullptr;
    QLineEdit* WireTol = nullptr;
    QLineEdit* WireEndSegments = nullptr;
    QRadioButton* RBMitered = nullptr;
    QRadioButton* RBOutside = nullptr;
    QRadioButton* RBInside = nullptr;
    QRadioButton* RBBeveled = nullptr;
    QLineEdit* InsideRadius = nullptr;
    QCheckBox* CheckBoxBackup = nullptr;
    QLineEdit* BackupInterval = nullptr;
    QRadioButton* RB_TempFolder = nullptr;
    QRadioButton* RBSpecificFolder = nullptr;
    QLineEdit* FolderEdit = nullptr;
    QToolButton* FolderButton = nullptr;
    QCheckBox* AskStoredScripts = nullptr;

public slots:
    void OkButtonClick();
    void SplitPolygonsClick();
    void RB_TempFolderClick();
    void RBSpecificFolderClick();
    void FolderButtonClick();

private:
    PreferencesSettings* settings_ = nullptr;
};
