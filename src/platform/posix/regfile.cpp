// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/regfile.h"

#include <algorithm>
#include <utility>

namespace plat::posix {

namespace {

// The header decides how hex-coded texts are read: after kHeaderUnicode they are UTF-16LE, after
// kHeaderAnsi their bytes are taken as they are. Both are compared with exact case.
constexpr std::string_view kHeaderAnsi = "REGEDIT4";
constexpr std::string_view kHeaderUnicode = "Windows Registry Editor Version 5.00";
constexpr std::string_view kRootName = "HKEY_LOCAL_MACHINE";

// Folds ASCII letters only and does not depend on the locale. Bytes of a multi-byte UTF-8
// character pass unchanged, so names that differ in the case of an accented letter count as
// different.
char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimLeft(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    return s;
}

std::string_view TrimRight(std::string_view s) {
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = FoldCase(c);
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Writes one code point in one to four bytes; 0x20AC, for example, takes the third branch and
// becomes E2 82 AC. Surrogates are not checked here: Utf16LeToUtf8 joins or replaces them before
// it calls.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Both members are views into the text given to SplitLines, which must outlive them. The ending is
// kept because a quoted text that runs over several lines contains it.
struct Line {
    std::string_view text;    // without its line end
    std::string_view ending;  // "\r\n", "\n" or empty at the end of the file
};

// The text "a\r\nb" gives "a" with the ending "\r\n" and "b" with an empty one. A newline at the
// very end adds no empty last line, and empty text gives no lines at all.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::size_t textEnd = end == std::string_view::npos ? text.size() : end;
        if (textEnd > 0 && text[textEnd - 1] == '\r') {
            --textEnd;
        }
        lines.push_back({text.substr(0, textEnd), text.substr(textEnd, next - textEnd)});
        text.remove_prefix(next);
    }
    return lines;
}

// The result has at least one part, even for an empty path, so callers may use front() unchecked.
// Empty parts are kept: a path "A\" gives "A" and "", which lets callers reject a doubled or
// trailing backslash.
std::vector<std::string_view> SplitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t sep = path.find('\\');
        parts.push_back(path.substr(0, sep));
        if (sep == std::string_view::npos) {
            return parts;
        }
        path.remove_prefix(sep + 1);
    }
}

// Reads the lines in one pass and applies each key or value to the tree at once, so after an error
// the tree holds what came before it. KeyLine chooses current_, and the value lines after it go
// there. index_ is the common cursor: QuotedText and HexList move it when data runs over several
// lines and leave it on the last line taken, from which the loop in ParseAll steps on.
class Parser {
  public:
    Parser(std::string_view text, RegTree& tree) : lines_(SplitLines(text)), tree_(tree) {}

    bool Run(std::string& error) {
        bool ok = ParseAll();
        if (!ok) {
            // index_ counts from 0 and the message from 1. For data over several lines it names
            // the line where reading stopped, not the one where the value began.
            error = "line " + std::to_string(index_ + 1) + ": " + message_;
        }
        return ok;
    }

  private:
    bool Fail(std::string message) {
        message_ = std::move(message);
        return false;
    }

    bool ParseAll() {
        // The header must be the first line that is not empty.
        while (index_ < lines_.size() && TrimRight(lines_[index_].text).empty()) {
            ++index_;
        }
        if (index_ == lines_.size()) {
            index_ = 0;
            return Fail("empty file, no header");
        }
        std::string_view header = TrimRight(lines_[index_].text);
        if (header == kHeaderUnicode) {
            unicode_ = true;
        } else if (header != kHeaderAnsi) {
            return Fail("not a registry file (the header line is missing)");
        }
        for (++index_; index_ < lines_.size(); ++index_) {
            std::string_view line = TrimLeft(lines_[index_].text);
            if (line.empty() || line.front() == ';') {
                continue;
            }
            bool ok = false;
            if (line.front() == '[') {
                ok = KeyLine(line);
            } else if (line.front() == '"' || line.front() == '@') {
                ok = ValueLine(line);
            } else {
                ok = Fail("neither a key nor a value");
            }
            if (!ok) {
                return false;
            }
        }
        return true;
    }

