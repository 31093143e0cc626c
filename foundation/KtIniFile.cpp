/*
 * Keeps an ini file as its raw lines and edits those lines in place, which is why comments, blank
 * lines and unknown text survive a rewrite. Lookups scan the lines anew each time: FindSection
 * yields a range, FindKey an index within it, and reading, setting and removing work on that
 * index. The indices hold only until the next insertion or removal. The profile functions at the
 * end build a fresh object per call, load the file, and save only when something has to change.
 */
#include "foundation/KtIniFile.h"

#include "foundation/KtNumberText.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kBom[] = "\xEF\xBB\xBF";

// The result is a view into the caller's text and lives only as long as that text does.
std::string_view Trim(std::string_view s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

// Only A-Z are folded, independent of the locale; bytes of multi-byte UTF-8 characters pass
// unchanged, so "Ä" and "ä" remain different names.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b)
{
    a = Trim(a);
    b = Trim(b);
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool IsComment(std::string_view t) { return !t.empty() && (t[0] == ';' || t[0] == '#'); }

// The section name of a header line, or nothing when the line is no header.
std::optional<std::string_view> HeaderName(std::string_view line)
{
    const std::string_view t = Trim(line);
    if (t.empty() || t[0] != '[')
        return std::nullopt;
    const auto close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    // Text behind the first ']' is ignored: "[ Main ] x" gives "Main". "[]" is a header too, with
    // an empty name.
    return Trim(t.substr(1, close - 1));
}

// The key and value of an entry line; a line without '=' is a key with an
// empty value. Nothing for blank and comment lines.
bool SplitEntry(std::string_view line, std::string_view* key, std::string_view* value)
{
    const std::string_view t = Trim(line);
    if (t.empty() || IsComment(t))
        return false;
    // Only the first '=' divides the line, so "a=b=c" has the key "a" and the value "b=c". Without
    // one, substr(0, npos) takes the whole line as the key.
    const auto eq = t.find('=');
    *key = Trim(t.substr(0, eq));
    *value = eq == std::string_view::npos ? std::string_view() : Trim(t.substr(eq + 1));
    return !key->empty();
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// The name stays in the target's folder because rename cannot move a file across file systems. The
// process id separates processes, the counter separates calls and threads within one.
std::string TempName(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return dir + "." + base + ".tmp" + ktnum::FormatInteger(getpid()) + "_" +
           ktnum::FormatInteger(counter.fetch_add(1));
}

bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // write may accept fewer bytes than asked for, so the loop goes on from the first
        // unwritten byte; an interrupted call is simply repeated.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool TKtIniFile::Load(const std::string& path)
{
    lines_.clear();
    eol_ = "\n";
    bom_ = false;
    missing_ = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only ENOENT counts as missing. For a file that exists but may not be opened the flag
        // stays false, which keeps LoadForChange from treating it as new and replacing it.
        missing_ = errno == ENOENT;
        return false;
    }
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        // What was read so far is dropped: lines_ is still empty here, since a partly read file,
        // once saved, would lose its tail.
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    Parse(text);
    return true;
}

void TKtIniFile::Parse(const std::string& text)
{
    lines_.clear();
    eol_ = "\n";
    std::string_view t = text;
    bom_ = t.substr(0, 3) == kBom;
    if (bom_)
        t.remove_prefix(3);
    // The first line end decides for the whole file. Text puts eol_ behind each line, so mixed
    // line ends become uniform on saving.
    const auto firstLf = t.find('\n');
    if (firstLf != std::string_view::npos && firstLf > 0 && t[firstLf - 1] == '\r')
        eol_ = "\r\n";
    // "a\nb\n" gives two lines, not a third empty one, because nothing is left after the last line
    // feed. A last line without a line feed is kept and gains one in Text.
    while (!t.empty()) {
        const auto lf = t.find('\n');
        std::string_view line = t.substr(0, lf);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines_.emplace_back(line);
        if (lf == std::string_view::npos)
            break;
        t.remove_prefix(lf + 1);
    }
}

std::string TKtIniFile::Text() const
{
    std::string out;
    if (bom_)
        out += kBom;
    for (const auto& l : lines_) {
        out += l;
        out += eol_;
    }
    return out;
}

bool TKtIniFile::Save(const std::string& path) const
{
    // A temporary file left behind by a crashed process may hold the name.
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = TempName(path);
        // O_EXCL makes the open fail on an existing name instead of writing into that file. The
        // next attempt gets another name, as TempName advances its counter on each call.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = WriteAll(fd, Text());
    // Keep the permissions of the file being replaced.
    if (ok && ::stat(path.c_str(), &st) == 0)
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    // The data must reach the disk before the rename; otherwise a system crash could leave the new
    // name on incomplete contents.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that the descriptor is released even after an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(tmp.c_str());
    return ok;
}

std::optional<TKtIniFile::Range> TKtIniFile::FindSection(const std::string& section) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = HeaderName(lines_[i]);
        if (!name || !SameName(*name, section))
            continue;
        std::size_t end = i + 1;
        // Any header ends the section, even one with the same name. Lines before the first header
        // belong to no section and are never found.
        while (end < lines_.size() && !HeaderName(lines_[end]))
            ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> TKtIniFile::FindKey(const Range& r, const std::string& key) const
{
    for (std::size_t i = r.header + 1; i < r.end; ++i) {
        std::string_view k, v;
        if (SplitEntry(lines_[i], &k, &v) && SameName(k, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> TKtIniFile::Get(const std::string& section, const std::string& key) const
{
    const auto r = FindSection(section);
    if (!r)
        return std::nullopt;
    const auto i = FindKey(*r, key);
    if (!i)
        return std::nullopt;
    std::string_view k, v;
    // The result needs no check, since FindKey has just accepted this line. The value is copied
    // because v points into lines_.
    SplitEntry(lines_[*i], &k, &v);
    return std::string(v);
}

bool TKtIniFile::Has(const std::string& section, const std::string& key) const
{
    return Get(section, key).has_value();
}

bool TKtIniFile::HasSection(const std::string& section) const { return FindSection(section).has_value(); }

bool TKtIniFile::Set(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string_view k = Trim(key);
    // All checks come before the first change. They refuse text that HeaderName and SplitEntry
    // would read back differently, such as a key "a=b", which would return as the key "a".
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) || k.empty() ||
        k.find('=') != std::string_view::npos || k[0] == '[' || IsComment(k) ||
        section.find(']') != std::string::npos)
        return false;
    const std::string_view v = Trim(value);
    auto r = FindSection(section);
    if (!r) {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!lines_.empty() && !Trim(lines_.back()).empty())
            lines_.emplace_back();
        lines_.push_back("[" + std::string(Trim(section)) + "]");
        lines_.push_back(std::string(k) + "=" + std::string(v));
        return true;
    }
    if (const auto i = FindKey(*r, key)) {
        // Keep the key as it is spelled in the file.
        std::string_view oldKey, oldValue;
        SplitEntry(lines_[*i], &oldKey, &oldValue);
        // The new string is complete before the assignment overwrites the line that oldKey points
        // into. Blanks around '=' are lost: "Key = 1" set to 2 becomes "Key=2".
        lines_[*i] = std::string(oldKey) + "=" + std::string(v);
        return true;
    }
    // Behind the section's last non-blank line, so that blank lines that
    // separate it from the next section stay where they are.
    std::size_t at = r->end;
    // With the header at 0, "a=1" at 1 and a blank line at 2, at moves from 3 to 2 and the new key
    // lands before the blank. In a section of blank lines it stops right below the header.
    while (at > r->header + 1 && Trim(lines_[at - 1]).empty())
        --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::string(k) + "=" + std::string(v));
    return true;
}

bool TKtIniFile::Remove(const std::string& section, const std::string& key)
{
    const auto r = FindSection(section);
    if (!r)
        return false;
    const auto i = FindKey(*r, key);
    if (!i)
        return false;
    // Only the first match goes; a repeat of the key further down in the section then becomes the
    // one that counts.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*i));
    return true;
}

bool TKtIniFile::RemoveSection(const std::string& section)
{
    const auto r = FindSection(section);
    if (!r)
        return false;
    // The range runs up to the next header, so comments standing directly above that header are
    // removed as well.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(r->header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(r->end));
    return true;
}

std::vector<std::string> TKtIniFile::Sections() const
{
    std::vector<std::string> out;
    for (const auto& l : lines_) {
        const auto name = HeaderName(l);
        if (!name)
            continue;
        bool seen = false;
        // Repeats are matched without regard to ASCII case, and the first spelling is the one
        // returned.
        for (const auto& s : out)
            seen = seen || SameName(s, *name);
        if (!seen)
            out.emplace_back(*name);
    }
    return out;
}

std::vector<std::string> TKtIniFile::Keys(const std::string& section) const
{
    std::vector<std::string> out;
    const auto r = FindSection(section);
    if (!r)
        return out;
    // Only the first section of this name is listed, in line with Get, which does not look into
    // repeats either.
    for (std::size_t i = r->header + 1; i < r->end; ++i) {
        std::string_view k, v;
        if (!SplitEntry(lines_[i], &k, &v))
            continue;
        bool seen = false;
        for (const auto& s : out)
            seen = seen || SameName(s, k);
        if (!seen)
            out.emplace_back(k);
    }
    return out;
}

std::optional<std::string> ReadProfileString(const std::string& file, const std::string& section,
                                             const std::string& key)
{
    TKtIniFile ini;
    if (!ini.Load(file))
        return std::nullopt;
    return ini.Get(section, key);
}

namespace {

// Loads the file for a change; a missing file starts empty, a file that
// exists but cannot be read is not replaced.
bool LoadForChange(TKtIniFile& ini, const std::string& file)
{
    // The order matters: MissingFile reports on the Load just made.
    return ini.Load(file) || ini.MissingFile();
}

} // namespace

bool WriteProfileString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value)
{
    TKtIniFile ini;
    if (!LoadForChange(ini, file))
        return false;
    // An unchanged value leaves the file untouched. Get returns trimmed text, so the new value is
    // trimmed for the comparison. A missing key differs even from an empty value, so "key=" is
    // still written.
    if (ini.Get(section, key) == std::string(Trim(value)))
        return true;
    return ini.Set(section, key, value) && ini.Save(file);
}

bool DeleteProfileKey(const std::string& file, const std::string& section, const std::string& key)
{
    TKtIniFile ini;
    if (!ini.Load(file))
        return ini.MissingFile();
    if (!ini.Remove(section, key))
        return true;
    // Repeats in the section have to go too, or the next one would supply the key's value after
    // the deletion.
    while (ini.Remove(section, key)) {
    }
    return ini.Save(file);
}

bool DeleteProfileSection(const std::string& file, const std::string& section)
{
    TKtIniFile ini;
    if (!ini.Load(file))
        return ini.MissingFile();
    if (!ini.RemoveSection(section))
        return true;
    // Without the loop a repeated section of the same name would take the place of the deleted
    // one.
    while (ini.RemoveSection(section)) {
    }
    return ini.Save(file);
}

long long ReadProfileInt(const std::string& file, const std::string& section, const std::string& key,
                         long long def)
{
    const auto v = ReadProfileString(file, section, key);
    // An empty value gives the default, but text without leading digits gives 0.
    if (!v || v->empty())
        return def;
    return ktnum::ReadLeadingInteger(*v);
}
