#include "components/KtFileDialog.h"
#include "components/KtDialogEntries.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QVBoxLayout>

#include <vector>

namespace {

struct FileType {
    QString nameFilter;  // what Qt's dialog takes: description (patterns)
    QString suffix;      // extension of a "*.ext" first pattern, empty otherwise
};

// Pairs of description and pattern from the bar-separated filter; the
// patterns of a pair are separated by ";" and blanks. Qt's dialog reads the
// patterns from the brackets at the end of each entry, so they are always
// appended and hidden from the list of types, which then shows the
// description as it was given, with or without patterns of its own.
std::vector<FileType> ParseFilter(const std::string& filter)
{
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    const int pairs = (static_cast<int>(parts.size()) - 1) / 2;
    std::vector<FileType> types;
    for (int i = 0; i < pairs; ++i) {
        QString joined = parts[2 * i + 1];
        joined.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QStringList patterns = joined.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        FileType type;
        type.nameFilter = (parts[2 * i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')).simplified();
        const QString first = patterns.value(0);
        if (first.startsWith(QStringLiteral("*.")) && first.indexOf(QLatin1Char('*'), 1) < 0 && first.indexOf(QLatin1Char('?')) < 0)
            type.suffix = first.mid(2);
        types.push_back(type);
    }
    return types;
}

// File type index of a known extension: the text after the path's last
// point, whatever its case; 0 when it is none of them.
int IndexOfExtension(const QString& path)
{
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    const QString ext = path.mid(dot + 1).toLower();
    const char* known[] = {"cif", "oas", "gds", "dxf"};
    for (int i = 0; i < 4; ++i) {
        if (ext == QLatin1String(known[i]))
            return i + 1;
    }
    return 0;
}

} // namespace

struct TKtFileDialog::Box {
    int id;
    const char* caption;
    bool TKtFileDialog::*property;
    QCheckBox* check = nullptr;
};

TKtFileDialog::TKtFileDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

std::int32_t TKtFileDialog::Execute()
{
    QFileDialog dialog(owner_);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(SaveDialog ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(SaveDialog ? QFileDialog::AnyFile : QFileDialog::ExistingFile);

    const std::vector<FileType> types = ParseFilter(Filter);
    QStringList nameFilters;
    for (const FileType& type : types)
        nameFilters << type.nameFilter;
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    // The index of the chosen type: the dialog names a type only by the
    // text it shows, which two types may share, so its list is asked.
    const QComboBox* typeList = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    const auto typeIndex = [&] { return nameFilters.isEmpty() || !typeList ? -1 : typeList->currentIndex(); };

    if (SaveDialog && !InitialDir.empty())
        dialog.setDirectory(QString::fromStdString(InitialDir));
    if (!FileName.empty())
        dialog.selectFile(QString::fromStdString(FileName));

    std::vector<Box> boxes;
    if (!GeneralFileDialog) {
        if (SaveDialog) {
            boxes = {{10, "Do not use Vorant extensions", &TKtFileDialog::NoVorantExtensions},
                     {11, "Flatten file structure", &TKtFileDialog::Flatten},
                     {12, "Remove empty symbol definitions", &TKtFileDialog::RemoveEmptySymbols},
                     {13, "Remove unused symbol definitions", &TKtFileDialog::RemoveUnusedSymbols},
                     {14, "Create layermap (*.map) file", &TKtFileDialog::CreateLayermap}};
        } else {
            boxes = {{15, "Ignore Vorant objects", &TKtFileDialog::NoVorantExtensions},
                     {16, "Ignore wire styles", &TKtFileDialog::IgnoreWireStyles}};
        }
        auto* panel = new QWidget(&dialog);
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 0);
        for (Box& box : boxes) {
            box.check = new QCheckBox(QString::fromLatin1(box.caption), panel);
            box.check->setChecked(this->*box.property);
            column->addWidget(box.check);
        }
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(panel, grid->rowCount(), 0, 1, grid->columnCount());
        else
            dialog.layout()->addWidget(panel);
    }

    // Which boxes a file type shows, and the extension a name typed without
    // one gets when saving (that of the type, else "map"); an opened file
    // is taken by the name it has.
    const auto typeChanged = [&](int index) {
        const int type = index + 1;
        for (Box& box : boxes) {
            bool shown = false;
            if (SaveDialog) {
                if (type == 1)
                    shown = box.id >= 10 && box.id <= 13;
                else if (type == 2)
                    shown = box.id == 12 || box.id == 13;
                else if (type == 3)
                    shown = box.id == 14;
            } else {
                shown = type == 1 || type == 2;
            }
            box.check->setVisible(shown);
        }
        if (!SaveDialog)
            return;
        const bool known = index >= 0 && index < static_cast<int>(types.size()) && !types[index].suffix.isEmpty();
        dialog.setDefaultSuffix(known ? types[index].suffix : QStringLiteral("map"));
    };
    int startIndex = FilterIndex - 1;
    if (startIndex < 0 || startIndex >= nameFilters.size())
        startIndex = 0;
    if (!nameFilters.isEmpty())
        dialog.selectNameFilter(dialog.nameFilters().value(startIndex));
    typeChanged(typeIndex());
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&] { typeChanged(typeIndex()); });

    running_ = &dialog;
    // Nobody chose a file when nobody can be asked.
    const int result = ExecDialog(&dialog, TKtUnattendedDialog::Cancel);
    running_ = nullptr;
    const QStringList chosen = dialog.selectedFiles();
    if (result != QDialog::Accepted || chosen.isEmpty())
        return kCancelled;

    if (const int chosenType = typeIndex(); chosenType >= 0)
        FilterIndex = chosenType + 1;
    if (const int byExtension = IndexOfExtension(chosen.first()))
        FilterIndex = byExtension;
    FileName = chosen.first().toStdString();
    // The options count only when the user pressed OK.
    for (const Box& box : boxes)
        this->*box.property = box.check->isChecked();
    return kChosen;
}
