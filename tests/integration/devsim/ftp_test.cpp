// SPDX-License-Identifier: Apache-2.0
// The device's FTP side: the tool's exact exchange, curl's active mode, and the FTP faults.

#include <gtest/gtest.h>

#include <cstdio>

#include "devsim/fwimage.h"
#include "devsim/journal.h"
#include "tests/support/device_fixture.h"
#include "tests/support/ftp_client.h"
#include "tests/support/process.h"

namespace {

using namespace testsupport;

// Curl's exit code for a refused login. The wrong-password test compares against it exactly, so a
// failure for another reason, such as no connection, doesn't pass as a denial.
constexpr int kCurlLoginDenied = 67;
// PORT sends the port as two bytes, high one first, so this value must stay in step with the
// literal "8,62" in the PORT commands. The listener binds this number while the device connects to
// the one it was told.
constexpr std::uint16_t kToolDataPort = 2110;  // 8 * 256 + 62

// Fills a string of the given size from a linear congruential generator with a fixed seed. The
// same size gives the same bytes on each run, and a shorter payload is a prefix of a longer one,
// so a mismatch can be reproduced.
std::string Payload(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t x = 12345;
    for (char& b : bytes) {
        // The unsigned 32-bit product wraps on overflow, which is the generator's modulus. The
        // byte is taken from the top of x because the low bits of such a generator repeat quickly:
        // the lowest byte alone has a period of at most 256.
        x = x * 1103515245u + 12345u;
        b = static_cast<char>(x >> 24);
    }
    return bytes;
}

std::string Crc32Hex(const std::string& bytes) {
    const std::vector<std::uint8_t> v(bytes.begin(), bytes.end());
    // Eight hex digits and the terminating NUL. The %08x keeps leading zeros, so 0x1a2b becomes
    // "00001a2b", and the result can be compared as text with the journal's crc32 field.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", fwimage::Crc32(v));
    return text;
}

class Ftp : public DeviceTest {
  protected:
    // Logs in as the tool does; returns the four replies (greeting, USER, PASS, TYPE).
    std::vector<std::string> Login(ControlConnection& c) {
        // A braced list is evaluated from left to right, so the greeting is read before USER goes
        // out and each reply lands in its own slot. Plain function arguments would not promise
        // that order. Nothing is checked here: callers that care look at the returned replies.
        return {c.Read(), c.Command("USER admin\r\n"), c.Command("PASS tulipcat\r\n"),
                c.Command("TYPE I\r\n")};
    }

