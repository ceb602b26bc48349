// SPDX-License-Identifier: Apache-2.0
// The command line: the device binds only an address it is given, and every fault has a switch.

#include "devsim/options.h"

#include <gtest/gtest.h>

namespace {

using devsim::ParseCommandLine;

std::vector<std::string> Base(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--address", "192.168.1.254", "--storage", "/var/tmp/dev1"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

TEST(CommandLine, RefusesToRunWithoutOneConcreteAddress) {
    const std::vector<std::vector<std::string>> bad = {
        {"--storage", "/var/tmp/dev1"},
        {"--address", "0.0.0.0", "--storage", "/var/tmp/dev1"},
        {"--address", "255.255.255.255", "--storage", "/var/tmp/dev1"},
        {"--address", "localhost", "--storage", "/var/tmp/dev1"},
        {"--address", "192.168.1.254"},
    };
    for (const auto& args : bad) {
        EXPECT_FALSE(ParseCommandLine(args).error.empty()) << args[0] << " " << args[1];
    }
    EXPECT_EQ(ParseCommandLine(Base()).error, "");
}

TEST(CommandLine, DefaultsAreTheToolsLogins) {
    const auto line = ParseCommandLine(Base());
    EXPECT_EQ(line.config.webUser, "admin");
    EXPECT_EQ(line.config.webPassword, "tulipcat");
    EXPECT_EQ(line.config.ftpUser, "admin");
    EXPECT_EQ(line.config.ftpPassword, "tulipcat");
    EXPECT_EQ(line.config.webPort, 80);
    EXPECT_EQ(line.config.ftpPort, 21);
    EXPECT_EQ(line.config.makerPrefix, "0E:AF:C4");
}

TEST(CommandLine, FaultSwitchesAndValues) {
    const auto line = ParseCommandLine(Base({"--no-greeting",
                                             "--reject-pass",
                                             "--abort-transfer",
                                             "--merge-150-226",
                                             "--reply-delay-ms",
                                             "250",
                                             "--refuse-web=3",
                                             "--always-401",
                                             "--status-404",
                                             "--foreign-mac",
                                             "--lowercase-mac",
                                             "--long-page",
                                             "head",
                                             "--reboot-seconds",
                                             "1.5",
                                             "--never-return",
                                             "--close-after-login",
                                             "--drop-data-after",
                                             "4096",
                                             "--page-style",
                                             "old",
                                             "--web-port",
                                             "8080",
                                             "--ftp-port",
                                             "2121"}));
    ASSERT_EQ(line.error, "");
    const auto& f = line.config.faults;
    EXPECT_TRUE(f.noGreeting && f.rejectPass && f.abortTransfer && f.mergeTransferReplies);
    EXPECT_TRUE(f.always401 && f.status404 && f.foreignMac && f.lowercaseMac);
    EXPECT_TRUE(f.neverReturn && f.closeAfterLogin);
    EXPECT_EQ(f.replyDelay.count(), 250);
    EXPECT_EQ(f.refuseWebConnections, 3);
    EXPECT_EQ(f.longPage, devsim::LongPage::kHead);
    EXPECT_EQ(f.dropDataAfter, 4096u);
    EXPECT_EQ(line.config.rebootTime.count(), 1500);
    EXPECT_EQ(line.config.pageStyle, devsim::PageStyle::kTableOld);
    EXPECT_EQ(line.config.webPort, 8080);
    EXPECT_EQ(line.config.ftpPort, 2121);
}

TEST(CommandLine, BadValuesAreReported) {
    const std::vector<std::vector<std::string>> bad = {
        {"--web-port", "0"},
        {"--ftp-port", "70000"},
        {"--reboot-seconds", "-1"},
        {"--long-page", "middle"},
        {"--page-style", "fancy"},
        {"--maker-prefix", "02:a0:c5"},
        {"--maker-prefix", "0210:18"},
        {"--refuse-web", "x"},
        {"--no-greeting=1"},
        {"--unknown"},
        {"--journal"},
        {"--web-port", "21"},
    };
    for (const auto& more : bad) {
        EXPECT_FALSE(ParseCommandLine(Base(more)).error.empty()) << more[0];
    }
}

}  // namespace

namespace {

TEST(CommandLine, FaultPoint) {
    struct Case {
        const char* value;
        bool valid;
        const char* kind;
        int nth;
        devsim::FaultAction action;
    };
    const Case cases[] = {
        {"STOR:1:refuse", true, "STOR", 1, devsim::FaultAction::kRefuse},
        {"greeting:3:silent", true, "greeting", 3, devsim::FaultAction::kSilent},
        {"/doc/home.htm:2:drop", true, "/doc/home.htm", 2, devsim::FaultAction::kDrop},
        {"USER:0:drop", false, "", 0, {}},
        {"USER:-1:drop", false, "", 0, {}},
        {"USER:x:drop", false, "", 0, {}},
        {"USER:1:hang", false, "", 0, {}},
        {"USER:1", false, "", 0, {}},
        {":1:drop", false, "", 0, {}},
        {"USER:1:", false, "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto line = ParseCommandLine(Base({"--fault-at", c.value}));
        EXPECT_EQ(line.error.empty(), c.valid) << line.error;
        if (c.valid) {
            const auto& point = line.config.faults.faultAt;
            EXPECT_EQ(point.kind, c.kind);
            EXPECT_EQ(point.nth, c.nth);
            EXPECT_EQ(point.action, c.action);
        }
    }
    EXPECT_TRUE(ParseCommandLine(Base()).config.faults.faultAt.kind.empty());
}

}  // namespace

namespace {

TEST(CommandLine, ImageVersionsByStoredName) {
    const auto line = ParseCommandLine(Base({"--image-version", "vxWorks.z=ADSL_4.1.0.14",
                                             "--image-version=ras.bin=USB_080902_REL9PB"}));
    ASSERT_EQ(line.error, "");
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(line.config.imageVersions, (std::vector<Pair>{{"vxWorks.z", "ADSL_4.1.0.14"},
                                                            {"ras.bin", "USB_080902_REL9PB"}}));

    const std::vector<std::pair<std::string, std::string>> bad = {
        {"vxWorks.z", "NAME=VERSION"},  // no '='
        {"=4.1.0.14", "NAME=VERSION"},
        {"vxWorks.z=", "NAME=VERSION"},
        {"../vxWorks.z=4.1.0.14", "plain file name"},
        {"vxWorks.z=4.1\"0", "double quotes"},
    };
    for (const auto& [value, message] : bad) {
        const auto refused = ParseCommandLine(Base({"--image-version", value}));
        EXPECT_NE(refused.error.find(message), std::string::npos) << value << ": " << refused.error;
    }
}

}  // namespace