    // Only blanks and a comment may follow.
    bool Trailer(std::string_view rest) {
        rest = TrimLeft(rest);
        if (!rest.empty() && rest.front() != ';') {
            return Fail("unexpected text after the data: " + std::string(rest));
        }
        return true;
    }

    // Clearing current_ first makes the values after a deleted key or a key of another root go
    // nowhere. It also drops a pointer that adding or removing keys below could leave dangling;
    // value lines do not change the key structure, so current_ holds until the next key line.
    bool KeyLine(std::string_view line) {
        current_ = nullptr;
        // The last bracket is taken, so a key name may itself contain ']'.
        std::size_t close = line.rfind(']');
        if (close == std::string_view::npos) {
            return Fail("key line without ']'");
        }
        if (!Trailer(line.substr(close + 1))) {
            return false;
        }
        std::string_view path = line.substr(1, close - 1);
        bool remove = !path.empty() && path.front() == '-';
        if (remove) {
            path.remove_prefix(1);
        }
        std::vector<std::string_view> parts = SplitPath(path);
        if (!EqualNoCase(parts.front(), kRootName)) {
            return true;  // another root: its values are read and dropped
        }
        // What remains is relative to tree_.root. For the root name alone nothing remains, and
        // current_ becomes the root itself.
        parts.erase(parts.begin());
        if (std::any_of(parts.begin(), parts.end(), [](std::string_view p) { return p.empty(); })) {
            return Fail("empty key name in " + std::string(path));
        }
        if (remove) {
            // The root itself cannot be deleted; its values are dropped as for other roots.
            if (!parts.empty()) {
                RegKeyNode* parent = &tree_.root;
                // Stops one part short: for A\B\C it walks to B, from which C is removed.
                // FindSubkey adds nothing, so deleting a key below a missing parent changes
                // nothing.
                for (std::size_t i = 0; parent && i + 1 < parts.size(); ++i) {
                    parent = parent->FindSubkey(parts[i]);
                }
                if (parent) {
                    parent->RemoveSubkey(parts.back());
                }
            }
            return true;
        }
        RegKeyNode* node = &tree_.root;
        for (std::string_view part : parts) {
            node = &node->SubkeyOrAdd(part);
        }
        current_ = node;
        return true;
    }

    // `rest` begins just after an opening quote. Backslash escapes only a backslash or a quote;
    // any other backslash stands for itself. With `acrossLines`, a text that the line does not
    // close goes on with the line end and the next line.
    bool QuotedText(std::string_view& rest, std::string& out, bool acrossLines) {
        // On success `rest` stands just behind the closing quote, ready for Trailer or the '='.
        // The quote is tested before the escape, and an escaped quote is taken together with its
        // backslash, so it does not end the text. In the file, a\\b gives a\b, while a\nb keeps
        // both the backslash and the n.
        for (;;) {
            while (!rest.empty()) {
                char c = rest.front();
                rest.remove_prefix(1);
                if (c == '"') {
                    return true;
                }
                if (c == '\\' && !rest.empty() && (rest.front() == '\\' || rest.front() == '"')) {
                    c = rest.front();
                    rest.remove_prefix(1);
                }
                out += c;
            }
            if (!acrossLines || index_ + 1 >= lines_.size()) {
                return Fail("text without its closing quote");
            }
            out += lines_[index_].ending;
            ++index_;
            // Taken untrimmed: inside a quoted text, leading blanks and a ';' belong to the value.
            rest = lines_[index_].text;
        }
    }