    // Returns the command lines the device journaled, in journal order and across all its control
    // connections so far. BytesFromText turns the journal's text form back into raw bytes, so
    // callers compare with real "\r\n" endings.
    std::vector<std::string> CommandLines() {
        std::vector<std::string> lines;
        for (const auto& e : journal().Entries("ftp_command")) {
            lines.push_back(devsim::BytesFromText(e["line"].get<std::string>()));
        }
        return lines;
    }
};

// --- The tool's exchange -----------------------------------------------------------------------

TEST_F(Ftp, ToolExchangeGetsTheExactReplies) {
    StartDevice();
    const std::string image = [] {
        const std::string payload = Payload(10000);
        const auto bytes = fwimage::BuildImage(
            "4.1.0.14", std::vector<std::uint8_t>(payload.begin(), payload.end()));
        return std::string(bytes.begin(), bytes.end());
    }();

    ControlConnection c(kDeviceAddress, 21);
    ASSERT_TRUE(c.connected());
    const auto login = Login(c);
    EXPECT_TRUE(login[0].starts_with("220"));
    EXPECT_NE(login[1].find("331 Password required"), std::string::npos);
    EXPECT_NE(login[2].find("230 User logged in"), std::string::npos);
    EXPECT_EQ(login[3], "200 Type set to I, binary mode\r\n");

    // The listener must exist before STOR is sent, because the device is the side that opens the
    // data connection in active mode.
    DataListener listener(kDeviceAddress, kToolDataPort);
    EXPECT_EQ(c.Command("PORT 127,0,0,1,8,62\r\n"), "200 Port set okay\r\n");
    EXPECT_EQ(c.Command("STOR vxWorks.z\r\n"), "150 Opening BINARY mode data connection\r\n");
    const int data = listener.Accept();
    ASSERT_GE(data, 0);
    // Closing the data connection is what marks the end of the file, so the 226 can be read only
    // after this call.
    SendFileAndClose(data, image);
    EXPECT_EQ(c.Read(), "226 Transfer complete\r\n");

    // The session is in TMP when "CWD doc" arrives, yet the reply names /RFA/doc and not
    // /RFA/TMP/doc. The replies also echo the directory in the letter case the client typed.
    EXPECT_NE(c.Command("CWD TMP\r\n").find("Changed directory to /RFA/TMP\""), std::string::npos);
    EXPECT_NE(c.Command("CWD doc\r\n").find("Changed directory to /RFA/doc\""), std::string::npos);
    EXPECT_NE(c.Command("CWD DOC\r\n").find("Changed directory to /RFA/DOC"), std::string::npos);
    // The name is relative to the directory set by the last CWD, so this removes DOC/default.htm.
    // The same command again gets a 550 because the file no longer exists.
    EXPECT_EQ(c.Command("DELE default.htm\r\n"), "250 File deleted successfully\r\n");
    EXPECT_TRUE(c.Command("DELE default.htm\r\n").starts_with("550"));
    EXPECT_EQ(c.Command("QUIT\r\n"), "221 Bye\r\n");
    EXPECT_EQ(c.Read(), "") << "the device closes after QUIT";

    // The flash holds the image byte for byte, and the default page is gone.
    EXPECT_EQ(ReadFile(FlashPath("vxWorks.z")), image);
    EXPECT_FALSE(std::filesystem::exists(FlashPath("DOC/default.htm")));

    // Wait for the session's end before the journal is compared, so that the list of commands is
    // complete.
    ASSERT_TRUE(journal().WaitFor("ftp_closed", kWait));
    // The whole list is compared, so an extra, missing or reordered command fails, and the
    // repeated DELE must appear twice.
    EXPECT_EQ(CommandLines(),
              (std::vector<std::string>{
                  "USER admin\r\n", "PASS tulipcat\r\n", "TYPE I\r\n", "PORT 127,0,0,1,8,62\r\n",
                  "STOR vxWorks.z\r\n", "CWD TMP\r\n", "CWD doc\r\n", "CWD DOC\r\n",
                  "DELE default.htm\r\n", "DELE default.htm\r\n", "QUIT\r\n"}));
    const auto dataConnections = journal().Entries("data_connection");
    ASSERT_EQ(dataConnections.size(), 1u);
    EXPECT_EQ(dataConnections[0]["announced"], "127.0.0.1:2110");
    EXPECT_EQ(dataConnections[0]["used"], "127.0.0.1:2110");
    EXPECT_TRUE(dataConnections[0]["ok"].get<bool>());
    const auto stored = journal().Entries("file_stored");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["path"], "/RFA/vxWorks.z");
    EXPECT_EQ(stored[0]["size"], image.size());
    EXPECT_EQ(stored[0]["crc32"], Crc32Hex(image));
    EXPECT_EQ(journal().Entries("firmware_image")[0]["version"], "4.1.0.14");
    EXPECT_EQ(device().State().pendingVersion, "4.1.0.14");
    const auto deleted = journal().Entries("file_deleted");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0]["path"], "/RFA/DOC/default.htm");
    // Every reply went out in a write of its own.
    for (const auto& reply : journal().Entries("ftp_reply")) {
        const std::string text = reply["text"].get<std::string>();
        // The first CRLF must also be the last two characters. Two replies joined in one write
        // would have an earlier CRLF: in "150 a\r\n226 b\r\n" it is found at 5, while size minus 2
        // is 12.
        EXPECT_EQ(text.find("\r\n"), text.size() - 2) << text;
    }
}

