// SPDX-License-Identifier: Apache-2.0
// The test driver over real Win32 windows. The open dialogs are this thread's top-level windows
// that carry the backend's dialog record; message boxes are the thread's other dialogs of class
// "#32770", whose text is the Static with id 65535 and whose buttons are ids 1 to 7. A session is
// a hook on this thread that sees each box's initialisation: it records the box and starts the
// box's patience as a timer of the box, which the box's own loop delivers. Actions are the
// messages an operator's input causes: BM_CLICK, EM_SETSEL with EM_REPLACESEL, CB_SETCURSEL with
// the combo box's notifications, a box's WM_COMMAND. The registry fixture is imported with
// "reg import", as an administrator would, and the keys it created are deleted at the end.
#include "platform/test_driver.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/dialog_record.h"
#include "platform/win32/window_facts.h"

namespace plat::driver {
namespace {

HWND H(Window w) {
    return reinterpret_cast<HWND>(w);
}
Window W(HWND h) {
    return reinterpret_cast<Window>(h);
}

constexpr UINT_PTR kPatienceTimer = 0x7F1A;
constexpr int kBoxTextId = 0xFFFF;
constexpr unsigned kPumpSliceMs = 10;
constexpr DWORD kImportBoundMs = 60'000;

using win32::IsClass;
using win32::StyleOf;

std::string TextOf(HWND w) {
    const int length = GetWindowTextLengthA(w);
    if (length <= 0) {
        return {};
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    const int got = GetWindowTextA(w, buffer.data(), length + 1);
    return std::string(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
}

// A box of the system's: a dialog of this program that the backend did not make.
bool IsMessageBox(HWND w) {
    return win32::DialogRecordOf(w) == nullptr && IsClass(w, "#32770") &&
           GetDlgItem(w, kBoxTextId) != nullptr;
}

BOOL CALLBACK CollectWindow(HWND w, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
    return TRUE;
}

std::vector<HWND> ThreadWindows() {
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

bool HasButton(HWND box, int id) {
    HWND b = GetDlgItem(box, id);
    return b != nullptr && (StyleOf(b) & WS_VISIBLE) != 0;
}

BoxButtons ButtonsOf(HWND box) {
    if (HasButton(box, IDYES) && HasButton(box, IDNO)) {
        return HasButton(box, IDCANCEL) ? BoxButtons::YesNoCancel : BoxButtons::YesNo;
    }
    return HasButton(box, IDCANCEL) ? BoxButtons::OkCancel : BoxButtons::Ok;
}

BOOL CALLBACK FindIcon(HWND c, LPARAM found) {
    if (!IsClass(c, "Static") || (StyleOf(c) & SS_TYPEMASK) != SS_ICON) {
        return TRUE;
    }
    *reinterpret_cast<HICON*>(found) = reinterpret_cast<HICON>(SendMessageA(c, STM_GETICON, 0, 0));
    return FALSE;
}

// The system's boxes show the shared icons LoadIcon gives for each kind.
BoxIcon IconOf(HWND box) {
    HICON shown = nullptr;
    EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&shown));
    if (shown == nullptr) {
        return BoxIcon::None;
    }
    const std::pair<LPCSTR, BoxIcon> kinds[] = {{IDI_HAND, BoxIcon::Error},
                                                {IDI_ASTERISK, BoxIcon::Information},
                                                {IDI_QUESTION, BoxIcon::Question},
                                                {IDI_EXCLAMATION, BoxIcon::Warning}};
    for (const auto& [name, icon] : kinds) {
        if (LoadIconA(nullptr, name) == shown) {
            return icon;
        }
    }
    return BoxIcon::None;
}

BoxInfo Describe(HWND box) {
    return {W(GetWindow(box, GW_OWNER)), TextOf(GetDlgItem(box, kBoxTextId)), TextOf(box),
            ButtonsOf(box), IconOf(box)};
}

// The button a box takes when nobody answers, as the POSIX model chooses it: the first.
int DefaultButton(BoxButtons buttons) {
    return buttons == BoxButtons::YesNo || buttons == BoxButtons::YesNoCancel ? IDYES : IDOK;
}

struct SessionState {
    unsigned patienceMs = 0;
    HHOOK hook = nullptr;
    int takenByDefault = 0;
    std::vector<BoxInfo> shown;
    std::vector<HWND> opened;    // boxes in the order they were shown
    std::vector<HWND> answered;  // boxes answered that may not have closed yet
};
std::optional<SessionState> active;

bool Answered(HWND box) {
    if (!active) {
        return false;
    }
    std::erase_if(active->answered, [](HWND w) { return IsWindow(w) == FALSE; });
    return std::find(active->answered.begin(), active->answered.end(), box) !=
           active->answered.end();
}

// Ends the box with the button, as pressing it does; the box closes when its loop runs again.
void Answer(HWND box, int id) {
    if (active) {
        active->answered.push_back(box);
    }
    KillTimer(box, kPatienceTimer);
    SendMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
}

void TakeDefault(HWND box) {
    ++active->takenByDefault;
    Answer(box, DefaultButton(ButtonsOf(box)));
}

void CALLBACK PatienceOver(HWND box, UINT, UINT_PTR, DWORD) {
    KillTimer(box, kPatienceTimer);
    if (active && IsWindow(box) && !Answered(box)) {
        TakeDefault(box);
    }
}

void BoxOpened(HWND box) {
    std::erase_if(active->opened, [](HWND w) { return IsWindow(w) == FALSE; });
    active->opened.push_back(box);
    active->shown.push_back(Describe(box));
    if (active->patienceMs == 0) {
        TakeDefault(box);  // ending a dialog in its initialisation is allowed: it never shows
    } else {
        SetTimer(box, kPatienceTimer, active->patienceMs, PatienceOver);
    }
}

// After a box's dialog procedure has handled its initialisation, the box is complete.
LRESULT CALLBACK AfterMessage(int code, WPARAM first, LPARAM second) {
    if (code == HC_ACTION && active) {
        const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(second);
        if (m->message == WM_INITDIALOG && IsMessageBox(m->hwnd)) {
            BoxOpened(m->hwnd);
        }
    }
    return CallNextHookEx(nullptr, code, first, second);
}

// The boxes waiting for an answer, innermost last.
std::vector<HWND> WaitingBoxes() {
    std::vector<HWND> boxes;
    for (HWND w : ThreadWindows()) {
        if (IsMessageBox(w) && !Answered(w)) {
            boxes.push_back(w);
        }
    }
    // By the session's record of the order; without one, an owned box comes after its owner.
    auto rank = [](HWND w) -> std::ptrdiff_t {
        if (active) {
            const auto at = std::find(active->opened.begin(), active->opened.end(), w);
            return at - active->opened.begin();
        }
        std::ptrdiff_t depth = 0;
        for (HWND o = GetWindow(w, GW_OWNER); o != nullptr && depth < 64;
             o = GetWindow(o, GW_OWNER)) {
            ++depth;
        }
        return depth;
    };
    std::stable_sort(boxes.begin(), boxes.end(), [&](HWND a, HWND b) { return rank(a) < rank(b); });
    return boxes;
}

// A control an operator can reach: present, of the class, enabled and not hidden itself (its
// dialog may not be shown yet: a modal dialog appears once its loop first runs dry).
HWND Reachable(Window dialog, int id, const char* className) {
    HWND c = GetDlgItem(H(dialog), id);
    if (c == nullptr || !IsClass(c, className) || IsWindowEnabled(c) == FALSE ||
        (StyleOf(c) & WS_VISIBLE) == 0) {
        return nullptr;
    }
    return c;
}

struct NamedKey {
    HKEY root;
    std::string path;
};

bool StartsWithText(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() &&
           CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, text.c_str(),
                          static_cast<int>(prefix.size()), prefix.c_str(),
                          static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

// Keys a registry export names (the fixtures' keys are below HKEY_LOCAL_MACHINE; a file may name
// some of the user's too, which the import creates as well).
bool NamedKeys(const std::string& path, std::vector<NamedKey>& keys, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string text;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        const auto* wide = reinterpret_cast<const wchar_t*>(bytes.data() + 2);
        const int units = static_cast<int>((bytes.size() - 2) / 2);
        const int size = WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(std::max(size, 0)));
        WideCharToMultiByte(CP_ACP, 0, wide, units, text.data(), size, nullptr, nullptr);
    } else {
        text = std::move(bytes);
    }
    if (text.rfind("REGEDIT4", 0) != 0 &&
        text.rfind("Windows Registry Editor Version 5.00", 0) != 0) {
        error = path + " is no registry export";
        return false;
    }
    const std::pair<const char*, HKEY> roots[] = {{"HKEY_LOCAL_MACHINE\\", HKEY_LOCAL_MACHINE},
                                                  {"HKEY_CURRENT_USER\\", HKEY_CURRENT_USER}};
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.pop_back();
        }
        if (line.size() < 2 || line.front() != '[' || line.back() != ']' || line[1] == '-') {
            continue;
        }
        const std::string name = line.substr(1, line.size() - 2);
        bool known = false;
        for (const auto& [prefix, root] : roots) {
            if (StartsWithText(name, prefix)) {
                keys.push_back({root, name.substr(std::string(prefix).size())});
                known = true;
            }
        }
        if (!known) {
            error = path + " names a key of another root: " + name;
            return false;
        }
    }
    return true;
}

