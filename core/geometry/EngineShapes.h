// The answer of an operation that makes records through an engine (grow and
// shrink, the boolean front end's polygon records): the records it made,
// nothing left of the shape, the record kept as it is (a kind the
// operation does not change), or a failure with the engine's words. A
// failure is never an empty result: the records are handed out only
// together with the answer whether the engine failed.
#pragma once

#include <string>
#include <utility>

class TVorObject;

class [[nodiscard]] TShapes {
public:
    enum class TKind { Made, Nothing, Kept, Failed };

    // Records ended by a zero word (in the scratch buffer); null when
    // nothing is left.
    static TShapes Made(TVorObject* records)
    {
        return records ? TShapes(TKind::Made, records, {}) : Nothing();
    }
    // A record that had to be built: null means it could not be.
    static TShapes Built(TVorObject* record)
    {
        return record ? TShapes(TKind::Made, record, {}) : Failure(kNoRoom);
    }
    static TShapes Nothing() { return TShapes(TKind::Nothing, nullptr, {}); }
    static TShapes Kept() { return TShapes(TKind::Kept, nullptr, {}); }
    static TShapes Failure(std::string text)
    {
        return TShapes(TKind::Failed, nullptr, text.empty() ? std::string(kNoRoom) : std::move(text));
    }

    TKind Kind() const { return kind_; }
    bool Failed() const { return kind_ == TKind::Failed; }
    // The engine's words for a failure; empty otherwise.
    const std::string& ErrorText() const { return error_; }
    // The records made; null for every other answer, so a caller that
    // reads them has to have asked for the kind first.
    TVorObject* Records() const { return records_; }

    static constexpr const char* kNoRoom = "Memory allocation error.";

private:
    TShapes(TKind kind, TVorObject* records, std::string error)
        : kind_(kind), records_(records), error_(std::move(error))
    {
    }

    TKind kind_;
    TVorObject* records_;
    std::string error_;
};
