// Copy in one running editor, paste in another: the clipboard carries only
// the exchange name ("Vorant6_", the process id and a counter); the editor
// that copied writes its clipboard layout as a CIF file of that name into
// the user's private folder when another editor asks for its own format,
// and the other editor loads that file into its clipboard layout.
#include "app/Q6MainForm.h"

#include "components/KtDialogs.h"
#include "components/KtFileDialog.h"
#include "core/document/Q5Clipboard.h"
#include "core/document/Q5Engine.h"
#include "core/document/Q5Layout.h"
#include "core/files/SafeFile.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kPrefix = "Vorant6_";
// "Vorant6_" and the process id identify the editor.
constexpr size_t kInstanceLength = 16;
constexpr size_t kNameLength = 21;

// Raised after each exchange file written; wraps at 0x10000 so that every
// name has the same length.
unsigned g_counter = 0;
// The exchange file this editor wrote last; the only one it ever deletes.
std::string g_ownFile;

std::string MakeName(unsigned counter)
{
    char name[32];
    std::snprintf(name, sizeof name, "Vorant6_%08x_%04x", static_cast<unsigned>(getpid()), counter & 0xFFFFu);
    return std::string(name, kNameLength);
}

bool IsOwnName(const std::string& name) { return name.compare(0, kInstanceLength, MakeName(0), 0, kInstanceLength) == 0; }

// Only a name of exactly the form this editor writes names a file: the
// clipboard is anybody's, and its text must not lead out of the folder.
bool IsExchangeName(const std::string& name)
{
    static const QRegularExpression pattern(QStringLiteral("^Vorant6_[0-9a-f]{8}_[0-9a-f]{4}$"));
    return pattern.match(QString::fromStdString(name)).hasMatch();
}

std::string ExchangePath(const std::string& name)
{
    const std::string folder = VorPrivateFolder();
    return folder.empty() ? std::string() : folder + "/" + name + ".cif";
}

void DeleteOwnFile()
{
    if (!g_ownFile.empty())
        ::unlink(g_ownFile.c_str());
    g_ownFile.clear();
}

// A regular file of this user, reached without following a link.
bool IsSafeToRead(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
    ::close(fd);
    return ok;
}

// The text that names what is on the clipboard: the exchange type, else
// plain text another program copied. Empty when there is no text at all.
std::string ClipboardName(bool* hasText)
{
    *hasText = false;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return {};
    if (data->hasFormat(QLatin1String(TQ5Engine::ExchangeNameFormat))) {
        *hasText = true;
        return data->data(QLatin1String(TQ5Engine::ExchangeNameFormat)).toStdString();
    }
    if (data->hasText()) {
        *hasText = true;
        return data->text().toStdString();
    }
    return {};
}

} // namespace

std::string TVorantForm::ExchangeName() const { return MakeName(g_counter); }

void TVorantForm::InstallClipboardExchange()
{
    SetClipboardExchangeHook([this](TQ5Layout* clipboard, const QString& mimeType) -> QByteArray {
        const std::string name = MakeName(g_counter);
        if (mimeType == QLatin1String(TQ5Engine::ExchangeNameFormat))
            return QByteArray::fromStdString(name);
        if (mimeType != QLatin1String(TQ5Engine::ClipboardFormat) || clipboard != ClipboardLayout())
            return {};
        const std::string path = ExchangePath(name);
        if (path.empty())
            return {};
        // The save dialog's choice serves the user's next save: kept aside
        // while the exchange file is written without options.
        TKtFileDialog* d = VorFileSaveDlg;
        const std::string fileName = d->FileName;
        const int filterIndex = d->FilterIndex;
        const bool options[] = {d->NoVorantExtensions, d->Flatten, d->RemoveEmptySymbols, d->RemoveUnusedSymbols,
                                d->CreateLayermap};
        d->NoVorantExtensions = d->Flatten = d->RemoveEmptySymbols = d->RemoveUnusedSymbols = false;
        d->CreateLayermap = false;
        d->FileName = path;
        d->FilterIndex = TQ5Layout::GetLayoutFileType(path);
        DeleteOwnFile();
        const bool saved = clipboard->SaveFile(d);
        d->FileName = fileName;
        d->FilterIndex = filterIndex;
        d->NoVorantExtensions = options[0];
        d->Flatten = options[1];
        d->RemoveEmptySymbols = options[2];
        d->RemoveUnusedSymbols = options[3];
        d->CreateLayermap = options[4];
        if (!saved)
            return {};
        g_ownFile = path;
        g_counter = (g_counter + 1) & 0xFFFFu;
        return QByteArray::fromStdString(name);
    });
}

void TVorantForm::RemoveClipboardExchange()
{
    SetClipboardExchangeHook(nullptr);
    DeleteOwnFile();
}

void TVorantForm::EditPasteUpdate(TVorAction* action)
{
    bool enabled = ActiveLayout() != nullptr && ClipboardLayout()->GetHasSelection();
    if (ActiveLayout() && !enabled) {
        // Only the formats: the text itself is fetched when the user pastes.
        const QClipboard* clipboard = QGuiApplication::clipboard();
        const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
        enabled = data && (data->hasFormat(QLatin1String(TQ5Engine::ExchangeNameFormat)) || data->hasText());
    }
    action->setEnabled(enabled);
}

void TVorantForm::EditPasteExecute()
{
    TQ5Layout* layout = ActiveLayout();
    if (!layout)
        return;
    TQ5Layout* clipboard = ClipboardLayout();
    bool hasText = false;
    const std::string name = ClipboardName(&hasText);
    if (hasText && !IsOwnName(name)) {
        // Text of another program is nothing to paste: the clipboard layout
        // holds what this editor copied before that text.
        if (name.compare(0, 8, kPrefix) != 0 || !IsExchangeName(name))
            return;
        if (clipboard->FileName.find(name) == std::string::npos) {
            // Asking for the editor's own format makes the other editor
            // write the file.
            if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
                data->data(QLatin1String(TQ5Engine::ClipboardFormat));
            const std::string path = ExchangePath(name);
            if (path.empty())
                return;
            if (!IsSafeToRead(path)) {
                ShowQ6Error("The layout on the clipboard could not be read.");
                return;
            }
            if (!clipboard->LoadFile(path, 0))
                return;
            clipboard->SelectAll(true);
        }
    }
    if (clipboard->GetHasSelection())
        layout->Paste(clipboard);
}

void TVorantForm::LeaveClipboardData()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data || !data->hasFormat(QLatin1String(TQ5Engine::ExchangeNameFormat)))
        return;
    if (!IsOwnName(data->data(QLatin1String(TQ5Engine::ExchangeNameFormat)).toStdString()))
        return;
    if (ShowQ6Message(u"Leave data on clipboard for other applications?", mtYesNo) != mrYes)
        return;
    // Only the picture outlives the editor; the exchange file goes with it.
    auto* picture = new QMimeData;
    for (const char* type : {"image/svg+xml", "image/png"}) {
        const QByteArray bytes = ClipboardLayout()->ClipboardPicture(QString::fromLatin1(type));
        if (!bytes.isEmpty())
            picture->setData(QString::fromLatin1(type), bytes);
    }
    clipboard->setMimeData(picture);
}