TEST_F(Ftp, PortTakesOctetsWithLeadingZerosButOnlyForThePeer) {
    StartDevice();
    ControlConnection c(kDeviceAddress, 21);
    Login(c);
    // Octets are read as decimal whatever their padding, so 000 is 0 and 001 is 1. The port is 8 *
    // 256 + 63 = 2111.
    EXPECT_EQ(c.Command("PORT 127,000,000,001,8,63\r\n"), "200 Port set okay\r\n");
    // A well-formed address that isn't the client's own gets 500 and a port_refused entry. The
    // next command has five numbers in place of six and gets 501 without such an entry, which is
    // why the count below stays at one.
    EXPECT_TRUE(c.Command("PORT 127,0,0,9,8,63\r\n").starts_with("500"));
    EXPECT_TRUE(c.Command("PORT 127,0,0,1,8\r\n").starts_with("501"));
    EXPECT_EQ(journal().Entries("port_refused").size(), 1u);

    DataListener listener(kDeviceAddress, 2111);
    EXPECT_EQ(c.Command("PORT 127,000,000,001,8,63\r\n"), "200 Port set okay\r\n");
    EXPECT_EQ(c.Command("STOR empty.bin\r\n"), "150 Opening BINARY mode data connection\r\n");
    const int data = listener.Accept();
    ASSERT_GE(data, 0);
    // The connection opens and closes without a byte. That is still a complete transfer: it gets
    // its 226 and stores a file of size 0.
    SendFileAndClose(data, "");
    EXPECT_EQ(c.Read(), "226 Transfer complete\r\n");
    EXPECT_EQ(journal().Entries("file_stored")[0]["size"], 0);
    EXPECT_TRUE(c.Command("STOR again.bin\r\n").starts_with("425")) << "one PORT per transfer";
}

TEST_F(Ftp, NothingButLoginBeforeTheLogin) {
    StartDevice();
    ControlConnection c(kDeviceAddress, 21);
    // Takes the greeting off the connection, so that each Command below returns the reply to its
    // own line.
    c.Read();
    EXPECT_TRUE(c.Command("STOR x\r\n").starts_with("530"));
    // PASS without a USER before it is a matter of order and gets 503, not the 530 given for
    // lacking a login. After a wrong password the session is still not logged in, so CWD gets 530
    // as well.
    EXPECT_TRUE(c.Command("PASS tulipcat\r\n").starts_with("503"));
    c.Command("USER admin\r\n");
    EXPECT_TRUE(c.Command("PASS wrong\r\n").starts_with("530"));
    EXPECT_TRUE(c.Command("CWD TMP\r\n").starts_with("530"));
}

// --- curl --------------------------------------------------------------------------------------

TEST_F(Ftp, CurlStoresInActiveModeAfterItsEprtIsDeclined) {
    StartDevice();
    // More than 65536 bytes, so a size kept in 16 bits or a transfer that ends after one 64 KiB
    // block would show up in the comparison.
    const std::string bytes = Payload(70000);
    const auto file = dir_.path() / "Shtm.dlz";
    WriteFile(file, bytes);
    // The URL ends in a slash, so curl appends the local file's name and sends "STOR Shtm.dlz"
    // after "CWD tmp". The device matches tmp to its TMP directory without regard to letter case.
    const auto r =
        Curl({"--ftp-port", kDeviceAddress, "--upload-file", file.string(), FtpUrl("/tmp/")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(FlashPath("TMP/Shtm.dlz")), bytes);

    const auto lines = CommandLines();
    // Prefixes are enough here because curl picks the data port itself, so the last two numbers of
    // its PORT can't be known in advance.
    auto sent = [&](const std::string& prefix) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.starts_with(prefix); });
    };
    EXPECT_TRUE(sent("EPRT ")) << "curl tries the extended command first";
    EXPECT_TRUE(sent("PORT 127,0,0,1,"));
    EXPECT_TRUE(sent("CWD tmp\r\n"));
    EXPECT_TRUE(sent("STOR Shtm.dlz\r\n"));
    const auto data = journal().Entries("data_connection");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0]["announced"], data[0]["used"]);
    const auto stored = journal().Entries("file_stored");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]["path"], "/RFA/TMP/Shtm.dlz");
    EXPECT_EQ(stored[0]["crc32"], Crc32Hex(bytes));
}

