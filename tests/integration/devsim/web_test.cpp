// SPDX-License-Identifier: Apache-2.0
// The device's web side, seen by curl and by a client that sends the tool's exact request.

#include <gtest/gtest.h>

#include <thread>

#include "devsim/fwimage.h"
#include "devsim/journal.h"
#include "tests/support/device_fixture.h"
#include "tests/support/ftp_client.h"
#include "tests/support/process.h"
#include "tests/support/status_reader.h"

namespace {

using namespace testsupport;
using devsim::PageStyle;

constexpr const char* kLogin = "admin:tulipcat";
constexpr int kCurlCouldNotConnect = 7;

// The tool's status page request for the device 127.0.0.1 and the default login.
const std::string kToolStatusRequest =
    "GET /doc/home.htm HTTP/1.1\r\n"
    "Accept: */*\r\n"
    "Referer: http://127.0.0.1/doc/toc.htm\r\n"
    "Accept-Language: zh-tw\r\n"
    "Accept-Encoding: gzip, deflate\r\n"
    "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
    "Host: 127.0.0.1\r\n"
    "Connection: Keep-Alive\r\n"
    "Authorization: Basic YWRtaW46dHVsaXBjYXQ=\r\n"
    "\r\n";

class Web : public DeviceTest {
  protected:
    // GET with curl; the result's `out` holds the status line, the headers and the body.
    ProcessResult Get(const std::string& path, const std::string& login = kLogin) {
        std::vector<std::string> args = {"--include", Url(path)};
        if (!login.empty())
            args.insert(args.begin(), {"--user", login});
        return Curl(args);
    }
    std::string StatusLine(const ProcessResult& r) { return r.out.substr(0, r.out.find("\r\n")); }
    StatusReading ReadStatus() {
        const auto r = Get("/doc/home.htm");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return ReadStatusAnswer(r.out);
    }
};

// --- Status page -------------------------------------------------------------------------------

struct StyleCase {
    const char* name;
    PageStyle style;
};

class WebStyles : public Web, public ::testing::WithParamInterface<StyleCase> {};

TEST_P(WebStyles, CurlGetsAStatusPageTheToolCanRead) {
    auto config = BaseConfig();
    config.pageStyle = GetParam().style;
    config.firmwareVersion = "USB_080902_REL9PB";
    config.customerVersion = "ISP-7";
    StartDevice(config);

    const auto r = Get("/doc/home.htm");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
    const auto reading = ReadStatusAnswer(r.out);
    EXPECT_EQ(reading.mac, "0E:AF:C4:5E:A7:C3");
    EXPECT_EQ(reading.version, "USB_080902_REL9PB");
    EXPECT_EQ(reading.customer, "ISP-7");

    const auto requests = journal().Entries("http_request");
    ASSERT_EQ(requests.size(), 1u);
    const std::string bytes = devsim::BytesFromText(requests[0]["bytes"].get<std::string>());
    EXPECT_TRUE(bytes.starts_with("GET /doc/home.htm HTTP/1.1\r\n")) << bytes;
    EXPECT_NE(bytes.find("\r\nAuthorization: Basic YWRtaW46dHVsaXBjYXQ=\r\n"), std::string::npos);
    EXPECT_EQ(requests[0]["status"], 200);
}

INSTANTIATE_TEST_SUITE_P(Layouts, WebStyles,
                         ::testing::Values(StyleCase{"script", PageStyle::kScript},
                                           StyleCase{"table0809", PageStyle::kTable0809},
                                           StyleCase{"old", PageStyle::kTableOld}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Web, ToolRequestIsJournalledByteForByteAndAnsweredInOneWrite) {
    StartDevice();
    const int fd = ConnectTcp(kDeviceAddress, 80);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendText(fd, kToolStatusRequest));
    const std::string answer = ReadAll(fd);
    close(fd);

    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(ReadStatusAnswer(answer).version, "USB_080902_REL9");
    const auto requests = journal().Entries("http_request");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(devsim::BytesFromText(requests[0]["bytes"].get<std::string>()), kToolStatusRequest);
    EXPECT_EQ(requests[0]["answer_bytes"], answer.size());
}

// --- Authorisation and missing pages -----------------------------------------------------------

TEST_F(Web, OnlyTheConfiguredLoginIsAccepted) {
    auto config = BaseConfig();
    config.webPassword = "s3cret";
    StartDevice(config);
    struct Case {
        std::string login;
        std::string status;
    };
    const Case cases[] = {
        {"", "HTTP/1.1 401 Unauthorized"},
        {"admin:tulipcat", "HTTP/1.1 401 Unauthorized"},
        {"root:s3cret", "HTTP/1.1 401 Unauthorized"},
        {"admin:s3cret", "HTTP/1.1 200 OK"},
    };
    for (const Case& c : cases) {
        const auto r = Get("/doc/home.htm", c.login);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(StatusLine(r), c.status) << "login " << c.login;
        const auto reading = ReadStatusAnswer(r.out);
        EXPECT_EQ(reading.refused, c.status.find("401") != std::string::npos) << c.login;
    }
}

TEST_F(Web, MissingPagesAnswerNotFoundAndDocPagesComeFromTheFlash) {
    StartDevice();
    auto r = Get("/doc/nothing.htm");
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 404 Not Found");
    EXPECT_TRUE(ReadStatusAnswer(r.out).missing);
    EXPECT_EQ(StatusLine(Get("/index.html")), "HTTP/1.1 404 Not Found");

    r = Get("/doc/default.htm");
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
    EXPECT_NE(r.out.find(ReadFile(FlashPath("DOC/default.htm"))), std::string::npos);
}

TEST_F(Web, MissingPagesCanAnswerWith402) {
    auto config = BaseConfig();
    config.missingPage402 = true;
    StartDevice(config);
    const auto r = Get("/doc/nothing.htm");
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 402 Site or Page Not Found");
    EXPECT_TRUE(ReadStatusAnswer(r.out).missing);
}

// --- Web faults --------------------------------------------------------------------------------

struct WebFaultCase {
    const char* name;
    void (*apply)(devsim::Config&);
    void (*check)(const ProcessResult& home, const StatusReading& reading);
};

const WebFaultCase kWebFaults[] = {
    {"always401", [](devsim::Config& c) { c.faults.always401 = true; },
     [](const ProcessResult& home, const StatusReading& reading) {
         EXPECT_TRUE(home.out.starts_with("HTTP/1.1 401 Unauthorized\r\n"));
         EXPECT_TRUE(reading.refused);
     }},
    {"status404", [](devsim::Config& c) { c.faults.status404 = true; },
     [](const ProcessResult& home, const StatusReading& reading) {
         EXPECT_TRUE(home.out.starts_with("HTTP/1.1 404 Not Found\r\n"));
         EXPECT_TRUE(reading.missing);
     }},
    {"foreignMac", [](devsim::Config& c) { c.faults.foreignMac = true; },
     [](const ProcessResult&, const StatusReading& reading) {
         EXPECT_EQ(reading.mac.size(), 17u);
         EXPECT_FALSE(reading.mac.starts_with("0E:AF:C4"));
         EXPECT_TRUE(reading.versionFound);
     }},
    {"lowercaseMac",
     [](devsim::Config& c) {
         c.makerPrefix = "0A:BC:DE";
         c.faults.lowercaseMac = true;
     },
     [](const ProcessResult&, const StatusReading& reading) {
         EXPECT_EQ(reading.mac, "0a:bc:de:5e:a7:c3");
         EXPECT_FALSE(reading.mac.starts_with("0A:BC:DE"));
     }},
    {"longPageTail", [](devsim::Config& c) { c.faults.longPage = devsim::LongPage::kTail; },
     [](const ProcessResult& home, const StatusReading& reading) {
         EXPECT_GT(home.out.size(), 16000u);
         EXPECT_EQ(reading.mac, "0E:AF:C4:5E:A7:C3");
         EXPECT_EQ(reading.version, "USB_080902_REL9");
     }},
    {"longPageHead", [](devsim::Config& c) { c.faults.longPage = devsim::LongPage::kHead; },
     [](const ProcessResult& home, const StatusReading& reading) {
         EXPECT_GT(home.out.size(), 16000u);
         EXPECT_EQ(reading.mac, "");
         EXPECT_FALSE(reading.versionFound);
     }},
};

class WebFaults : public Web, public ::testing::WithParamInterface<WebFaultCase> {};

TEST_P(WebFaults, StatusPageShowsTheFault) {
    auto config = BaseConfig();
    GetParam().apply(config);
    StartDevice(config);
    const auto home = Get("/doc/home.htm");
    ASSERT_EQ(home.exitCode, 0) << home.err;
    GetParam().check(home, ReadStatusAnswer(home.out));
}

INSTANTIATE_TEST_SUITE_P(Faults, WebFaults, ::testing::ValuesIn(kWebFaults),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(Web, FirstConnectionsAreResetThenTheDeviceAnswers) {
    auto config = BaseConfig();
    config.faults.refuseWebConnections = 2;
    StartDevice(config);
    EXPECT_NE(Get("/doc/home.htm").exitCode, 0);
    EXPECT_NE(Get("/doc/home.htm").exitCode, 0);
    EXPECT_EQ(ReadStatus().version, "USB_080902_REL9");
    EXPECT_EQ(journal().Entries("http_refused").size(), 2u);
    // The device writes the entry after its answer, which curl may have read already.
    ASSERT_TRUE(journal().WaitFor("http_request", kWait));
    EXPECT_EQ(journal().Entries("http_request").size(), 1u);
}

TEST_F(Web, ReplyDelayHoldsBackEveryAnswer) {
    auto config = BaseConfig();
    config.faults.replyDelay = 300ms;
    StartDevice(config);
    // Only a lower bound: the answer cannot come before the delay, however loaded the machine.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadStatus().version, "USB_080902_REL9");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);

    ControlConnection ftp(kDeviceAddress, 21);
    const auto ftpStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(ftp.Read().starts_with("220"));
    EXPECT_TRUE(ftp.Command("USER admin\r\n").starts_with("331"));
    EXPECT_GE(std::chrono::steady_clock::now() - ftpStart, 600ms);
}

// --- Save, reset and reboot --------------------------------------------------------------------

TEST_F(Web, SaveStoresTheSettingsWithoutReboot) {
    StartDevice();
    const auto r = Get("/doc/save.htm?WINDWEB_URL=%2Fdoc%2Fsave.htm&writeparams=1");
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
    EXPECT_EQ(device().State().settingsSaves, 1);
    EXPECT_FALSE(device().State().settingsAtDefaults);
    EXPECT_TRUE(journal().Entries("reboot").empty());
    EXPECT_EQ(ReadStatus().version, "USB_080902_REL9");
}

struct RebootCase {
    const char* name;
    const char* target;
    const char* reason;
    bool resetsSettings;
};

class WebReboots : public Web, public ::testing::WithParamInterface<RebootCase> {};

TEST_P(WebReboots, DeviceGoesAwayAndComesBack) {
    auto config = BaseConfig();
    config.rebootTime = 60s;  // ended by the test once it has seen the device away
    StartDevice(config);
    ControlConnection ftp(kDeviceAddress, 21);
    ASSERT_TRUE(ftp.Read().starts_with("220"));

    const auto r = Get(GetParam().target);
    EXPECT_EQ(StatusLine(r), "HTTP/1.1 200 OK");
    ASSERT_TRUE(journal().WaitFor("down", kWait));
    const auto reboots = journal().Entries("reboot");
    ASSERT_EQ(reboots.size(), 1u);
    EXPECT_EQ(reboots[0]["reason"], GetParam().reason);

    // While it reboots the device refuses connections and has cut the open ones.
    EXPECT_FALSE(device().State().reachable);
    EXPECT_EQ(ftp.Read(), "");
    EXPECT_EQ(Get("/doc/home.htm").exitCode, kCurlCouldNotConnect);
    EXPECT_EQ(ConnectTcp(kDeviceAddress, 21), -1);

    device().FinishReboot();
    ASSERT_TRUE(journal().WaitFor("boot", kWait));
    EXPECT_EQ(ReadStatus().version, "USB_080902_REL9");
    const auto state = device().State();
    EXPECT_EQ(state.boots, 1);
    EXPECT_EQ(state.settingsAtDefaults, GetParam().resetsSettings);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebReboots,
    ::testing::Values(RebootCase{"reboot", "/doc/doreboot.htm", "doreboot", false},
                      RebootCase{"resetToDefault",
                                 "/doc/default.htm?WINDWEB_URL=%2Fdoc%2Fdefault.htm&resetdefault=1",
                                 "resetdefault", true},
                      RebootCase{"factoryBoot", "/doc/facboot.htm", "facboot", true},
                      RebootCase{"doFactoryDefault", "/doc/dofacdef.htm", "dofacdef", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Web, NeverReturnKeepsTheDeviceAway) {
    auto config = BaseConfig();
    config.rebootTime = 200ms;
    config.faults.neverReturn = true;
    StartDevice(config);
    EXPECT_EQ(StatusLine(Get("/doc/doreboot.htm")), "HTTP/1.1 200 OK");
    ASSERT_TRUE(journal().WaitFor("down", kWait));
    std::this_thread::sleep_for(1s);  // five times the reboot time
    EXPECT_EQ(Get("/doc/home.htm").exitCode, kCurlCouldNotConnect);
    EXPECT_TRUE(journal().Entries("boot").empty());
    EXPECT_FALSE(device().State().reachable);
    EXPECT_FALSE(journal().Entries("reboot")[0]["comes_back"].get<bool>());
}

TEST_F(Web, RebootTimeIsConfigurable) {
    auto config = BaseConfig();
    config.rebootTime = 1500ms;
    StartDevice(config);
    Get("/doc/doreboot.htm");
    ASSERT_TRUE(journal().WaitFor("boot", kWait));
    const auto down = journal().Entries("down");
    const auto boot = journal().Entries("boot");
    ASSERT_EQ(down.size(), 1u);
    EXPECT_GE(boot[0]["ms"].get<int>() - down[0]["ms"].get<int>(), 1500);
    EXPECT_EQ(journal().Entries("reboot")[0]["reboot_ms"], 1500);
}

// --- Flashing ----------------------------------------------------------------------------------

struct FlashCase {
    const char* name;
    std::string image;
    std::string versionAfterReboot;
};

std::string Image(const std::string& version, const std::string& payload) {
    const std::vector<std::uint8_t> bytes(payload.begin(), payload.end());
    const auto image = fwimage::BuildImage(version, bytes);
    return std::string(image.begin(), image.end());
}

class WebFlash : public Web, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(WebFlash, StoredImageVersionShowsAfterTheNextReboot) {
    StartDevice();
    const auto file = dir_.path() / "vxWorks.z";
    WriteFile(file, GetParam().image);
    const auto put =
        Curl({"--ftp-port", kDeviceAddress, "--upload-file", file.string(), FtpUrl("/vxWorks.z")});
    ASSERT_EQ(put.exitCode, 0) << put.err;
    EXPECT_EQ(ReadFile(FlashPath("vxWorks.z")), GetParam().image);

    EXPECT_EQ(ReadStatus().version, "USB_080902_REL9") << "not before the reboot";
    Get("/doc/doreboot.htm");
    ASSERT_TRUE(journal().WaitFor("boot", kWait));
    EXPECT_EQ(ReadStatus().version, GetParam().versionAfterReboot);
}

INSTANTIATE_TEST_SUITE_P(
    Images, WebFlash,
    ::testing::Values(FlashCase{"withHeader", Image("4.1.0.14", std::string(5000, 'z')),
                                "4.1.0.14"},
                      FlashCase{"headerless", std::string(5000, 'z'), "USB_080902_REL9"},
                      FlashCase{"badCrc",
                                [] {
                                    std::string i = Image("4.1.0.9", "payload");
                                    i.back() ^= 1;
                                    return i;
                                }(),
                                "USB_080902_REL9"}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Binding -----------------------------------------------------------------------------------

TEST_F(Web, DeviceListensOnItsOwnAddressOnly) {
    auto config = BaseConfig();
    config.address = "127.0.0.2";
    StartDevice(config);
    EXPECT_EQ(ConnectTcp("127.0.0.1", 80), -1);
    EXPECT_EQ(ConnectTcp("127.0.0.1", 21), -1);
    const auto r = Curl({"--user", kLogin, "http://127.0.0.2/doc/home.htm"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadStatusAnswer(r.out).mac, "0E:AF:C4:5E:A7:C3");
}

TEST_F(Web, StartRefusesAnUnusableConfiguration) {
    auto config = BaseConfig();
    config.address = "0.0.0.0";
    EXPECT_THROW(StartDevice(config), std::invalid_argument);
    config.address = "192.0.2.1";  // not an address of this namespace
    EXPECT_THROW(StartDevice(config), std::runtime_error);
}

}  // namespace
