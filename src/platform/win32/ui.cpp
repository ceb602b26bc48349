// SPDX-License-Identifier: Apache-2.0
// Windows and messages on Win32: dialogs from the compiled dialog resources, user32 controls,
// common-controls progress bars, message boxes and window timers. A Window is the HWND itself.
// A dialog whose id has no compiled resource is built in memory from the template given to
// SetDialogTemplates (the test programs bring their dialogs that way).
#include "platform/ui.h"

// The common controls' header needs windows.h first.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/dialog_record.h"
#include "resources/rc_styles.h"

namespace plat {
namespace {

HWND H(Window w) {
    return reinterpret_cast<HWND>(w);
}
Window W(HWND h) {
    return reinterpret_cast<Window>(h);
}

// What the dialog procedure of a new dialog receives with its initialisation message.
struct DialogStart {
    DialogProc proc;
    LParam param;
    win32::DialogRecord* record;
};

std::span<const DialogTemplate> offeredTemplates;
unsigned long dialogsOpened = 0;

// The system calls this for every message of a dialog; it hands them to the tool's procedure,
// which DWLP_USER keeps from the initialisation message on. Earlier messages (the font) go to the
// default handling.
INT_PTR CALLBACK DialogThunk(HWND dialog, UINT message, WPARAM first, LPARAM second) {
    DialogProc proc = nullptr;
    if (message == WM_INITDIALOG) {
        const auto* start = reinterpret_cast<const DialogStart*>(second);
        proc = start->proc;
        second = start->param;
        SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(proc));
        start->record->order = ++dialogsOpened;
        SetPropA(dialog, win32::kDialogRecordProperty, start->record);
    } else {
        if (message == WM_NCDESTROY) {
            RemovePropA(dialog, win32::kDialogRecordProperty);
        }
        proc = reinterpret_cast<DialogProc>(GetWindowLongPtrA(dialog, DWLP_USER));
    }
    if (proc == nullptr) {
        return FALSE;
    }
    return static_cast<INT_PTR>(proc(W(dialog), message, first, second));
}

HINSTANCE Instance() {
    return GetModuleHandleA(nullptr);
}

// An in-memory DLGTEMPLATE, laid out as the resource compiler lays out a DIALOG statement.
class MemoryTemplate {
  public:
    explicit MemoryTemplate(const DialogTemplate& d) {
        Dword(rcstyle::DialogStyle(d.style));
        Dword(0);  // extended style
        Word(static_cast<unsigned>(d.controls.size()));
        Words({d.x, d.y, d.cx, d.cy});
        Word(0);  // no menu
        Word(0);  // the dialog class
        Text(d.caption);
        Word(static_cast<unsigned>(d.pointSize));
        Text(d.font);
        for (const ControlTemplate& c : d.controls) {
            while (words_.size() % 2 != 0) Word(0);  // each item on a DWORD boundary
            Dword(rcstyle::ControlStyle(c));
            Dword(0);
            Words({c.x, c.y, c.cx, c.cy});
            Word(static_cast<unsigned>(c.id));
            Text(rcstyle::ClassName(c.kind));
            Text(c.text);
            Word(0);  // no creation data
        }
    }
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

  private:
    void Word(unsigned value) { words_.push_back(static_cast<std::uint16_t>(value)); }
    void Dword(unsigned long value) {
        Word(value & 0xFFFFu);
        Word((value >> 16) & 0xFFFFu);
    }
    void Words(std::initializer_list<int> values) {
        for (const int v : values) Word(static_cast<unsigned>(v));
    }
    // Templates are ASCII: each character widens to one UTF-16 unit.
    void Text(const char* text) {
        for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
            Word(static_cast<unsigned char>(*p));
        }
        Word(0);
    }

    std::vector<std::uint16_t> words_;
};