bool KeyExists(const NamedKey& k) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(k.root, k.path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void DeleteKeyTree(HKEY parent, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, name.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) {
        return;
    }
    std::vector<std::string> subkeys;
    char sub[256];
    for (DWORD i = 0; RegEnumKeyA(key, i, sub, sizeof sub) == ERROR_SUCCESS; ++i) {
        subkeys.emplace_back(sub);
    }
    for (const std::string& s : subkeys) {
        DeleteKeyTree(key, s);
    }
    RegCloseKey(key);
    RegDeleteKeyA(parent, name.c_str());
}

// Runs a command without a window and waits, a bounded time, for its exit code.
bool RunHidden(const std::string& command, DWORD& exitCode) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    const bool ended = WaitForSingleObject(process.hProcess, kImportBoundMs) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(process.hProcess, 1);
    }
    const bool known = ended && GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return known;
}

std::vector<NamedKey> createdKeys;  // by the fixtures in use, each with everything below it

}  // namespace

Session::Session(unsigned boxPatienceMs) {
    active.emplace();
    active->patienceMs = boxPatienceMs;
    active->hook =
        SetWindowsHookExA(WH_CALLWNDPROCRET, AfterMessage, nullptr, GetCurrentThreadId());
}

Session::~Session() {
    if (active && active->hook != nullptr) {
        UnhookWindowsHookEx(active->hook);
    }
    active.reset();
}

