// SPDX-License-Identifier: Apache-2.0
#include "frontend/posix/tui.h"

#include <ncurses.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "frontend/operator_script.h"
#include "platform/display_text.h"

namespace plat::posix {
namespace {

constexpr int kEscape = 27;

// Dialog units to cells, rounded to the nearest. A dialog unit is a quarter of a cell across; down,
// an eighth of a cell on a small terminal, and up to a fifth where the terminal has the lines, so
// that the frames and the controls between them keep apart.
int ToCells(int units, int perCell) {
    return (units + perCell / 2) / perCell;
}

int VerticalScale(int dialogHeight) {
    for (int perCell = 5; perCell < 8; ++perCell) {
        if (ToCells(dialogHeight, perCell) + 3 <= LINES)
            return perCell;
    }
    return 8;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text) {
        if (c == '\n') {
            out.emplace_back();
        } else if (c != '\r') {
            out.back() += c;
        }
    }
    return out;
}

// Every text reaches the screen here, with its control characters replaced: ncurses would act on
// a line feed, a tab or a backspace in a text from the device.
void Put(int row, int col, const std::string& text, int width) {
    if (width <= 0 || row < 0 || row >= LINES || col >= COLS)
        return;
    const std::string shown = WithoutControls(text, TextEncoding::AnsiCodePage);
    mvaddnstr(row, std::max(col, 0), shown.c_str(),
              std::min<int>(width, static_cast<int>(shown.size())));
}

void Frame(int top, int left, int height, int width, const std::string& title) {
    if (height < 2 || width < 2)
        return;
    mvaddch(top, left, ACS_ULCORNER);
    mvhline(top, left + 1, ACS_HLINE, width - 2);
    mvaddch(top, left + width - 1, ACS_URCORNER);
    mvvline(top + 1, left, ACS_VLINE, height - 2);
    mvvline(top + 1, left + width - 1, ACS_VLINE, height - 2);
    mvaddch(top + height - 1, left, ACS_LLCORNER);
    mvhline(top + height - 1, left + 1, ACS_HLINE, width - 2);
    mvaddch(top + height - 1, left + width - 1, ACS_LRCORNER);
    if (!title.empty())
        Put(top, left + 2, " " + title + " ", width - 4);
}

// A text cut into pieces of at most `width` characters, as a status line wraps inside its box.
std::vector<std::string> WrappedLines(const std::string& text, int width) {
    std::vector<std::string> out;
    const auto w = static_cast<std::size_t>(std::max(1, width));
    for (const std::string& line : Lines(text)) {
        if (line.size() <= w) {
            out.push_back(line);
            continue;
        }
        for (std::size_t at = 0; at < line.size(); at += w) out.push_back(line.substr(at, w));
    }
    return out;
}

constexpr char kDialogKeys[] =
    " Tab/Shift-Tab: next/previous  Enter: press <[the marked button]>  Up/Down: choose  Esc ";
constexpr char kBoxKeys[] =
    " Left/Right: choose a button  Enter: press  or the button's first letter ";

void EndTerminal() {
    if (!isendwin())
        endwin();
}

}  // namespace

TuiFrontEnd::~TuiFrontEnd() {
    if (started_)
        EndTerminal();
}

bool TuiFrontEnd::Start(std::string& error) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "the terminal front end needs a terminal (use --ui=plain)";
        return false;
    }
    if (initscr() == nullptr) {
        error = "cannot start the terminal";
        return false;
    }
    started_ = true;
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    curs_set(0);
    // Interrupting signals reach the launcher through the event loop, which ends the program
    // through Stop().
    std::atexit(EndTerminal);
    return true;
}

void TuiFrontEnd::Stop() {
    if (started_)
        EndTerminal();
    started_ = false;
}

void TuiFrontEnd::BoxOpened(MessageBoxInfo& box) {
    // A scripted answer takes the box; any other waits for the keyboard.
    if (script_ != nullptr)
        script_->BoxOpened(box);
    dirty_ = true;
    Draw();
}

int TuiFrontEnd::InputDescriptor() {
    return STDIN_FILENO;
}

std::chrono::steady_clock::time_point TuiFrontEnd::NextWake() {
    if (script_ != nullptr)
        return script_->NextWake();
    return std::chrono::steady_clock::time_point::max();
}

bool TuiFrontEnd::Idle() {
    bool acted = false;
    for (int key = getch(); key != ERR; key = getch()) acted = HandleKey(key) || acted;
    // The script beside the keyboard answers only the boxes it has an answer for.
    if (!acted && script_ != nullptr)
        acted = script_->Idle();
    if (dirty_ || acted)
        Draw();
    return acted;
}

bool TuiFrontEnd::HandleKey(int key) {
    if (key == KEY_RESIZE) {
        dirty_ = true;
        return false;
    }
    if (MessageBoxInfo* box = OpenMessageBox())
        return HandleBoxKey(*box, key);
    if (Window top = TopDialog())
        return HandleDialogKey(top, key);
    return false;
}

