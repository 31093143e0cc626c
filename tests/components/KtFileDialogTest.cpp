/*
 * Drives a file dialog wrapper through its real Qt dialog and checks which options, file types and
 * results come out of it. Each test sets fields on the shared dialog object, then passes Run an
 * action that inspects or operates the open widgets. Values seen inside the action are copied to
 * locals and checked after Run returns, together with the fields that the dialog writes back. Type
 * positions come in two countings: FilterIndex starts at 1, while the combo box entries given to
 * ChooseType start at 0.
 */
#include "components/KtFileDialog.h"

#include "common/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Descriptions and patterns alternate, each closed by a bar. By FilterIndex, CIF is 1, Oasis 2,
// GDS-II 3, DXF 4 and all layout files 5. The *.emk pattern occurs only in the fifth type.
const char* const kLayoutFilter =
    "CIF files (*.cif)|*.cif|Oasis files (*.oas)|*.oas|GDS-II files (*.gds)|*.gds|DXF files (*.dxf)|*.dxf|"
    "All layout files|*.cif;*.oas;*.gds;*.dxf;*.emk|";

// GoogleTest builds a new fixture for each test, so fields set in one test do not reach another.
// Several runs inside one test share the same dialog object, and what one run leaves in its fields
// is the starting point of the next.
class FileDialog : public testing::Test {
protected:
    // Runs the dialog; `act` sees it while it is open and closes it.
    std::int32_t Run(const std::function<void(QFileDialog*)>& act)
    {
        // Execute holds control until the dialog closes, so the action must be queued beforehand.
        // The timer fires once the dialog's event loop runs, and the captured references still
        // hold then because Run is waiting in Execute.
        QTimer::singleShot(0, [&] {
            QFileDialog* open = dialog.RunningDialog();
            ASSERT_NE(open, nullptr);
            // The helpers look up Qt child widgets, which a native platform dialog would not
            // offer.
            EXPECT_TRUE(open->testOption(QFileDialog::DontUseNativeDialog));
            act(open);
            // An action that merely looks leaves the dialog open. Rejecting it here lets Execute
            // return, with kCancelled as the result.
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
            // Boxes that do not apply to the current type may still exist as hidden children, so
            // finding one is not enough. isVisibleTo asks about the box relative to the dialog.
            if (box->isVisibleTo(open))
                shown << box->text();
        }
        return shown;
    }

    // Finds hidden boxes too, unlike ShownBoxes, and returns null when no caption matches exactly.
    static QCheckBox* BoxOf(QFileDialog* open, const QString& caption)
    {
        for (QCheckBox* box : open->findChildren<QCheckBox*>()) {
            if (box->text() == caption)
                return box;
        }
        return nullptr;
    }

    // The file types as the dialog lists them.
    static QStringList TypesShown(QFileDialog* open)
    {
        QStringList shown;
        // The combo box is found by the object name that Qt's own dialog gives it. If it is not
        // found, the list stays empty.
        QComboBox* types = open->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; types && i < types->count(); ++i)
            shown << types->itemText(i);
        return shown;
    }

    static void ChooseType(QFileDialog* open, int index)
    {
        QComboBox* types = open->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        ASSERT_NE(types, nullptr);
        // Setting the index from code does not emit the activated signals, so they are sent by
        // hand below.
        types->setCurrentIndex(index);
        // What the combo box reports when the user picks an entry.
        emit types->activated(index);
        emit types->textActivated(types->itemText(index));
    }

    vortest::TempDir dir;
    QWidget owner;
    // Declared after owner, so it is destroyed before the widget it points to.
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
        // CreateLayermap has not been set at this point, so the check below pins its default as
        // on.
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
    // The action ticks a box but does not accept, so Run rejects the dialog and the tick must not
    // reach Flatten.
    EXPECT_EQ(Run([](QFileDialog* open) { BoxOf(open, QStringLiteral("Flatten file structure"))->setChecked(true); }),
              TKtFileDialog::kCancelled);
    EXPECT_FALSE(dialog.Flatten);
    EXPECT_EQ(dialog.FileName, (dir / "old.cif").string());
    EXPECT_EQ(dialog.FilterIndex, 1);

