#include "components/KtFileDialog.h"

#include "common/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

const char* const kLayoutFilter =
    "CIF files (*.cif)|*.cif|Oasis files (*.oas)|*.oas|GDS-II files (*.gds)|*.gds|DXF files (*.dxf)|*.dxf|"
    "All layout files|*.cif;*.oas;*.gds;*.dxf;*.emk|";

class FileDialog : public testing::Test {
protected:
    // Runs the dialog; `act` sees it while it is open and closes it.
    std::int32_t Run(const std::function<void(QFileDialog*)>& act)
    {
        QTimer::singleShot(0, [&] {
            QFileDialog* open = dialog.RunningDialog();
            ASSERT_NE(open, nullptr);
            EXPECT_TRUE(open->testOption(QFileDialog::DontUseNativeDialog));
            act(open);
            if (open->isVisible())
                open->reject();
        });
        return dialog.Execute();
    }

    // Captions of the option boxes that the dialog shows.
    static QStringList ShownBoxes(QFileDialog* open)
    {
        QStringList shown;
        for (QCheckBox* box : open->findChildren<QCheckBox*>()) {
            if (box->isVisibleTo(open))
                shown << box->text();
        }
        return shown;
    }

    static QCheckBox* BoxOf(QFileDialog* open, const QString& caption)
    {
        for (QCheckBox* box : open->findChildren<QCheckBox*>()) {
            if (box->text() == caption)
                return box;
        }
        return nullptr;
    }

    static void ChooseType(QFileDialog* open, int index)
    {
        QComboBox* types = open->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        types->setCurrentIndex(index);
        // What the combo box reports when the user picks an entry.
        emit types->activated(index);
        emit types->textActivated(types->itemText(index));
    }

    vortest::TempDir dir;
    QWidget owner;
    TKtFileDialog dialog{&owner};
};

} // namespace

TEST_F(FileDialog, SaveOptionsFollowTheFileType)
{
    dialog.SaveDialog = true;
    dialog.GeneralFileDialog = false;
    dialog.Filter = kLayoutFilter;
    dialog.FilterIndex = 3;
    dialog.InitialDir = dir.Path().string();
    QStringList forGds, forCif, forOasis, forDxf;
    bool layermapChecked = false;
    Run([&](QFileDialog* open) {
        EXPECT_EQ(open->directory().absolutePath().toStdString(), dir.Path().string());
        forGds = ShownBoxes(open);
        layermapChecked = BoxOf(open, QStringLiteral("Create layermap (*.map) file"))->isChecked();
        ChooseType(open, 0);
        forCif = ShownBoxes(open);
        ChooseType(open, 1);
        forOasis = ShownBoxes(open);
        ChooseType(open, 3);
        forDxf = ShownBoxes(open);
    });
    EXPECT_EQ(forGds, QStringList{QStringLiteral("Create layermap (*.map) file")});
    EXPECT_TRUE(layermapChecked);
    EXPECT_EQ(forCif, (QStringList{QStringLiteral("Do not use Vorant extensions"), QStringLiteral("Flatten file structure"),
                                   QStringLiteral("Remove empty symbol definitions"), QStringLiteral("Remove unused symbol definitions")}));
    EXPECT_EQ(forOasis, (QStringList{QStringLiteral("Remove empty symbol definitions"), QStringLiteral("Remove unused symbol definitions")}));
    EXPECT_TRUE(forDxf.isEmpty());

    dialog.CreateLayermap = false;
    Run([&](QFileDialog* open) { layermapChecked = BoxOf(open, QStringLiteral("Create layermap (*.map) file"))->isChecked(); });
    EXPECT_FALSE(layermapChecked);
}