bool TuiFrontEnd::HandleBoxKey(MessageBoxInfo& box, int key) {
    const auto ids = BoxButtonIds(box.style.buttons);
    const int n = static_cast<int>(ids.size());
    auto answer = [&](int id) {
        box.answer = id;
        box.answered = true;
        return true;
    };
    switch (key) {
        case KEY_LEFT:
        case KEY_BTAB:
            boxButton_ = (boxButton_ + n - 1) % n;
            dirty_ = true;
            return false;
        case KEY_RIGHT:
        case '\t':
            boxButton_ = (boxButton_ + 1) % n;
            dirty_ = true;
            return false;
        case '\n':
        case '\r':
        case KEY_ENTER:
        case ' ':
            return answer(ids[static_cast<std::size_t>(boxButton_)]);
        case kEscape:
            if (std::find(ids.begin(), ids.end(), kIdCancel) != ids.end())
                return answer(kIdCancel);
            if (n == 1)
                return answer(ids.front());
            return false;
        default:
            for (int id : ids) {
                if (std::tolower(key) == std::tolower(BoxButtonName(id)[0]))
                    return answer(id);
            }
            return false;
    }
}

bool TuiFrontEnd::HandleDialogKey(Window dialog, int key) {
    // The keys do what the Windows dialog manager makes of them (the model's rules): Tab visits
    // the tab stops, Enter clicks the focused push button or else the dialog's default button,
    // Escape sends Cancel.
    Window focus = FocusedControl();
    if (focus != nullptr && focus->parent != dialog)
        focus = nullptr;
    switch (key) {
        case '\t':
            PressTab(dialog);
            dirty_ = true;
            return true;
        case KEY_BTAB:
            PressTab(dialog, true);
            dirty_ = true;
            return true;
        case kEscape:
            PressEscape(dialog);
            return true;
        case '\n':
        case '\r':
        case KEY_ENTER:
            PressEnter(dialog);
            dirty_ = true;
            return true;
        case KEY_UP:
        case KEY_DOWN:
            if (focus != nullptr && focus->controlKind == ControlKind::DropDownList) {
                const int next = std::clamp(focus->selection + (key == KEY_UP ? -1 : 1), 0,
                                            std::max(0, static_cast<int>(focus->items.size()) - 1));
                return ChooseListItem(focus, next);
            }
            PressTab(dialog, key == KEY_UP);
            dirty_ = true;
            return true;
        case KEY_BACKSPACE:
        case 127:
        case 8:
            if (focus != nullptr && focus->IsEdit() && focus->enabled &&
                (focus->style & kStyleReadOnly) == 0 && !focus->text.empty()) {
                std::string t = focus->text;
                t.pop_back();
                TypeText(focus, t);
                return true;
            }
            return false;
        default:
            if (focus != nullptr && focus->IsEdit() && focus->enabled &&
                (focus->style & kStyleReadOnly) == 0 && key >= 0x20 && key < 0x7F) {
                TypeText(focus, focus->text + static_cast<char>(key));
                return true;
            }
            return false;
    }
}