int Session::BoxesTakenByDefault() const {
    return active ? active->takenByDefault : 0;
}

std::vector<BoxInfo> Session::BoxesShown() const {
    return active ? active->shown : std::vector<BoxInfo>{};
}

std::vector<DialogInfo> OpenDialogs() {
    std::vector<std::pair<unsigned long, DialogInfo>> found;
    for (HWND w : ThreadWindows()) {
        const win32::DialogRecord* record = win32::DialogRecordOf(w);
        if (record != nullptr && !record->ended) {
            found.push_back({record->order, {W(w), record->templateId, TextOf(w)}});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DialogInfo> out;
    for (auto& [order, info] : found) out.push_back(std::move(info));
    return out;
}

std::vector<BoxInfo> OpenMessageBoxes() {
    std::vector<BoxInfo> out;
    for (HWND box : WaitingBoxes()) out.push_back(Describe(box));
    return out;
}

bool AnswerMessageBox(int buttonId) {
    const std::vector<HWND> boxes = WaitingBoxes();
    if (boxes.empty()) {
        return false;
    }
    HWND box = boxes.back();
    const bool offered =
        (buttonId == kIdOk || buttonId == kIdCancel || buttonId == kIdYes || buttonId == kIdNo) &&
        HasButton(box, buttonId);
    if (!offered) {
        return false;
    }
    Answer(box, buttonId);
    return true;
}

void PressEscape(Window dialog) {
    // What the dialog manager sends for Escape and for the close box.
    SendMessageA(H(dialog), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(H(dialog), IDCANCEL)));
}

namespace {

// A key pressed in the dialog goes where the keyboard's does: to the focused control, which the
// dialog manager asks first (IsDialogMessage), as the modal loop does with every message.
void PressDialogKey(Window dialog, WPARAM key) {
    HWND d = H(dialog);
    HWND focus = GetFocus();
    MSG msg{};
    msg.hwnd = (focus != nullptr && (focus == d || IsChild(d, focus))) ? focus : d;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    msg.lParam = static_cast<LPARAM>(1u | (MapVirtualKeyA(static_cast<UINT>(key), 0) << 16));
    msg.time = static_cast<DWORD>(GetMessageTime());
    IsDialogMessageA(d, &msg);
}

}  // namespace

void PressEnter(Window dialog) {
    PressDialogKey(dialog, VK_RETURN);
}

void PressTab(Window dialog) {
    PressDialogKey(dialog, VK_TAB);
}

ControlState ControlStateOf(Window dialog, int id) {
    HWND c = GetDlgItem(H(dialog), id);
    if (c == nullptr) {
        return {};
    }
    return {true, TextOf(c), IsWindowEnabled(c) != FALSE, (StyleOf(c) & WS_VISIBLE) != 0,
            GetFocus() == c};
}

bool PressButton(Window dialog, int id) {
    HWND c = Reachable(dialog, id, "Button");
    if (c == nullptr || (StyleOf(c) & BS_TYPEMASK) == BS_GROUPBOX) {
        return false;
    }
    SendMessageA(c, BM_CLICK, 0, 0);
    return true;
}

bool TypeText(Window dialog, int id, std::string_view text) {
    HWND c = Reachable(dialog, id, "Edit");
    if (c == nullptr) {
        return false;
    }
    SetFocus(c);
    // Replacing the selection honours the edit's limit and notifies a multi-line edit too.
    SendMessageA(c, EM_SETSEL, 0, -1);
    SendMessageA(c, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(std::string(text).c_str()));
    return true;
}

bool ChooseListItem(Window dialog, int id, int index) {
    HWND c = Reachable(dialog, id, "ComboBox");
    if (c == nullptr || index < 0 || index >= SendMessageA(c, CB_GETCOUNT, 0, 0)) {
        return false;
    }
    SetFocus(c);
    HWND parent = GetParent(c);
    auto notify = [&](unsigned code) {
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(c));
    };
    // The list opens, the choice is made in it, and it closes: CB_SETCURSEL alone is silent.
    notify(CBN_DROPDOWN);
    SendMessageA(c, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    notify(CBN_SELCHANGE);
    notify(CBN_CLOSEUP);
    return true;
}

bool PumpUntil(const std::function<bool()>& done, unsigned timeoutMs) {
    std::optional<Session> temporary;
    if (!active) {
        temporary.emplace();
    }
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) {
            return true;
        }
        const DWORD waited = GetTickCount() - start;
        if (waited >= timeoutMs) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE,
                                  std::min<DWORD>(kPumpSliceMs, timeoutMs - waited), QS_ALLINPUT);
    }
}

