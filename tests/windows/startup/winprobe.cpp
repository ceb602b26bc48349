// SPDX-License-Identifier: Apache-2.0
// A test helper that runs beside the program under Wine and looks at its windows from outside,
// as an operator would see them: it finds a top-level window by the start of its caption, lists
// its controls and presses buttons.
//
//   winprobe wait CAPTION MS         until a visible window with that caption start exists
//   winprobe gone CAPTION MS         until no such window exists
//   winprobe dump CAPTION            the caption, then "id class visible enabled [text]" a control,
//                                    and "item N [text]" for each entry of a drop-down list
//   winprobe click CAPTION ID        presses the button ID
//   winprobe choose CAPTION ID N     selects item N of drop-down list ID, notifying the dialog
//   winprobe close CAPTION           what the caption's close box does (SC_CLOSE)
//   winprobe rect CAPTION ID         "left top right bottom centre-x centre-y" of control ID in
//                                    screen coordinates, which under Wine are the X screen's
//   winprobe text CAPTION ID TEXT MS until control ID's text contains TEXT
//   winprobe is CAPTION ID TEXT MS   until control ID's text is TEXT
//
// A CAPTION written "hex:..." gives the caption's bytes in the system's code page as hex digits
// (a command line from Unix cannot carry bytes that are not text there).
//
// Exit code 0 on success, 1 when the window or control is not there (in time), 2 on bad usage.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Search {
    std::string prefix;
    HWND found = nullptr;
};

BOOL CALLBACK MatchTopLevel(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<Search*>(parameter);
    if (!IsWindowVisible(window)) {
        return TRUE;
    }
    char caption[512] = {};
    GetWindowTextA(window, caption, sizeof caption);
    if (std::string(caption).rfind(search->prefix, 0) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindTopLevel(const std::string& prefix) {
    Search search{prefix};
    EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Waits, a bounded time, for the window to appear (or to go).
bool AwaitWindow(const std::string& prefix, bool present, unsigned ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        if ((FindTopLevel(prefix) != nullptr) == present) {
            return true;
        }
        if (GetTickCount() - start > ms) {
            return false;
        }
        Sleep(50);
    }
}

// Another process's control text: WM_GETTEXT crosses processes, GetWindowText does not. Lists
// are read with the wide messages, which Wine marshals in full.
std::string TextOf(HWND control) {
    char buffer[16384] = {};
    SendMessageA(control, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

// Waits, a bounded time, for a control's text to contain (or to be) the given text.
bool AwaitText(HWND window, int id, const std::string& text, bool whole, unsigned ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        HWND control = GetDlgItem(window, id);
        if (control != nullptr) {
            const std::string shown = TextOf(control);
            if (whole ? shown == text : shown.find(text) != std::string::npos) {
                return true;
            }
        }
        if (!IsWindow(window) || GetTickCount() - start > ms) {
            return false;
        }
        Sleep(50);
    }
}

std::string Printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

BOOL CALLBACK DumpChild(HWND control, LPARAM /*unused*/) {
    char className[64] = {};
    GetClassNameA(control, className, sizeof className);
    std::printf("%d %s %d %d [%s]\n", GetDlgCtrlID(control), className,
                IsWindowVisible(control) ? 1 : 0, IsWindowEnabled(control) ? 1 : 0,
                Printable(TextOf(control)).c_str());
    if (lstrcmpiA(className, "ComboBox") == 0) {
        const LRESULT count = SendMessageW(control, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t item[512] = {};
            SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(item));
            char narrow[1024] = {};
            WideCharToMultiByte(CP_ACP, 0, item, -1, narrow, sizeof narrow, nullptr, nullptr);
            std::printf("item %ld [%s]\n", static_cast<long>(i), Printable(narrow).c_str());
        }
    }
    return TRUE;
}

std::string Caption(const std::string& argument) {
    if (argument.rfind("hex:", 0) != 0) {
        return argument;
    }
    std::string bytes;
    for (std::size_t i = 4; i + 1 < argument.size(); i += 2) {
        bytes += static_cast<char>(std::strtoul(argument.substr(i, 2).c_str(), nullptr, 16));
    }
    return bytes;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: winprobe wait|gone|dump|click|choose|close|rect|text|is CAPTION [ARGS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    const std::string command = argv[1];
    const std::string prefix = Caption(argv[2]);
    if (command == "wait" || command == "gone") {
        const unsigned ms = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 20000;
        return AwaitWindow(prefix, command == "wait", ms) ? 0 : 1;
    }
    HWND window = FindTopLevel(prefix);
    if (window == nullptr) {
        std::fprintf(stderr, "winprobe: no window \"%s\"\n", prefix.c_str());
        return 1;
    }
    if (command == "dump") {
        std::printf("caption [%s]\n", Printable(TextOf(window)).c_str());
        EnumChildWindows(window, DumpChild, 0);
        return 0;
    }
    if (command == "close") {
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    }
    if (argc < 4) {
        return Usage();
    }
    HWND control = GetDlgItem(window, std::atoi(argv[3]));
    if (control == nullptr) {
        std::fprintf(stderr, "winprobe: no control %s\n", argv[3]);
        return 1;
    }
    if (command == "click") {
        PostMessageA(control, BM_CLICK, 0, 0);
        return 0;
    }
    if (command == "rect") {
        RECT r{};
        GetWindowRect(control, &r);
        std::printf("%ld %ld %ld %ld %ld %ld\n", static_cast<long>(r.left),
                    static_cast<long>(r.top), static_cast<long>(r.right),
                    static_cast<long>(r.bottom), static_cast<long>((r.left + r.right) / 2),
                    static_cast<long>((r.top + r.bottom) / 2));
        return 0;
    }
    if ((command == "text" || command == "is") && argc > 4) {
        const unsigned ms = argc > 5 ? static_cast<unsigned>(std::atoi(argv[5])) : 20000;
        return AwaitText(window, std::atoi(argv[3]), argv[4], command == "is", ms) ? 0 : 1;
    }
    if (command == "choose" && argc > 4) {
        const int index = std::atoi(argv[4]);
        SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(control));
        return 0;
    }
    return Usage();
}