void TuiFrontEnd::Draw() {
    if (!started_)
        return;
    dirty_ = false;
    erase();
    // The size the dialogs need at the smallest scale, and one line for the keys.
    int needCols = 0, needLines = 0;
    for (Window d : OpenDialogs()) {
        needCols = std::max(needCols, ToCells(d->rect.right - d->rect.left, 4) + 2);
        needLines = std::max(needLines, ToCells(d->rect.bottom - d->rect.top, 8) + 3);
    }
    if (COLS < needCols || LINES < needLines) {
        const std::string say = "The terminal is " + std::to_string(COLS) + " x " +
                                std::to_string(LINES) + "; the dialog needs " +
                                std::to_string(needCols) + " x " + std::to_string(needLines) +
                                ". Enlarge the window.";
        for (int row = 0, at = 0; at < static_cast<int>(say.size()) && row < LINES; ++row) {
            Put(row, 0, say.substr(static_cast<std::size_t>(at)), COLS);
            at += std::max(1, COLS);
        }
        refresh();
        return;
    }
    for (Window d : OpenDialogs()) {
        const int v = VerticalScale(d->rect.bottom - d->rect.top);
        const int width = ToCells(d->rect.right - d->rect.left, 4) + 2;
        const int height = ToCells(d->rect.bottom - d->rect.top, v) + 2;
        const int top = std::max(0, (LINES - 1 - height) / 2);
        const int left = std::max(0, (COLS - width) / 2);
        for (int r = 0; r < height; ++r) mvhline(top + r, left, ' ', width);
        Frame(top, left, height, width, d->text);
        for (Window c : ControlsOf(d)) {
            if (!c->visible || !c->alive)
                continue;
            // A one-line control sits on the row of its middle, so labels line up with their
            // fields; a taller one starts on the row of its top edge and ends on the row before
            // its bottom edge's nearest, so frames stay apart.
            const bool oneLine = c->rect.bottom - c->rect.top <= 16 &&
                                 c->text.find('\n') == std::string::npos &&
                                 c->controlKind != ControlKind::GroupBox;
            const int firstRow = oneLine ? (c->rect.top + c->rect.bottom) / 2 / v : c->rect.top / v;
            const int lastRow =
                oneLine ? firstRow : std::max(firstRow, ToCells(c->rect.bottom, v) - 1);
            const int row = top + 1 + firstRow;
            const int col = left + 1 + ToCells(c->rect.left, 4);
            const int w = std::max(1, ToCells(c->rect.right, 4) - ToCells(c->rect.left, 4));
            const int h = lastRow - firstRow + 1;
            // A label may run on to the dialog's edge when its text is longer than its field.
            const int roomToEdge = std::max(w, left + width - 1 - col);
            const bool focused = FocusedControl() == c;
            if (!c->enabled)
                attron(A_DIM);
            if (focused)
                attron(A_REVERSE);
            switch (c->controlKind) {
                case ControlKind::GroupBox:
                    Frame(row, col, std::max(h, 2), w, c->text);
                    break;
                case ControlKind::Static: {
                    const auto lines = Lines(c->text);
                    for (int i = 0; i < static_cast<int>(lines.size()) && i < std::max(h, 1); ++i) {
                        Put(row + i, col, lines[static_cast<std::size_t>(i)], roomToEdge);
                    }
                    break;
                }
                case ControlKind::Edit:
                    if (c->IsMultilineEdit()) {
                        // Long status lines wrap inside the box; the newest lines are shown.
                        const auto lines = WrappedLines(c->text, w);
                        const int first = std::max(0, static_cast<int>(lines.size()) - h);
                        for (int i = 0; i < h && first + i < static_cast<int>(lines.size()); ++i) {
                            Put(row + i, col, lines[static_cast<std::size_t>(first + i)], w);
                        }
                    } else {
                        std::string shown =
                            c->IsPassword() ? std::string(c->text.size(), '*') : c->text;
                        shown.resize(static_cast<std::size_t>(std::max(0, w - 2)), '_');
                        Put(row, col, "[" + shown + "]", w);
                    }
                    break;
                case ControlKind::Button:
                    // The button Enter would click now is marked, as Windows draws it bolder.
                    Put(row, col,
                        c == DefaultButtonNow(d) ? "<[" + c->text + "]>" : "< " + c->text + " >",
                        w + 2);
                    break;
                case ControlKind::DropDownList: {
                    std::string item = c->selection >= 0
                                           ? c->items[static_cast<std::size_t>(c->selection)].text
                                           : "";
                    item.resize(static_cast<std::size_t>(std::max(0, w - 4)), ' ');
                    Put(row, col, "[" + item + " v]", w);
                    break;
                }
                case ControlKind::Progress: {
                    const int range = std::max(1, c->progressHigh - c->progressLow);
                    const int done =
                        std::clamp(c->progressPos - c->progressLow, 0, range) * 100 / range;
                    const std::string percent = " " + std::to_string(done) + "%";
                    const int barWidth = std::max(1, width - 2 - static_cast<int>(percent.size()));
                    const int filled = done * barWidth / 100;
                    Put(top + height - 2, left + 1,
                        std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(barWidth - filled), '.') + percent,
                        width - 2);
                    if (notes_ && top + height < LINES - 1) {
                        if (const std::string note = notes_(); !note.empty())
                            Put(top + height, left, note, width);
                    }
                    break;
                }
            }
            attroff(A_REVERSE | A_DIM);
        }
    }
    if (MessageBoxInfo* box = OpenMessageBox()) {
        const auto lines = Lines(box->text);
        int width = static_cast<int>(box->caption.size()) + 6;
        for (const auto& l : lines) width = std::max(width, static_cast<int>(l.size()) + 4);
        width = std::min(width, COLS);
        const int height = static_cast<int>(lines.size()) + 4;
        const int top = std::max(0, (LINES - height) / 2);
        const int left = std::max(0, (COLS - width) / 2);
        for (int r = 0; r < height; ++r) mvhline(top + r, left, ' ', width);
        Frame(top, left, height, width, box->caption);
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            Put(top + 1 + i, left + 2, lines[static_cast<std::size_t>(i)], width - 4);
        }
        const auto ids = BoxButtonIds(box->style.buttons);
        int col = left + 2;
        for (int i = 0; i < static_cast<int>(ids.size()); ++i) {
            const std::string label =
                std::string("< ") + BoxButtonName(ids[static_cast<std::size_t>(i)]) + " >";
            if (i == boxButton_)
                attron(A_REVERSE);
            Put(top + height - 2, col, label, width);
            attroff(A_REVERSE);
            col += static_cast<int>(label.size()) + 1;
        }
    }
    // The keys of what has the keyboard, on the bottom line.
    attron(A_REVERSE);
    mvhline(LINES - 1, 0, ' ', COLS);
    Put(LINES - 1, 0, OpenMessageBox() != nullptr ? kBoxKeys : kDialogKeys, COLS);
    attroff(A_REVERSE);
    refresh();
}

}  // namespace plat::posix