    // Bytes as two-digit hex numbers separated by commas; a backslash at the end of a line
    // continues the list on the next line (comment lines in between are passed over).
    bool HexList(std::string_view rest, std::vector<std::uint8_t>& out) {
        // Each round takes one byte, the end of the list or a continuation. A single digit is a
        // byte too ("5" gives 0x05), and a comma may end the list. In "123" the byte 0x12 is
        // followed by a '3' where a comma, a backslash or a comment must stand, so the list is
        // refused.
        for (;;) {
            rest = TrimLeft(rest);
            if (rest.empty() || rest.front() == ';') {
                return true;
            }
            if (rest.front() == '\\') {
                if (!TrimLeft(rest.substr(1)).empty()) {
                    return Fail("text after a line continuation");
                }
                do {
                    if (++index_ >= lines_.size()) {
                        // Steps back to the last line, so that the error does not name a line past
                        // the end of the file.
                        --index_;
                        return Fail("line continuation at the end of the file");
                    }
                    rest = TrimLeft(lines_[index_].text);
                } while (!rest.empty() && rest.front() == ';');
                continue;
            }
            int high = HexDigit(rest.front());
            if (high < 0) {
                return Fail("bad hex byte: " + std::string(rest));
            }
            rest.remove_prefix(1);
            int value = high;
            if (!rest.empty() && HexDigit(rest.front()) >= 0) {
                value = value * 16 + HexDigit(rest.front());
                rest.remove_prefix(1);
            }
            out.push_back(static_cast<std::uint8_t>(value));
            rest = TrimLeft(rest);
            if (!rest.empty() && rest.front() == ',') {
                rest.remove_prefix(1);
            } else if (!rest.empty() && rest.front() != '\\' && rest.front() != ';') {
                return Fail("bad hex list: " + std::string(rest));
            }
        }
    }

    // Parses "hex:" or "hex(n):"; `rest` begins with "hex".
    bool HexValue(std::string_view rest, RegValue& value) {
        rest.remove_prefix(3);
        value.type = kRegBinary;
        if (!rest.empty() && rest.front() == '(') {
            std::size_t close = rest.find(')');
            // The parenthesis opens at position 0, so a close at 2 to 9 means one to eight hex
            // digits, which fit the 32-bit type. "hex(b):" gives type 11.
            if (close == std::string_view::npos || close < 2 || close > 9) {
                return Fail("bad value type in hex(...)");
            }
            std::uint32_t type = 0;
            for (char c : rest.substr(1, close - 1)) {
                int digit = HexDigit(c);
                if (digit < 0) {
                    return Fail("bad value type in hex(...)");
                }
                type = type * 16 + static_cast<std::uint32_t>(digit);
            }
            value.type = type;
            rest.remove_prefix(close + 1);
        }
        if (rest.empty() || rest.front() != ':') {
            return Fail("':' expected after hex");
        }
        if (!HexList(rest.substr(1), value.data)) {
            return false;
        }
        // The Unicode format stores texts as UTF-16LE; the narrow interface returns them
        // converted, terminators included.
        bool textType =
            value.type == kRegText || value.type == kRegExpandText || value.type == kRegTextList;
        // An odd number of bytes cannot be whole UTF-16 units and stays as it is. Otherwise
        // 41,00,00,00 becomes the two bytes 41 00, a letter and its terminator.
        if (unicode_ && textType && value.data.size() % 2 == 0) {
            std::string narrow = Utf16LeToUtf8(value.data);
            value.data.assign(narrow.begin(), narrow.end());
        }
        return true;
    }

