// The editor's side of one interpreter run: a thread reads and decodes the
// interpreter's messages; every step that reads or changes the layout runs
// on the main thread, in message order, through blocking queued calls (the
// main thread meanwhile serves the modal wait dialog). The thread is never
// killed: a stop flag makes the queued steps return at once, and the run's
// owner shuts the socket down to end a read that waits on a silent peer.
#pragma once

#include "core/geometry/AutoRouteSettings.h"
#include "core/objects/VorMatrix.h"
#include "core/objects/VorObject.h"
#include "core/scripting/ScriptMessageDecoder.h"
#include "core/scripting/ScriptRun.h"
#include "core/scripting/protocol/ScriptPipeProtocol.h"
#include "foundation/JoinedThread.h"
#include "foundation/LogFont.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class TQ5Symbol;
class TStored;
class TVorObject;

// Reads "#n" or "#n/d" (the characters before the first digit are
// skipped; whole digit runs): false with the number and datatype (0 when
// none follows); true, with both left as they were, when no digit is found
// or a value is above 65535.
bool LayerIndexAndDatatypeFromString(const char* text, int32_t& number, int32_t& datatype);

// Carries a batch to the main thread and waits there until it is applied.
// It is made on the main thread with its connection, so the reading thread
// only signals.
class TReceiveHandOver : public QObject {
    Q_OBJECT
signals:
    void Apply();
};

class TReceiveThread {
public:
    // Messages are taken in batches of at most this many before the main
    // thread acts on them (a query, an error line or a pause of the peer
    // hands the batch over at once).
    static constexpr size_t kBatchMessages = 4096;
    // The room the run's message keeps from the start.
    static constexpr size_t kMessageRoom = 160;

    // The thread does not run before Start. `fd` stays owned by the caller.
    TReceiveThread(TQ5Symbol* symbol, int fd, int32_t layerId, int32_t textHeight, const LOGFONTW* font,
                   const TVorMatrix* creationMatrix);
    ~TReceiveThread();
    TReceiveThread(const TReceiveThread&) = delete;
    TReceiveThread& operator=(const TReceiveThread&) = delete;

    // Starts reading; `onTerminate` runs on the thread once it has ended
    // (after Finished turned true), unless it was dropped before. False
    // when the system could not start the thread.
    [[nodiscard]] bool Start(std::function<void()> onTerminate);
    // From the main thread: the loop ends after the current message and
    // steps still queued do nothing.
    void Terminate();
    bool Terminated() const { return stop_.load(); }
    void DropOnTerminate();
    bool Finished() const { return finished_.load(); }
    // After Join: the run ended because memory ran short, on either side.
    bool ShortOfMemory() const { return short_.load(); }
    void Join();

    // floor(v / g + 0.5) * g for a value in nanometres; a grid of 0 or less
    // leaves the value as it is.
    static double Snap(double v, double grid);

    // ---- results, read by the run's owner after Join
    std::atomic<int64_t> ObjectCount{0};
    int64_t MemberCount = 0;
    bool ErrorFlag = false;
    bool LayerAsked = false;
    int32_t ErrorLine = -1;
    std::string Message;   // UTF-8
    int64_t SkippedPolygons = 0;
    int64_t SkippedWires = 0;
    // Objects whose values their records cannot hold, left out; the first
    // kNamedLeftOut are named in the run's output as they come.
    int64_t LeftOutObjects = 0;
    static constexpr int64_t kNamedLeftOut = ScriptRun::kNamedLeftOut;

    // ---- state of the run, used on the main thread only
    TQ5Symbol* Symbol = nullptr;
    TQ5Symbol* OuterSymbol = nullptr;
    std::optional<TVorMatrix> Transform;
    int32_t LayerId = 0;
    int32_t TextHeight = 0;
    LOGFONTW Font;
    AutoRouteSettings Route;
    TVorMatrix CreationMatrix;
    double PolygonGrid = 1.0;
    int64_t ObjectLimit = 0;

private:
    void Execute();
    // Hands the batch to the main thread; false when the run is over.
    bool Flush(std::vector<ScriptPipeProtocol::TDecodedMessage>& batch,
               std::vector<ScriptPipeProtocol::ScriptPolygon>& reply);
    // Main thread: the batch handed over by Flush.
    void ApplyBatch();
    // The run's end in memory's words, unless an error ended it first.
    void EndShort();
    // Main thread: one message; false when the run ends after it.
    bool Apply(const ScriptPipeProtocol::TDecodedMessage& m, std::vector<ScriptPipeProtocol::ScriptPolygon>& reply);
    bool Added(TVorObject* record);
    // Names in the run's output an object left out, and counts it.
    void LeftOut(const ScriptPipeProtocol::TDecodedMessage& m, ScriptRun::TLeftOut cause);
    // The same for an object the symbol refused to store, with the words
    // of its cause; a symbol without room for it ends the run short.
    void LeftOut(const ScriptPipeProtocol::TDecodedMessage& m, const TStored& answer);
    TVorMatrix Placement() const;
    void PrintLine(const std::string& text);
    void SelectLayer(const std::string& text);
    void StartDefinition(const std::string& name);
    void EndDefinition();
    void PlaceArray(const ScriptPipeProtocol::TDecodedMessage& m, const TVorMatrix& M);
    void Query(const ScriptPipeProtocol::TDecodedMessage& m, const TVorMatrix& M,
               std::vector<ScriptPipeProtocol::ScriptPolygon>& reply);
    TQ5Symbol* RunningSymbol() const { return OuterSymbol ? OuterSymbol : Symbol; }

    int fd_;
    bool queried_ = false;   // the batch ended with a query to answer
    TQ5Symbol* lastNamed_ = nullptr;
    int ringNodes_ = 0;
    std::vector<int32_t> routeLayers_;
    std::unique_ptr<TReceiveHandOver> receiver_;
    // The batch Flush hands over, and whether the run goes on after it.
    // `handedOver_` is set before the batch goes and cleared after it was
    // applied: the wait inside the blocking call is Qt's own, out of the
    // thread checker's sight.
    std::vector<ScriptPipeProtocol::TDecodedMessage>* batch_ = nullptr;
    std::vector<ScriptPipeProtocol::ScriptPolygon>* reply_ = nullptr;
    bool batchRunning_ = true;
    std::atomic<bool> handedOver_{false};
    // A shortage on either side ended the run; the thread words it.
    std::atomic<bool> short_{false};
    TJoinedThread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::mutex terminateMutex_;
    std::function<void()> onTerminate_;
};
