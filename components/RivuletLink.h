// The client side of the link to the partner firm's flow design program
// `Rivulet`: where the program is found, how it is started, and the
// conversation that hands it one cross section.
//
// The program serves a local socket named "8910_rivulet" (service and topic
// of its conversation). Every transaction is one frame: the number of data
// bytes as a 32-bit little-endian integer, a type byte ('P' for a poke, 'E'
// for an execute), then the data. A poke's data is the item name, a zero
// byte, and the value; an execute's data is the command. The server answers
// each frame with one byte.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QLocalSocket;

// Where the link looks for the program and how long it waits for it.
struct TRivuletPlaces {
    // Folder of the running editor program; empty: the application's own.
    std::string editorFolder;
    std::string serverName = "8910_rivulet";
    // After a start the connection is tried every interval until the
    // time-out has passed.
    int connectTimeoutMs = 30000;
    int connectIntervalMs = 100;
    // Each transaction waits this long for its answer.
    int transactionTimeoutMs = 1000;
};

// The program files tried in order: the optical design program first, then
// the flow design program, each under "Design" and then "Design64" beside
// the editor's folder.
std::vector<std::string> RivuletCandidates(const std::string& editorFolder);
// The first candidate that is a file, or empty.
std::string FindRivuletCandidate(const std::string& editorFolder);

// The machine-wide settings of the program (organisation "Corvane Software",
// application "Rivulet"): whether they exist, and their "executable" value.
bool RivuletKeyOpens();
std::string RivuletKeyExecutable();

// Whether the copy menu offers "To Rivulet": a candidate file, or else the
// settings with a non-empty "executable" value.
bool RivuletCanBeFound(const std::string& editorFolder);

// Starts a program with the single argument "-appserver", without a shell,
// detached from the editor. On failure `error` gets the system's text.
bool StartRivulet(const std::string& program, std::string* error);

// The link object: at most one per process, in `PartnerDdeLink`.
class DDE_Data {
public:
    explicit DDE_Data(TRivuletPlaces places = {});
    ~DDE_Data();
    DDE_Data(const DDE_Data&) = delete;
    DDE_Data& operator=(const DDE_Data&) = delete;

    // Opens the conversation when none is open: one attempt that waits at
    // most `timeoutMs`. True when a conversation is open afterwards.
    bool DDEConnectToServer(int timeoutMs = 1000);
    // Closes an open conversation.
    void DDEDisconnectFromServer();
    // After a start: tries to connect every interval until the places'
    // time-out has passed.
    bool ConnectAfterStart();

    bool ConversationOpen() const { return open_; }
    // The program was found when the object was made.
    bool Available() const { return available_; }
    const TRivuletPlaces& Places() const { return places_; }

    // One poke and one execute over the open conversation. True when the
    // server answered within the transaction time-out.
    bool Poke(const std::string& item, const std::string& value);
    bool Execute(const std::string& command);

private:
    bool Transaction(char type, const std::string& data);
    // The server ended the conversation.
    void DDECallback();

    TRivuletPlaces places_;
    bool available_ = false;
    bool open_ = false;
    std::unique_ptr<QLocalSocket> conversation_;
};

extern DDE_Data* PartnerDdeLink;

// Ends the link: closes its conversation, frees the object and empties
// `PartnerDdeLink`.
void UninitRivuletLink();
