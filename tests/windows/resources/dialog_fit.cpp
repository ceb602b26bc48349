// SPDX-License-Identifier: Apache-2.0
// Measures whether the dialogs' texts fit their controls as the system draws them: creates each
// dialog of Flashmoor.exe from its resources, gives the controls the texts the program gives them
// at start, and compares every visible label, in the dialog's own font, with the room its control
// has. Also checks the faces the drawing needs: the dialogs' font and the caption buttons' symbol
// font are the faces asked for and not a fallback, and under the Traditional Chinese code page
// the catalogue's Chinese caption draws as glyphs, not as empty boxes. Run under Wine:
//
//   dialog_fit PATH\Flashmoor.exe DPI
//
// DPI is the resolution the prefix was set to (LogPixels); the run fails when the system reports
// another. Prints one line a label and each failure; exit code 0 when all fit.
//
//   dialog_fit --texts
//
// Lists instead the dialogs' texts as an operator sees them, one a line: "shown TEXT" for every
// caption and every line of a visible label as the program sets it, "unshown TEXT" for the
// templates' texts that never show (hidden controls, texts the program replaces at start).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "resources/dialogs.h"
#include "shared/catalogue.h"
#include "shared/profile.h"

namespace {

int g_failures = 0;

void Fail(const std::string& what) {
    ++g_failures;
    std::printf("FAIL %s\n", what.c_str());
}

// The texts start-up and the dialogs' initialisation put into controls over their templates'.
struct RuntimeText {
    int dialog;
    int control;
    int field;  // catalogue field, English block
};
constexpr RuntimeText kRuntimeTexts[] = {
    {resources::kDialogMain, main_dlg::kClose, msg::kExit},
    {resources::kDialogMain, main_dlg::kStatusGroup, msg::kStatusGroup},
    {resources::kDialogAdapter, select_dlg::kPrompt, msg::kSelectAdapter},
};

// Controls the dialogs' initialisation hides.
struct HiddenControl {
    int dialog;
    int control;
};
constexpr HiddenControl kHiddenAtStart[] = {
    {resources::kDialogAdapter, select_dlg::kWaitLabel},
};

bool Hidden(const plat::DialogTemplate& d, const plat::ControlTemplate& c) {
    for (const HiddenControl& h : kHiddenAtStart) {
        if (h.dialog == d.id && h.control == c.id) {
            return true;
        }
    }
    return (c.style & plat::kStyleHidden) != 0;
}

std::string ShownText(const plat::DialogTemplate& d, const plat::ControlTemplate& c) {
    for (const RuntimeText& r : kRuntimeTexts) {
        if (r.dialog == d.id && r.control == c.id) {
            return CatalogueTextIn(kLanguageEnglish, r.field);
        }
    }
    return c.text != nullptr ? c.text : "";
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(text.substr(start, at - start));
    }
    lines.push_back(text.substr(start));
    return lines;
}

struct Face {
    std::string face;    // as the system names the selected font
    std::string family;  // from the font file's own names
    std::string full;
};

Face FaceOf(HDC dc) {
    Face f;
    char name[LF_FACESIZE] = {};
    GetTextFaceA(dc, sizeof name, name);
    f.face = name;
    const UINT size = GetOutlineTextMetricsA(dc, 0, nullptr);
    if (size != 0) {
        std::vector<char> buffer(size);
        auto* otm = reinterpret_cast<OUTLINETEXTMETRICA*>(buffer.data());
        if (GetOutlineTextMetricsA(dc, size, otm) != 0) {
            f.family = buffer.data() + reinterpret_cast<std::size_t>(otm->otmpFamilyName);
            f.full = buffer.data() + reinterpret_cast<std::size_t>(otm->otmpFullName);
        }
    }
    return f;
}

// The room a control leaves its text, in pixels, across and down.
struct Room {
    int width;
    int height;
};

Room RoomFor(HWND control, plat::ControlKind kind, const TEXTMETRICA& tm) {
    RECT r{};
    GetClientRect(control, &r);
    int width = r.right - r.left;
    const int height = r.bottom - r.top;
    switch (kind) {
        case plat::ControlKind::Button:
            // The raised frame on either side, and the outline a default button adds.
            width -= 2 * (GetSystemMetrics(SM_CXEDGE) + 1);
            break;
        case plat::ControlKind::GroupBox:
            // The frame's line runs on either side of its title.
            width -= 2 * tm.tmAveCharWidth;
            break;
        case plat::ControlKind::Edit: {
            const LRESULT margins = SendMessageA(control, EM_GETMARGINS, 0, 0);
            width -= LOWORD(margins) + HIWORD(margins);
            break;
        }
        default:
            break;
    }
    return {width, height};
}

void CheckControl(const plat::DialogTemplate& d, const plat::ControlTemplate& c, HWND control,
                  HFONT font) {
    if (Hidden(d, c)) {
        return;
    }
    std::string text = ShownText(d, c);
    // An address field holds at most three digits; all digits are equally wide in the font.
    if (c.kind == plat::ControlKind::Edit && (c.style & plat::kStyleCentered) != 0) {
        text = std::string(static_cast<std::size_t>(main_dlg::kAddressFieldChars), '8');
    }
    if (text.empty()) {
        return;
    }
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    const Room room = RoomFor(control, c.kind, tm);
    const std::vector<std::string> lines = Lines(text);
    int widest = 0;
    for (const std::string& line : lines) {
        SIZE s{};
        GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &s);
        widest = s.cx > widest ? s.cx : widest;
    }
    const int tall = static_cast<int>(lines.size()) * tm.tmHeight;
    SelectObject(dc, old);
    ReleaseDC(control, dc);

    const std::string name =
        "dialog " + std::to_string(d.id) + " control " +
        (c.id == plat::kNoControlId ? std::string("-") : std::to_string(c.id)) + " \"" +
        lines.front() + (lines.size() > 1 ? "..." : "") + "\"";
    std::printf("%s: text %dx%d, room %dx%d\n", name.c_str(), widest, tall, room.width,
                room.height);
    if (widest > room.width) {
        Fail(name + " is " + std::to_string(widest - room.width) + " px too wide");
    }
    if (tall > room.height) {
        Fail(name + " is " + std::to_string(tall - room.height) + " px too tall");
    }
}

