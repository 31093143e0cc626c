// The one file selection component: Qt's own file dialog with the editor's
// option check boxes below it. The callers set the file name, the file
// types and the option flags before a run and read the chosen path, the
// file type and the flags after it.
//
// The file type index means 1 CIF, 2 OASIS, 3 GDS-II, 4 DXF wherever option
// boxes are shown, so filters with options list "CIF files (*.cif)",
// "Oasis files (*.oas)" and "GDS-II files (*.gds)" first and in this order.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <string>

class QCheckBox;
class QWidget;

class TKtFileDialog : public QObject {
    Q_OBJECT
public:
    // Results of Execute: a file was chosen, or the user cancelled.
    static constexpr std::int32_t kChosen = 0;
    static constexpr std::int32_t kCancelled = static_cast<std::int32_t>(0x800704C7u);

    explicit TKtFileDialog(QWidget* owner);

    // Shown when the dialog opens; after a successful run the full path.
    std::string FileName;
    // Folder the save dialog opens in (the open dialog ignores it).
    std::string InitialDir;
    // Pairs of description and pattern, each part closed by a bar:
    // "CIF files (*.cif)|*.cif|". A last part without its bar is dropped.
    std::string Filter;
    // 1-based index of the file type, in and out.
    std::int32_t FilterIndex = 1;

    bool NoVorantExtensions = false;   // save: no extension comments; open: ignore the system's objects
    bool Flatten = false;              // save: flatten the structure
    bool RemoveEmptySymbols = false;   // save
    bool RemoveUnusedSymbols = false;  // save
    bool CreateLayermap = true;        // save: also write a layer map
    bool SaveDialog = false;           // save dialog, else open dialog
    bool IgnoreWireStyles = false;     // open
    bool GeneralFileDialog = true;     // no option boxes at all
    bool Unattended = false;           // save: run for a program, nobody answers a question

    // Shows the dialog modally. kChosen when the user chose a file: then
    // FileName, FilterIndex and the option flags hold the choice (a known
    // extension sets the file type: ".GDS" gives 3). A negative result when
    // the user cancelled; nothing is changed then.
    std::int32_t Execute();

    // The dialog while Execute runs, none otherwise.
    QFileDialog* RunningDialog() const { return running_; }

private:
    struct Box;

    QPointer<QWidget> owner_;
    QPointer<QFileDialog> running_;
};
