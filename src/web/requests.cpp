// SPDX-License-Identifier: Apache-2.0
#include "web/requests.h"

#include <array>
#include <cstdint>

#include "diag/trace.h"
#include "platform/net.h"
#include "shared/address_text.h"
#include "shared/profile.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One template in its four stored pieces; the device address follows pieces 1 and 2, the
// credentials piece 3.
struct Template {
    std::string_view piece1;
    std::string_view piece2;
};

#define FM_PIECE1(target) "GET " target " HTTP/1.1\r\nAccept: */*\r\nReferer: http://"
#define FM_PIECE2(referer)                                                             \
    referer                                                                            \
        "\r\nAccept-Language: zh-tw\r\nAccept-Encoding: gzip, deflate\r\nUser-Agent: " \
        "Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\nHost: "

constexpr std::string_view kPiece3 = "\r\nConnection: Keep-Alive\r\nAuthorization: Basic ";
constexpr std::string_view kPiece4 = "\r\n\r\n";

constexpr Template TemplateOf(WebRequest kind) {
    switch (kind) {
        case WebRequest::kStatusPage:
            return {FM_PIECE1("/doc/home.htm"), FM_PIECE2("/doc/toc.htm")};
        case WebRequest::kReboot:
            return {FM_PIECE1("/doc/doreboot.htm"), FM_PIECE2("/doc/toc.htm")};
        case WebRequest::kSave:
            return {FM_PIECE1("/doc/save.htm?WINDWEB_URL=%2Fdoc%2Fsave.htm&writeparams=1"),
                    FM_PIECE2("/doc/save.htm")};
        case WebRequest::kResetDefault:
            return {FM_PIECE1("/doc/default.htm?WINDWEB_URL=%2Fdoc%2Fdefault.htm&resetdefault=1"),
                    FM_PIECE2("/doc/default.htm")};
        case WebRequest::kFactoryBoot:
            return {FM_PIECE1("/doc/facboot.htm"), FM_PIECE2("/doc/index.htm")};
        case WebRequest::kDoFactoryDefault:
            return {FM_PIECE1("/doc/dofacdef.htm"), FM_PIECE2("/doc/index.htm")};
    }
    return {};
}

#undef FM_PIECE1
#undef FM_PIECE2

long SendBuffer(const RequestBuffer& request, const char* label) {
    // The credentials never reach the trace.
    const std::string traced(TracedPart(request));
    DebugTrace(label, traced.c_str());
    return plat::SocketSend(PROC_PROF.WebConnSocket, request.c_str(), request.size());
}

}  // namespace

std::string EncodeBase64(std::string_view input) {
    const std::size_t zero = input.find('\0');
    if (zero != std::string_view::npos) {
        input = input.substr(0, zero);
    }
    std::string out;
    out.reserve((input.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= input.size(); i += 3) {
        const std::uint32_t group =
            static_cast<std::uint32_t>(static_cast<unsigned char>(input[i])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(input[i + 1])) << 8 |
            static_cast<unsigned char>(input[i + 2]);
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += kAlphabet[group >> 6 & 63];
        out += kAlphabet[group & 63];
    }
    const std::size_t rest = input.size() - i;
    if (rest > 0) {
        std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(input[i]))
                              << 16;
        if (rest == 2) {
            group |= static_cast<std::uint32_t>(static_cast<unsigned char>(input[i + 1])) << 8;
        }
        out += kAlphabet[group >> 18 & 63];
        out += kAlphabet[group >> 12 & 63];
        out += rest == 2 ? kAlphabet[group >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

void BuildCredentials() {
    std::string credentials(PROC_PROF.WebUserName.view());
    credentials += ':';
    credentials += PROC_PROF.WebPassword.view();
    EncodeBase64(credentials, PROC_PROF.AuthCredentials);
    // The plain text is not left behind in freed memory.
    credentials.assign(credentials.size(), '\0');
}

void BuildRequest(WebRequest kind, std::string_view deviceIp, RequestBuffer& buffer) {
    const Template t = TemplateOf(kind);
    buffer.clear();
    buffer.append(t.piece1);
    buffer.append(deviceIp);
    buffer.append(t.piece2);
    buffer.append(deviceIp);
    buffer.append(kPiece3);
    buffer.append(PROC_PROF.AuthCredentials.view());
    buffer.append(kPiece4);
}

std::string_view TracedPart(const RequestBuffer& request) {
    const std::string_view text = request.view();
    const std::size_t at = text.find(kPiece3);
    if (at == std::string_view::npos) {
        return text;
    }
    return text.substr(0, at + kPiece3.size());
}

long SendWebRequest(WebRequest kind) {
    JoinAddress(PROC_PROF.DEVICEIP, ".", PROC_PROF.DEVICEIPOctets);
    RequestBuffer request;
    BuildRequest(kind, PROC_PROF.DEVICEIP.view(), request);
    const long sent = SendBuffer(
        request, kind == WebRequest::kStatusPage ? "GetMACPacket = %s" : "RebootPacket = %s");
    request.clear();
    return sent;
}

long SendEmptyRebootRequest() {
    const RequestBuffer request;
    return SendBuffer(request, "RebootPacket = %s");
}