TEST_F(Ftp, CurlQuoteCommandsChangeDirectoryAndDelete) {
    StartDevice();
    // Curl sends the quoted commands after the login and before the transfer. The path "/" adds no
    // CWD of its own, so the listing is of DOC, which is empty once its page is deleted.
    const auto r = Curl({"--ftp-port", kDeviceAddress, "--list-only", "--quote", "CWD DOC",
                         "--quote", "DELE DEFAULT.HTM", FtpUrl("/")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(FlashPath("DOC/default.htm")));
    // The command said DEFAULT.HTM, but the journal gives the name as it is spelled on the flash.
    EXPECT_EQ(journal().Entries("file_deleted")[0]["path"], "/RFA/DOC/default.htm");
    EXPECT_EQ(r.out, "") << "the listing of DOC, where the quoted CWD left the session";
    const auto root = Curl({"--ftp-port", kDeviceAddress, "--list-only", FtpUrl("/")});
    EXPECT_EQ(root.out, "DOC\nTMP\n") << "curl turns the ASCII line ends into its own";

    // Each curl run is a new session, so CWD DOC has to be sent again. The DELE now fails, and
    // curl gives up with an error when a quoted command is refused.
    const auto again = Curl({"--ftp-port", kDeviceAddress, "--quote", "CWD DOC", "--quote",
                             "DELE default.htm", FtpUrl("/")});
    EXPECT_NE(again.exitCode, 0) << "the file is gone";
    const auto lines = CommandLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "QUIT\r\n"), lines.end());
}

TEST_F(Ftp, CurlDownloadsWhatWasStoredAndIsDeniedWithAWrongPassword) {
    StartDevice();
    const std::string bytes = Payload(3000);
    WriteFile(dir_.path() / "BOOTROM.bin", bytes);
    ASSERT_EQ(Curl({"--ftp-port", kDeviceAddress, "--upload-file",
                    (dir_.path() / "BOOTROM.bin").string(), FtpUrl("/")})
                  .exitCode,
              0);
    // Stored as BOOTROM.bin and fetched as bootrom.BIN, so the download also depends on matching
    // names without letter case.
    const auto get = Curl({"--ftp-port", kDeviceAddress, FtpUrl("/bootrom.BIN")});
    EXPECT_EQ(get.exitCode, 0) << get.err;
    EXPECT_EQ(get.out, bytes);
    EXPECT_EQ(Curl({"--ftp-port", kDeviceAddress, FtpUrl("/", "admin:wrong")}).exitCode,
              kCurlLoginDenied);
}

// --- Login faults ------------------------------------------------------------------------------

struct LoginFaultCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything. It runs on the
    // base configuration before the device starts.
    void (*apply)(devsim::Config&);
    bool greeting;
    std::string passReply;  // the start of the reply to PASS
    // The PASS reply still arrives in full and the connection closes after it. A rejected password
    // is different: it leaves the connection open.
    bool closedAfterPass;
};

class FtpLoginFaults : public Ftp, public ::testing::WithParamInterface<LoginFaultCase> {};

TEST_P(FtpLoginFaults, LoginGoesAsTheFaultSays) {
    auto config = BaseConfig();
    GetParam().apply(config);
    StartDevice(config);
    ControlConnection c(kDeviceAddress, 21);
    ASSERT_TRUE(c.connected());
    // USER goes out without waiting: without a greeting the first read is the 331.
    const std::string first = c.Command("USER admin\r\n");
    EXPECT_EQ(first.starts_with("220"), GetParam().greeting) << first;
    // With a greeting, the first read normally returns the 220 alone and the 331 needs a second
    // read. If both arrived in one read, the 331 is already in first, and another Read would wait
    // for a reply that isn't coming.
    const std::string userReply =
        GetParam().greeting && first.find("331") == std::string::npos ? c.Read() : first;
    EXPECT_NE(userReply.find("331 Password required"), std::string::npos);
    EXPECT_TRUE(c.Command("PASS tulipcat\r\n").starts_with(GetParam().passReply));
    if (GetParam().closedAfterPass) {
        EXPECT_EQ(c.Read(), "");
        EXPECT_EQ(journal().Entries("ftp_closed_after_login").size(), 1u);
    } else {
        EXPECT_EQ(c.Command("QUIT\r\n"), "221 Bye\r\n");
    }
}

