// SPDX-License-Identifier: Apache-2.0
// The device's web requests: a fixed set of HTTP/1.1 GET requests, each with the device's dotted
// address twice and the Basic credentials once, and the Base64 encoding of those credentials.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shared/fixed_text.h"

// Every request the tool sends to the device's web server.
enum class WebRequest {
    kStatusPage,        // "/doc/home.htm": version and MAC address
    kReboot,            // "/doc/doreboot.htm"
    kSave,              // the device stores its settings
    kResetDefault,      // the device resets its settings to factory defaults
    kFactoryBoot,       // "/doc/facboot.htm"
    kDoFactoryDefault,  // "/doc/dofacdef.htm"
};

inline constexpr std::size_t kRequestBufferSize = 1500;
using RequestBuffer = FixedText<kRequestBufferSize>;

// Base64 (standard alphabet, "=" padding, no line breaks) of the bytes of a zero-terminated
// text: the input ends at its first zero byte. An empty input gives an empty output.
std::string EncodeBase64(std::string_view input);

// Writes the Base64 of `input` into `output`; false when the field could not hold all of it.
template <std::size_t N>
bool EncodeBase64(std::string_view input, FixedText<N>& output) {
    return output.assign(EncodeBase64(input));
}

// Rebuilds PROC_PROF.AuthCredentials from WebUserName and WebPassword. Nothing is traced.
void BuildCredentials();

// Builds the complete request for the device address `deviceIp` into the cleared buffer.
void BuildRequest(WebRequest kind, std::string_view deviceIp, RequestBuffer& buffer);

// What the trace shows of a request: everything up to and including "Authorization: Basic ",
// so neither the credentials nor the final empty line.
std::string_view TracedPart(const RequestBuffer& request);

// Builds the request `kind` for PROC_PROF.DEVICEIP (rebuilt from DEVICEIPOctets), traces it
// without its credentials ("GetMACPacket = %s" for the status page, "RebootPacket = %s" for the
// others) and sends it on the web connection. Returns the send's result.
long SendWebRequest(WebRequest kind);

// The reboot state's request when the target version has none: nothing is built, the empty
// text is traced as "RebootPacket = %s" and a send of length 0 is made.
long SendEmptyRebootRequest();