    // The line must begin with '"' or '@'; for '@' the value name stays empty. Data is parsed in
    // full even while current_ is null, so a malformed value under another root still fails the
    // file.
    bool ValueLine(std::string_view line) {
        RegValue value;
        std::string_view rest = line;
        if (rest.front() == '@') {
            rest.remove_prefix(1);
        } else {
            rest.remove_prefix(1);
            if (!QuotedText(rest, value.name, false)) {
                return false;
            }
        }
        rest = TrimLeft(rest);
        if (rest.empty() || rest.front() != '=') {
            return Fail("'=' expected after the value name");
        }
        rest = TrimLeft(rest.substr(1));
        if (!rest.empty() && rest.front() == '-') {
            if (!Trailer(rest.substr(1))) {
                return false;
            }
            if (current_) {
                current_->RemoveValue(value.name);
            }
            return true;
        }
        if (!rest.empty() && rest.front() == '"') {
            rest.remove_prefix(1);
            std::string text;
            if (!QuotedText(rest, text, true) || !Trailer(rest)) {
                return false;
            }
            value.type = kRegText;
            value.data.assign(text.begin(), text.end());
            // The quoted form has no terminator in the file; it is added so that the data ends
            // like a text given in hex with its terminator.
            value.data.push_back(0);
        } else if (StartsWithNoCase(rest, "dword:")) {
            rest.remove_prefix(6);
            std::uint32_t number = 0;
            std::size_t digits = 0;
            while (digits < rest.size() && HexDigit(rest[digits]) >= 0) {
                number = number * 16 + static_cast<std::uint32_t>(HexDigit(rest[digits]));
                ++digits;
            }
            // Checked after all digits are read: with more than eight, `number` has wrapped round,
            // but it is discarded here.
            if (digits == 0 || digits > 8) {
                return Fail("dword needs 1 to 8 hex digits");
            }
            if (!Trailer(rest.substr(digits))) {
                return false;
            }
            value.type = kRegNumber;
            // Stored lowest byte first, whatever the machine's byte order: dword:0000012c is 300
            // and becomes 2C 01 00 00.
            for (int shift = 0; shift < 32; shift += 8) {
                value.data.push_back(static_cast<std::uint8_t>(number >> shift));
            }
        } else if (StartsWithNoCase(rest, "hex")) {
            if (!HexValue(rest, value)) {
                return false;
            }
        } else {
            return Fail("unknown kind of value data: " + std::string(rest));
        }
        if (current_) {
            current_->SetValue(std::move(value));
        }
        return true;
    }

    // Views into the caller's text, which must live as long as the parser.
    std::vector<Line> lines_;
    std::size_t index_ = 0;
    RegTree& tree_;
    RegKeyNode* current_ = nullptr;  // nullptr: values go nowhere (another root, or none yet)
    bool unicode_ = false;
    std::string message_;
};

// The file's bytes as text: UTF-16LE (with a byte-order mark, as regedit writes it) becomes
// UTF-8, a UTF-8 byte-order mark is dropped, anything else is taken as it is.
bool DecodeFile(std::span<const std::uint8_t> bytes, std::string& text, std::string& error) {
    bool utf16 = false;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        utf16 = true;
        bytes = bytes.subspan(2);
    } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        error = "UTF-16 big-endian files are not supported";
        // An error from this function carries no line number, since the text has not been split
        // into lines yet.
        return false;
    } else if (bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0) {
        // A first byte that is not zero followed by a zero byte is an ASCII character in UTF-16LE,
        // as both header lines begin with one.
        utf16 = true;  // UTF-16LE that lost its byte-order mark
    } else if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes = bytes.subspan(3);
    }
    if (!utf16) {
        text.assign(bytes.begin(), bytes.end());
        return true;
    }
    if (bytes.size() % 2 != 0) {
        error = "UTF-16 file of odd length";
        return false;
    }
    text = Utf16LeToUtf8(bytes);
    return true;
}

}  // namespace

// The sizes are compared first because std::equal is given no end for `b` and would read past a
// shorter one.
bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return FoldCase(x) == FoldCase(y);
           });
}

// A surrogate pair becomes one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600. A half without its partner becomes '?'. Zero units are converted like others, so
// terminators survive, and an odd last byte is ignored.
std::string Utf16LeToUtf8(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t count = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            // The low half was used up together with the high one.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += '?';
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

namespace {

std::string FoldedName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = FoldCase(c);
    return folded;
}

}  // namespace

const RegKeyNode* RegKeyNode::FindSubkey(std::string_view subkeyName) const {
    // The index is used only while it has as many entries as there are subkeys. If the counts
    // differ, for example because two names differ only in case and share one entry, the scan
    // below finds the first match instead.
    if (subkeyIndex.size() == subkeys.size()) {
        const auto found = subkeyIndex.find(FoldedName(subkeyName));
        if (found == subkeyIndex.end()) {
            return nullptr;
        }
        const RegKeyNode& key = subkeys[found->second];
        // The name is compared again, so that an entry whose position no longer fits its key is
        // not returned.
        return EqualNoCase(key.name, subkeyName) ? &key : nullptr;
    }
    auto it = std::find_if(subkeys.begin(), subkeys.end(),
                           [&](const RegKeyNode& k) { return EqualNoCase(k.name, subkeyName); });
    return it == subkeys.end() ? nullptr : &*it;
}