    const auto target = dir / "chip.cif";
    EXPECT_EQ(Run([&](QFileDialog* open) {
                  BoxOf(open, QStringLiteral("Flatten file structure"))->setChecked(true);
                  // This box is not shown for CIF files, yet its state is still taken over on OK.
                  BoxOf(open, QStringLiteral("Create layermap (*.map) file"))->setChecked(false);
                  open->selectFile(QString::fromStdString(target.string()));
                  // QFileDialog makes accept protected, while QDialog has it public. The call is
                  // virtual, so it still runs the file dialog's own version.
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
    // The dot here belongs to the folder, not to the file. "plain" has no extension, so the type
    // must stay at 5 rather than become 3.
    std::filesystem::create_directory(dir / "cells.gds");
    vortest::WriteFile(dir / "cells.gds" / "plain", "data");

    dialog.Filter = kLayoutFilter;
    // Upper and lower case do not matter: x.GDS gives 3 and x.Oas gives 2. x.emk stays at 5, the
    // one type that lists it.
    struct Case {
        const char* file;
        int index;
    } const cases[] = {{"x.GDS", 3}, {"x.emk", 5}, {"x.Oas", 2}, {"cells.gds/plain", 5}};
    for (const Case& c : cases) {
        // An accepted run writes the index back, so each case has to start again from 5.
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
    // InitialDir is used in the save tests, but here, with SaveDialog unset and GeneralFileDialog
    // off, the dialog must start elsewhere.
    EXPECT_NE(shownDir.absolutePath().toStdString(), dir.Path().string());

    dialog.GeneralFileDialog = true;
    dialog.SaveDialog = true;
    // The placeholder makes the check fail if the action never runs. The search below includes
    // hidden boxes, so a general dialog must have none at all, not just none showing.
    QStringList boxes{QStringLiteral("x")};
    Run([&](QFileDialog* open) { boxes = open->findChildren<QCheckBox*>().isEmpty() ? QStringList{} : boxes; });
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(FileDialog, FileTypesFromTheFilter)
{
    // The last pattern lacks its closing bar: one file type.
    dialog.SaveDialog = true;
    dialog.Filter = "Layer maps (*.map)|*.map|All files (*.*)|*.*";
    QStringList types;
    QString suffix;
    Run([&](QFileDialog* open) {
        types = TypesShown(open);
        suffix = open->defaultSuffix();
    });
    EXPECT_EQ(types, QStringList{QStringLiteral("Layer maps (*.map)")});
    // The suffix is the pattern *.map without its star and dot.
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

TEST_F(FileDialog, FileTypesWithSeveralPatterns)
{
    // The main program's picture filter: patterns joined by "; ", one of
    // them with a trailing blank, a description with two blanks.
    dialog.Filter = "Bitmap files|*.bmp; *.gif; *.jpg; *.jpeg; *.png; *.tif; *.tiff|BMP  bitmaps|*.bmp|"
                    "GIF bitmaps|*.gif|JPEG bitmaps|*.jpg; *.jpeg |PNG bitmaps|*.png|TIFF bitmaps|*.tif; *.tiff|";
    dialog.FilterIndex = 4;
    vortest::WriteFile(dir / "logo.jpeg", "data");
    QStringList shown;
    QString selected;
    Run([&](QFileDialog* open) {
        shown = TypesShown(open);
        selected = open->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
        open->selectFile(QString::fromStdString((dir / "logo.jpeg").string()));
        static_cast<QDialog*>(open)->accept();
    });
    // The double blank in "BMP  bitmaps" comes out as one.
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Bitmap files"), QStringLiteral("BMP bitmaps"), QStringLiteral("GIF bitmaps"),
                                  QStringLiteral("JPEG bitmaps"), QStringLiteral("PNG bitmaps"), QStringLiteral("TIFF bitmaps")}));
    EXPECT_EQ(selected, QStringLiteral("JPEG bitmaps"));
    // The first type lists *.jpeg as well, but the index stays at the JPEG type it started with.
    EXPECT_EQ(dialog.FilterIndex, 4);
    EXPECT_EQ(dialog.FileName, (dir / "logo.jpeg").string());

    // An index outside the list selects the first type; the chosen type
    // comes back.
    dialog.FilterIndex = 9;
    Run([&](QFileDialog* open) {
        selected = open->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
        // Entry 5 is the TIFF type, FilterIndex 6. The file chosen next is a .jpeg, which that
        // type does not list, and the picked type is still the one returned.
        ChooseType(open, 5);
        open->selectFile(QString::fromStdString((dir / "logo.jpeg").string()));
        static_cast<QDialog*>(open)->accept();
    });
    EXPECT_EQ(selected, QStringLiteral("Bitmap files"));
    EXPECT_EQ(dialog.FilterIndex, 6);
}

TEST_F(FileDialog, SaveChangesTheExtensionWithTheType)
{
    dialog.SaveDialog = true;
    dialog.GeneralFileDialog = false;
    dialog.Filter = "CIF files (*.cif)|*.cif|Oasis files (*.oas)|*.oas|GDS-II files (*.gds; *.gd2)|*.gds; *.gd2|";
    dialog.InitialDir = dir.Path().string();
    dialog.FileName = "chip.cif";
    dialog.FilterIndex = 1;
    QString typed;
    QStringList shown;
    Run([&](QFileDialog* open) {
        // Entry 2 has two patterns, and the first supplies the new extension: chip.cif becomes
        // chip.gds. The name is read before accept, so the change has to happen on picking the
        // type.
        ChooseType(open, 2);
        typed = open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        shown = ShownBoxes(open);
        static_cast<QDialog*>(open)->accept();
    });
    EXPECT_EQ(typed, QStringLiteral("chip.gds"));
    EXPECT_EQ(shown, QStringList{QStringLiteral("Create layermap (*.map) file")});
    EXPECT_EQ(dialog.FileName, (dir / "chip.gds").string());
    EXPECT_EQ(dialog.FilterIndex, 3);
}

TEST_F(FileDialog, SaveAsksBeforeReplacingAFile)
{
    vortest::WriteFile(dir / "chip.cif", "old");
    dialog.SaveDialog = true;
    dialog.Filter = "CIF files (*.cif)|*.cif|";
    dialog.InitialDir = dir.Path().string();
    // No comes first and leaves chip.cif in place, so the second round meets the same question.
    for (const bool replace : {false, true}) {
        dialog.FileName = "new.cif";
        QString question;
        bool stillOpen = false;
        const std::int32_t result = Run([&](QFileDialog* open) {
            open->selectFile(QStringLiteral("chip.cif"));
            // accept blocks while the message box is open, so the answer must be queued before the
            // call.
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                question = box->text();
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            static_cast<QDialog*>(open)->accept();
            // After No the file dialog stays open. Run then rejects it, which is why the result is
            // kCancelled and FileName keeps "new.cif".
            stillOpen = open->isVisible();
        });
        EXPECT_TRUE(question.contains(QStringLiteral("chip.cif already exists"))) << question.toStdString();
        EXPECT_EQ(stillOpen, !replace);
        EXPECT_EQ(result, replace ? TKtFileDialog::kChosen : TKtFileDialog::kCancelled);
        EXPECT_EQ(dialog.FileName, replace ? (dir / "chip.cif").string() : "new.cif");
    }
}

TEST_F(FileDialog, AMissingInitialFolderIsSkipped)
{
    dialog.SaveDialog = true;
    dialog.InitialDir = (dir / "missing").string();
    QString shown;
    Run([&](QFileDialog* open) { shown = open->directory().absolutePath(); });
    EXPECT_NE(shown.toStdString(), (dir / "missing").string());
    // The folder shown instead is not fixed; it only has to exist.
    EXPECT_TRUE(QDir(shown).exists()) << shown.toStdString();
}