// The "none" row is the baseline, showing that the same steps pass with no fault set. The names
// become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, FtpLoginFaults,
    ::testing::Values(
        LoginFaultCase{"none", [](devsim::Config&) {}, true, "230 User logged in", false},
        LoginFaultCase{"noGreeting", [](devsim::Config& c) { c.faults.noGreeting = true; }, false,
                       "230 User logged in", false},
        LoginFaultCase{"rejectPass", [](devsim::Config& c) { c.faults.rejectPass = true; }, true,
                       "530", false},
        LoginFaultCase{"closeAfterLogin",
                       [](devsim::Config& c) { c.faults.closeAfterLogin = true; }, true,
                       "230 User logged in", true}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Transfer faults ---------------------------------------------------------------------------

struct TransferFaultCase {
    const char* name;
    void (*apply)(devsim::Config&);
    std::string storReply;   // the one read after STOR
    std::string finalReply;  // the one read after the data connection closed; "" for none
    bool stored;
    const char* journalEvent;  // the event that shows the fault, or nullptr
};

class FtpTransferFaults : public Ftp, public ::testing::WithParamInterface<TransferFaultCase> {};

TEST_P(FtpTransferFaults, TransferGoesAsTheFaultSays) {
    auto config = BaseConfig();
    GetParam().apply(config);
    StartDevice(config);
    // 65536 bytes, well above the 4096 of the dropDataMidFile row, so that fault strikes in the
    // middle of the file.
    const std::string bytes = Payload(64 * 1024);

    ControlConnection c(kDeviceAddress, 21);
    Login(c);
    DataListener listener(kDeviceAddress, kToolDataPort);
    ASSERT_EQ(c.Command("PORT 127,0,0,1,8,62\r\n"), "200 Port set okay\r\n");
    // The reply is compared whole. In the mergeTransferReplies row one read returns both the 150
    // and the 226, before the test has sent any of the file.
    EXPECT_EQ(c.Command("STOR vxWorks.z\r\n"), GetParam().storReply);
    const int data = listener.Accept();
    ASSERT_GE(data, 0);
    SendFileAndClose(data, bytes);
    // An empty finalReply means nothing more is due after the data, so reading here would wait in
    // vain.
    if (!GetParam().finalReply.empty()) {
        EXPECT_EQ(c.Read(), GetParam().finalReply);
    }
    // QUIT's answer is the next thing on the line: no late 226 comes before it.
    EXPECT_EQ(c.Command("QUIT\r\n"), "221 Bye\r\n");

    // The flash is checked only after QUIT has been answered. In the merged case no reply follows
    // the data, so that answer is the only one the check can wait for.
    EXPECT_EQ(std::filesystem::exists(FlashPath("vxWorks.z")), GetParam().stored);
    if (GetParam().stored) {
        EXPECT_EQ(ReadFile(FlashPath("vxWorks.z")), bytes);
    }
    if (GetParam().journalEvent != nullptr) {
        EXPECT_EQ(journal().Entries(GetParam().journalEvent).size(), 1u);
    }
}

// Both failing rows leave no file behind but differ on the wire: abortTransfer answers 451 and
// dropDataMidFile answers 426. The merged row still stores the whole file, since only its replies
// change.
INSTANTIATE_TEST_SUITE_P(
    Faults, FtpTransferFaults,
    ::testing::Values(
        TransferFaultCase{"none", [](devsim::Config&) {},
                          "150 Opening BINARY mode data connection\r\n",
                          "226 Transfer complete\r\n", true, "file_stored"},
        TransferFaultCase{"abortTransfer", [](devsim::Config& c) { c.faults.abortTransfer = true; },
                          "150 Opening BINARY mode data connection\r\n",
                          "451 Transfer aborted: local error in processing.\r\n", false,
                          "transfer_aborted"},
        TransferFaultCase{"mergeTransferReplies",
                          [](devsim::Config& c) { c.faults.mergeTransferReplies = true; },
                          "150 Opening BINARY mode data connection\r\n226 Transfer complete\r\n",
                          "", true, "file_stored"},
        TransferFaultCase{"dropDataMidFile",
                          [](devsim::Config& c) { c.faults.dropDataAfter = 4096; },
                          "150 Opening BINARY mode data connection\r\n",
                          "426 Connection closed; transfer aborted.\r\n", false, "data_dropped"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Ftp, DroppedDataConnectionStopsAtTheGivenByte) {
    auto config = BaseConfig();
    // Not a multiple of a usual buffer size such as 4096, so the journaled count shows that the
    // cut falls on the exact byte and not at the end of a block.
    config.faults.dropDataAfter = 5000;
    StartDevice(config);
    const auto file = dir_.path() / "vxWorks.z";
    WriteFile(file, Payload(200000));
    const auto r =
        Curl({"--ftp-port", kDeviceAddress, "--upload-file", file.string(), FtpUrl("/")});
    EXPECT_NE(r.exitCode, 0);
    const auto dropped = journal().Entries("data_dropped");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]["bytes"], 5000);
    // The 5000 bytes already received are not kept as a partial file.
    EXPECT_FALSE(std::filesystem::exists(FlashPath("vxWorks.z")));
}

}  // namespace

