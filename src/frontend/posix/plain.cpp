// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/plain.h"

#include <iconv.h>

#include <sstream>
#include <vector>

#include "frontend/operator_script.h"
#include "frontend/status_lines.h"
#include "platform/display_text.h"
#include "platform/system.h"

namespace plat::posix {
namespace {

// Turns what the dialogs show into lines of text on one output stream. The window events each
// build a line and hand it to Line, which converts it to UTF-8, replaces control characters,
// writes it and flushes. Conversion starts by asking whether the bytes already form UTF-8 and goes
// through iconv only when they don't. Progress events share a map that remembers the last step
// printed for each bar, so a bar that moves within one step prints nothing. Message box texts are
// converted with the box's own language before Line sees them.
bool IsUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

// The tool's texts are in the ANSI code page of the box's language (the Chinese error caption is
// Big5); the terminal speaks UTF-8.
std::string ForTerminal(const std::string& text, std::uint16_t languageId) {
    // Plain ASCII and text converted earlier both leave here unchanged. That lets MessageBoxOpened
    // convert with the box's language and still pass the result through Line, which calls this
    // again with the system's language.
    if (IsUtf8(text))
        return text;
    // Every Chinese system gets the tool's one Chinese text block, which is Big5.
    const unsigned primary = languageId & 0x3FFu;
    const char* from = primary == 0x04 ? "BIG5" : "CP1252";
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return text;
    std::string in = text;
    // Four output bytes for each input byte is more than either source code page needs, so the
    // single iconv call can't run out of room.
    std::string out(in.size() * 4 + 4, '\0');
    char* inp = in.data();
    char* outp = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // A byte sequence that the code page does not define fails the whole conversion, and the text
    // is then used as it came.
    if (r == static_cast<std::size_t>(-1))
        return text;
    // outLeft counts the unused tail, so this cuts off the zero bytes that filled the buffer.
    out.resize(out.size() - outLeft);
    return out;
}

const char* IconName(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Error:
            return "error";
        case BoxIcon::Information:
            return "information";
        case BoxIcon::Question:
            return "question";
        case BoxIcon::Warning:
            return "warning";
        case BoxIcon::None:
            break;
    }
    return "no";
}

}  // namespace

// Every line reaches the terminal here: in UTF-8, with its control characters replaced, so that
// nothing the device or a file says can act on the terminal.
void PlainFrontEnd::Line(const std::string& text) {
    const std::string shown =
        WithoutControls(ForTerminal(text, SystemDefaultLanguage()), TextEncoding::Utf8);
    std::fputs(shown.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

void PlainFrontEnd::DialogOpened(Window dialog) {
    Line("dialog: " + dialog->text);
}

void PlainFrontEnd::DialogClosed(Window dialog) {
    Line("dialog closed: " + dialog->text);
}

void PlainFrontEnd::TextChanged(Window window, const std::string& before) {
    // A dialog's text is its caption, so a change is announced as a whole and not compared line by
    // line.
    if (window->kind == WindowObject::Kind::Dialog) {
        Line("dialog: " + window->text);
        return;
    }
    // Single-line fields are skipped along with passwords; what remains is the multiline status
    // boxes.
    if (!window->IsMultilineEdit() || window->IsPassword())
        return;
    for (const std::string& line : NewStatusLines(before, window->text)) Line("status: " + line);
}

void PlainFrontEnd::ProgressChanged(Window bar) {
    const int range = bar->progressHigh - bar->progressLow;
    // A range of 200 gives a step of 20: position 50 is in bucket 2, and the next line comes at
    // 60. A range below 10 uses a step of 1, which also keeps the division below from dividing by
    // zero.
    const int tenth = range >= 10 ? range / 10 : 1;
    const int bucket = (bar->progressPos - bar->progressLow) / tenth;
    auto it = lastProgress_.find(bar);
    // A bar not yet in the map prints at once, whatever its position.
    if (it != lastProgress_.end() && it->second == bucket)
        return;
    lastProgress_[bar] = bucket;
    std::ostringstream s;
    s << "progress: " << bar->progressPos << "/" << bar->progressHigh;
    if (progressNote_) {
        if (const std::string note = progressNote_(); !note.empty())
            s << " (" << note << ")";
    }
    Line(s.str());
}

void PlainFrontEnd::MessageBoxOpened(const MessageBoxInfo& box) {
    std::string buttons;
    for (int id : BoxButtonIds(box.style.buttons)) {
        if (!buttons.empty())
            buttons += " ";
        buttons += std::string("[") + BoxButtonName(id) + "]";
    }
    Line("message box \"" + ForTerminal(box.caption, box.languageId) + "\" (" +
         IconName(box.style.icon) + " icon) " + buttons);
    // The body is converted before it is split, because the second byte of a Big5 character can
    // have an ASCII value.
    for (const std::string& line : SplitStatusLines(ForTerminal(box.text, box.languageId)))
        Line("  " + line);
}

void PlainFrontEnd::MessageBoxClosed(const MessageBoxInfo& box) {
    Line(std::string("answered: ") + BoxButtonName(box.answer));
}

}  // namespace plat::posix
