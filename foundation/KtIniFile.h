// Ini-style settings files with the private-profile semantics the settings
// of the system were designed for.
//
// - Section and key names match without regard to ASCII case; blanks and
//   tabs around names and values are not part of them.
// - A missing key and a key with an empty value are different things.
// - A value is the rest of the line, taken as it is: "2,5" is one value,
//   nothing is unquoted, unescaped or split into a list.
// - Lines starting with ';' or '#' are comments. The first of repeated
//   sections or keys is the one that counts.
// - Writing keeps every other section, key, comment and blank line as it was
//   (and the file's line ends and byte-order mark); the file is written to a
//   temporary file in the same folder and renamed over the old one only when
//   everything was written, so a failed write leaves the old file intact.
//
// Pure C++ (no Qt): the stand-alone tools link it as the static library KtIni.
// Texts are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

// An ini file held in memory, line by line.
class TKtIniFile {
public:
    TKtIniFile() = default;

    // Reads the file. False when it cannot be read (a missing file included);
    // the object is then empty. `MissingFile` tells the two apart.
    bool Load(const std::string& path);
    bool MissingFile() const { return missing_; }
    // Takes the contents from a text instead of a file.
    void Parse(const std::string& text);

    // Writes the whole file through a temporary file in the same folder.
    // False when anything failed; the old file is then untouched.
    bool Save(const std::string& path) const;
    // The file's contents as Save writes them.
    std::string Text() const;

    // The value of a key; no value when the section or the key is missing.
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    bool Has(const std::string& section, const std::string& key) const;
    bool HasSection(const std::string& section) const;

    // Sets a key, adding the key (behind the section's last entry) or the
    // section (at the end) when needed. False, with nothing changed, for a
    // name or value that the file cannot hold: a line break anywhere, an
    // empty key, '=' in the key or a key starting with '[', ';' or '#', ']'
    // in the section name.
    bool Set(const std::string& section, const std::string& key, const std::string& value);
    // Remove a key, or a section with all its lines. False when not there.
    bool Remove(const std::string& section, const std::string& key);
    bool RemoveSection(const std::string& section);

    // Names as written in the file, in file order, each once.
    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(const std::string& section) const;

private:
    struct Range {
        std::size_t header;   // index of the section's header line
        std::size_t end;      // one past its last line
    };
    std::optional<Range> FindSection(const std::string& section) const;
    std::optional<std::size_t> FindKey(const Range& r, const std::string& key) const;

    std::vector<std::string> lines_;
    std::string eol_ = "\n";
    bool bom_ = false;
    bool missing_ = false;
};

// Single-value access in the manner of the platform's private-profile calls.
// Each call reads the whole file; a write rewrites it through a temporary
// file. Reading a missing file, section or key gives no value.
std::optional<std::string> ReadProfileString(const std::string& file, const std::string& section,
                                             const std::string& key);
// Sets one key; a missing file is created (its folder must exist). False
// when the file exists but cannot be read (it is then left alone), when the
// value cannot be stored (see TKtIniFile::Set) or when writing failed.
bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value);
// Removes one key, or a whole section. True when the file holds no such key
// or section afterwards.
bool DeleteProfileKey(const std::string& file, const std::string& section, const std::string& key);
bool DeleteProfileSection(const std::string& file, const std::string& section);

// The leading whole number of a key's value (blanks, sign, digits; no digits
// give 0); `def` when the key is missing or its value empty.
long long ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                         long long def);