INT_PTR CALLBACK Quiet(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

void CheckDialog(HMODULE module, const plat::DialogTemplate& d) {
    HWND dialog = CreateDialogParamA(module, MAKEINTRESOURCEA(d.id), nullptr, Quiet, 0);
    if (dialog == nullptr) {
        Fail("dialog " + std::to_string(d.id) + " cannot be created (" +
             std::to_string(GetLastError()) + ")");
        return;
    }
    const auto font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, font);
    const Face face = FaceOf(dc);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);
    std::printf("dialog %d: font \"%s\" is \"%s\" (%s)\n", d.id, d.font, face.family.c_str(),
                face.full.c_str());
    if (face.family != d.font) {
        Fail("dialog " + std::to_string(d.id) + " draws in \"" + face.family + "\", not \"" +
             d.font + "\"");
    }

    // A dialog's children come in the order of its template.
    std::size_t i = 0;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr && i < d.controls.size();
         child = GetWindow(child, GW_HWNDNEXT), ++i) {
        CheckControl(d, d.controls[i], child, font);
    }
    if (i != d.controls.size()) {
        Fail("dialog " + std::to_string(d.id) + " has " + std::to_string(i) + " controls, not " +
             std::to_string(d.controls.size()));
    }
    DestroyWindow(dialog);
}

Face FaceNamed(const char* name, BYTE charset) {
    HFONT font =
        CreateFontA(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, 0, 0, 0, 0, name);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    Face f = FaceOf(dc);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return f;
}

// The pixels one character leaves in a small bitmap.
std::vector<COLORREF> Drawn(HDC dc, HFONT font, wchar_t c) {
    constexpr int kSide = 48;
    RECT all{0, 0, kSide, kSide};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ old = SelectObject(dc, font);
    TextOutW(dc, 2, 2, &c, 1);
    SelectObject(dc, old);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            pixels.push_back(GetPixel(dc, x, y));
        }
    }
    return pixels;
}

// The Chinese "Error" in the font of window captions: each character its own glyph, neither of
// them the box a font draws for a character it lacks (U+FFFF is no character at all).
void CheckChineseCaption() {
    const std::string big5 = CatalogueTextIn(kLanguageTraditionalChinese, msg::kError);
    wchar_t wide[8] = {};
    const int n = MultiByteToWideChar(950, 0, big5.c_str(), -1, wide, 8);
    if (n != 3) {
        Fail("the Chinese \"Error\" is not two characters in code page 950");
        return;
    }
    NONCLIENTMETRICSA metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    HFONT font = CreateFontIndirectA(&metrics.lfCaptionFont);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 48, 48);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    const auto first = Drawn(dc, font, wide[0]);
    const auto second = Drawn(dc, font, wide[1]);
    const auto missing = Drawn(dc, font, 0xFFFF);
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    DeleteObject(font);
    std::printf("caption font \"%s\": the Chinese \"Error\" %s\n", metrics.lfCaptionFont.lfFaceName,
                first != second && first != missing && second != missing ? "draws as glyphs"
                                                                         : "draws as boxes");
    if (first == second || first == missing || second == missing) {
        Fail("the Chinese \"Error\" draws as empty boxes in the caption font");
    }
}

void ListTexts() {
    for (const plat::DialogTemplate& d : resources::DialogTemplates()) {
        std::printf("shown %s\n", d.caption);
        for (const plat::ControlTemplate& c : d.controls) {
            const std::string own = c.text != nullptr ? c.text : "";
            const std::string shown = ShownText(d, c);
            const bool hidden = Hidden(d, c);
            if (!hidden && c.kind != plat::ControlKind::Edit) {
                for (const std::string& line : Lines(shown)) {
                    if (!line.empty()) {
                        std::printf("shown %s\n", line.c_str());
                    }
                }
            }
            if (!own.empty() && (hidden || own != shown)) {
                std::printf("unshown %s\n", own.c_str());
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--texts") {
        ListTexts();
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: dialog_fit PATH\\Flashmoor.exe DPI | dialog_fit --texts\n");
        return 2;
    }
    HMODULE program = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (program == nullptr) {
        std::fprintf(stderr, "cannot load %s (%lu)\n", argv[1], GetLastError());
        return 2;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    std::printf("%d dots per inch, code page %u\n", dpi, GetACP());
    if (dpi != std::atoi(argv[2])) {
        Fail("the system reports " + std::to_string(dpi) + " dots per inch, not " + argv[2]);
    }

    // Wine and Windows draw the caption's buttons with this face.
    const Face marlett = FaceNamed("Marlett", SYMBOL_CHARSET);
    std::printf("Marlett is \"%s\"\n", marlett.family.c_str());
    if (marlett.family != "Marlett") {
        Fail("no Marlett: the caption's buttons draw as letters in \"" + marlett.family + "\"");
    }

    for (const plat::DialogTemplate& d : resources::DialogTemplates()) {
        CheckDialog(program, d);
    }
    if (GetACP() == 950) {
        CheckChineseCaption();
    }
    FreeLibrary(program);
    std::printf("%s\n", g_failures == 0 ? "all labels fit" : "some labels do not fit");
    return g_failures == 0 ? 0 : 1;
}