bool UseRegistryFixture(const std::string& regFilePath, std::string& error) {
    std::vector<NamedKey> keys;
    if (!NamedKeys(regFilePath, keys, error)) {
        return false;
    }
    // What the import will create, each key once with everything below it.
    std::vector<NamedKey> created;
    for (const NamedKey& k : keys) {
        if (KeyExists(k)) {
            continue;
        }
        const bool below = std::any_of(created.begin(), created.end(), [&](const NamedKey& c) {
            return c.root == k.root && k.path.size() > c.path.size() &&
                   k.path[c.path.size()] == '\\' && StartsWithText(k.path, c.path);
        });
        if (!below) {
            created.push_back(k);
        }
    }
    DWORD exitCode = 1;
    if (!RunHidden("reg import \"" + regFilePath + "\"", exitCode) || exitCode != 0) {
        for (const NamedKey& k : created) DeleteKeyTree(k.root, k.path);
        error =
            "reg import of " + regFilePath + " failed (exit code " + std::to_string(exitCode) + ")";
        return false;
    }
    createdKeys.insert(createdKeys.end(), created.begin(), created.end());
    return true;
}

void EndRegistryFixture() {
    for (const NamedKey& k : createdKeys) DeleteKeyTree(k.root, k.path);
    createdKeys.clear();
}

}  // namespace plat::driver