RegKeyNode* RegKeyNode::FindSubkey(std::string_view subkeyName) {
    // This object is not const, so the const that as_const put on the result may be taken off
    // again; one search serves both overloads.
    return const_cast<RegKeyNode*>(std::as_const(*this).FindSubkey(subkeyName));
}

// An existing key keeps its first spelling: "SOFTWARE" after "Software" returns the same node. The
// reference can become invalid when another subkey is added to or removed from this node.
RegKeyNode& RegKeyNode::SubkeyOrAdd(std::string_view subkeyName) {
    if (RegKeyNode* found = FindSubkey(subkeyName)) {
        return *found;
    }
    // Taken before push_back, which makes the counts differ. An index that was already out of step
    // gets no entry, so lookups go on scanning.
    const bool indexed = subkeyIndex.size() == subkeys.size();
    RegKeyNode added;
    added.name = std::string(subkeyName);
    subkeys.push_back(std::move(added));
    if (indexed) {
        subkeyIndex.emplace(FoldedName(subkeyName), subkeys.size() - 1);
    }
    return subkeys.back();
}

// The node holds its own subkeys and values, so the whole branch below it goes too. False means
// there was no such key.
bool RegKeyNode::RemoveSubkey(std::string_view subkeyName) {
    auto it = std::find_if(subkeys.begin(), subkeys.end(),
                           [&](const RegKeyNode& k) { return EqualNoCase(k.name, subkeyName); });
    if (it == subkeys.end()) {
        return false;
    }
    subkeys.erase(it);
    // The later subkeys have moved up by one: the index is built anew.
    subkeyIndex.clear();
    for (std::size_t i = 0; i < subkeys.size(); ++i) {
        subkeyIndex.emplace(FoldedName(subkeys[i].name), i);
    }
    return true;
}

const RegValue* RegKeyNode::FindValue(std::string_view valueName) const {
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const RegValue& v) { return EqualNoCase(v.name, valueName); });
    return it == values.end() ? nullptr : &*it;
}

// A value of the same name is replaced as a whole, including type and spelling, and keeps its
// place. When a file sets a value twice, the later line therefore wins.
void RegKeyNode::SetValue(RegValue value) {
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const RegValue& v) { return EqualNoCase(v.name, value.name); });
    if (it == values.end()) {
        values.push_back(std::move(value));
    } else {
        *it = std::move(value);
    }
}

void RegKeyNode::RemoveValue(std::string_view valueName) {
    std::erase_if(values, [&](const RegValue& v) { return EqualNoCase(v.name, valueName); });
}

// The path is relative to the root and does not include the root name. The empty path must be
// handled first: SplitPath would turn it into one empty part, which the loop rejects.
const RegKeyNode* RegTree::Find(std::string_view path) const {
    const RegKeyNode* node = &root;
    if (path.empty()) {
        return node;
    }
    for (std::string_view part : SplitPath(path)) {
        if (part.empty()) {
            return nullptr;
        }
        node = node->FindSubkey(part);
        if (!node) {
            return nullptr;
        }
    }
    return node;
}

bool ParseRegFile(std::span<const std::uint8_t> bytes, RegTree& tree, std::string& error) {
    // Whatever the tree held is gone, even if the file then fails to decode or parse.
    tree = RegTree{};
    std::string text;
    if (!DecodeFile(bytes, text, error)) {
        return false;
    }
    // The parser keeps views into `text`, which lives until this call returns; the tree has its
    // own copies of names and data. `error` is written only on failure.
    return Parser(text, tree).Run(error);
}

}  // namespace plat::posix
