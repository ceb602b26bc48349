// SPDX-License-Identifier: Apache-2.0
// Reads the dialogs, the icon and the version block back from Flashmoor.exe with the system's own
// resource functions and compares them with the templates they were generated from. Run under
// Wine: resource_check PATH\Flashmoor.exe PATH\flashmoor.ico. Prints each difference; exit code 0
// when there is none.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resources/dialogs.h"
#include "resources/rc_styles.h"

// The numbers the generator writes are the system's own.
static_assert(rcstyle::kWsPopup == WS_POPUP && rcstyle::kWsChild == WS_CHILD &&
              rcstyle::kWsVisible == WS_VISIBLE && rcstyle::kWsDisabled == WS_DISABLED &&
              rcstyle::kWsCaption == WS_CAPTION && rcstyle::kWsBorder == WS_BORDER &&
              rcstyle::kWsVScroll == WS_VSCROLL && rcstyle::kWsSysMenu == WS_SYSMENU &&
              rcstyle::kWsTabStop == WS_TABSTOP);
static_assert(rcstyle::kDsSetFont == DS_SETFONT && rcstyle::kDsModalFrame == DS_MODALFRAME &&
              rcstyle::kDsCenter == DS_CENTER);
static_assert(rcstyle::kSsCenter == SS_CENTER && rcstyle::kEsCenter == ES_CENTER &&
              rcstyle::kEsMultiline == ES_MULTILINE && rcstyle::kEsPassword == ES_PASSWORD &&
              rcstyle::kEsAutoVScroll == ES_AUTOVSCROLL &&
              rcstyle::kEsAutoHScroll == ES_AUTOHSCROLL && rcstyle::kEsReadOnly == ES_READONLY);
static_assert(rcstyle::kBsPushButton == BS_PUSHBUTTON &&
              rcstyle::kBsDefPushButton == BS_DEFPUSHBUTTON &&
              rcstyle::kBsGroupBox == BS_GROUPBOX &&
              rcstyle::kCbsDropDownList == CBS_DROPDOWNLIST && rcstyle::kPbsSmooth == 0x01);

namespace {

int g_differences = 0;

std::string Shown(const std::string& v) {
    return "\"" + v + "\"";
}
template <typename T>
std::string Shown(const T& v) {
    return std::to_string(v);
}

template <typename T>
void Expect(const std::string& what, const T& got, const T& want) {
    if (!(got == want)) {
        ++g_differences;
        std::printf("DIFF %s: %s, not %s\n", what.c_str(), Shown(got).c_str(), Shown(want).c_str());
    }
}

// A reader over a resource's bytes, as the dialog template formats lay them out.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool ok() const { return ok_; }
    std::uint16_t Word() {
        std::uint16_t v = 0;
        Take(&v, 2);
        return v;
    }
    std::uint32_t Dword() {
        std::uint32_t v = 0;
        Take(&v, 4);
        return v;
    }
    std::int16_t Short() { return static_cast<std::int16_t>(Word()); }
    void AlignDword() { at_ = (at_ + 3) & ~std::size_t{3}; }
    // A zero-terminated UTF-16 string, as text in the system code page.
    std::string Text() {
        std::wstring wide;
        for (std::uint16_t c = Word(); ok_ && c != 0; c = Word()) {
            wide.push_back(static_cast<wchar_t>(c));
        }
        if (wide.empty()) {
            return {};
        }
        const int n =
            WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string narrow(static_cast<std::size_t>(n), '\0');
        WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, narrow.data(), n, nullptr, nullptr);
        narrow.resize(static_cast<std::size_t>(n) - 1);
        return narrow;
    }
    // A name or an ordinal (0xFFFF followed by the number): "#N" for an ordinal.
    std::string NameOrOrdinal() {
        const std::size_t start = at_;
        if (Word() == 0xFFFF) {
            return "#" + std::to_string(Word());
        }
        at_ = start;
        return Text();
    }

  private:
    void Take(void* out, std::size_t n) {
        if (at_ + n > size_) {
            ok_ = false;
            return;
        }
        CopyMemory(out, data_ + at_, n);
        at_ += n;
    }
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// The ordinals of the predefined window classes.
std::string ClassOrdinal(plat::ControlKind kind) {
    switch (kind) {
        case plat::ControlKind::Button:
        case plat::ControlKind::GroupBox:
            return "#128";
        case plat::ControlKind::Edit:
            return "#129";
        case plat::ControlKind::Static:
            return "#130";
        case plat::ControlKind::DropDownList:
            return "#133";
        case plat::ControlKind::Progress:
            return rcstyle::ClassName(kind);
    }
    return {};
}

bool Resource(HMODULE module, int id, LPCSTR type, Reader& out) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return false;
    }
    out = Reader(static_cast<const std::uint8_t*>(data), SizeofResource(module, found));
    return true;
}