const DialogTemplate* OfferedTemplate(int templateId) {
    for (const DialogTemplate& d : offeredTemplates) {
        if (d.id == templateId) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace

void SetDialogTemplates(std::span<const DialogTemplate> templates) {
    offeredTemplates = templates;
}

MsgResult RunModalDialog(int templateId, Window owner, DialogProc proc, LParam param) {
    if (proc == nullptr) {
        return -1;
    }
    win32::DialogRecord record{templateId};
    DialogStart start{proc, param, &record};
    const LPCSTR name = MAKEINTRESOURCEA(templateId);
    const DialogTemplate* offered = OfferedTemplate(templateId);
    if (offered != nullptr && FindResourceA(Instance(), name, RT_DIALOG) == nullptr) {
        const MemoryTemplate memory(*offered);
        return static_cast<MsgResult>(DialogBoxIndirectParamA(
            Instance(), memory.get(), H(owner), DialogThunk, reinterpret_cast<LPARAM>(&start)));
    }
    return static_cast<MsgResult>(
        DialogBoxParamA(Instance(), name, H(owner), DialogThunk, reinterpret_cast<LPARAM>(&start)));
}

void EndModalDialog(Window dialog, MsgResult result) {
    HWND h = H(dialog);
    if ((GetWindowLongA(h, GWL_STYLE) & WS_CHILD) != 0) {
        h = GetParent(h);
    }
    if (win32::DialogRecord* record = win32::DialogRecordOf(h)) {
        record->ended = true;
    }
    EndDialog(h, static_cast<INT_PTR>(result));
}

MsgResult SendToWindow(Window window, unsigned message, WParam first, LParam second) {
    return static_cast<MsgResult>(SendMessageA(H(window), message, first, second));
}

bool PostToWindow(Window window, unsigned message, WParam first, LParam second) {
    return PostMessageA(H(window), message, first, second) != FALSE;
}

void PumpWaitingMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
}

Window ControlOf(Window dialog, int id) {
    return W(GetDlgItem(H(dialog), id));
}

int ControlIdOf(Window control) {
    return control != nullptr ? GetDlgCtrlID(H(control)) : kNoControlId;
}

Window ParentOf(Window window) {
    return W(GetParent(H(window)));
}

void SetText(Window window, std::string_view text) {
    SetWindowTextA(H(window), std::string(text).c_str());
}

std::string GetText(Window window, std::size_t bufferSize) {
    if (window == nullptr || bufferSize == 0) {
        return {};
    }
    std::vector<char> buffer(bufferSize, '\0');
    const int got = GetWindowTextA(H(window), buffer.data(), static_cast<int>(bufferSize));
    return std::string(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
}

void SetControlText(Window dialog, int id, std::string_view text) {
    SetDlgItemTextA(H(dialog), id, std::string(text).c_str());
}

std::string GetControlText(Window dialog, int id, std::size_t bufferSize) {
    if (bufferSize == 0) {
        return {};
    }
    std::vector<char> buffer(bufferSize, '\0');
    const UINT got = GetDlgItemTextA(H(dialog), id, buffer.data(), static_cast<int>(bufferSize));
    return std::string(buffer.data(), got);
}

void EnableControl(Window window, bool enable) {
    EnableWindow(H(window), enable ? TRUE : FALSE);
}

bool IsControlEnabled(Window window) {
    return IsWindowEnabled(H(window)) != FALSE;
}

void ShowControl(Window window, bool show) {
    ShowWindow(H(window), show ? SW_SHOW : SW_HIDE);
}

bool IsControlVisible(Window window) {
    return IsWindowVisible(H(window)) != FALSE;
}

void SetFocusTo(Window window) {
    SetFocus(H(window));
}

Window FocusedControl() {
    return W(GetFocus());
}

void SetEditLimit(Window edit, int maxChars) {
    SendMessageA(H(edit), EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
}

int EditLineCount(Window edit) {
    return static_cast<int>(SendMessageA(H(edit), EM_GETLINECOUNT, 0, 0));
}

void EditScrollLines(Window edit, int lines) {
    SendMessageA(H(edit), EM_LINESCROLL, 0, lines);
}

void ListReset(Window list) {
    SendMessageA(H(list), CB_RESETCONTENT, 0, 0);
}

int ListAddItem(Window list, std::string_view text) {
    const std::string item(text);
    return static_cast<int>(
        SendMessageA(H(list), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str())));
}

void ListSetItemData(Window list, int index, LParam data) {
    SendMessageA(H(list), CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

LParam ListItemData(Window list, int index) {
    return static_cast<LParam>(
        SendMessageA(H(list), CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void ListSetSelection(Window list, int index) {
    SendMessageA(H(list), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int ListSelection(Window list) {
    return static_cast<int>(SendMessageA(H(list), CB_GETCURSEL, 0, 0));
}

int ListCount(Window list) {
    return static_cast<int>(SendMessageA(H(list), CB_GETCOUNT, 0, 0));
}

std::string ListItemText(Window list, int index) {
    const LRESULT length = SendMessageA(H(list), CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR) {
        return {};
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    const LRESULT got = SendMessageA(H(list), CB_GETLBTEXT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(buffer.data()));
    return got == CB_ERR ? std::string()
                         : std::string(buffer.data(), static_cast<std::size_t>(got));
}

void InitCommonControls() {
    ::InitCommonControls();
}

Window CreateProgressBar(Window parent, const Rect& rect, bool smooth) {
    DWORD style = WS_CHILD | WS_VISIBLE;
    if (smooth) {
        style |= PBS_SMOOTH;
    }
    return W(CreateWindowExA(0, PROGRESS_CLASSA, "", style, rect.left, rect.top,
                             rect.right - rect.left, rect.bottom - rect.top, H(parent), nullptr,
                             Instance(), nullptr));
}

void ProgressSetRange(Window bar, int low, int high) {
    SendMessageA(H(bar), PBM_SETRANGE32, static_cast<WPARAM>(low), high);
}

void ProgressSetStep(Window bar, int step) {
    SendMessageA(H(bar), PBM_SETSTEP, static_cast<WPARAM>(step), 0);
}

void ProgressSetPosition(Window bar, int position) {
    SendMessageA(H(bar), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void ProgressStepIt(Window bar) {
    SendMessageA(H(bar), PBM_STEPIT, 0, 0);
}

int ProgressPosition(Window bar) {
    return static_cast<int>(SendMessageA(H(bar), PBM_GETPOS, 0, 0));
}

Rect ClientRect(Window window) {
    RECT r{};
    GetClientRect(H(window), &r);
    return {r.left, r.top, r.right, r.bottom};
}

int ScrollArrowHeight() {
    return GetSystemMetrics(SM_CYVSCROLL);
}

void SetDialogIcon(Window dialog, int iconId) {
    HICON icon = LoadIconA(Instance(), MAKEINTRESOURCEA(iconId));
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    const bool oldNt = GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                       version.dwMajorVersion <= 3;
    if (oldNt) {
        // Before 4.0 a window has no icon of its own: its class's icon is shown.
        SetClassLongPtrA(H(dialog), GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
        return;
    }
    SendMessageA(H(dialog), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    SendMessageA(H(dialog), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void SetWindowCaption(Window dialog, std::string_view caption) {
    SetWindowTextA(H(dialog), std::string(caption).c_str());
}

int ShowMessageBox(Window owner, std::string_view text, std::string_view caption, BoxStyle style,
                   std::uint16_t languageId) {
    UINT type = 0;
    switch (style.buttons) {
        case BoxButtons::Ok:
            type |= MB_OK;
            break;
        case BoxButtons::OkCancel:
            type |= MB_OKCANCEL;
            break;
        case BoxButtons::YesNo:
            type |= MB_YESNO;
            break;
        case BoxButtons::YesNoCancel:
            type |= MB_YESNOCANCEL;
            break;
    }
    switch (style.icon) {
        case BoxIcon::None:
            break;
        case BoxIcon::Error:
            type |= MB_ICONERROR;
            break;
        case BoxIcon::Information:
            type |= MB_ICONINFORMATION;
            break;
        case BoxIcon::Question:
            type |= MB_ICONQUESTION;
            break;
        case BoxIcon::Warning:
            type |= MB_ICONWARNING;
            break;
    }
    if (style.systemModal) {
        type |= MB_SYSTEMMODAL;
    }
    const int answer = MessageBoxExA(H(owner), std::string(text).c_str(),
                                     std::string(caption).c_str(), type, languageId);
    switch (answer) {
        case IDYES:
            return kIdYes;
        case IDNO:
            return kIdNo;
        case IDCANCEL:
            return kIdCancel;
        default:
            return kIdOk;
    }
}

bool StartTimer(Window window, unsigned id, unsigned periodMs) {
    return SetTimer(H(window), id, periodMs, nullptr) != 0;
}

void StopTimer(Window window, unsigned id) {
    KillTimer(H(window), id);
}

}  // namespace plat