namespace {

// What a stored file does to the version the device shows after its next reboot: our header
// names it; for an image without the header, --image-version names it by the stored file's name.
TEST_F(Ftp, StoredImageDecidesTheVersionAfterTheReboot) {
    const std::string raw = Payload(3000);
    const std::string headed = [&] {
        const auto bytes =
            fwimage::BuildImage("4.1.0.14", std::vector<std::uint8_t>(raw.begin(), raw.end()));
        return std::string(bytes.begin(), bytes.end());
    }();
    std::string damaged = headed;
    // Flips one bit and leaves the length unchanged, so the image differs from the intact one only
    // in its last byte.
    damaged.back() ^= 0x01;  // the CRC no longer holds

    struct Case {
        const char* label;
        // Pairs of image name and version, handed to config.imageVersions as they stand.
        std::vector<std::pair<std::string, std::string>> declared;
        const char* stored;  // the name the file is stored under
        std::string bytes;
        // With a source, this is also the version the journal gives for the image. Without one the
        // journal's version is null, and this is the version the device had before.
        std::string shown;   // after the reboot
        const char* source;  // the journal's source, or nullptr
    };
    const std::vector<Case> cases = {
        {"vendor image, declared",
         {{"vxWorks.z", "ADSL_4.1.0.14"}},
         "vxWorks.z",
         raw,
         "ADSL_4.1.0.14",
         "image-version"},
        {"name matched without letter case",
         {{"VXWORKS.Z", "ADSL_4.1.0.9"}},
         "vxworks.z",
         raw,
         "ADSL_4.1.0.9",
         "image-version"},
        {"another image name",
         {{"ras.bin", "USB_080902_REL9PB"}},
         "ras.bin",
         raw,
         "USB_080902_REL9PB",
         "image-version"},
        {"vendor image, undeclared: the old version stays",
         {},
         "vxWorks.z",
         raw,
         "USB_080902_REL9",
         nullptr},
        {"declared for another name",
         {{"ras.bin", "USB_080902_REL9PB"}},
         "vxWorks.z",
         raw,
         "USB_080902_REL9",
         nullptr},
        {"the header wins over a declaration",
         {{"vxWorks.z", "ADSL_4.1.0.9"}},
         "vxWorks.z",
         headed,
         "4.1.0.14",
         "header"},
        {"a damaged headed image installs nothing",
         {{"vxWorks.z", "ADSL_4.1.0.9"}},
         "vxWorks.z",
         damaged,
         "USB_080902_REL9",
         nullptr},
    };
    for (const Case& c : cases) {
        // Names the row in any failure message. An ASSERT that fails inside the loop ends the
        // whole test, so later rows don't run.
        SCOPED_TRACE(c.label);
        auto config = BaseConfig();
        config.imageVersions = c.declared;
        StartDevice(config);
        // The local file carries the name under test because curl takes the remote name from it.
        const auto file = dir_.path() / c.stored;
        WriteFile(file, c.bytes);
        const auto r =
            Curl({"--ftp-port", kDeviceAddress, "--upload-file", file.string(), FtpUrl("/")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_TRUE(journal().WaitFor("file_stored", kWait));
        const auto images = journal().Entries("firmware_image");
        // One firmware_image entry is expected even when nothing gets installed. Its null source
        // and version are what tell such an image apart.
        ASSERT_EQ(images.size(), 1u);
        if (c.source == nullptr) {
            EXPECT_TRUE(images[0]["source"].is_null());
            EXPECT_TRUE(images[0]["version"].is_null());
        } else {
            EXPECT_EQ(images[0]["source"], c.source);
            EXPECT_EQ(images[0]["version"], c.shown);
        }
        // The version takes effect at the reboot, so State is read only afterwards.
        device().Reboot("test");
        ASSERT_TRUE(journal().WaitFor("boot", kWait));
        EXPECT_EQ(device().State().firmwareVersion, c.shown);
        // The device goes first, so that it isn't running while its flash directory is deleted.
        // The next row then starts with a new device and without the files stored by this one.
        device_.reset();
        std::filesystem::remove_all(dir_.path() / "flash");
    }
}

}  // namespace