TEST_F(FileDialog, OptionsChangeOnlyWithOk)
{
    dialog.SaveDialog = true;
    dialog.GeneralFileDialog = false;
    dialog.Filter = kLayoutFilter;
    dialog.FilterIndex = 1;
    dialog.FileName = (dir / "old.cif").string();
    EXPECT_EQ(Run([](QFileDialog* open) { BoxOf(open, QStringLiteral("Flatten file structure"))->setChecked(true); }),
              TKtFileDialog::kCancelled);
    EXPECT_FALSE(dialog.Flatten);
    EXPECT_EQ(dialog.FileName, (dir / "old.cif").string());
    EXPECT_EQ(dialog.FilterIndex, 1);

    const auto target = dir / "chip.cif";
    EXPECT_EQ(Run([&](QFileDialog* open) {
                  BoxOf(open, QStringLiteral("Flatten file structure"))->setChecked(true);
                  BoxOf(open, QStringLiteral("Create layermap (*.map) file"))->setChecked(false);
                  open->selectFile(QString::fromStdString(target.string()));
                  static_cast<QDialog*>(open)->accept();
              }),
              TKtFileDialog::kChosen);
    EXPECT_TRUE(dialog.Flatten);
    EXPECT_FALSE(dialog.CreateLayermap);
    EXPECT_EQ(dialog.FileName, target.string());
}

TEST_F(FileDialog, TheExtensionChoosesTheFileType)
{
    for (const char* name : {"x.GDS", "x.emk", "x.Oas"})
        vortest::WriteFile(dir / name, "data");
    std::filesystem::create_directory(dir / "cells.gds");
    vortest::WriteFile(dir / "cells.gds" / "plain", "data");

    dialog.Filter = kLayoutFilter;
    struct Case {
        const char* file;
        int index;
    } const cases[] = {{"x.GDS", 3}, {"x.emk", 5}, {"x.Oas", 2}, {"cells.gds/plain", 5}};
    for (const Case& c : cases) {
        dialog.FilterIndex = 5;
        const std::string path = (dir / c.file).string();
        EXPECT_EQ(Run([&](QFileDialog* open) {
                      open->selectFile(QString::fromStdString(path));
                      static_cast<QDialog*>(open)->accept();
                  }),
                  TKtFileDialog::kChosen)
            << c.file;
        EXPECT_EQ(dialog.FilterIndex, c.index) << c.file;
        EXPECT_EQ(dialog.FileName, path);
    }
}

TEST_F(FileDialog, OpenOptionsAndPlainDialogs)
{
    dialog.GeneralFileDialog = false;
    dialog.Filter = kLayoutFilter;
    dialog.FilterIndex = 2;
    dialog.InitialDir = dir.Path().string();
    QStringList forOasis, forDxf;
    QDir shownDir;
    Run([&](QFileDialog* open) {
        forOasis = ShownBoxes(open);
        ChooseType(open, 3);
        forDxf = ShownBoxes(open);
        shownDir = open->directory();
    });
    EXPECT_EQ(forOasis, (QStringList{QStringLiteral("Ignore Vorant objects"), QStringLiteral("Ignore wire styles")}));
    EXPECT_TRUE(forDxf.isEmpty());
    EXPECT_NE(shownDir.absolutePath().toStdString(), dir.Path().string());

    dialog.GeneralFileDialog = true;
    dialog.SaveDialog = true;
    QStringList boxes{QStringLiteral("x")};
    Run([&](QFileDialog* open) { boxes = open->findChildren<QCheckBox*>().isEmpty() ? QStringList{} : boxes; });
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(FileDialog, FileTypesFromTheFilter)
{
    // The last pattern lacks its closing bar: one file type.
    dialog.SaveDialog = true;
    dialog.Filter = "Layer maps (*.map)|*.map|All files (*.*)|*.*";
    QStringList filters;
    QString suffix;
    Run([&](QFileDialog* open) {
        filters = open->nameFilters();
        suffix = open->defaultSuffix();
    });
    EXPECT_EQ(filters, QStringList{QStringLiteral("Layer maps (*.map)")});
    EXPECT_EQ(suffix, QStringLiteral("map"));

    // A name typed without extension gets that of the chosen type.
    dialog.Filter = kLayoutFilter;
    dialog.FilterIndex = 3;
    dialog.InitialDir = dir.Path().string();
    Run([&](QFileDialog* open) {
        open->selectFile(QStringLiteral("chip"));
        static_cast<QDialog*>(open)->accept();
    });
    EXPECT_EQ(dialog.FileName, (dir / "chip.gds").string());
    EXPECT_EQ(dialog.FilterIndex, 3);
}
