// SPDX-License-Identifier: Apache-2.0
#include "web/requests.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "shared/address_text.h"
#include "shared/profile.h"

namespace {

std::string Expected(const std::string& target, const std::string& referer, const std::string& ip,
                     const std::string& credentials) {
    return "GET " + target +
           " HTTP/1.1\r\n"
           "Accept: */*\r\n"
           "Referer: http://" +
           ip + referer +
           "\r\n"
           "Accept-Language: zh-tw\r\n"
           "Accept-Encoding: gzip, deflate\r\n"
           "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
           "Host: " +
           ip +
           "\r\n"
           "Connection: Keep-Alive\r\n"
           "Authorization: Basic " +
           credentials + "\r\n\r\n";
}

class Requests : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetProfile();
        PROC_PROF.WebUserName = "admin";
        PROC_PROF.WebPassword = "tulipcat";
        BuildCredentials();
    }
};

TEST_F(Requests, EveryTemplateByteForByte) {
    struct Case {
        WebRequest kind;
        const char* target;
        const char* referer;
    };
    const Case cases[] = {
        {WebRequest::kStatusPage, "/doc/home.htm", "/doc/toc.htm"},
        {WebRequest::kReboot, "/doc/doreboot.htm", "/doc/toc.htm"},
        {WebRequest::kSave, "/doc/save.htm?WINDWEB_URL=%2Fdoc%2Fsave.htm&writeparams=1",
         "/doc/save.htm"},
        {WebRequest::kResetDefault,
         "/doc/default.htm?WINDWEB_URL=%2Fdoc%2Fdefault.htm&resetdefault=1", "/doc/default.htm"},
        {WebRequest::kFactoryBoot, "/doc/facboot.htm", "/doc/index.htm"},
        {WebRequest::kDoFactoryDefault, "/doc/dofacdef.htm", "/doc/index.htm"},
    };
    for (const Case& c : cases) {
        RequestBuffer request;
        BuildRequest(c.kind, "192.168.1.254", request);
        const std::string expected =
            Expected(c.target, c.referer, "192.168.1.254", "YWRtaW46dHVsaXBjYXQ=");
        EXPECT_EQ(request.view(), expected) << c.target;
        // The trace stops right after "Authorization: Basic ".
        const std::string traced(TracedPart(request));
        EXPECT_EQ(traced, expected.substr(0, expected.size() - 24)) << c.target;
        EXPECT_EQ(traced.find("YWRtaW46"), std::string::npos);

        // Nothing depends on time or a counter.
        RequestBuffer again;
        BuildRequest(c.kind, "192.168.1.254", again);
        EXPECT_EQ(again.view(), request.view());
    }
}

TEST_F(Requests, TheAddressIsUsedAsWrittenAndTheLongestFits) {
    RequestBuffer request;
    BuildRequest(WebRequest::kStatusPage, "010.01.1.254", request);
    EXPECT_NE(request.view().find("Referer: http://010.01.1.254/doc/toc.htm\r\n"),
              std::string::npos);
    EXPECT_NE(request.view().find("\r\nHost: 010.01.1.254\r\n"), std::string::npos);

    // Two 19-character addresses and the longest credentials stay whole in the buffer.
    PROC_PROF.WebUserName = std::string(127, 'u');
    PROC_PROF.WebPassword = std::string(127, 'p');
    BuildCredentials();
    BuildRequest(WebRequest::kResetDefault, "1234.1234.1234.1234", request);
    EXPECT_TRUE(request.view().ends_with(PROC_PROF.AuthCredentials.str() + "\r\n\r\n"));
    EXPECT_LT(request.size(), kRequestBufferSize - 1);
}

TEST(JoinAddress, ThePartsAreCopiedAsTheyAre) {
    struct Case {
        std::array<const char*, 4> parts;
        const char* dotted;
    };
    const Case cases[] = {
        {{"192", "168", "1", "254"}, "192.168.1.254"},
        {{"192", "168", "01", "254"}, "192.168.01.254"},  // no leading-zero removal
        {{" 10", "0", "", "1 "}, " 10.0..1 "},            // no check, no trimming
        {{"1234", "1234", "1234", "1234"}, "1234.1234.1234.1234"},
    };
    for (const Case& c : cases) {
        AddressParts parts;
        for (std::size_t i = 0; i < 4; ++i) {
            parts[i] = c.parts[i];
        }
        FixedText<kDottedTextSize> dotted;
        JoinAddress(dotted, ".", parts);
        EXPECT_EQ(dotted, c.dotted);
    }
}

}  // namespace
