// What cut and copy put on the system clipboard.
//
// Nothing is rendered when the selection is copied: the clipboard gets an
// object that names the formats and draws or writes them only when a program
// asks. The picture ("image/svg+xml", "image/png") comes from the clipboard
// layout; the editor's own formats (`TQ5Engine::ClipboardFormat` and
// `TQ5Engine::ExchangeNameFormat`) carry the exchange name between running
// editors and are rendered by the hook the main window installs.
#pragma once

#include <functional>

class QByteArray;
class QString;
class TQ5Layout;

// Renders one of the editor's own formats for the clipboard layout; empty
// bytes leave the format without data.
using TClipboardExchangeHook = std::function<QByteArray(TQ5Layout* clipboard, const QString& mimeType)>;
// Installs the hook and returns the previous one.
TClipboardExchangeHook SetClipboardExchangeHook(TClipboardExchangeHook hook);

// Announces the formats for the clipboard layout, replacing whatever the
// system clipboard held. Nothing without a GUI application.
void AnnounceClipboard(TQ5Layout* clipboard);

// A layout goes away: what was announced for it renders nothing from now
// on, and a clipboard layout filled from it no longer names it as source.
void ClipboardLayoutGone(TQ5Layout* layout);