void CheckDialog(HMODULE module, const plat::DialogTemplate& t) {
    const std::string name = "dialog " + std::to_string(t.id);
    Reader r(nullptr, 0);
    if (!Resource(module, t.id, MAKEINTRESOURCEA(5) /* RT_DIALOG */, r)) {
        Expect(name + " is there", false, true);
        return;
    }
    Expect(name + " style", static_cast<unsigned long>(r.Dword()), rcstyle::DialogStyle(t.style));
    Expect(name + " extended style", r.Dword(), std::uint32_t{0});
    const std::uint16_t count = r.Word();
    Expect(name + " control count", static_cast<std::size_t>(count), t.controls.size());
    Expect(name + " x", static_cast<int>(r.Short()), t.x);
    Expect(name + " y", static_cast<int>(r.Short()), t.y);
    Expect(name + " cx", static_cast<int>(r.Short()), t.cx);
    Expect(name + " cy", static_cast<int>(r.Short()), t.cy);
    Expect(name + " menu", r.NameOrOrdinal(), std::string());
    Expect(name + " class", r.NameOrOrdinal(), std::string());
    Expect(name + " caption", r.Text(), std::string(t.caption));
    Expect(name + " point size", static_cast<int>(r.Word()), t.pointSize);
    Expect(name + " font", r.Text(), std::string(t.font));
    for (std::size_t i = 0; i < count && i < t.controls.size(); ++i) {
        const plat::ControlTemplate& c = t.controls[i];
        const std::string control =
            name + " control " + std::to_string(i) + " (id " + std::to_string(c.id) + ")";
        r.AlignDword();
        Expect(control + " style", static_cast<unsigned long>(r.Dword()), rcstyle::ControlStyle(c));
        Expect(control + " extended style", r.Dword(), std::uint32_t{0});
        Expect(control + " x", static_cast<int>(r.Short()), c.x);
        Expect(control + " y", static_cast<int>(r.Short()), c.y);
        Expect(control + " cx", static_cast<int>(r.Short()), c.cx);
        Expect(control + " cy", static_cast<int>(r.Short()), c.cy);
        Expect(control + " id", r.Word(), static_cast<std::uint16_t>(c.id));
        // The resource compiler may store a predefined class by name or by its ordinal.
        const std::string className = r.NameOrOrdinal();
        Expect(control + " class", className,
               className == ClassOrdinal(c.kind) ? className : rcstyle::ClassName(c.kind));
        Expect(control + " text", r.NameOrOrdinal(), std::string(c.text != nullptr ? c.text : ""));
        const std::uint16_t extra = r.Word();
        Expect(control + " creation data", extra, std::uint16_t{0});
    }
    Expect(name + " read in full", r.ok(), true);
}

// The icon group holds the images of the icon file, in its order and sizes.
void CheckIcon(HMODULE module, const char* iconFile) {
    std::ifstream in(iconFile, std::ios::binary);
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    Reader r(nullptr, 0);
    if (!Resource(module, resources::kIconApp, MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, r)) {
        Expect("icon 102 is there", false, true);
        return;
    }
    Reader f(file.data(), file.size());
    Expect("icon reserved", r.Word(), f.Word());
    Expect("icon type", r.Word(), f.Word());
    const std::uint16_t images = r.Word();
    Expect("icon image count", images, f.Word());
    for (std::uint16_t i = 0; i < images; ++i) {
        const std::string image = "icon image " + std::to_string(i);
        // Width, height, colours, reserved; planes, bit count; bytes: the same in both formats.
        Expect(image + " size and colours", r.Dword(), f.Dword());
        Expect(image + " planes and bits", r.Dword(), f.Dword());
        Expect(image + " bytes", r.Dword(), f.Dword());
        r.Word();   // the resource's id of the image
        f.Dword();  // the file's offset of the image
    }
    Expect("icon group read in full", r.ok() && f.ok(), true);
}

// The text of the version block's string VALUE `name`: the UTF-16 name, its terminator, padding to
// a double word, then the UTF-16 text (narrowed; the block holds ASCII). Empty when not there.
std::string VersionString(const std::uint8_t* data, DWORD size, const std::string& name) {
    std::vector<std::uint8_t> wide;
    for (const char c : name) {
        wide.push_back(static_cast<std::uint8_t>(c));
        wide.push_back(0);
    }
    wide.push_back(0);
    wide.push_back(0);
    for (DWORD at = 0; at + wide.size() <= size; at += 2) {
        if (!std::equal(wide.begin(), wide.end(), data + at)) {
            continue;
        }
        DWORD text = (at + static_cast<DWORD>(wide.size()) + 3u) & ~3u;
        std::string value;
        for (; text + 1 < size && (data[text] != 0 || data[text + 1] != 0); text += 2) {
            value += static_cast<char>(data[text]);
        }
        return value;
    }
    return "";
}

// The version block's fixed part carries the program's version, its texts the project version
// and the licence.
void CheckVersion(HMODULE module) {
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16) /* RT_VERSION */);
    Expect("version block is there", found != nullptr, true);
    if (found == nullptr) {
        return;
    }
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    for (DWORD at = 0; at + 16 <= size; at += 4) {
        std::uint32_t word[4];
        CopyMemory(word, data + at, sizeof word);
        if (word[0] == 0xFEEF04BDu) {
            Expect("file version", word[2], static_cast<std::uint32_t>(FLASHMOOR_VERSION_MS));
            for (const char* name : {"FileVersion", "ProductVersion"}) {
                Expect(std::string("version text ") + name, VersionString(data, size, name),
                       std::string(FLASHMOOR_VERSION));
            }
            const std::string licence = VersionString(data, size, "LegalCopyright");
            Expect("LegalCopyright names Apache-2.0 (" + licence + ")",
                   licence.find("Apache-2.0") != std::string::npos, true);
            return;
        }
    }
    Expect("version block has its fixed part", false, true);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: resource_check FLASHMOOR.EXE ICON.ico\n");
        return 2;
    }
    HMODULE module = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 2;
    }
    for (const plat::DialogTemplate& t : resources::DialogTemplates()) {
        CheckDialog(module, t);
    }
    CheckIcon(module, argv[2]);
    CheckVersion(module);
    std::printf("%d difference(s)\n", g_differences);
    return g_differences == 0 ? 0 : 1;
}
