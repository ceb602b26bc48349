// SPDX-License-Identifier: Apache-2.0
// Writes the Windows resource script from the dialog templates, so that the compiled dialogs are
// the ones the POSIX front ends draw: every dialog at its dialog-unit position with its styles,
// caption, font and control ids, the icon, and a version block.
//
//   flashmoor-rcgen OUTPUT.rc ICON_FILE VERSION
//
// VERSION is the project version (MAJOR.MINOR or MAJOR.MINOR.PATCH). The script holds no time
// and no path but the icon's, so the same sources give the same resources.
// Run on the build host; the style bits written are those of the Windows headers (numbers, so
// that the script needs no header).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "resources/dialogs.h"
#include "resources/rc_styles.h"

namespace {

std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\"\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

std::string Hex(unsigned long value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08lX", value);
    return buffer;
}

void WriteDialog(std::ostream& out, const plat::DialogTemplate& d) {
    out << d.id << " DIALOG " << d.x << ", " << d.y << ", " << d.cx << ", " << d.cy << "\n";
    out << "STYLE " << Hex(rcstyle::DialogStyle(d.style)) << "\n";
    out << "CAPTION " << Quoted(d.caption) << "\n";
    out << "FONT " << d.pointSize << ", " << Quoted(d.font) << "\n";
    out << "BEGIN\n";
    for (const plat::ControlTemplate& c : d.controls) {
        const unsigned long style = rcstyle::ControlStyle(c);
        // CONTROL makes a control visible unless told otherwise.
        const std::string hidden =
            (style & rcstyle::kWsVisible) == 0 ? " | NOT " + Hex(rcstyle::kWsVisible) : "";
        out << "    CONTROL " << Quoted(c.text != nullptr ? c.text : "") << ", " << c.id << ", "
            << Quoted(rcstyle::ClassName(c.kind)) << ", " << Hex(style) << hidden << ", " << c.x
            << ", " << c.y << ", " << c.cx << ", " << c.cy << "\n";
    }
    out << "END\n\n";
}

// "1.2" gives "1,2,0,0"; empty when the text is not two or three dot-separated numbers.
std::string VersionNumbers(const std::string& text) {
    std::string numbers;
    int parts = 0;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t dot = std::min(text.find('.', at), text.size());
        const std::string part = text.substr(at, dot - at);
        if (part.empty() || part.size() > 5 ||
            part.find_first_not_of("0123456789") != std::string::npos) {
            return "";
        }
        numbers += (parts++ == 0 ? "" : ",") + part;
        at = dot + 1;
    }
    if (parts < 2 || parts > 3) {
        return "";
    }
    return numbers + (parts == 2 ? ",0,0" : ",0");
}

void WriteVersion(std::ostream& out, const std::string& numbers, const std::string& text) {
    out << "1 VERSIONINFO\n"
        << "FILEVERSION " << numbers << "\n"
        << "PRODUCTVERSION " << numbers << "\n"
        << "FILEFLAGSMASK 0x3F\nFILEFLAGS 0x0\nFILEOS 0x40004\nFILETYPE 0x1\nFILESUBTYPE 0x0\n"
        << "BEGIN\n"
        << "    BLOCK \"StringFileInfo\"\n    BEGIN\n        BLOCK \"040904E4\"\n        BEGIN\n"
        << "            VALUE \"CompanyName\", \"The Flashmoor developers\"\n"
        << "            VALUE \"FileDescription\", \"Flashmoor modem firmware upgrade\"\n"
        << "            VALUE \"FileVersion\", " << Quoted(text) << "\n"
        << "            VALUE \"InternalName\", \"Flashmoor\"\n"
        << "            VALUE \"LegalCopyright\", \"The Flashmoor developers; Apache License "
           "2.0 (Apache-2.0)\"\n"
        << "            VALUE \"OriginalFilename\", \"Flashmoor.exe\"\n"
        << "            VALUE \"ProductName\", \"Flashmoor\"\n"
        << "            VALUE \"ProductVersion\", " << Quoted(text) << "\n"
        << "        END\n    END\n"
        << "    BLOCK \"VarFileInfo\"\n    BEGIN\n"
        << "        VALUE \"Translation\", 0x409, 1252\n    END\nEND\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.rc ICON_FILE VERSION\n", argv[0]);
        return 2;
    }
    const std::string version = argv[3];
    const std::string numbers = VersionNumbers(version);
    if (numbers.empty()) {
        std::fprintf(stderr, "%s: the version must be MAJOR.MINOR[.PATCH], not %s\n", argv[0],
                     argv[3]);
        return 2;
    }
    std::ostringstream out;
    out << "// Generated from resources/dialogs.cpp; do not edit.\n\n";
    out << resources::kIconApp << " ICON " << Quoted(argv[2]) << "\n\n";
    for (const plat::DialogTemplate& d : resources::DialogTemplates()) {
        WriteDialog(out, d);
    }
    WriteVersion(out, numbers, version);
    // Written only when it changed, so the resources are not rebuilt for nothing.
    {
        std::ifstream old(argv[1], std::ios::binary);
        std::ostringstream before;
        before << old.rdbuf();
        if (old && before.str() == out.str()) {
            return 0;
        }
    }
    std::ofstream file(argv[1], std::ios::binary);
    file << out.str();
    return file.good() ? 0 : 1;
}
